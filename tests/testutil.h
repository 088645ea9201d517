// Fixtures and runners the tests share.

#ifndef TESTUTIL_H
#define TESTUTIL_H

// What the tests share: fixture files, the whole-file decode they compare
// with, a runner that starts a program as a user would, and a folder to
// run it in.

#include "oracle.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMetaType>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include <sys/socket.h>
#include <unistd.h>

// readFile is the whole of a file, or a failed test.
inline QByteArray readFile(const QString &pPath)
{
    QFile file(pPath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(pPath));
    return file.readAll();
}

// goldenInputs is the paths of the inputs (NAME.txt) of a folder of golden
// files, in the order of their names.
inline QStringList goldenInputs(const QString &pFolder)
{
    const QDir golden(pFolder);
    QStringList paths;
    for (const QString &name : golden.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        paths << golden.filePath(name);
    return paths;
}

// writeFixture puts pBytes into a file of pDir and returns its path.
inline QString writeFixture(const QTemporaryDir &pDir, const QByteArray &pBytes,
                            const QString &pName = QStringLiteral("prueba.txt"))
{
    const QString path = pDir.filePath(pName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pBytes) != pBytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// bareEnvironment is the caller's environment with no display and no
// platform chosen, as in a plain terminal or CI, and without CI's own
// variable, which refuses --update: a test that shows that sets it.
inline QProcessEnvironment bareEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "CI"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// Shell wrappers for RunOptions::shell, for the two stdouts that QProcess
// cannot give a program: one that cannot be written, and none at all.
inline QString stdoutOnDevFull()
{
    return QStringLiteral("exec \"$0\" \"$@\" >/dev/full");
}

inline QString stdoutClosed()
{
    return QStringLiteral("exec \"$0\" \"$@\" >&-");
}

// How one run of a program ended and what it wrote.
struct Run
{
    int status = -1;      // the exit status, when it exited
    bool crashed = false; // ended by a signal, or killed as hung
    QByteArray out;       // stdout, unless it went to a file
    QByteArray err;       // stderr, unless it went to a file
    long peakRssKiB = 0;  // its largest resident set, as last seen while it ran
};

// How to start it.
struct RunOptions
{
    QStringList arguments;    // the program's own arguments
    QString workingDirectory; // empty: the test's own
    QProcessEnvironment environment = bareEnvironment();
    QString standardInputFile;               // empty: the null device
    int standardInputDescriptor = -1;        // when set, the test's descriptor that stdin reads instead
    std::optional<QByteArray> standardInput; // when set, written to stdin, which is then closed
    QString standardOutputFile;              // when set, stdout goes there rather than to Run::out
    QString standardErrorFile;               // when set, stderr goes there rather than to Run::err
    QString shell;                           // when set, /bin/sh -c SHELL wraps the program, "$0" standing for it
                                             // and "$@" for its arguments
    int timeoutMs = 120000;                  // generous: only a hang should ever reach it
};

// ResetSocket is a socket that gives its reader pBytes, then fails: its
// peer has gone, leaving bytes unread, and on a local socket that resets
// the connection. Reading it is an input that fails part way, every time.
class ResetSocket
{
public:
    explicit ResetSocket(const QByteArray &pBytes) : mReadEnd(-1)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            qFatal("cannot make a socket pair");
        mReadEnd = ends[1];
        // The byte the peer leaves unread, then what the reader gets.
        if (write(mReadEnd, "?", 1) != 1 || write(ends[0], pBytes.constData(), size_t(pBytes.size())) != pBytes.size())
            qFatal("cannot fill a socket");
        close(ends[0]);
    }
    ~ResetSocket() { close(mReadEnd); }
    ResetSocket(const ResetSocket &) = delete;
    ResetSocket &operator=(const ResetSocket &) = delete;

    // readEnd is the end to read, for RunOptions::standardInputDescriptor.
    int readEnd() const { return mReadEnd; }

private:
    int mReadEnd; // the reader's end
};

// peakRssKiB is the high-water mark of a running process's resident set,
// 0 once it has gone. The kernel keeps it per address space, so once the
// program has started it is the program's own, not the test's.
inline long peakRssKiB(qint64 pPid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pPid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// runProgram runs pProgram to its end, watching its peak memory while it
// runs, and kills it as hung after the timeout.
inline Run runProgram(const QString &pProgram, const RunOptions &pOptions = RunOptions())
{
    QProcess process;
    if (pOptions.shell.isEmpty()) {
        process.setProgram(pProgram);
        process.setArguments(pOptions.arguments);
    } else {
        process.setProgram(QStringLiteral("/bin/sh"));
        process.setArguments(QStringList{QStringLiteral("-c"), pOptions.shell, pProgram} + pOptions.arguments);
    }
    process.setWorkingDirectory(pOptions.workingDirectory);
    process.setProcessEnvironment(pOptions.environment);
    if (!pOptions.standardInput)
        process.setStandardInputFile(pOptions.standardInputFile.isEmpty() ? QProcess::nullDevice()
                                                                          : pOptions.standardInputFile);
    if (pOptions.standardInputDescriptor >= 0) {
        const int descriptor = pOptions.standardInputDescriptor;
        process.setChildProcessModifier([descriptor] { dup2(descriptor, STDIN_FILENO); });
    }
    if (!pOptions.standardOutputFile.isEmpty())
        process.setStandardOutputFile(pOptions.standardOutputFile);
    if (!pOptions.standardErrorFile.isEmpty())
        process.setStandardErrorFile(pOptions.standardErrorFile);

    Run result;
    process.start();
    // Started means executed: from here on the memory is the program's.
    if (!process.waitForStarted()) {
        qWarning("cannot start %s: %s", qPrintable(pProgram), qPrintable(process.errorString()));
        return result;
    }
    if (pOptions.standardInput) {
        process.write(*pOptions.standardInput);
        process.closeWriteChannel();
    }

    // The peak only grows: the last look before the exit misses at most
    // what the final two milliseconds added. (Once the program has gone,
    // nothing keeps its peak.)
    const qint64 pid = process.processId();
    QDeadlineTimer deadline(pOptions.timeoutMs);
    while (process.state() != QProcess::NotRunning) {
        result.peakRssKiB = qMax(result.peakRssKiB, peakRssKiB(pid));
        if (deadline.hasExpired()) {
            qWarning("%s did not finish", qPrintable(pProgram));
            process.kill();
            process.waitForFinished(-1);
            break;
        }
        process.waitForFinished(2);
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    if (!result.crashed)
        result.status = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// ProgramFolder is a fresh folder to run a program in, holding prueba.txt
// in whatever shape a test asks for.
class ProgramFolder
{
public:
    // What stands at prueba.txt.
    enum class Input {
        File,         // a file of the given bytes
        None,         // nothing
        Directory,    // a folder
        DanglingLink, // a symbolic link to a file that does not exist
        Unreadable,   // a file of the given bytes that its owner cannot read
    };

    explicit ProgramFolder(const QString &pProgram) : mProgram(pProgram), mDir() {}

    bool isValid() const { return mDir.isValid(); }
    QString filePath(const QString &pName) const { return mDir.filePath(pName); }

    // setInput puts pInput at prueba.txt; false if it could not.
    bool setInput(Input pInput, const QByteArray &pContent = QByteArray()) const
    {
        const QString path = mDir.filePath(QStringLiteral("prueba.txt"));
        switch (pInput) {
        case Input::File: writeFixture(mDir, pContent); return true;
        case Input::None: return !QFile::exists(path);
        case Input::Directory: return QDir(mDir.path()).mkdir(QStringLiteral("prueba.txt"));
        case Input::DanglingLink: return QFile::link(mDir.filePath(QStringLiteral("gone.txt")), path);
        case Input::Unreadable:
            writeFixture(mDir, pContent);
            return QFile::setPermissions(path, QFileDevice::WriteOwner);
        }
        return false;
    }

    // run runs the program in the folder, unless pOptions name another.
    Run run(RunOptions pOptions = RunOptions()) const
    {
        if (pOptions.workingDirectory.isEmpty())
            pOptions.workingDirectory = mDir.path();
        return runProgram(mProgram, pOptions);
    }

private:
    QString mProgram;   // the program that run starts
    QTemporaryDir mDir; // removed with the fixture
};

Q_DECLARE_METATYPE(ProgramFolder::Input)

#endif // TESTUTIL_H
