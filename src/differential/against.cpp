// Running another lexer's command on one case, bounded in time and bytes,
// and comparing its dump with tokendump's.

#include "against.h"

#include "hexescape.h"
#include "names.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/vfs.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// What a shell takes for a blank between words.
bool isBlank(QChar pChar)
{
    return pChar == u' ' || pChar == u'\t' || pChar == u'\n';
}

// The stderr lines a failure shows, at the most.
constexpr int ERROR_LINES = 5;

// Bytes read from the command's output at a time: the most it can write
// past the limit before it is stopped.
constexpr qsizetype READ_BLOCK = 64 * 1024;

// Stderr kept beyond what the report shows, so that it can say "...".
constexpr qsizetype ERROR_KEPT = CommandRunner::ERROR_HEAD + 1;

// How long the processes a command leaves behind may take to die once
// killed, and the keeper to end: a killed process ends at once unless the
// system is in trouble.
constexpr qint64 CLEANUP_MS = 10000;

const QString INPUT_WORD = QStringLiteral("{}");
const QString INPUT_NAME = QStringLiteral("prueba.txt");

// What the keeper tells tokendump about the command, two ints a record.
enum Record : int { ExecFailed = 1, ExitedRecord = 2, SignalledRecord = 3 };

// The keeper's descriptors, once it has put them in place: the command's
// stdin, stdout and stderr, then tokendump's two pipes.
constexpr int CONTROL_FD = 3; // closed or written by tokendump: kill everything
constexpr int STATUS_FD = 4;  // the records, to tokendump
constexpr int FD_COUNT = 5;

// Launch is all the keeper needs, made before the fork: after it, in a
// process of many threads, only calls that allocate nothing are safe.
struct Launch
{
    const char *program;
    char *const *argv;
    char *const *shellArgv; // /bin/sh, the program, its arguments: for a script without #!
    char *const *envp;
    const posix_spawn_file_actions_t *actions; // into the command's working folder
    const posix_spawnattr_t *attributes;       // its own group, every signal as the system has it
    int fds[FD_COUNT];                         // the descriptors, as numbered above
};

void writeRecord(int pKind, int pValue)
{
    const int record[2] = {pKind, pValue};
    // A pipe takes a write this small whole, or not at all.
    [[maybe_unused]] const ssize_t written = ::write(STATUS_FD, record, sizeof record);
}

// killChildren kills every child of the calling process, and each one's
// group, and returns how many it found.
int killChildren()
{
    // Made by hand: after a fork, no call that may allocate.
    char digits[16];
    int count = 0;
    for (long pid = long(::getpid()); pid > 0 && count < 15; pid /= 10)
        digits[count++] = char('0' + pid % 10);
    char path[64] = "/proc/self/task/";
    std::size_t at = std::strlen(path);
    while (count > 0)
        path[at++] = digits[--count];
    std::memcpy(path + at, "/children", sizeof "/children");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int found = 0;
    char buffer[4096];
    long pid = 0;
    bool inNumber = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] >= '0' && buffer[i] <= '9') {
                pid = pid * 10 + (buffer[i] - '0');
                inNumber = true;
            } else if (inNumber) {
                ::kill(pid_t(-pid), SIGKILL);
                ::kill(pid_t(pid), SIGKILL);
                ++found;
                pid = 0;
                inNumber = false;
            }
        }
    }
    if (inNumber) {
        ::kill(pid_t(-pid), SIGKILL);
        ::kill(pid_t(pid), SIGKILL);
        ++found;
    }
    ::close(fd);
    return found;
}

// killAll kills the command's group, then every process left that
// descends from the keeper, until none is left. The keeper adopts each
// orphan, so that a process that moved to a group or session of its own
// is still found as the keeper's child once its parent is dead.
void killAll(pid_t pCommand)
{
    ::kill(-pCommand, SIGKILL);
    const timespec pause{0, 1000000};
    for (int round = 0; round < int(CLEANUP_MS); ++round) {
        ::kill(-pCommand, SIGKILL);
        const int found = killChildren();
        pid_t reaped = 0;
        while ((reaped = ::waitpid(-1, nullptr, WNOHANG)) > 0) {}
        if (reaped < 0 && errno == ECHILD)
            return;
        if (found == 0)
            ::nanosleep(&pause, nullptr);
    }
}

// keep is the keeper: it starts the command, tells tokendump how it ended,
// and kills and reaps all it left behind. It ends only then.
[[noreturn]] void keep(const Launch &pLaunch)
{
    // Interrupting the run is tokendump's to handle, through the control pipe.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        ::signal(signal, SIG_IGN);
    int moved[FD_COUNT];
    for (int i = 0; i < FD_COUNT; ++i)
        moved[i] = ::fcntl(pLaunch.fds[i], F_DUPFD, FD_COUNT);
    for (int i = 0; i < FD_COUNT; ++i)
        ::dup2(moved[i], i);
    // Every other descriptor, the other cases' pipes above all, must go:
    // a keeper that held another's control pipe would keep it from closing.
    ::syscall(SYS_close_range, unsigned(FD_COUNT), ~0u, 0u);
    // The pipes are the keeper's, not the command's.
    ::fcntl(CONTROL_FD, F_SETFD, FD_CLOEXEC);
    ::fcntl(STATUS_FD, F_SETFD, FD_CLOEXEC);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Spawned rather than forked: the keeper's copy of tokendump's memory
    // is not copied again only to be thrown away by the exec.
    pid_t command = 0;
    int error =
        ::posix_spawn(&command, pLaunch.program, pLaunch.actions, pLaunch.attributes, pLaunch.argv, pLaunch.envp);
    // A script with no #! line: the shell runs it, as a shell's own
    // command search does.
    if (error == ENOEXEC)
        error = ::posix_spawn(&command, pLaunch.shellArgv[0], pLaunch.actions, pLaunch.attributes, pLaunch.shellArgv,
                              pLaunch.envp);
    if (error != 0) {
        writeRecord(ExecFailed, error);
        ::_exit(127);
    }
    ::setpgid(command, command);
    for (int fd = 0; fd < 3; ++fd)
        ::close(fd);
    const int commandEnd = int(::syscall(SYS_pidfd_open, command, 0));
    pollfd watched[2] = {{CONTROL_FD, POLLIN, 0}, {commandEnd, POLLIN, 0}};
    int status = 0;
    for (;;) {
        const int ready = ::poll(watched, commandEnd < 0 ? 1 : 2, commandEnd < 0 ? 10 : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (watched[0].revents != 0) {
            // Told to stop, or tokendump is gone.
            ::kill(-command, SIGKILL);
            ::kill(command, SIGKILL);
            break;
        }
        if (::waitpid(command, &status, WNOHANG) == command) {
            writeRecord(WIFSIGNALED(status) ? SignalledRecord : ExitedRecord,
                        WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
            break;
        }
    }
    killAll(command);
    ::_exit(0);
}

// Pipe is a pair of descriptors that closes what it still holds.
struct Pipe
{
    int read = -1;
    int write = -1;
    Pipe() = default;
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    bool open() { return ::pipe2(&read, O_CLOEXEC) == 0; }
    void closeRead()
    {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    void closeWrite()
    {
        if (write >= 0)
            ::close(write);
        write = -1;
    }
};

QString systemReason(int pError)
{
    return QString::fromLocal8Bit(::strerror(pError));
}

// Descriptor is a file descriptor that closes with it.
struct Descriptor
{
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { close(); }
    // close closes it, and says whether all written to it is in the file.
    bool close()
    {
        const bool closed = fd < 0 || ::close(fd) == 0;
        fd = -1;
        return closed;
    }
};

// writeAll writes the whole of pBytes to pFd; false with errno set when it
// cannot.
bool writeAll(int pFd, QByteArrayView pBytes)
{
    for (qsizetype done = 0; done < pBytes.size();) {
        const ssize_t n = ::write(pFd, pBytes.data() + done, size_t(pBytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// SpawnSettings is how the keeper spawns the command, made before the
// keeper is forked, since making it allocates: in its own group, every
// signal as the system sets it and none blocked, in pFolder.
struct SpawnSettings
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ready = false;

    explicit SpawnSettings(const QByteArray &pFolder)
    {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        ready = ::posix_spawn_file_actions_addchdir_np(&actions, pFolder.constData()) == 0
                && ::posix_spawnattr_setflags(&attributes,
                                              POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK)
                       == 0
                && ::posix_spawnattr_setpgroup(&attributes, 0) == 0
                && ::posix_spawnattr_setsigdefault(&attributes, &all) == 0
                && ::posix_spawnattr_setsigmask(&attributes, &none) == 0;
    }
    SpawnSettings(const SpawnSettings &) = delete;
    SpawnSettings &operator=(const SpawnSettings &) = delete;
    ~SpawnSettings()
    {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
};

// The run's stop: the signal that asked for it, and a pipe that is
// readable once it did, for every waiting case to see.
std::atomic<int> gStopSignal{0};
std::atomic<bool> gStopped{false};
int gStopPipe[2] = {-1, -1};

// byteCount is a count of bytes as people read it: 812 bytes, 4.0 KiB,
// 12.3 MiB.
QString byteCount(qint64 pBytes)
{
    if (pBytes < 1024)
        return QStringLiteral("%1 %2").arg(pBytes).arg(pBytes == 1 ? "byte" : "bytes");
    const char *units[] = {"KiB", "MiB", "GiB", "TiB"};
    double value = double(pBytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

void onStopSignal(int pSignal)
{
    const int saved = errno;
    int expected = 0;
    gStopSignal.compare_exchange_strong(expected, pSignal);
    gStopped = true;
    [[maybe_unused]] const ssize_t written = ::write(gStopPipe[1], "x", 1);
    errno = saved;
}

} // namespace

CommandWords splitCommand(const QString &pCommand)
{
    CommandWords result;
    QString word;
    bool inWord = false; // a word has begun, if only with ''
    for (qsizetype i = 0; i < pCommand.size(); ++i) {
        const QChar c = pCommand[i];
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
                if (d == u'\\' && i + 1 < pCommand.size() && QStringView(u"\"\\$`\n").contains(pCommand[i + 1])) {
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
    else if (mProgram != INPUT_WORD && !QStandardPaths::findExecutable(mProgram).isEmpty())
        mProgram = QStandardPaths::findExecutable(mProgram);
    if (mProgram == INPUT_WORD)
        mArguments.prepend(mProgram);
    for (char **entry = environ; entry && *entry; ++entry)
        mEnvironment << QByteArray(*entry);
}

QString CommandRunner::check() const
{
    if (mProgram == INPUT_WORD)
        return QString();
    if (!mProgram.contains(u'/'))
        return systemReason(ENOENT);
    const QByteArray path = QFile::encodeName(mProgram);
    struct stat info;
    if (::stat(path.constData(), &info) != 0)
        return systemReason(errno);
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("it is a folder");
    if (::access(path.constData(), X_OK) != 0)
        return systemReason(errno);
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("it is not a regular file");
    return QString();
}

qint64 CommandRunner::outputLimit(qint64 pInputSize)
{
    return 1024 * 1024 + 100 * pInputSize;
}

CommandRun CommandRunner::run(const QString &pInputPath, qint64 pOutputLimit, const OutputUse &pUse) const
{
    return start(&pInputPath, QByteArray(), pOutputLimit, pUse);
}

CommandRun CommandRunner::runOnBytes(const QByteArray &pInput, qint64 pOutputLimit, const OutputUse &pUse) const
{
    return start(nullptr, pInput, pOutputLimit, pUse);
}

CommandRun CommandRunner::start(const QString *pInputPath, const QByteArray &pInput, qint64 pOutputLimit,
                                const OutputUse &pUse) const
{
    CommandRun result;
    result.end = CommandRun::End::BenchFailed;
    if (RunStop::requested()) {
        result.end = CommandRun::End::Interrupted;
        return result;
    }
    // The run's private folder, removed whatever happens: on a memory
    // file system where there is one, so that it costs no disk.
    const QString folderTemplate = caseFolder() + QStringLiteral("/tokendump-XXXXXX");
    QTemporaryDir folder(folderTemplate);
    if (!folder.isValid()) {
        result.startError =
            QStringLiteral("cannot make temporary folder %1: %2").arg(folderTemplate, folder.errorString());
        return result;
    }
    folder.setAutoRemove(false);
    const auto finish = [&](CommandRun pRun) {
        const QString problem = removeTree(folder.path());
        if (!problem.isEmpty() && pRun.end != CommandRun::End::BenchFailed) {
            pRun.end = CommandRun::End::BenchFailed;
            pRun.startError = QStringLiteral("cannot remove temporary folder %1: %2").arg(folder.path(), problem);
        }
        return pRun;
    };

    // With "{}" the copy keeps the input's name, so that a command that
    // writes beside it finds the folder its own.
    const QString copyPath =
        folder.filePath(mNamesInput && pInputPath ? QFileInfo(*pInputPath).fileName() : INPUT_NAME);
    {
        Descriptor copy;
        const QByteArray path = QFile::encodeName(copyPath);
        copy.fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        const auto cannotWrite = [&]() {
            result.startError = QStringLiteral("cannot write temporary file %1: %2").arg(copyPath, systemReason(errno));
            return finish(result);
        };
        if (copy.fd < 0)
            return cannotWrite();
        if (pInputPath) {
            QFile source;
            QString error;
            if (!openNamed(source, *pInputPath, error)) {
                result.startError = QStringLiteral("cannot read %1: %2").arg(*pInputPath, error);
                return finish(result);
            }
            QByteArray block(READ_BLOCK, Qt::Uninitialized);
            for (;;) {
                const qint64 got = source.read(block.data(), block.size());
                if (got < 0) {
                    result.startError = QStringLiteral("cannot read %1: %2").arg(*pInputPath, source.errorString());
                    return finish(result);
                }
                if (got == 0)
                    break;
                if (!writeAll(copy.fd, QByteArrayView(block.constData(), got)))
                    return cannotWrite();
            }
        } else if (!writeAll(copy.fd, pInput)) {
            return cannotWrite();
        }
        if (!copy.close())
            return cannotWrite();
    }

    // Everything the keeper needs, ready before it is forked.
    QString program = mProgram;
    QStringList arguments = mArguments;
    if (mNamesInput) {
        for (QString &word : arguments) {
            if (word == INPUT_WORD)
                word = QFileInfo(copyPath).absoluteFilePath();
        }
        if (program == INPUT_WORD)
            program = arguments.takeFirst();
    }
    const QByteArray programBytes = QFile::encodeName(program);
    QList<QByteArray> argumentBytes{programBytes};
    for (const QString &word : arguments)
        argumentBytes << QFile::encodeName(word);
    std::vector<char *> argv;
    for (QByteArray &word : argumentBytes)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    QByteArray shell("/bin/sh");
    std::vector<char *> shellArgv{shell.data()};
    shellArgv.insert(shellArgv.end(), argv.begin(), argv.end());
    QList<QByteArray> environment = mEnvironment;
    std::vector<char *> envp;
    for (QByteArray &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const QByteArray workFolder = QFile::encodeName(mNamesInput ? mStartFolder : folder.path());
    SpawnSettings spawn(workFolder);

    Pipe out, err, control, status;
    const int nullDevice = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (!out.open() || !err.open() || !control.open() || !status.open() || nullDevice < 0 || !spawn.ready) {
        if (nullDevice >= 0)
            ::close(nullDevice);
        result.startError = QStringLiteral("cannot make a pipe: %1").arg(systemReason(errno));
        return finish(result);
    }
    const Launch launch{programBytes.constData(),
                        argv.data(),
                        shellArgv.data(),
                        envp.data(),
                        &spawn.actions,
                        &spawn.attributes,
                        {nullDevice, out.write, err.write, control.read, status.write}};
    const pid_t keeper = ::fork();
    if (keeper == 0)
        keep(launch);
    const int forkError = errno;
    ::close(nullDevice);
    out.closeWrite();
    err.closeWrite();
    control.closeRead();
    status.closeWrite();
    if (keeper < 0) {
        result.startError = QStringLiteral("cannot start a process: %1").arg(systemReason(forkError));
        return finish(result);
    }
    for (int fd : {out.read, err.read, status.read})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    // Read all three pipes as they fill until the command has ended and
    // all it left has been killed: then both outputs close. Stdout goes to
    // its user while it reads, and is dropped after.
    QDeadlineTimer deadline(qint64(mTimeoutSeconds) * 1000);
    QDeadlineTimer cleanup(QDeadlineTimer::Forever);
    bool ended = false; // the command has ended, or been killed
    bool killed = false;
    bool outOpen = true;
    bool errOpen = true;
    bool statusOpen = true;
    bool over = false; // the loop has ended: nothing more comes
    int record[2] = {0, 0};
    qsizetype recordBytes = 0;
    std::optional<CommandRun::End> why; // why tokendump killed it
    QByteArray block(READ_BLOCK, Qt::Uninitialized);
    const auto stopCommand = [&](CommandRun::End pWhy) {
        if (!why)
            why = pWhy;
        if (!killed) {
            [[maybe_unused]] const ssize_t written = ::write(control.write, "k", 1);
            control.closeWrite();
            killed = true;
            cleanup = QDeadlineTimer(CLEANUP_MS);
        }
    };
    // step waits for the next of the pipes to have something and reads it;
    // it returns the bytes of stdout it read into pTo, up to pMost.
    const auto step = [&](char *pTo, qint64 pMost) -> qint64 {
        qint64 delivered = 0;
        if (!(outOpen || errOpen || statusOpen) || cleanup.hasExpired()) {
            over = true;
            return 0;
        }
        if (!killed && deadline.hasExpired())
            stopCommand(CommandRun::End::TimedOut);
        // A closed pipe is left out, not only unasked: poll reports its
        // hang-up whatever is asked, and the loop would spin on it.
        pollfd watched[4] = {{outOpen ? out.read : -1, POLLIN, 0},
                             {errOpen ? err.read : -1, POLLIN, 0},
                             {statusOpen ? status.read : -1, POLLIN, 0},
                             {killed ? -1 : RunStop::descriptor(), POLLIN, 0}};
        const qint64 wait = killed || ended ? cleanup.remainingTime() : deadline.remainingTime();
        const int ready = ::poll(watched, RunStop::descriptor() >= 0 ? 4 : 3,
                                 int(qBound<qint64>(qint64(0), wait < 0 ? qint64(1000) : wait, qint64(1000))));
        if (ready < 0 && errno != EINTR) {
            over = true;
            return 0;
        }
        if (watched[3].revents != 0 && RunStop::requested())
            stopCommand(CommandRun::End::Interrupted);
        if (watched[0].revents != 0) {
            // Past the limit the rest is only drained, until the kill lands.
            const bool keep = pTo && result.outputSize <= pOutputLimit;
            char *const to = keep ? pTo : block.data();
            const ssize_t n = ::read(out.read, to, size_t(keep ? qMin<qint64>(pMost, READ_BLOCK) : block.size()));
            if (n > 0) {
                if (keep) {
                    result.outputSize += n;
                    delivered = n;
                }
                if (result.outputSize > pOutputLimit)
                    stopCommand(CommandRun::End::Overflowed);
            } else if (n == 0 || errno != EAGAIN) {
                outOpen = false;
            }
        }
        if (watched[1].revents != 0) {
            const ssize_t n = ::read(err.read, block.data(), size_t(block.size()));
            if (n > 0) {
                const qsizetype keep = qMin<qsizetype>(n, ERROR_KEPT - result.errorHead.size());
                result.errorHead.append(block.constData(), keep);
                result.errorTail.append(block.constData() + keep, n - keep);
                if (result.errorTail.size() > CommandRunner::ERROR_TAIL) {
                    const qsizetype excess = result.errorTail.size() - CommandRunner::ERROR_TAIL;
                    result.errorTail.remove(0, excess);
                    result.errorDropped += excess;
                }
                result.errorLines += std::count(block.constData(), block.constData() + n, '\n');
            } else if (n == 0 || errno != EAGAIN) {
                errOpen = false;
            }
        }
        if (watched[2].revents != 0) {
            const ssize_t n = ::read(status.read, reinterpret_cast<char *>(record) + recordBytes,
                                     sizeof record - size_t(recordBytes));
            if (n > 0) {
                recordBytes += n;
                if (recordBytes == qsizetype(sizeof record)) {
                    // The first record tells: a failed start is followed
                    // by the exit of the process that could not start.
                    if (!ended) {
                        ended = true;
                        if (record[0] == ExecFailed) {
                            result.end = CommandRun::End::NotStarted;
                            result.startError = systemReason(record[1]);
                        } else {
                            result.end =
                                record[0] == SignalledRecord ? CommandRun::End::Signalled : CommandRun::End::Exited;
                            result.exitCode = record[1];
                        }
                        if (!killed)
                            cleanup = QDeadlineTimer(CLEANUP_MS);
                    }
                    recordBytes = 0;
                }
            } else if (n == 0 || errno != EAGAIN) {
                statusOpen = false;
                if (!ended && !killed)
                    cleanup = QDeadlineTimer(CLEANUP_MS);
            }
        }
        return delivered;
    };
    const OutputRead read = [&](char *pTo, qint64 pMost) -> qint64 {
        while (!over && outOpen && result.outputSize <= pOutputLimit && pMost > 0) {
            const qint64 got = step(pTo, pMost);
            if (got > 0)
                return got;
        }
        return 0;
    };
    pUse(read);
    while (!over)
        step(nullptr, 0);
    // The keeper ends once all is reaped; should it not, it goes too,
    // and whatever is left becomes tokendump's to reap.
    const QDeadlineTimer keeperDeadline(CLEANUP_MS);
    int keeperStatus = 0;
    while (::waitpid(keeper, &keeperStatus, WNOHANG) == 0) {
        if (keeperDeadline.hasExpired()) {
            ::kill(keeper, SIGKILL);
            ::waitpid(keeper, &keeperStatus, 0);
            break;
        }
        // Its status pipe has closed: it is ending, or all but.
        const timespec pause{0, 100000};
        ::nanosleep(&pause, nullptr);
    }
    if (why) {
        result.end = *why;
        result.exitCode = 0;
    } else if (!ended) {
        result.end = CommandRun::End::NotStarted;
        result.startError = QStringLiteral("it ended with no word of how");
    }
    return finish(result);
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
        return lines;
    case CommandRun::End::Interrupted: lines << QStringLiteral("stopped with the run: killed"); return lines;
    case CommandRun::End::BenchFailed: lines << pRun.startError; return lines;
    }
    // Every line, one cut off by the end among them.
    const QByteArray &last = pRun.errorTail.isEmpty() ? pRun.errorHead : pRun.errorTail;
    const qint64 lineCount = pRun.errorLines + (last.isEmpty() || last.endsWith('\n') ? 0 : 1);
    if (lineCount > ERROR_LINES) {
        // A traceback or an assertion ends with its cause: the last lines.
        const bool whole = pRun.errorDropped == 0;
        const QByteArray kept = whole ? pRun.errorHead + pRun.errorTail : pRun.errorTail;
        QList<QByteArray> keptLines = kept.split('\n');
        if (keptLines.last().isEmpty())
            keptLines.removeLast();
        const qsizetype from = qMax<qsizetype>(0, keptLines.size() - ERROR_LINES);
        lines << QStringLiteral("stderr: %1 lines, the last %2:").arg(lineCount).arg(keptLines.size() - from);
        for (qsizetype i = from; i < keptLines.size(); ++i)
            lines << QStringLiteral("stderr: %1%2")
                         .arg(i == 0 && !whole ? QStringLiteral("...") : QString(), escapedBytes(keptLines[i], false));
        if (pRun.errorDropped > 0)
            lines << QStringLiteral("stderr: %1 more, not kept").arg(byteCount(pRun.errorDropped));
        return lines;
    }
    // One byte past the head is kept only to tell whether there was more.
    QList<QByteArray> errorLines = pRun.errorHead.first(qMin(pRun.errorHead.size(), ERROR_HEAD)).split('\n');
    if (errorLines.last().isEmpty())
        errorLines.removeLast();
    if (errorLines.isEmpty()) {
        lines << QStringLiteral("stderr: nothing");
        return lines;
    }
    for (qsizetype i = 0; i < errorLines.size() && i < ERROR_LINES; ++i)
        lines << QStringLiteral("stderr: %1").arg(escapedBytes(errorLines[i], false));
    if (pRun.errorHead.size() > ERROR_HEAD)
        lines << QStringLiteral("stderr: ...");
    if (pRun.errorDropped > 0)
        lines << QStringLiteral("stderr: %1 more, not kept").arg(byteCount(pRun.errorDropped));
    return lines;
}

void RunStop::install()
{
    if (gStopPipe[0] >= 0)
        return;
    if (::pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // Orphans of the commands come to tokendump rather than to init, so
    // that none can outlive the run unseen.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

void RunStop::request()
{
    gStopped = true;
    if (gStopPipe[1] >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(gStopPipe[1], "x", 1);
    }
}

bool RunStop::requested()
{
    return gStopped;
}

int RunStop::signalNumber()
{
    return gStopSignal;
}

int RunStop::descriptor()
{
    return gStopPipe[0];
}

void RunStop::reapOrphans()
{
    // Only a keeper killed from outside leaves any: its command's
    // processes, re-parented to tokendump.
    const QDeadlineTimer deadline(CLEANUP_MS);
    const QDir tasks(QStringLiteral("/proc/self/task"));
    while (!deadline.hasExpired()) {
        int found = 0;
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task) + QStringLiteral("/children"));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &word : children.readAll().split(' ')) {
                const pid_t pid = pid_t(word.trimmed().toInt());
                if (pid > 0) {
                    ::kill(-pid, SIGKILL);
                    ::kill(pid, SIGKILL);
                    ++found;
                }
            }
        }
        pid_t reaped = 0;
        while ((reaped = ::waitpid(-1, nullptr, WNOHANG)) > 0) {}
        if (reaped < 0 && errno == ECHILD)
            return;
        if (found == 0) {
            const timespec pause{0, 2000000};
            ::nanosleep(&pause, nullptr);
        }
    }
}

QString temporaryFolder()
{
    const QString set = qEnvironmentVariable("TMPDIR");
    return set.isEmpty() ? QStringLiteral("/tmp") : QDir::cleanPath(set);
}

QString caseFolder()
{
    if (!qEnvironmentVariableIsEmpty("TMPDIR"))
        return temporaryFolder();
    struct statfs system;
    if (::statfs("/dev/shm", &system) == 0 && system.f_type == TMPFS_MAGIC && ::access("/dev/shm", W_OK | X_OK) == 0)
        return QStringLiteral("/dev/shm");
    return temporaryFolder();
}

QString removeTree(const QString &pPath)
{
    QDirIterator it(pPath, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QByteArray top = QFile::encodeName(pPath);
    ::chmod(top.constData(), 0700);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        if (entry.isSymLink())
            continue;
        ::chmod(QFile::encodeName(entry.filePath()).constData(), 0700);
    }
    if (!QDir(pPath).removeRecursively() || QFileInfo::exists(pPath))
        return QStringLiteral("something in it cannot be removed");
    return QString();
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
        case '"': out += pQuoted ? QLatin1String("\\\"") : QLatin1String("\""); break;
        default:
            if (c < 0x20 || c > 0x7E)
                out += QLatin1StringView(hexEscape(c));
            else
                out += QLatin1Char(char(c));
        }
    }
    if (pQuoted)
        out += u'"';
    return out;
}
