/*
 * Turns a typed command line into words, runs it on one input under a time and an output limit,
 * and puts a failed run into report lines. splitCommand's words go to a CommandRunner, whose run
 * leaves stdout and stderr in files and returns a CommandRun; describe later reads only that
 * record and the timeout it is given. Errors travel as text in the returned structs, so a caller
 * checks CommandWords::error before using the words, and CommandRun::end before trusting exitCode.
 */
#include "against.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace {

// What a shell takes for a blank between words.
bool isBlank(QChar pChar)
{
    return pChar == u' ' || pChar == u'\t' || pChar == u'\n';
}

// The stderr lines a failure shows, at the most.
constexpr int ERROR_LINES = 5;

// How often a running command's output is measured.
constexpr qint64 LOOK_MS = 100;

const QString INPUT_WORD = QStringLiteral("{}");
const QString INPUT_NAME = QStringLiteral("prueba.txt");

} // namespace

CommandWords splitCommand(const QString &pCommand)
{
    CommandWords result;
    QString word;
    // Kept apart from word so that an empty quoted word counts: a '' b gives three words, the
    // middle one empty.
    bool inWord = false;                        // a word has begun, if only with ''
    for (qsizetype i = 0; i < pCommand.size(); ++i) {
        const QChar c = pCommand[i];
        // Only blanks outside quotes get here, since the quote branches below consume theirs along
        // with the quoted text.
        if (isBlank(c)) {
            if (inWord)
                result.words << word;
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == u'\\') {
            if (++i == pCommand.size()) {
                result.error = QStringLiteral("a backslash ends the command");
                return result;
            }
            // A backslash before a line feed joins the lines.
            if (pCommand[i] != u'\n')
                word += pCommand[i];
        } else if (c == u'\'') {
            const qsizetype close = pCommand.indexOf(u'\'', i + 1);
            if (close < 0) {
                result.error = QStringLiteral("a single quote is not closed");
                return result;
            }
            word += QStringView(pCommand).sliced(i + 1, close - i - 1);
            // Leaves i on the closing quote, which the loop's own step then passes. For 'a b' at
            // index 0, close is 4 and the three characters from index 1 are taken.
            i = close;
        } else if (c == u'"') {
            for (++i;; ++i) {
                if (i == pCommand.size()) {
                    result.error = QStringLiteral("a double quote is not closed");
                    return result;
                }
                const QChar d = pCommand[i];
                if (d == u'"')
                    break;
                // Before any other character the backslash is itself kept, so "\n" in double
                // quotes yields a backslash and an n. Stepping i over the escaped character keeps
                // \" from ending the quotes.
                if (d == u'\\' && i + 1 < pCommand.size()
                    && QStringView(u"\"\\$`\n").contains(pCommand[i + 1])) {
                    if (pCommand[++i] != u'\n')
                        word += pCommand[i];
                } else {
                    word += d;
                }
            }
        } else {
            word += c;
        }
    }
    if (inWord)
        result.words << word;
    if (result.words.isEmpty() && result.error.isEmpty())
        result.error = QStringLiteral("the command is empty");
    return result;
}

CommandRunner::CommandRunner(const QStringList &pWords, const QString &pStartFolder, int pTimeoutSeconds)
    : mProgram(pWords.value(0))
    , mArguments(pWords.mid(1))
    , mNamesInput(pWords.contains(INPUT_WORD))
    , mStartFolder(pStartFolder)
    , mTimeoutSeconds(pTimeoutSeconds)
{
    // The command may run in a temporary folder: a path must not change
    // meaning there. A bare name is looked up in PATH as a shell would.
    if (mProgram.contains(u'/'))
        mProgram = QDir(mStartFolder).absoluteFilePath(mProgram);
    // The placeholder may be the program itself. It goes first among the arguments so that run's
    // one replacement loop covers it too; run then takes it back off the front.
    if (mProgram == INPUT_WORD)
        mArguments.prepend(mProgram);
}

qint64 CommandRunner::outputLimit(qint64 pInputSize)
{
    // The fixed 1 MiB leaves room for small inputs: an empty one still allows 1048576 bytes, one
    // of 10 bytes 1049576.
    return 1024 * 1024 + 100 * pInputSize;
}

CommandRun CommandRunner::run(const QString &pInputPath, const QString &pOutputPath,
                              const QString &pErrorPath, qint64 pOutputLimit) const
{
    CommandRun result;
    QProcess process;
    QStringList arguments = mArguments;
    QString program = mProgram;
    // Declared out here to outlive the branch below: the folder and the input's copy must last
    // until the command has ended, and are removed when run returns.
    std::unique_ptr<QTemporaryDir> folder;
    if (mNamesInput) {
        const QString input = QFileInfo(pInputPath).absoluteFilePath();
        for (QString &word : arguments) {
            // Only a whole word is replaced; --in={} stays as typed, and does not set mNamesInput
            // either.
            if (word == INPUT_WORD)
                word = input;
        }
        if (program == INPUT_WORD)
            program = arguments.takeFirst();
        process.setWorkingDirectory(mStartFolder);
    } else {
        folder = std::make_unique<QTemporaryDir>();
        if (!folder->isValid() || !QFile::copy(pInputPath, folder->filePath(INPUT_NAME))) {
            result.startError = QStringLiteral("cannot make its folder: %1").arg(folder->errorString());
            return result;
        }
        process.setWorkingDirectory(folder->path());
    }
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(pOutputPath);
    process.setStandardErrorFile(pErrorPath);
    // A group of its own: a timeout kills the command and all it started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    process.start();
    // Waits without a limit, and the deadline is set only afterwards, so starting up does not
    // count against the timeout. On failure, end keeps its initial NotStarted.
    if (!process.waitForStarted(-1)) {
        // The toolkit names the call that failed; the reason is enough.
        result.startError = process.errorString().remove(QStringLiteral("execvp: "));
        return result;
    }
    // Taken while the process runs, as processId() is 0 once it has ended. It is also the group's
    // id, because the child made itself a group leader; the kill below negates it to reach the
    // whole group.
    const qint64 pid = process.processId();
    // The wait returns as soon as the command ends; the looks at its
    // output's size come between.
    QDeadlineTimer deadline(qint64(mTimeoutSeconds) * 1000);
    bool overflowed = false;
    // Each wait is at most 100 ms and is cut to the time left: with 30 ms to go it waits 30. The
    // lower bound of 1 keeps it a short, finite wait at the deadline.
    while (!process.waitForFinished(int(qMin<qint64>(LOOK_MS, qMax<qint64>(1, deadline.remainingTime()))))) {
        // A fresh QFileInfo for each look, since one kept across looks could return a cached size.
        overflowed = QFileInfo(pOutputPath).size() > pOutputLimit;
        if (overflowed || deadline.hasExpired())
            break;
    }
    if (process.state() != QProcess::NotRunning) {
        ::kill(-pid_t(pid), SIGKILL);
        // Collects the killed child, so the command is gone before its stderr is read and its
        // folder removed.
        process.waitForFinished(-1);
        result.end = overflowed ? CommandRun::End::Overflowed : CommandRun::End::TimedOut;
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.end = CommandRun::End::Signalled;
        // Here exitCode() holds the signal's number, which describe passes to strsignal.
        result.exitCode = process.exitCode();
    } else {
        result.end = CommandRun::End::Exited;
        result.exitCode = process.exitCode();
    }
    QFile errors(pErrorPath);
    if (errors.open(QIODevice::ReadOnly))
        result.errorHead = errors.read(ERROR_HEAD);
    return result;
}

QStringList CommandRunner::describe(const CommandRun &pRun, int pTimeoutSeconds)
{
    QStringList lines;
    switch (pRun.end) {
    case CommandRun::End::Exited:
        if (pRun.exitCode == 0)
            return lines;
        lines << QStringLiteral("exited with status %1").arg(pRun.exitCode);
        break;
    case CommandRun::End::Signalled:
        lines << QStringLiteral("killed by signal %1 (%2)")
                     .arg(pRun.exitCode)
                     .arg(QString::fromLocal8Bit(::strsignal(pRun.exitCode)));
        break;
    case CommandRun::End::TimedOut:
        lines << QStringLiteral("still running after %1 s: killed").arg(pTimeoutSeconds);
        break;
    case CommandRun::End::Overflowed:
        lines << QStringLiteral("printed more than a dump of the input can hold: killed");
        break;
    case CommandRun::End::NotStarted:
        lines << QStringLiteral("cannot be started: %1").arg(pRun.startError);
        // Returns before the stderr lines, because a run that never started has read none.
        return lines;
    }
    QList<QByteArray> errorLines = pRun.errorHead.split('\n');
    // split gives at least one element, so last() is valid even for empty stderr. "a\nb\n" splits
    // into a, b and an empty piece, which is dropped here.
    if (errorLines.last().isEmpty())
        errorLines.removeLast();
    if (errorLines.isEmpty()) {
        lines << QStringLiteral("stderr: nothing");
        return lines;
    }
    for (qsizetype i = 0; i < errorLines.size() && i < ERROR_LINES; ++i)
        lines << QStringLiteral("stderr: %1").arg(escapedBytes(errorLines[i], false));
    // A full errorHead may have been cut short, so it gets the dots even when it holds few lines.
    if (errorLines.size() > ERROR_LINES || pRun.errorHead.size() == ERROR_HEAD)
        lines << QStringLiteral("stderr: ...");
    return lines;
}

QString escapedBytes(QByteArrayView pBytes, bool pQuoted)
{
    QString out;
    if (pQuoted)
        out += u'"';
    for (const char byte : pBytes) {
        const uchar c = uchar(byte);
        switch (c) {
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '"':
            out += pQuoted ? QLatin1String("\\\"") : QLatin1String("\"");
            break;
        default:
            // Two digits, padded with zero: byte 0x07 becomes \x07 and 0xE9 becomes \xe9. Each
            // byte is judged alone, so a UTF-8 character of two bytes shows as two escapes.
            if (c < 0x20 || c > 0x7E)
                out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
            else
                out += QLatin1Char(char(c));
        }
    }
    if (pQuoted)
        out += u'"';
    return out;
}
