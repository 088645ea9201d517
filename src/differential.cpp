#include "differential.h"

#include "against.h"
#include "comparestub.h"
#include "generator.h"
#include "shrink.h"
#include "textwriter.h"

#include <tokendump/lexer.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>

namespace {

const QString INDENT = QStringLiteral("    ");

// Cases waiting to be reported, at the most, for each job: enough to keep
// every job busy while a slow case holds the report up.
constexpr int CASES_AHEAD = 8;

// Shrinking jumps the queue of cases: its answer holds the report up.
constexpr int CASE_PRIORITY = 0;
constexpr int SHRINK_PRIORITY = 1;

// How a case ended. Shrinking keeps a deletion only when the case fails
// the same way.
enum class Verdict { Pass, Differs, Exited, Signalled, TimedOut, NotStarted, Unreadable };

struct Outcome
{
    Verdict verdict = Verdict::Pass;
    QStringList details;                        // the lines after FAIL, not yet indented
};

Verdict verdictOf(const CommandRun &pRun)
{
    switch (pRun.end) {
    case CommandRun::End::Exited:
        return pRun.exitCode == 0 ? Verdict::Pass : Verdict::Exited;
    case CommandRun::End::Signalled:
        return Verdict::Signalled;
    case CommandRun::End::TimedOut:
        return Verdict::TimedOut;
    case CommandRun::End::NotStarted:
        break;
    }
    return Verdict::NotStarted;
}

// Checker runs one input through COMMAND and compares what it printed with
// tokendump's dump of the same input. Safe to use from every job at once.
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
        Outcome outcome;
        QFile input(pInputPath);
        if (!input.open(QIODevice::ReadOnly)) {
            outcome.verdict = Verdict::Unreadable;
            outcome.details << input.errorString();
            return outcome;
        }
        input.close();
        const QString base = scratchPath();
        const QString outputPath = base + QStringLiteral(".out");
        const QString errorPath = base + QStringLiteral(".err");
        const CommandRun run = mRunner.run(pInputPath, outputPath, errorPath);
        outcome.verdict = verdictOf(run);
        if (outcome.verdict != Verdict::Pass) {
            outcome.details = CommandRunner::describe(run, mTimeoutSeconds);
        } else {
            QFile output(outputPath);
            if (!output.open(QIODevice::ReadOnly)) {
                outcome.verdict = Verdict::NotStarted;
                outcome.details << QStringLiteral("its output cannot be read: %1").arg(output.errorString());
            } else {
                const DumpComparison comparison =
                    compareWithDump(pInputPath, &output, QStringLiteral("tokendump"), mLabel);
                if (!comparison.equal) {
                    outcome.verdict = Verdict::Differs;
                    outcome.details = comparison.details;
                }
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
        Outcome outcome;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pBytes) != pBytes.size() || !file.flush()) {
            outcome.verdict = Verdict::NotStarted;
            outcome.details << QStringLiteral("cannot write the input: %1").arg(file.errorString());
        } else {
            file.close();
            outcome = check(path);
        }
        QFile::remove(path);
        return outcome;
    }

private:
    // scratchPath is a fresh name in the run's scratch folder.
    QString scratchPath() const { return QStringLiteral("%1/%2").arg(mScratch).arg(mNext++); }

    CommandRunner mRunner;                      // runs COMMAND
    QString mLabel;                             // COMMAND's side in the report
    QString mScratch;                           // where inputs and outputs are put
    int mTimeoutSeconds;                        // for the report of a timeout
    mutable std::atomic<quint64> mNext;         // the next scratch name
};

// later runs pWork on the pool and gives its result when it is there.
template <typename Work>
auto later(QThreadPool &pPool, int pPriority, Work pWork) -> std::future<decltype(pWork())>
{
    auto promise = std::make_shared<std::promise<decltype(pWork())>>();
    auto result = promise->get_future();
    pPool.start([promise, pWork]() { promise->set_value(pWork()); }, pPriority);
    return result;
}

// saveCase writes pInput as NAME.txt in pFolder with tokendump's dump of it
// as NAME.expected, and returns the input's path; an error goes to pError.
QString saveCase(const QString &pFolder, const QString &pName, const QByteArray &pInput, QString &pError)
{
    if (!QDir().mkpath(pFolder)) {
        pError = QStringLiteral("%1: cannot make the folder").arg(pFolder);
        return QString();
    }
    const QString inputPath = QDir(pFolder).filePath(pName + QStringLiteral(".txt"));
    const QString expectedPath = QDir(pFolder).filePath(pName + QStringLiteral(".expected"));
    QSaveFile input(inputPath);
    if (!input.open(QIODevice::WriteOnly) || input.write(pInput) != pInput.size() || !input.commit()) {
        pError = QStringLiteral("%1: %2").arg(inputPath, input.errorString());
        return QString();
    }
    QSaveFile expected(expectedPath);
    bool written = expected.open(QIODevice::WriteOnly);
    if (written) {
        Output out(&expected);
        Lexer l;
        l.init(inputPath);
        TextWriter writer(out);
        writer.begin(inputPath);
        for (int t = l.getNextToken(); !endsInput(t); t = l.getNextToken())
            writer.token(lastToken(l, t));
        writer.end();
        written = out.flush() && l.getInputError().isEmpty() && expected.commit();
    }
    if (!written) {
        pError = QStringLiteral("%1: %2").arg(expectedPath, expected.errorString());
        return QString();
    }
    return inputPath;
}

} // namespace

int runAgainst(const AgainstSettings &pSettings, const QStringList &pPaths, QTextStream &pOut)
{
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        std::fprintf(stderr, "tokendump: cannot make a scratch folder: %s\n",
                     scratch.errorString().toLocal8Bit().constData());
        return 1;
    }
    const Checker checker(pSettings, scratch.path());
    QThreadPool pool;
    pool.setMaxThreadCount(pSettings.jobs);

    const CaseList corpus = collectCases(pPaths);
    const quint64 seed = pSettings.seed ? *pSettings.seed : QRandomGenerator::system()->generate64();
    if (pSettings.randomCount > 0 && !pSettings.seed) {
        pOut << "seed " << seed << '\n';
        pOut.flush();
    }
    const Generator generator(seed);

    const quint64 corpusCount = quint64(corpus.cases.size());
    const quint64 total = corpusCount + pSettings.randomCount;
    std::deque<std::future<Outcome>> pending;   // cases from 'reported' on, in order
    quint64 submitted = 0;
    const quint64 ahead = quint64(CASES_AHEAD) * quint64(pSettings.jobs);

    quint64 passed = 0;
    quint64 failed = 0;
    int shrunk = 0;
    quint64 unshrunk = 0;
    bool saveFailed = false;
    QHash<QByteArray, quint64> shrunkInputs;    // each shrunk input and the case it came from first

    for (quint64 reported = 0; reported < total; ++reported) {
        for (; submitted < total && submitted < reported + ahead; ++submitted) {
            const quint64 index = submitted;
            if (index < corpusCount) {
                const QString path = corpus.cases[qsizetype(index)];
                pending.push_back(later(pool, CASE_PRIORITY, [&checker, path]() { return checker.check(path); }));
            } else {
                const quint64 number = index - corpusCount + 1;
                pending.push_back(later(pool, CASE_PRIORITY, [&checker, &generator, number]() {
                    return checker.checkBytes(generator.input(number));
                }));
            }
        }
        const Outcome outcome = pending.front().get();
        pending.pop_front();
        if (outcome.verdict == Verdict::Pass)
            ++passed;
        else
            ++failed;

        if (reported < corpusCount) {
            const QString &path = corpus.cases[qsizetype(reported)];
            if (outcome.verdict == Verdict::Pass) {
                pOut << "PASS " << path << '\n';
            } else {
                pOut << "FAIL " << path << '\n';
                for (const QString &line : outcome.details)
                    pOut << INDENT << line << '\n';
            }
            pOut.flush();
            continue;
        }
        if (outcome.verdict == Verdict::Pass)
            continue;
        const quint64 number = reported - corpusCount + 1;
        pOut << "FAIL random #" << number << '\n';
        if (shrunk >= pSettings.shrinkCount) {
            ++unshrunk;
            pOut.flush();
            continue;
        }
        ++shrunk;

        // Candidates are tried a batch of one a job at a time; the first
        // of a batch that fails as the input did wins, as if they had been
        // tried one by one.
        Outcome last = outcome;
        const FirstFailing firstFailing = [&](const QList<QByteArray> &pCandidates) -> qsizetype {
            for (qsizetype from = 0; from < pCandidates.size(); from += pSettings.jobs) {
                std::vector<std::future<Outcome>> batch;
                for (qsizetype i = from; i < pCandidates.size() && i < from + pSettings.jobs; ++i) {
                    const QByteArray candidate = pCandidates[i];
                    batch.push_back(later(pool, SHRINK_PRIORITY,
                                          [&checker, candidate]() { return checker.checkBytes(candidate); }));
                }
                qsizetype found = -1;
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    Outcome candidateOutcome = batch[i].get();
                    if (found < 0 && candidateOutcome.verdict == outcome.verdict) {
                        found = from + qsizetype(i);
                        last = std::move(candidateOutcome);
                    }
                }
                if (found >= 0)
                    return found;
            }
            return -1;
        };
        const QByteArray input = shrink(generator.input(number), firstFailing);
        const auto same = shrunkInputs.constFind(input);
        if (same != shrunkInputs.constEnd()) {
            pOut << INDENT << "shrunk to the same input as random #" << *same << '\n';
            pOut.flush();
            continue;
        }
        shrunkInputs.insert(input, number);
        pOut << INDENT << "shrunk to " << input.size() << (input.size() == 1 ? " byte: " : " bytes: ")
             << escapedBytes(input, true) << '\n';
        for (const QString &line : last.details)
            pOut << INDENT << line << '\n';
        if (!pSettings.saveFolder.isEmpty()) {
            QString error;
            const QString saved = saveCase(pSettings.saveFolder,
                                           QStringLiteral("random-%1-%2").arg(seed).arg(number), input, error);
            if (saved.isEmpty()) {
                std::fprintf(stderr, "tokendump: %s\n", error.toLocal8Bit().constData());
                saveFailed = true;
            } else {
                pOut << INDENT << "saved as " << saved << '\n';
            }
        }
        pOut.flush();
    }
    pool.waitForDone();

    if (unshrunk > 0)
        pOut << unshrunk << " more random " << (unshrunk == 1 ? "input" : "inputs") << " failed, not shrunk\n";
    pOut << passed << " passed, " << failed << " failed\n";
    pOut.flush();
    for (const QString &error : corpus.errors)
        std::fprintf(stderr, "tokendump: %s\n", error.toLocal8Bit().constData());
    return failed > 0 || saveFailed || !corpus.errors.isEmpty() ? 1 : 0;
}
