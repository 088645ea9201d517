// The differential run: cases shared among jobs, failures shrunk, and the
// report kept in case order.

#include "differential.h"

#include "against.h"
#include "againstpage.h"
#include "dumpcompare.h"
#include "generator.h"
#include "label.h"
#include "messages.h"
#include "names.h"
#include "output.h"
#include "results.h"
#include "safefile.h"
#include "shrink.h"
#include "signature.h"
#include "testrunner.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <functional>
#include <csignal>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// Cases waiting to be reported, at the most, for each job: enough to keep
// every job busy while a slow case holds the report up.
constexpr quint64 CASES_AHEAD = 8;

// Shrinking jumps the queue of cases: the report waits for its answer.
constexpr int CASE_PRIORITY = 0;
constexpr int SHRINK_PRIORITY = 1;

// Runs of a shrunk input, the first among them, that must fail the same
// way for the command not to be called flaky.
constexpr int FLAKY_RUNS = 4;

// How a case ended. Shrinking keeps a deletion only when the case still
// fails the same way.
// Stopped and BenchFailed are no case's: the run ends on them.
enum class Ending { Pass, Differs, Exited, Signalled, TimedOut, Overflowed, NotRun, Stopped, BenchFailed };

struct Outcome
{
    Ending ending = Ending::Pass;
    Verdict verdict;    // what the report says of it
    QString signature;  // what kind of failure it is, empty for a pass
    QString benchError; // with BenchFailed: what tokendump could not do
    qint64 ms = 0;      // how long the check took
};

// timed runs pCheck and says how long it took.
template <typename Check>
Outcome timed(Check pCheck)
{
    QElapsedTimer timer;
    timer.start();
    Outcome outcome = pCheck();
    outcome.ms = timer.elapsed();
    return outcome;
}

Ending endingOf(const CommandRun &pRun)
{
    switch (pRun.end) {
    case CommandRun::End::Exited: return pRun.exitCode == 0 ? Ending::Pass : Ending::Exited;
    case CommandRun::End::Signalled: return Ending::Signalled;
    case CommandRun::End::TimedOut: return Ending::TimedOut;
    case CommandRun::End::Overflowed: return Ending::Overflowed;
    case CommandRun::End::Interrupted: return Ending::Stopped;
    case CommandRun::End::BenchFailed: return Ending::BenchFailed;
    case CommandRun::End::NotStarted: break;
    }
    return Ending::NotRun;
}

Outcome benchFailed(const QString &pWhat)
{
    Outcome outcome;
    outcome.ending = Ending::BenchFailed;
    outcome.benchError = pWhat;
    return outcome;
}

Outcome failed(Ending pEnding, const QList<QByteArray> &pDetails)
{
    Outcome outcome;
    outcome.ending = pEnding;
    outcome.verdict.kind = Verdict::Kind::Fail;
    outcome.signature = QStringLiteral("not run");
    for (const QByteArray &line : pDetails)
        outcome.verdict.details << QByteArray(DETAIL_INDENT) + line;
    return outcome;
}

// runSignature names how a run of the command failed.
QString runSignature(const CommandRun &pRun)
{
    switch (pRun.end) {
    case CommandRun::End::Exited: return QStringLiteral("exited with status %1").arg(pRun.exitCode);
    case CommandRun::End::Signalled: return QStringLiteral("killed by signal %1").arg(pRun.exitCode);
    case CommandRun::End::TimedOut: return QStringLiteral("ran past the timeout");
    case CommandRun::End::Overflowed: return QStringLiteral("printed past the output limit");
    default: break;
    }
    return QStringLiteral("not run");
}

// tokendump's side in a report.
constexpr char OWN_LABEL[] = "tokendump";

// Checker runs one input through COMMAND and compares what it prints, the
// expected dump, with tokendump's dump of the same input as it comes: no
// file is written for either. Every job uses the same one.
class Checker
{
public:
    Checker(const AgainstSettings &pSettings, const QString &pScratch)
        : mRunner(pSettings.words, pSettings.folder.isEmpty() ? QDir::currentPath() : pSettings.folder,
                  pSettings.timeoutSeconds)
        , mLabel(shownName(pSettings.label.isEmpty() ? commandLabel(pSettings.words, QString::fromLatin1(OWN_LABEL))
                                                     : distinctLabel(pSettings.label, QString::fromLatin1(OWN_LABEL))))
        , mScratch(pScratch)
        , mTimeoutSeconds(pSettings.timeoutSeconds)
        , mIgnoreStatus(pSettings.ignoreStatus)
        , mNext(0)
    {
        const LexerCommand &reference = pSettings.reference;
        if (!reference.words.isEmpty()) {
            mReference.emplace(reference.words, reference.folder.isEmpty() ? QDir::currentPath() : reference.folder,
                               pSettings.timeoutSeconds);
            mReferenceLabel = shownName(reference.name);
        }
    }

    // check checks the file pInputPath.
    Outcome check(const QString &pInputPath) const
    {
        // The command gets a copy of the input: tokendump's side is this
        // file, which it cannot reach.
        return checkWith(
            pInputPath, CommandRunner::outputLimit(QFileInfo(pInputPath).size()),
            [&](DumpSource &pOwn) { pOwn.openInput(pInputPath); },
            [&](const CommandRunner &pRunner, qint64 pLimit, const OutputUse &pUse) {
                return pRunner.run(pInputPath, pLimit, pUse);
            });
    }

    // checkBytes checks an input of pBytes, tokendump's side read from
    // them in memory.
    Outcome checkBytes(const QByteArray &pBytes) const
    {
        QBuffer bytes;
        bytes.setData(pBytes);
        bytes.open(QIODevice::ReadOnly);
        const QString name = QStringLiteral("the input");
        return checkWith(
            name, CommandRunner::outputLimit(pBytes.size()), [&](DumpSource &pOwn) { pOwn.openInput(&bytes, name); },
            [&](const CommandRunner &pRunner, qint64 pLimit, const OutputUse &pUse) {
                return pRunner.runOnBytes(pBytes, pLimit, pUse);
            });
    }

    // problem says why COMMAND cannot be started at all, or nothing.
    QString problem() const { return mRunner.check(); }

    // referenceProblem says why the reference cannot be started, or nothing.
    QString referenceProblem() const { return mReference ? mReference->check() : QString(); }

    // referenceBytes is the reference's dump of the file pInputPath, or
    // null with the reason in pError.
    std::optional<QByteArray> referenceBytes(const QString &pInputPath, QString &pError) const
    {
        QFile output(scratchPath() + QStringLiteral(".ref"));
        Outcome outcome;
        std::optional<QByteArray> bytes;
        const qint64 limit = CommandRunner::outputLimit(QFileInfo(pInputPath).size());
        if (referenceDump([&](const OutputUse &pUse) { return mReference->run(pInputPath, limit, pUse); }, output,
                          outcome)) {
            bytes = output.readAll();
            if (output.error() != QFileDevice::NoError) {
                pError = QStringLiteral("cannot read %1: %2").arg(output.fileName(), output.errorString());
                bytes.reset();
            }
        } else {
            pError = outcome.benchError;
            for (const QByteArray &line : outcome.verdict.details)
                pError += (pError.isEmpty() ? QString() : QStringLiteral("; ")) + QString::fromUtf8(line.trimmed());
        }
        output.close();
        output.remove();
        return bytes;
    }

private:
    // checkWith checks the input called pName: pOpenOwn opens tokendump's
    // dump of it, pRun runs a command on it with an output limit of pLimit.
    // With a reference, the reference's dump stands for tokendump's.
    template <typename OpenOwn, typename Run>
    Outcome checkWith(const QString &pName, qint64 pLimit, const OpenOwn &pOpenOwn, const Run &pRun) const
    {
        DumpSource actual;
        // Only a reference's dump needs a scratch file.
        QFile referenceOutput(mReference ? scratchPath() + QStringLiteral(".ref") : QString());
        if (mReference) {
            Outcome outcome;
            if (!referenceDump([&](const OutputUse &pUse) { return pRun(*mReference, pLimit, pUse); }, referenceOutput,
                               outcome))
                return removedReference(referenceOutput, outcome);
            actual.openDump(&referenceOutput);
        } else {
            pOpenOwn(actual);
        }
        if (!actual.errorString().isEmpty())
            return removedReference(referenceOutput, failed(Ending::NotRun, {reasonLine(pName, actual.errorString())}));
        DumpComparison comparison;
        QString expectedError;
        const CommandRun run =
            pRun(mRunner, pLimit, [&](const OutputRead &pRead) { compare(pRead, actual, comparison, expectedError); });
        return removedReference(referenceOutput, judge(run, actual, pName, comparison, expectedError));
    }

    // referenceDump runs the reference (pRun runs it, handing its stdout
    // on) into pOutput, and leaves it open at its start; false with the
    // case's outcome when the reference failed.
    template <typename Run>
    bool referenceDump(const Run &pRun, QFile &pOutput, Outcome &pOutcome) const
    {
        if (!pOutput.open(QIODevice::ReadWrite | QIODevice::Truncate)) {
            pOutcome = benchFailed(
                QStringLiteral("cannot write temporary file %1: %2").arg(pOutput.fileName(), pOutput.errorString()));
            return false;
        }
        bool written = true;
        const CommandRun run = pRun([&](const OutputRead &pRead) {
            char buffer[64 * 1024];
            for (qint64 got; (got = pRead(buffer, sizeof buffer)) > 0;)
                written = written && pOutput.write(buffer, got) == got;
        });
        const Ending ending = endingOf(run);
        if (ending == Ending::Stopped || ending == Ending::BenchFailed) {
            pOutcome.ending = ending;
            pOutcome.benchError = run.startError;
            return false;
        }
        if (!written || !pOutput.flush() || !pOutput.seek(0)) {
            pOutcome = benchFailed(
                QStringLiteral("cannot write temporary file %1: %2").arg(pOutput.fileName(), pOutput.errorString()));
            return false;
        }
        if (ending != Ending::Pass) {
            QList<QByteArray> details;
            for (const QString &line : CommandRunner::describe(run, mTimeoutSeconds))
                details << mReferenceLabel.toUtf8() + ' ' + line.toUtf8();
            pOutcome = failed(ending, details);
            pOutcome.signature = QStringLiteral("the reference ") + runSignature(run);
            return false;
        }
        return true;
    }

    // removedReference is pOutcome once the reference's dump pOutput, when
    // there is one, is removed; a dump that cannot be removed ends the run.
    Outcome removedReference(QFile &pOutput, const Outcome &pOutcome) const
    {
        if (!mReference)
            return pOutcome;
        pOutput.close();
        if (!pOutput.remove() && pOutput.exists() && pOutcome.ending != Ending::BenchFailed
            && pOutcome.ending != Ending::Stopped)
            return benchFailed(QStringLiteral("cannot remove temporary file %1").arg(pOutput.fileName()));
        return pOutcome;
    }

    // compare compares the command's stdout, as pRead hands it out, with
    // pActual.
    void compare(const OutputRead &pRead, DumpSource &pActual, DumpComparison &pComparison,
                 QString &pExpectedError) const
    {
        DumpSource expected;
        expected.openStream(pRead);
        pComparison =
            compareDumps(expected, pActual, mLabel, mReference ? mReferenceLabel : QString::fromLatin1(OWN_LABEL));
        pExpectedError = expected.errorString();
    }

    // judge is the outcome of pRun, whose output compared as pComparison
    // says with the expected side's dump of the input pInputName.
    Outcome judge(const CommandRun &pRun, const DumpSource &pActual, const QString &pInputName,
                  const DumpComparison &pComparison, const QString &pExpectedError) const
    {
        Outcome outcome;
        outcome.ending = endingOf(pRun);
        // Only the output counts; the status is told beside a match.
        const bool statusIgnored = mIgnoreStatus && outcome.ending == Ending::Exited;
        if (statusIgnored)
            outcome.ending = Ending::Pass;
        if (outcome.ending == Ending::Stopped || outcome.ending == Ending::BenchFailed) {
            outcome.benchError = pRun.startError;
        } else if (outcome.ending != Ending::Pass) {
            QList<QByteArray> details;
            for (const QString &line : CommandRunner::describe(pRun, mTimeoutSeconds))
                details << mLabel.toUtf8() + ' ' + line.toUtf8();
            outcome = failed(outcome.ending, details);
            outcome.signature = runSignature(pRun);
        } else if (!pActual.errorString().isEmpty()) {
            outcome = failed(Ending::NotRun, {reasonLine(pInputName, pActual.errorString())});
        } else if (!pExpectedError.isEmpty()) {
            outcome = failed(Ending::NotRun, {reasonLine(mLabel, pExpectedError)});
        } else if (!pComparison.equal) {
            outcome.ending = Ending::Differs;
            outcome.verdict = Verdict{Verdict::Kind::Differs, pComparison.details};
            outcome.verdict.token = pComparison.number;
            outcome.verdict.first = firstDifferenceOf(pComparison);
            outcome.signature = differenceSignature(outcome.verdict.first);
        } else if (statusIgnored) {
            outcome.verdict.details << QByteArray(DETAIL_INDENT) + "stdout matched; exit status "
                                           + QByteArray::number(pRun.exitCode);
        }
        return outcome;
    }

    // scratchPath is a fresh name in the run's scratch folder.
    QString scratchPath() const { return QStringLiteral("%1/%2").arg(mScratch).arg(mNext++); }

    CommandRunner mRunner;                   // runs COMMAND
    QString mLabel;                          // COMMAND's side in the report, as shown
    QString mScratch;                        // where the reference's dumps are put
    int mTimeoutSeconds;                     // for the report of a timeout
    bool mIgnoreStatus;                      // a non-zero status with the right output passes
    std::optional<CommandRunner> mReference; // the expected side, when it is not tokendump
    QString mReferenceLabel;                 // its side in the report, as shown
    mutable std::atomic<quint64> mNext;      // the next scratch name
};

// The pool hands work to its threads, and waits for them, under the
// toolkit's locks, which a ThreadSanitizer build cannot see into: these say
// the same to it, so that what a job was given and what it left are not
// taken for races.
#if defined(__SANITIZE_THREAD__)
char gHandedOver; // the job's making comes before its run
char gHandedBack; // its run comes before the pool's end
void handOver()
{
    __tsan_release(&gHandedOver);
}
void takeOver()
{
    __tsan_acquire(&gHandedOver);
}
void handBack()
{
    __tsan_release(&gHandedBack);
}
void takeBack()
{
    __tsan_acquire(&gHandedBack);
}
#else
void handOver()
{}
void takeOver()
{}
void handBack()
{}
void takeBack()
{}
#endif

// later runs pWork on the pool and gives its result once it is there.
template <typename Work>
auto later(QThreadPool &pPool, int pPriority, Work pWork) -> std::future<decltype(pWork())>
{
    auto promise = std::make_shared<std::promise<decltype(pWork())>>();
    auto result = promise->get_future();
    std::function<void()> job = [promise, pWork]() {
        takeOver();
        promise->set_value(pWork());
        handBack();
    };
    handOver();
    pPool.start(std::move(job), pPriority);
    return result;
}

// saveCase writes pInput as NAME.txt in pFolder and tokendump's dump of it
// as NAME.expected (with pReference, the reference's dump), each replacing
// any file of that name whole (and never written through a link). It
// returns the input's path, or empty with the reason in pError. Names are
// by their bytes.
QString saveCase(const QString &pFolder, const QString &pName, const QByteArray &pInput, QString &pError,
                 const Checker &pChecker, bool pReference)
{
    QString reason;
    if (!makeFolders(pFolder, reason)) {
        pError = QStringLiteral("cannot make the folder %1: %2").arg(shownName(pFolder), reason);
        return QString();
    }
    const QString folder = pFolder.endsWith(u'/') ? pFolder : pFolder + u'/';
    const QString inputPath = folder + pName + QStringLiteral(".txt");
    const QString expectedPath = folder + pName + QStringLiteral(".expected");
    SafeFile input(inputPath);
    if (!input.open() || !input.write(pInput) || !input.commit()) {
        pError = QStringLiteral("cannot write %1: %2").arg(shownName(inputPath), input.errorString());
        return QString();
    }
    if (pReference) {
        const std::optional<QByteArray> dump = pChecker.referenceBytes(inputPath, reason);
        SafeFile expected(expectedPath);
        if (!dump || !expected.open() || !expected.write(*dump) || !expected.commit()) {
            pError = QStringLiteral("cannot write %1: %2")
                         .arg(shownName(expectedPath), dump ? expected.errorString() : reason);
            return QString();
        }
        return inputPath;
    }
    const QByteArray problem = writeExpected(inputPath, expectedPath);
    if (!problem.isEmpty()) {
        pError = QString::fromUtf8(problem);
        return QString();
    }
    return inputPath;
}

// Shrinker reduces failing random inputs, trying candidates a batch of one
// a job at a time on the pool; the first of a batch that fails as the
// input did wins, as if they had been tried one by one, so that the result
// is the same whatever the number of jobs.
class Shrinker
{
public:
    Shrinker(QThreadPool &pPool, const Checker &pChecker, int pJobs) : mPool(pPool), mChecker(pChecker), mJobs(pJobs) {}

    // Shrunk is what a shrink found: the smallest input that fails as the
    // first did, its outcome, and whether time ran out first. An outcome
    // that ends the run (a stop, tokendump's own failure) ends the shrink
    // and is the outcome.
    struct Shrunk
    {
        QByteArray input;
        Outcome last;
        bool timedOut = false;
    };

    // shrink shrinks pInput, which failed with pOutcome, for pSeconds at the most.
    Shrunk shrink(const QByteArray &pInput, const Outcome &pOutcome, int pSeconds) const
    {
        Shrunk result;
        result.last = pOutcome;
        const QDeadlineTimer deadline(qint64(pSeconds) * 1000);
        bool runEnds = false;
        const FirstFailing firstFailing = [&](qsizetype pCount, const Candidate &pCandidate) -> qsizetype {
            for (qsizetype from = 0; from < pCount; from += mJobs) {
                if (deadline.hasExpired()) {
                    result.timedOut = true;
                    return SHRINK_GIVE_UP;
                }
                std::vector<std::future<Outcome>> batch;
                for (qsizetype i = from; i < pCount && i < from + mJobs; ++i) {
                    const QByteArray candidate = pCandidate(i);
                    const Checker &checker = mChecker;
                    batch.push_back(later(mPool, SHRINK_PRIORITY,
                                          [&checker, candidate]() { return checker.checkBytes(candidate); }));
                }
                qsizetype found = -1;
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    Outcome outcome = batch[i].get();
                    if (runEnds)
                        continue;
                    if (outcome.ending == Ending::Stopped || outcome.ending == Ending::BenchFailed) {
                        runEnds = true;
                        result.last = std::move(outcome);
                    } else if (found < 0 && outcome.signature == pOutcome.signature) {
                        found = from + qsizetype(i);
                        result.last = std::move(outcome);
                    }
                }
                if (runEnds)
                    return SHRINK_GIVE_UP;
                if (found >= 0)
                    return found;
            }
            return -1;
        };
        ShrinkResult shrunk = ::shrink(pInput, firstFailing, deadline, mJobs);
        result.timedOut = result.timedOut || (shrunk.stopped && !runEnds);
        result.input = std::move(shrunk.input);
        return result;
    }

private:
    QThreadPool &mPool;      // where candidates run
    const Checker &mChecker; // how they run
    int mJobs;               // candidates tried at once
};

// countCase counts a case's outcome in pTally: pPath is the corpus case,
// empty for a random input.
void countCase(LexerTally &pTally, QSet<QString> &pSignatures, const QString &pPath, const Outcome &pOutcome)
{
    const bool passed = pOutcome.verdict.kind == Verdict::Kind::Pass;
    if (!pPath.isEmpty())
        pTally.corpus << CaseTally{pPath, passed, passed ? QList<QByteArray>() : pOutcome.verdict.details};
    else
        pTally.randomPassed += passed ? 1 : 0;
    if (!passed)
        pSignatures.insert(pOutcome.signature);
    pTally.crashed += pOutcome.ending == Ending::Signalled ? 1 : 0;
    pTally.timedOut += pOutcome.ending == Ending::TimedOut ? 1 : 0;
}

} // namespace

// checkLexer is runAgainst, its counts in pTally.
static int checkLexer(const AgainstSettings &pSettings, const QStringList &pPaths, Output &pOut, LexerTally &pTally,
                      Results *pShared)
{
    // A report that can no longer be written ends the run with a message,
    // not a signal; SIGINT, SIGTERM and SIGHUP end it once every command's
    // processes are dead and the temporary folders gone.
    std::signal(SIGPIPE, SIG_IGN);
    const Selection &selection = pSettings.selection;
    // The cases already saved come first, counted with the corpus; a file
    // of both is one case.
    QStringList paths = pPaths;
    const bool savedFirst =
        !pSettings.onlyCase && !pSettings.saveFolder.isEmpty() && !findCases({pSettings.saveFolder}).cases.isEmpty();
    if (savedFirst)
        paths.prepend(pSettings.saveFolder);
    const CaseList list = findCases(pSettings.onlyCase ? QStringList() : paths);
    // This shard's files, by their place among all of them, and its
    // random inputs, by their numbers: K - 1 for random input K.
    QList<TestCase> files;
    for (qsizetype i = 0; i < list.cases.size(); ++i) {
        if (inShard(selection, quint64(i)))
            files << list.cases[i];
    }
    const quint64 firstRandom = pSettings.onlyCase ? *pSettings.onlyCase : selection.shard + 1;
    const quint64 randomStep = pSettings.onlyCase ? 1 : selection.shards;
    const quint64 randomInShard = pSettings.onlyCase ? 1 : shardCount(selection, pSettings.randomCount);
    if (selection.list) {
        const quint64 lastRandom = randomInShard == 0 ? 0 : firstRandom + (randomInShard - 1) * randomStep;
        return listCases(files, firstRandom, randomStep, lastRandom, pOut, list.problems);
    }
    const QString shardProblem = touchShardStatus(selection);
    if (!shardProblem.isEmpty())
        return failBench(shardProblem);
    RunStop::install();
    // In a run of many lexers the results are the run's, written once
    // every lexer has run; this run ends only its lexer's part.
    Results own(pShared ? ResultFiles() : pSettings.files);
    Results &results = pShared ? *pShared : own;
    const auto writeResults = [&](const RunEnd &pEnd) {
        if (!pShared)
            return results.write(pEnd);
        results.endLexer(pEnd);
        return true;
    };
    QElapsedTimer runTime;
    runTime.start();
    const QString scratchTemplate = temporaryFolder() + QStringLiteral("/tokendump-XXXXXX");
    QTemporaryDir scratch(scratchTemplate);
    if (!scratch.isValid()) {
        writeResults({BENCH_FAILED, false, std::nullopt, runTime.elapsed()});
        return failBench(
            QStringLiteral("cannot make temporary folder %1: %2").arg(scratchTemplate, scratch.errorString()));
    }
    const Checker checker(pSettings, scratch.path());
    const QString referenceProblem = checker.referenceProblem();
    if (!referenceProblem.isEmpty())
        return failBench(QStringLiteral("cannot start %1: %2").arg(pSettings.reference.name, referenceProblem));
    const QString startProblem = checker.problem();
    if (!startProblem.isEmpty()) {
        pTally.notStarted = startProblem;
        writeResults({BENCH_FAILED, false, std::nullopt, runTime.elapsed()});
        const QString what =
            QStringLiteral("cannot start %1: %2")
                .arg(pSettings.label.isEmpty() ? pSettings.words.value(0) : pSettings.label, startProblem);
        // One lexer of many that cannot start is that lexer's failure: the
        // others still run.
        if (pSettings.lexers.size() > 1) {
            fail(what);
            return BENCH_FAILED;
        }
        return failBench(what);
    }
    QThreadPool pool;
    pool.setMaxThreadCount(pSettings.jobs);
    const Shrinker shrinker(pool, checker, pSettings.jobs);
    AgainstPage page(pSettings, scratch.path());

    Report report(pOut);
    report.setColour(pSettings.colour);
    QSet<QString> signatures; // every kind of failure, corpus and random
    pTally.randomCount = pSettings.randomCount;
    bool written = true;
    const quint64 seed = pSettings.seed ? *pSettings.seed : QRandomGenerator::system()->generate64();
    if (pSettings.randomCount > 0 && !pSettings.seed)
        written = report.note(seedLine(seed, pSettings.alphabet, pSettings.maxSize));
    const Generator generator(seed, pSettings.alphabet, pSettings.maxSize);
    if (pSettings.randomCount > 0)
        results.setSeed(seed);
    if (pSettings.onlyCase) {
        const QByteArray input = generator.input(*pSettings.onlyCase);
        written = written
                  && report.note("random #" + QByteArray::number(*pSettings.onlyCase) + ", "
                                 + QByteArray::number(input.size()) + (input.size() == 1 ? " byte: " : " bytes: ")
                                 + escapedBytes(input, true).toUtf8());
    }

    const quint64 corpusCount = quint64(files.size());
    const quint64 total = corpusCount + randomInShard;
    // randomAt is the number of this shard's random input pIndex.
    const auto randomAt = [&](quint64 pIndex) { return firstRandom + pIndex * randomStep; };
    const qsizetype savedCount =
        savedFirst ? std::count_if(files.cbegin(), files.cend(), [](const TestCase &pCase) { return pCase.from == 0; })
                   : 0;
    const quint64 ahead = CASES_AHEAD * quint64(pSettings.jobs);
    std::deque<std::future<Outcome>> pending; // the cases from the next to report on, in order
    quint64 submitted = 0;
    int shrunk = 0;
    // Each kind of random failure: how many cases show it, the first of
    // them, and what the report says of it, in the order they were met.
    struct Group
    {
        quint64 count = 0;
        quint64 first = 0;
        Verdict verdict{Verdict::Kind::Fail, {}};
        qsizetype record = -1; // the first case's record, for its report's lines
    };
    QHash<QString, Group> groups;
    QStringList order;
    bool saveFailed = false;
    QHash<QByteArray, quint64> shrunkInputs; // each shrunk input, and the case it came from first
    QString benchError;                      // what tokendump itself could not do, ending the run
    quint64 reported = 0;                    // cases told, in order
    // heading is the line that heads a kind of failure in the report.
    const auto heading = [&](const QString &pSignature, const Group &pGroup) {
        return shownPath(QStringLiteral("FAIL random #%1: %2 (%3 of %4 inputs)")
                             .arg(pGroup.first)
                             .arg(pSignature)
                             .arg(pGroup.count)
                             .arg(randomInShard));
    };
    // finishResults writes the results of the cases told, the corpus cases
    // not told as skipped, and gives the run's status.
    const auto finishResults = [&](int pStatus) {
        if (!results.wanted())
            return pStatus;
        for (const QString &signature : std::as_const(order)) {
            const Group &group = groups[signature];
            if (group.record >= 0)
                results.record(group.record).lines =
                    QList<QByteArray>{heading(signature, group)} + group.verdict.details;
        }
        for (quint64 i = reported; i < corpusCount; ++i)
            results.addSkipped(shownName(files[qsizetype(i)].input));
        const RunEnd end{pStatus, reported == total,
                         pSettings.randomCount > 0 ? std::optional<quint64>(seed) : std::nullopt, runTime.elapsed()};
        return resultStatus(pStatus, writeResults(end));
    };
    // randomRecord is the record of random input pNumber, told by pOutcome.
    const auto randomRecord = [&](quint64 pNumber, const Outcome &pOutcome) {
        const QString name = QStringLiteral("random #%1").arg(pNumber);
        CaseRecord record = recordOf(name, pOutcome.verdict, {}, pOutcome.ms);
        record.origin = CaseRecord::Origin::Random;
        record.index = pNumber;
        if (!pOutcome.signature.isEmpty())
            record.signature = pOutcome.signature;
        if (record.status == CaseRecord::Status::Fail)
            record.lines = {shownPath(name + QStringLiteral(": ") + pOutcome.signature).prepend("FAIL ")};
        return record;
    };

    int failures = 0;      // failing cases, for --max-failures
    bool stopping = false; // --max-failures reached
    QSet<QString> kinds;   // every kind of failure met, for the status line
    Progress progress(selection, total);
    const auto replayLine = [&](quint64 pNumber) {
        return QByteArray(DETAIL_INDENT) + "replay: " + shownPath(replayCommand(pSettings, seed, pNumber));
    };
    quint64 next = 0;
    for (; next < total && written && !RunStop::requested() && !stopping; ++next) {
        if (next > 0)
            progress.update(
                next, QStringLiteral("%1 distinct failure%2").arg(kinds.size()).arg(kinds.size() == 1 ? "" : "s"));
        for (; submitted < total && submitted < next + ahead; ++submitted) {
            if (submitted < corpusCount) {
                const QString path = files[qsizetype(submitted)].input;
                pending.push_back(later(pool, CASE_PRIORITY,
                                        [&checker, path]() { return timed([&]() { return checker.check(path); }); }));
            } else {
                const quint64 number = randomAt(submitted - corpusCount);
                pending.push_back(later(pool, CASE_PRIORITY, [&checker, &generator, number]() {
                    return timed([&]() { return checker.checkBytes(generator.input(number)); });
                }));
            }
        }
        const Outcome outcome = pending.front().get();
        pending.pop_front();
        if (outcome.ending == Ending::BenchFailed) {
            benchError = outcome.benchError;
            break;
        }
        if (outcome.ending == Ending::Stopped)
            break;
        countCase(pTally, signatures, next < corpusCount ? list.cases[qsizetype(next)].input : QString(), outcome);
        reported = next + 1;
        if (outcome.ending != Ending::Pass) {
            kinds.insert(outcome.signature);
            // Once the last failure allowed is told, nothing more starts.
            if (selection.maxFailures > 0 && ++failures >= selection.maxFailures) {
                stopping = true;
                pool.clear();
            }
        }
        if (next < corpusCount) {
            const QString &path = files[qsizetype(next)].input;
            if (results.wanted()) {
                CaseRecord record = recordOf(path, outcome.verdict, verdictLines(path, outcome.verdict), outcome.ms);
                if (!outcome.signature.isEmpty())
                    record.signature = outcome.signature;
                results.add(record);
            }
            progress.clear();
            if (qsizetype(next) < savedCount)
                written =
                    report.verdict(path + QLatin1String(outcome.ending == Ending::Pass ? ": fixed" : ": still failing"),
                                   outcome.verdict);
            else
                written = report.verdict(path, outcome.verdict);
            if (outcome.ending != Ending::Pass)
                page.failure(path, outcome.signature, outcome.verdict, path, QByteArray(),
                             outcome.ending == Ending::Differs);
            continue;
        }
        const quint64 number = randomAt(next - corpusCount);
        // Random cases tell only their failures.
        if (outcome.ending == Ending::Pass) {
            if (results.wanted())
                results.add(randomRecord(number, outcome));
            report.quietPass();
            continue;
        }
        const qsizetype record = results.wanted() ? results.add(randomRecord(number, outcome)) : -1;
        const auto known = groups.find(outcome.signature);
        if (known != groups.end()) {
            ++known->count;
            // Another case of a failure already told: only its count,
            // unless every failing case is asked for.
            if (pSettings.verbose) {
                progress.clear();
                written = report.verdict(QStringLiteral("random #%1: %2").arg(number).arg(outcome.signature),
                                         Verdict{Verdict::Kind::Fail, {replayLine(number)}});
            } else
                report.quietFail();
            continue;
        }
        order << outcome.signature;
        Group &group = groups[outcome.signature];
        group.first = number;
        group.count = 1;
        group.record = record;
        report.quietFail();
        if (shrunk >= pSettings.shrinkCount) {
            group.verdict.details << QByteArray(DETAIL_INDENT) + "not shrunk";
            continue;
        }
        ++shrunk;
        const QByteArray original = generator.input(number);
        QElapsedTimer shrinkTime;
        shrinkTime.start();
        const auto [input, last, timedOut] = shrinker.shrink(original, outcome, pSettings.shrinkSeconds);
        if (last.ending == Ending::BenchFailed) {
            benchError = last.benchError;
            break;
        }
        if (last.ending == Ending::Stopped)
            break;
        if (record >= 0) {
            // The shrunk input's difference, as the report shows it.
            CaseRecord &shrunkRecord = results.record(record);
            const CaseRecord found = randomRecord(number, last);
            shrunkRecord.token = found.token;
            shrunkRecord.field = found.field;
            shrunkRecord.expected = found.expected;
            shrunkRecord.actual = found.actual;
            shrunkRecord.input = escapedBytes(input, false);
            shrunkRecord.ms += shrinkTime.elapsed();
        }
        Verdict &verdict = group.verdict;
        const auto same = shrunkInputs.constFind(input);
        if (same != shrunkInputs.constEnd()) {
            verdict.details << QByteArray(DETAIL_INDENT) + "shrunk to the same input as random #"
                                   + QByteArray::number(*same);
            continue;
        }
        shrunkInputs.insert(input, number);
        verdict.details << QByteArray(DETAIL_INDENT) + "shrunk to " + QByteArray::number(input.size())
                               + (input.size() == 1 ? " byte: " : " bytes: ") + escapedBytes(input, true).toUtf8();
        if (timedOut)
            verdict.details << QByteArray(DETAIL_INDENT) + "shrinking stopped after "
                                   + QByteArray::number(pSettings.shrinkSeconds)
                                   + " s: " + QByteArray::number(input.size())
                                   + (input.size() == 1 ? " byte left" : " bytes left");
        // A command that does not fail the same way each time is told as
        // such: its shrunk input may not show the bug again.
        int sameWay = 1;
        for (int run = 1; run < FLAKY_RUNS; ++run) {
            const Outcome again = checker.checkBytes(input);
            if (again.ending == Ending::BenchFailed || again.ending == Ending::Stopped) {
                benchError = again.benchError;
                break;
            }
            sameWay += again.signature == last.signature ? 1 : 0;
        }
        if (RunStop::requested() || !benchError.isEmpty())
            break;
        if (sameWay < FLAKY_RUNS)
            verdict.details << QByteArray(DETAIL_INDENT) + "flaky: failed the same way " + QByteArray::number(sameWay)
                                   + " of " + QByteArray::number(FLAKY_RUNS) + " runs";
        verdict.details << last.verdict.details;
        if (!pSettings.saveFolder.isEmpty()) {
            QString error;
            // Named by its bytes: the same input saved again is the same case.
            const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex().left(12);
            const bool byReference = !pSettings.reference.words.isEmpty();
            const QString saved = saveCase(pSettings.saveFolder, QStringLiteral("random-") + QLatin1String(digest),
                                           input, error, checker, byReference);
            if (saved.isEmpty()) {
                fail(error);
                saveFailed = true;
            } else {
                // Its expected dump is then no longer tokendump's.
                verdict.details << QByteArray(DETAIL_INDENT) + "saved as " + shownPath(saved)
                                       + (byReference ? ", its .expected "
                                                            + shownName(pSettings.reference.name).toUtf8() + "'s dump"
                                                      : QByteArray());
            }
        }
        page.failure(QStringLiteral("random #%1").arg(number), outcome.signature, verdict, QString(), input,
                     outcome.ending == Ending::Differs);
    }
    // The cases still running when the run ended have nowhere to go: they
    // are killed, and the pool waits only for the kills.
    progress.clear();
    if (!written || !benchError.isEmpty() || stopping)
        RunStop::request();
    pool.clear();
    pool.waitForDone();
    takeBack();
    RunStop::reapOrphans();
    // The page holds what ran, however the run ended.
    for (const QString &signature : std::as_const(order))
        page.signature(signature, groups[signature].count, groups[signature].first);
    QStringList pageSummary{QStringLiteral("%1 passed, %2 failed").arg(report.passed()).arg(report.failed())};
    if (pSettings.randomCount > 0)
        pageSummary << QStringLiteral("seed %1, %2 random inputs").arg(seed).arg(randomInShard);
    if (!benchError.isEmpty())
        pageSummary << QStringLiteral("stopped: ") + benchError;
    if (RunStop::signalNumber() != 0)
        pageSummary << QStringLiteral("stopped by signal %1").arg(RunStop::signalNumber());
    const bool pageWritten = page.write(pageSummary);
    if (!benchError.isEmpty()) {
        finishResults(BENCH_FAILED);
        return failBench(benchError);
    }
    if (RunStop::signalNumber() != 0)
        return finishResults(128 + RunStop::signalNumber());

    // Each kind of failure once, headed by how many random inputs share it.
    QStringList summary;
    for (const QString &signature : std::as_const(order)) {
        const Group &group = groups[signature];
        if (written)
            written = report.note(heading(signature, group));
        for (const QByteArray &line : group.verdict.details)
            written = written && report.note(line);
        written = written && report.note(replayLine(group.first));
        summary << QStringLiteral("%1 (%2)").arg(signature).arg(group.count);
        pTally.failures << summary.constLast().toUtf8();
    }
    pTally.distinct = int(signatures.size());
    if (written && !order.isEmpty())
        written = report.note(QStringLiteral("%1 distinct %2: %3")
                                  .arg(order.size())
                                  .arg(order.size() == 1 ? "failure" : "failures", summary.join(QLatin1String(", ")))
                                  .toUtf8());
    if (written && stopping && next < total)
        written = report.note(stoppedLine(failures, total - next));
    written = written && report.finish();
    for (const QString &problem : list.problems) {
        if (pSettings.pathProblems)
            fail(problem);
    }
    if (!written)
        return finishResults(failOutput(pOut.errorString()));
    return finishResults(report.failed() == 0 && list.problems.isEmpty() && !saveFailed && pageWritten ? 0 : 1);
}

namespace {

// shellWord is pWord as a POSIX shell reads it back: bare when every
// character is one that no shell treats apart, else between single quotes,
// a quote inside closed, escaped and opened again.
QString shellWord(const QString &pWord)
{
    const auto plain = [](QChar pChar) {
        return (pChar >= u'a' && pChar <= u'z') || (pChar >= u'A' && pChar <= u'Z') || (pChar >= u'0' && pChar <= u'9')
               || QStringView(u"_@%+=:,./-").contains(pChar);
    };
    if (!pWord.isEmpty() && std::all_of(pWord.cbegin(), pWord.cend(), plain))
        return pWord;
    return u'\'' + QString(pWord).replace(u'\'', QLatin1String("'\\''")) + u'\'';
}

} // namespace

QString replayCommand(const AgainstSettings &pSettings, quint64 pSeed, quint64 pCase)
{
    // What decides the input, and how its run is judged.
    QStringList words{QLatin1String(PROGRAM), QStringLiteral("--test")};
    const LexerCommand &reference = pSettings.reference;
    if (!reference.words.isEmpty())
        words << QStringLiteral("--reference")
              << (reference.named ? reference.name + u'=' : QString()) + reference.command;
    words << QStringLiteral("--against") << pSettings.command;
    if (pSettings.ignoreStatus)
        words << QStringLiteral("--ignore-status");
    words << QStringLiteral("--random") << QString::number(pSettings.randomCount);
    words << QStringLiteral("--seed") << QString::number(pSeed);
    if (pSettings.alphabet != Alphabet::Bytes)
        words << QStringLiteral("--alphabet") << QLatin1String(alphabetName(pSettings.alphabet));
    if (pSettings.maxSize != NO_MAX_SIZE)
        words << QStringLiteral("--max-size") << QString::number(pSettings.maxSize);
    if (pSettings.timeoutSeconds != AgainstSettings().timeoutSeconds)
        words << QStringLiteral("--timeout") << QString::number(pSettings.timeoutSeconds);
    words << QStringLiteral("--case") << QString::number(pCase);
    QStringList quoted;
    for (const QString &word : std::as_const(words))
        quoted << shellWord(word);
    // A lexer of a manifest runs from its own folder.
    if (!pSettings.folder.isEmpty())
        quoted.prepend(QStringLiteral("cd %1 &&").arg(shellWord(pSettings.folder)));
    return quoted.join(u' ');
}

LexerTally runAgainst(const AgainstSettings &pSettings, const QStringList &pPaths, Output &pOut, Results *pShared)
{
    LexerTally tally;
    tally.status = checkLexer(pSettings, pPaths, pOut, tally, pShared);
    return tally;
}
