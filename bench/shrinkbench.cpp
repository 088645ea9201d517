// shrinkbench times a shrink, by phase, on a failing input it makes
// itself, and prints its figures as one JSON object.
//
//   shrinkbench --size BYTES --against COMMAND --reference COMMAND
//       typical arithmetic lines, one of them holding a 12-digit number; a
//       candidate fails when COMMAND's output differs from the reference's
//       (each run on the candidate, a word {} its path)
//   shrinkbench --size BYTES --line-over CHARS
//       short lines and one of 1.5 times CHARS with a carriage return after
//       each character; a candidate fails when a line holds more than
//       CHARS characters once carriage returns are dropped, as a lexer
//       reads it (no command is run). The characters must stay and the
//       carriage returns can go, one by one in the end.
//
// Candidates run one at a time, so the time is the runs' and the shrink's.

#include "shrink.h"
#include "wholenumber.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>

namespace {

// What one run may take and print, at the most: far more than these
// commands need on the inputs made here.
constexpr int RUN_TIMEOUT_MS = 10000;
constexpr qint64 MOST_OUTPUT = 64 * 1024 * 1024;

struct Random
{
    std::uint64_t state;

    unsigned below(unsigned pBound)
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return unsigned((z ^ (z >> 31)) % pBound);
    }
};

QByteArray arithmeticLine(Random &pRandom)
{
    QByteArray line;
    const unsigned operands = 2 + pRandom.below(6);
    for (unsigned i = 0; i < operands; ++i) {
        if (i > 0)
            line += QByteArray(" ") + "+-*/"[pRandom.below(4)] + ' ';
        line += QByteArray::number(1 + pRandom.below(9999));
    }
    return line + '\n';
}

// failingInput is pSize bytes or a little more of lines, with pMiddle as
// the line halfway.
QByteArray failingInput(qsizetype pSize, const QByteArray &pMiddle)
{
    Random random{1};
    QByteArray text;
    while (text.size() < (pSize - pMiddle.size()) / 2)
        text += arithmeticLine(random);
    text += pMiddle;
    while (text.size() < pSize)
        text += arithmeticLine(random);
    return text;
}

bool lineOver(const QByteArray &pInput, qsizetype pChars)
{
    qsizetype chars = 0;
    for (const char c : pInput) {
        if (c == '\n')
            chars = 0;
        else if (c != '\r' && ++chars > pChars)
            return true;
    }
    return false;
}

// Runner runs a command on a candidate written to a file of its own.
class Runner
{
public:
    explicit Runner(const QString &pFile) : mFile(pFile) {}

    // output is what pCommand printed on pInput, or empty with pError set.
    QByteArray output(const QStringList &pCommand, const QByteArray &pInput, QString &pError) const
    {
        QFile file(mFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pInput) != pInput.size()
            || !file.flush()) {
            pError = QStringLiteral("cannot write %1: %2").arg(mFile, file.errorString());
            return QByteArray();
        }
        file.close();
        QStringList words = pCommand;
        words.replaceInStrings(QStringLiteral("{}"), mFile);
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(words.first(), words.mid(1));
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (process.state() != QProcess::NotRunning) {
            const qint64 left = RUN_TIMEOUT_MS - clock.elapsed();
            if (left <= 0 || out.size() > MOST_OUTPUT) {
                process.kill();
                process.waitForFinished(RUN_TIMEOUT_MS);
                pError = QStringLiteral("%1: killed, after %2 ms and %3 bytes")
                             .arg(words.first())
                             .arg(clock.elapsed())
                             .arg(out.size());
                return QByteArray();
            }
            process.waitForReadyRead(int(left));
            out += process.readAllStandardOutput();
        }
        out += process.readAllStandardOutput();
        if (process.exitStatus() != QProcess::NormalExit || process.error() == QProcess::FailedToStart) {
            pError = QStringLiteral("%1: %2").arg(words.first(), process.errorString());
            return QByteArray();
        }
        return out;
    }

private:
    QString mFile;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: shrinkbench --size BYTES (--against COMMAND --reference COMMAND | --line-over CHARS)\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    long long size = 0;
    long long over = 0;
    QStringList against;
    QStringList reference;
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        const QByteArray value = arguments[i + 1].toUtf8();
        if (arguments[i] == QLatin1String("--size") && parseWholeNumber(value.constData(), 1LL, 1LL << 30, size))
            continue;
        if (arguments[i] == QLatin1String("--line-over") && parseWholeNumber(value.constData(), 1LL, 1LL << 30, over))
            continue;
        if (arguments[i] == QLatin1String("--against"))
            against = arguments[i + 1].split(u' ', Qt::SkipEmptyParts);
        else if (arguments[i] == QLatin1String("--reference"))
            reference = arguments[i + 1].split(u' ', Qt::SkipEmptyParts);
        else
            return usage();
    }
    if (arguments.size() % 2 != 0 || size == 0 || (over > 0) == (!against.isEmpty() || !reference.isEmpty())
        || (over == 0 && (against.isEmpty() || reference.isEmpty())))
        return usage();

    const QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "shrinkbench: cannot make a temporary folder: %s\n", qPrintable(folder.errorString()));
        return 1;
    }
    const Runner runner(folder.filePath(QStringLiteral("prueba.txt")));
    QString error;
    std::function<bool(const QByteArray &)> fails;
    QByteArray input;
    if (over > 0) {
        const QByteArray line = QByteArray("1 + 2 * 3 ").repeated(qsizetype(over) * 3 / 20);
        QByteArray spread;
        for (const char c : line)
            spread += QByteArray(1, c) + '\r';
        input = failingInput(size, spread + '\n');
        fails = [over](const QByteArray &pCandidate) { return lineOver(pCandidate, qsizetype(over)); };
    } else {
        input = failingInput(size, "12 + 345678901234 * 5\n");
        fails = [&](const QByteArray &pCandidate) {
            if (!error.isEmpty())
                return false;
            const QByteArray expected = runner.output(reference, pCandidate, error);
            return error.isEmpty() && runner.output(against, pCandidate, error) != expected;
        };
    }
    if (!fails(input)) {
        std::fprintf(stderr, "shrinkbench: the input does not fail%s%s\n", error.isEmpty() ? "" : ": ",
                     qPrintable(error));
        return 1;
    }
    const ShrinkResult result = shrink(input, [&](qsizetype pCount, const Candidate &pCandidate) -> qsizetype {
        for (qsizetype i = 0; i < pCount; ++i) {
            if (fails(pCandidate(i)))
                return i;
            if (!error.isEmpty())
                return SHRINK_GIVE_UP;
        }
        return -1;
    });
    if (!error.isEmpty() || result.stopped) {
        std::fprintf(stderr, "shrinkbench: the shrink stopped%s%s\n", error.isEmpty() ? "" : ": ", qPrintable(error));
        return 1;
    }
    const QJsonObject figures{
        {"input_bytes", input.size()},          {"shrunk_bytes", result.input.size()},
        {"deletion_runs", result.deletionRuns}, {"simplification_runs", result.simplificationRuns},
        {"deletion_ms", result.deletionMs},     {"simplification_ms", result.simplificationMs}};
    const QByteArray line = QJsonDocument(figures).toJson(QJsonDocument::Compact) + '\n';
    if (std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout) != std::size_t(line.size())
        || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "shrinkbench: cannot write to standard output\n");
        return 1;
    }
    return 0;
}
