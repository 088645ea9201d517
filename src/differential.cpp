#include "differential.h"

#include "against.h"
#include "dumpcompare.h"
#include "generator.h"
#include "messages.h"
#include "names.h"
#include "output.h"
#include "safefile.h"
#include "shrink.h"
#include "testrunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <vector>

namespace {

// Cases waiting to be reported, at the most, for each job: enough to keep
// every job busy while a slow case holds the report up.
constexpr quint64 CASES_AHEAD = 8;

// Shrinking jumps the queue of cases: the report waits for its answer.
constexpr int CASE_PRIORITY = 0;
constexpr int SHRINK_PRIORITY = 1;

// How a case ended. Shrinking keeps a deletion only when the case still
// fails the same way.
enum class Ending { Pass, Differs, Exited, Signalled, TimedOut, Overflowed, NotRun };

struct Outcome
{
    Ending ending = Ending::Pass;
    Verdict verdict;                            // what the report says of it
};

Ending endingOf(const CommandRun &pRun)
{
    switch (pRun.end) {
    case CommandRun::End::Exited:
        return pRun.exitCode == 0 ? Ending::Pass : Ending::Exited;
    case CommandRun::End::Signalled:
        return Ending::Signalled;
    case CommandRun::End::TimedOut:
        return Ending::TimedOut;
    case CommandRun::End::Overflowed:
        return Ending::Overflowed;
    case CommandRun::End::NotStarted:
        break;
    }
    return Ending::NotRun;
}

Outcome failed(Ending pEnding, const QList<QByteArray> &pDetails)
{
    Outcome outcome;
    outcome.ending = pEnding;
    outcome.verdict.kind = Verdict::Kind::Fail;
    for (const QByteArray &line : pDetails)
        outcome.verdict.details << QByteArray(DETAIL_INDENT) + line;
    return outcome;
}

// Checker runs one input through COMMAND and compares what it printed, the
// expected dump, with tokendump's dump of the same input. Every job uses
// the same one.
class Checker
{
public:
    Checker(const AgainstSettings &pSettings, const QString &pScratch)
        : mRunner(pSettings.words, QDir::currentPath(), pSettings.timeoutSeconds)
        , mLabel(pSettings.words.value(0))
        , mScratch(pScratch)
        , mTimeoutSeconds(pSettings.timeoutSeconds)
        , mNext(0)
    {
    }

    // check checks the file pInputPath.
    Outcome check(const QString &pInputPath) const
    {
        DumpSource actual;
        actual.openInput(pInputPath);
        if (!actual.errorString().isEmpty())
            return failed(Ending::NotRun, {reasonLine(pInputPath, actual.errorString())});
        const QString base = scratchPath();
        const QString outputPath = base + QStringLiteral(".out");
        const QString errorPath = base + QStringLiteral(".err");
        const CommandRun run = mRunner.run(pInputPath, outputPath, errorPath,
                                           CommandRunner::outputLimit(QFileInfo(pInputPath).size()));
        Outcome outcome;
        outcome.ending = endingOf(run);
        if (outcome.ending != Ending::Pass) {
            QList<QByteArray> details;
            for (const QString &line : CommandRunner::describe(run, mTimeoutSeconds))
                details << mLabel.toUtf8() + ' ' + line.toUtf8();
            outcome = failed(outcome.ending, details);
        } else {
            QFile output(outputPath);
            if (!output.open(QIODevice::ReadOnly)) {
                outcome = failed(Ending::NotRun, {reasonLine(outputPath, output.errorString())});
            } else {
                DumpSource expected;
                expected.openDump(&output);
                outcome.verdict = compareSides({expected, mLabel, mLabel},
                                               {actual, pInputPath, QStringLiteral("tokendump")});
                if (outcome.verdict.kind != Verdict::Kind::Pass)
                    outcome.ending = Ending::Differs;
            }
        }
        QFile::remove(outputPath);
        QFile::remove(errorPath);
        return outcome;
    }

    // checkBytes checks an input of pBytes.
    Outcome checkBytes(const QByteArray &pBytes) const
    {
        const QString path = scratchPath() + QStringLiteral(".txt");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pBytes) != pBytes.size() || !file.flush())
            return failed(Ending::NotRun, {reasonLine(path, file.errorString())});
        file.close();
        const Outcome outcome = check(path);
        QFile::remove(path);
        return outcome;
    }

private:
    // scratchPath is a fresh name in the run's scratch folder.
    QString scratchPath() const { return QStringLiteral("%1/%2").arg(mScratch).arg(mNext++); }

    CommandRunner mRunner;                      // runs COMMAND
    QString mLabel;                             // COMMAND's side in the report: its first word
    QString mScratch;                           // where inputs and outputs are put
    int mTimeoutSeconds;                        // for the report of a timeout
    mutable std::atomic<quint64> mNext;         // the next scratch name
};

// later runs pWork on the pool and gives its result once it is there.
template <typename Work>
auto later(QThreadPool &pPool, int pPriority, Work pWork) -> std::future<decltype(pWork())>
{
    auto promise = std::make_shared<std::promise<decltype(pWork())>>();
    auto result = promise->get_future();
    pPool.start([promise, pWork]() { promise->set_value(pWork()); }, pPriority);
    return result;
}

// saveCase writes pInput as NAME.txt in pFolder and tokendump's dump of it
// as NAME.expected, each replacing any file of that name whole (and never
// written through a link). It returns the input's path, or empty with the
// reason in pError. Names are by their bytes.
QString saveCase(const QString &pFolder, const QString &pName, const QByteArray &pInput, QString &pError)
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
    Shrinker(QThreadPool &pPool, const Checker &pChecker, int pJobs)
        : mPool(pPool)
        , mChecker(pChecker)
        , mJobs(pJobs)
    {
    }

    // shrink returns the smallest input it finds that fails as pInput did
    // with pOutcome, and that input's outcome.
    std::pair<QByteArray, Outcome> shrink(const QByteArray &pInput, const Outcome &pOutcome) const
    {
        Outcome last = pOutcome;
        const FirstFailing firstFailing = [&](const QList<QByteArray> &pCandidates) -> qsizetype {
            for (qsizetype from = 0; from < pCandidates.size(); from += mJobs) {
                std::vector<std::future<Outcome>> batch;
                for (qsizetype i = from; i < pCandidates.size() && i < from + mJobs; ++i) {
                    const QByteArray candidate = pCandidates[i];
                    const Checker &checker = mChecker;
                    batch.push_back(later(mPool, SHRINK_PRIORITY,
                                          [&checker, candidate]() { return checker.checkBytes(candidate); }));
                }
                qsizetype found = -1;
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    Outcome outcome = batch[i].get();
                    if (found < 0 && outcome.ending == pOutcome.ending) {
                        found = from + qsizetype(i);
                        last = std::move(outcome);
                    }
                }
                if (found >= 0)
                    return found;
            }
            return -1;
        };
        QByteArray input = ::shrink(pInput, firstFailing);
        return {std::move(input), std::move(last)};
    }

private:
    QThreadPool &mPool;                         // where candidates run
    const Checker &mChecker;                    // how they run
    int mJobs;                                  // candidates tried at once
};

} // namespace

int runAgainst(const AgainstSettings &pSettings, const QStringList &pPaths, Output &pOut)
{
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return fail(QStringLiteral("cannot make a scratch folder: %1").arg(scratch.errorString()));
    const Checker checker(pSettings, scratch.path());
    QThreadPool pool;
    pool.setMaxThreadCount(pSettings.jobs);
    const Shrinker shrinker(pool, checker, pSettings.jobs);

    const CaseList list = findCases(pPaths);
    Report report(pOut);
    bool written = true;
    const quint64 seed = pSettings.seed ? *pSettings.seed : QRandomGenerator::system()->generate64();
    if (pSettings.randomCount > 0 && !pSettings.seed)
        written = report.note("seed " + QByteArray::number(seed));
    const Generator generator(seed);

    const quint64 corpusCount = quint64(list.cases.size());
    const quint64 total = corpusCount + pSettings.randomCount;
    const quint64 ahead = CASES_AHEAD * quint64(pSettings.jobs);
    std::deque<std::future<Outcome>> pending;   // the cases from the next to report on, in order
    quint64 submitted = 0;
    int shrunk = 0;
    quint64 unshrunk = 0;
    bool saveFailed = false;
    QHash<QByteArray, quint64> shrunkInputs;    // each shrunk input, and the case it came from first

    for (quint64 next = 0; next < total && written; ++next) {
        for (; submitted < total && submitted < next + ahead; ++submitted) {
            if (submitted < corpusCount) {
                const QString path = list.cases[qsizetype(submitted)].input;
                pending.push_back(later(pool, CASE_PRIORITY, [&checker, path]() { return checker.check(path); }));
            } else {
                const quint64 number = submitted - corpusCount + 1;
                pending.push_back(later(pool, CASE_PRIORITY, [&checker, &generator, number]() {
                    return checker.checkBytes(generator.input(number));
                }));
            }
        }
        const Outcome outcome = pending.front().get();
        pending.pop_front();
        if (next < corpusCount) {
            written = report.verdict(list.cases[qsizetype(next)].input, outcome.verdict);
            continue;
        }
        // Random cases tell only their failures.
        if (outcome.ending == Ending::Pass) {
            report.quietPass();
            continue;
        }
        const quint64 number = next - corpusCount + 1;
        const QString name = QStringLiteral("random #%1").arg(number);
        if (shrunk >= pSettings.shrinkCount) {
            ++unshrunk;
            written = report.verdict(name, Verdict{Verdict::Kind::Fail, {}});
            continue;
        }
        ++shrunk;
        const auto [input, last] = shrinker.shrink(generator.input(number), outcome);
        Verdict verdict{Verdict::Kind::Fail, {}};
        const auto same = shrunkInputs.constFind(input);
        if (same != shrunkInputs.constEnd()) {
            verdict.details << QByteArray(DETAIL_INDENT) + "shrunk to the same input as random #"
                    + QByteArray::number(*same);
            written = report.verdict(name, verdict);
            continue;
        }
        shrunkInputs.insert(input, number);
        verdict.details << QByteArray(DETAIL_INDENT) + "shrunk to " + QByteArray::number(input.size())
                + (input.size() == 1 ? " byte: " : " bytes: ") + escapedBytes(input, true).toUtf8();
        verdict.details << last.verdict.details;
        if (!pSettings.saveFolder.isEmpty()) {
            QString error;
            const QString saved = saveCase(pSettings.saveFolder,
                                           QStringLiteral("random-%1-%2").arg(seed).arg(number), input, error);
            if (saved.isEmpty()) {
                fail(error);
                saveFailed = true;
            } else {
                verdict.details << QByteArray(DETAIL_INDENT) + "saved as " + shownPath(saved);
            }
        }
        written = report.verdict(name, verdict);
    }
    // The cases still running when the output failed have nowhere to go.
    pool.clear();
    pool.waitForDone();

    if (written && unshrunk > 0)
        written = report.note(QByteArray::number(unshrunk) + (shrunk > 0 ? " more random " : " random ")
                              + (unshrunk == 1 ? "input" : "inputs") + " failed, not shrunk");
    written = written && report.finish();
    for (const QString &problem : list.problems)
        fail(problem);
    if (!written)
        return failOutput(pOut.errorString());
    return report.failed() == 0 && list.problems.isEmpty() && !saveFailed ? 0 : 1;
}
