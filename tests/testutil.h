#ifndef TESTUTIL_H
#define TESTUTIL_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// escaped makes control and non-ASCII characters visible, so that a
// failing comparison shows where two texts differ.
inline QString escaped(const QString &pText)
{
    QString out;
    for (const QChar c : pText) {
        switch (c.unicode()) {
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

inline QString escaped(const QByteArray &pLatin1)
{
    return escaped(QString::fromLatin1(pLatin1));
}

// wholeFileText is what the Reader must hand out for a file: decoded whole,
// in the encoding its byte-order mark names (else UTF-8), the mark dropped,
// carriage returns dropped, and each code unit above U+00FF narrowed to
// '?'; a partial UTF-16 or UTF-32 code unit at the end is one U+FFFD. Built
// apart from the Reader's block-by-block path, so that the two can be
// compared.
inline QByteArray wholeFileText(QByteArray pBytes)
{
    const auto bom = QStringConverter::encodingForData(pBytes);
    const auto encoding = bom.value_or(QStringConverter::Utf8);
    const int unit = encoding == QStringConverter::Utf8 ? 1 : bom == QStringConverter::Utf16LE || bom == QStringConverter::Utf16BE ? 2 : 4;
    const bool partial = pBytes.size() % unit != 0;
    pBytes.chop(pBytes.size() % unit);
    // A UTF-32 value beyond U+10FFFF is one U+FFFD.
    if (unit == 4) {
        const bool little = encoding == QStringConverter::Utf32LE;
        for (qsizetype i = 0; i < pBytes.size(); i += 4) {
            const auto b = [&](int k) { return quint32(uchar(pBytes[i + (little ? k : 3 - k)])) << (8 * k); };
            if ((b(0) | b(1) | b(2) | b(3)) > 0x10FFFF)
                pBytes.replace(i, 4, little ? QByteArray("\xFD\xFF\0\0", 4) : QByteArray("\0\0\xFF\xFD", 4));
        }
    }
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(pBytes);
    if (partial)
        text += QChar::ReplacementCharacter;
    QByteArray out;
    for (const QChar c : text) {
        if (c != u'\r')
            out += c.unicode() <= 0xFF ? char(c.unicode()) : '?';
    }
    return out;
}

// How one run of a program ended and what it wrote.
struct Run
{
    int status = -1;        // the exit status, when it exited
    bool crashed = false;   // ended by a signal, or killed as hung
    QByteArray out;
    QByteArray err;
    long peakRssKiB = 0;    // its largest resident set, as last seen while it ran
};

// peakRssKiB is the high-water mark of a running process's resident set,
// 0 once it has gone. The kernel keeps it per address space, so after the
// exec it is the program's own, not that of the test that forked it.
inline long peakRssKiB(pid_t pPid)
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

// bareEnvironment is the caller's environment with no display and no
// platform chosen, as in a plain terminal or CI.
inline QProcessEnvironment bareEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// runProgram runs pProgram in the folder pDir, with nothing on stdin and
// its stdout and stderr caught in files, so that a dump of any size comes
// back whole. A shell command, when given, wraps the program ("$0" stands
// for it) to redirect its stdout.
inline Run runProgram(const QString &pProgram, const QString &pDir, const QString &pShell = QString(),
                      const QProcessEnvironment &pEnv = bareEnvironment())
{
    // Generous: only a hang should ever reach it.
    constexpr int TIMEOUT_MS = 120000;

    Run result;
    QTemporaryDir streams;
    if (!streams.isValid())
        qFatal("cannot make a folder for the program's output");
    const QByteArray outPath = QFile::encodeName(streams.filePath(QStringLiteral("stdout")));
    const QByteArray errPath = QFile::encodeName(streams.filePath(QStringLiteral("stderr")));
    const QByteArray dir = QFile::encodeName(pDir);

    QList<QByteArray> args{QFile::encodeName(pProgram)};
    if (!pShell.isEmpty())
        args = QList<QByteArray>{"/bin/sh", "-c", pShell.toLocal8Bit(), args.first()};
    QList<QByteArray> vars;
    for (const QString &var : pEnv.toStringList())
        vars << var.toLocal8Bit();
    std::vector<char *> argv, envp;
    for (QByteArray &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (QByteArray &var : vars)
        envp.push_back(var.data());
    envp.push_back(nullptr);

    // The exec closes this pipe: until then the child's memory is the
    // test's.
    int execed[2];
    if (pipe2(execed, O_CLOEXEC) != 0)
        qFatal("cannot make a pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.constData()) != 0
            || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0)
            _exit(127);
        close(in);
        close(out);
        close(err);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0)
        qFatal("cannot start %s", qPrintable(pProgram));
    close(execed[1]);
    char unused;
    while (read(execed[0], &unused, 1) < 0 && errno == EINTR) {
    }
    close(execed[0]);

    // The peak only grows: the last look before the exit misses at most
    // what the final two milliseconds added. (The child's rusage would
    // count the test's own memory, which the fork shared with it.)
    int wstatus = 0;
    QElapsedTimer timer;
    timer.start();
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        result.peakRssKiB = qMax(result.peakRssKiB, peakRssKiB(pid));
        if (timer.hasExpired(TIMEOUT_MS)) {
            qWarning("%s did not finish", qPrintable(pProgram));
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            break;
        }
        usleep(2000);
    }
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else
        result.crashed = true;

    QFile out(QFile::decodeName(outPath));
    QFile err(QFile::decodeName(errPath));
    if (!out.open(QIODevice::ReadOnly) || !err.open(QIODevice::ReadOnly))
        qFatal("cannot read what %s wrote", qPrintable(pProgram));
    result.out = out.readAll();
    result.err = err.readAll();
    return result;
}

#endif // TESTUTIL_H
