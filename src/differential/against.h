// Running another lexer's command on one case and comparing its dump.

#ifndef AGAINST_H
#define AGAINST_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>

// CommandWords is a command line split into words, or why it cannot be.
struct CommandWords
{
    QStringList words; // the program, then its arguments
    QString error;     // empty when the split worked
};

// splitCommand splits pCommand into words as a POSIX shell does, and no
// more: blanks separate words, single quotes keep everything up to the
// next one, double quotes keep everything but a backslash before " \ $ `
// or a line feed, and a backslash outside quotes keeps the next character.
// Nothing is expanded: no variables, globs or "~". An open quote or a
// backslash at the end is an error; so is a command of no word.
CommandWords splitCommand(const QString &pCommand);

// CommandRun is how one run of the command ended.
struct CommandRun
{
    enum class End {
        Exited,      // exitCode says how
        Signalled,   // killed by the signal in exitCode
        TimedOut,    // still running at the timeout, and killed
        Overflowed,  // printed more than any dump of the input holds, and killed
        NotStarted,  // startError says why
        Interrupted, // tokendump was told to stop, and killed it
        BenchFailed, // tokendump itself failed around it: startError says how
    };

    End end = End::NotStarted;
    int exitCode = 0;        // the status, or the signal's number
    QString startError;      // why it could not be started, or what tokendump could not do
    QByteArray errorHead;    // the start of its stderr
    QByteArray errorTail;    // the end of its stderr after the head, ERROR_TAIL bytes at most
    qint64 errorDropped = 0; // bytes of stderr between the two, counted and thrown away
    qint64 errorLines = 0;   // line feeds in the whole of its stderr
    qint64 outputSize = 0;   // bytes of stdout read from it

    bool succeeded() const { return end == End::Exited && exitCode == 0; }
};

// OutputRead reads the next bytes of the command's stdout as they come, at
// most pMost into pTo: 0 once it has ended, or has reached the limit.
using OutputRead = std::function<qint64(char *pTo, qint64 pMost)>;
// OutputUse is handed the command's stdout while it runs; what it leaves
// unread is read and dropped after it.
using OutputUse = std::function<void(const OutputRead &pRead)>;

// CommandRunner runs the user's command on one input, with no shell
// between: stdin the null device, stdout read through a pipe as it comes,
// the start of stderr kept. Each run has a private temporary folder that
// holds a copy of the input, so that the command never gets a path into
// the user's files: a word "{}" becomes the copy's absolute path and the
// command runs in the folder the runner was made in; without one, the
// command runs in that temporary folder, where the copy is "prueba.txt",
// as a lexer that reads "prueba.txt" by default expects. The folder is on
// a memory file system where there is one (caseFolder).
//
// The command runs under a keeper process of tokendump's that adopts
// whatever it starts, whatever group or session it moves to. When the
// command ends, times out or prints too much, or when tokendump is told
// to stop, the keeper kills every process it started and reaps them, and
// only then is the run over; every wait is bounded. Should tokendump die,
// the keeper sees it and does the same.
class CommandRunner
{
public:
    // Bytes of stderr kept for the report.
    static constexpr qsizetype ERROR_HEAD = 4096;
    // Bytes of stderr's end kept for the report, for its last lines.
    static constexpr qsizetype ERROR_TAIL = 4096;

    // pWords[0] with a '/' in it is taken relative to pStartFolder.
    CommandRunner(const QStringList &pWords, const QString &pStartFolder, int pTimeoutSeconds);

    // check says why the command cannot be started at all, or nothing.
    QString check() const;

    // run runs the command on a copy of the file pInputPath, handing its
    // stdout to pUse as it comes. A command whose stdout grows past
    // pOutputLimit bytes is killed as soon as it does: a lexer caught in
    // a loop that prints would otherwise run until the timeout.
    CommandRun run(const QString &pInputPath, qint64 pOutputLimit, const OutputUse &pUse) const;
    // runOnBytes is run on an input of pInput's bytes.
    CommandRun runOnBytes(const QByteArray &pInput, qint64 pOutputLimit, const OutputUse &pUse) const;

    // outputLimit is more than any dump of an input of pInputSize bytes
    // can hold: a token line is under 80 bytes beside its lexeme, and
    // each byte of the input makes at most one token and two bytes of
    // lexeme.
    static qint64 outputLimit(qint64 pInputSize);

    // describe says how pRun failed, one line each: the end, then stderr,
    // escaped: all of it when it is a few lines, else how many lines it
    // has and the last few. Nothing for a run that succeeded.
    static QStringList describe(const CommandRun &pRun, int pTimeoutSeconds);

private:
    // start is run on the file pInputPath or, when it is null, on pInput.
    CommandRun start(const QString *pInputPath, const QByteArray &pInput, qint64 pOutputLimit,
                     const OutputUse &pUse) const;

    QString mProgram;               // the first word, resolved
    QStringList mArguments;         // the other words, "{}" still in them
    bool mNamesInput;               // a word is "{}"
    QString mStartFolder;           // where tokendump started
    int mTimeoutSeconds;            // how long a run may take
    QList<QByteArray> mEnvironment; // the environment tokendump was started with
};

// Stopping a run from outside: SIGINT, SIGTERM and SIGHUP, or tokendump's
// own decision (its report can no longer be written). Every running
// command is then killed, with all it started, within moments.
namespace RunStop {
// install catches the three signals from now on, and makes tokendump the
// reaper of every process its commands leave behind.
void install();
// request stops the run as a signal would, with no signal to name.
void request();
// requested is whether the run must stop.
bool requested();
// signalNumber is the signal that stopped it, or 0.
int signalNumber();
// descriptor is readable once the run must stop, or -1 before install.
int descriptor();
// reapOrphans kills and reaps any child of tokendump's left over.
void reapOrphans();
} // namespace RunStop

// temporaryFolder is where tokendump makes its temporary folders: TMPDIR,
// even one that does not exist (the toolkit's answer would then be the
// root folder), else /tmp.
QString temporaryFolder();

// caseFolder is where a command's private folder goes: TMPDIR when it is
// set, else /dev/shm when it is a memory file system tokendump may write
// in (a folder there costs no disk), else /tmp.
QString caseFolder();

// removeTree removes pPath and all under it, making each folder writable
// first: a command may leave a folder it cannot be removed from. It
// returns the reason it failed, empty when it did not.
QString removeTree(const QString &pPath);

// escapedBytes shows pBytes on one line of ASCII: a line feed as \n, a
// carriage return as \r, a tab as \t, a backslash doubled, and any other
// byte outside printable ASCII as \xHH. With pQuoted, between double
// quotes, and a double quote inside as \".
QString escapedBytes(QByteArrayView pBytes, bool pQuoted);

#endif // AGAINST_H
