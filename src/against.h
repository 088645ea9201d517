#ifndef AGAINST_H
#define AGAINST_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// CommandWords is a command line split into words, or why it cannot be.
struct CommandWords
{
    QStringList words;                          // the program, then its arguments
    QString error;                              // empty when the split worked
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
        Exited,                                 // exitCode says how
        Signalled,                              // killed by the signal in exitCode
        TimedOut,                               // still running at the timeout, and killed
        Overflowed,                             // printed more than any dump of the input holds, and killed
        NotStarted,                             // startError says why
    };

    End end = End::NotStarted;
    int exitCode = 0;                           // the status, or the signal's number
    QString startError;                         // why it could not be started
    QByteArray errorHead;                       // the start of its stderr

    bool succeeded() const { return end == End::Exited && exitCode == 0; }
};

// CommandRunner runs the user's command on one input, with no shell
// between: stdin the null device, stdout into a file, stderr kept. A word
// "{}" becomes the input's absolute path and the command runs in the
// folder the runner was made in; without one, the command runs in a fresh
// temporary folder that holds the input as "prueba.txt", as a lexer that
// reads "prueba.txt" by default expects. The command gets a process group
// of its own, so that a timeout kills whatever it started as well.
class CommandRunner
{
public:
    // Bytes of stderr kept for the report.
    static constexpr qsizetype ERROR_HEAD = 4096;

    // pWords[0] with a '/' in it is taken relative to pStartFolder.
    CommandRunner(const QStringList &pWords, const QString &pStartFolder, int pTimeoutSeconds);

    // run runs the command on the file pInputPath, its stdout going to
    // the file pOutputPath and its stderr to pErrorPath. A command whose
    // stdout grows past pOutputLimit bytes is killed: a lexer caught in a
    // loop that prints would otherwise fill the disk until the timeout.
    CommandRun run(const QString &pInputPath, const QString &pOutputPath, const QString &pErrorPath,
                   qint64 pOutputLimit) const;

    // outputLimit is more than any dump of an input of pInputSize bytes
    // can hold: a token line is under 80 bytes beside its lexeme, and
    // each byte of the input makes at most one token and two bytes of
    // lexeme.
    static qint64 outputLimit(qint64 pInputSize);

    // describe says how pRun failed, one line each: the end, then the
    // first lines of stderr, escaped. Nothing for a run that succeeded.
    static QStringList describe(const CommandRun &pRun, int pTimeoutSeconds);

private:
    QString mProgram;                           // the first word, resolved
    QStringList mArguments;                     // the other words, "{}" still in them
    bool mNamesInput;                           // a word is "{}"
    QString mStartFolder;                       // where tokendump started
    int mTimeoutSeconds;                        // how long a run may take
};

// escapedBytes shows pBytes on one line of ASCII: a line feed as \n, a
// carriage return as \r, a tab as \t, a backslash doubled, and any other
// byte outside printable ASCII as \xHH. With pQuoted, between double
// quotes, and a double quote inside as \".
QString escapedBytes(QByteArrayView pBytes, bool pQuoted);

#endif // AGAINST_H
