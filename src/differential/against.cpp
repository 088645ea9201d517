// Running another lexer's command on one case, bounded in time and bytes,
// and comparing its dump with tokendump's.

#include "against.h"

#include "hexescape.h"
#include "keeperprotocol.h"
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
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <linux/magic.h>
#include <spawn.h>
#include <sys/vfs.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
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

// The keeper program's bytes (keeper.cpp), linked into this library.
extern "C" const char tokendumpKeeperImage[];
extern "C" const char tokendumpKeeperImageEnd[];

// keeperImage is a descriptor of a memory file that holds the keeper
// program, made once for the process, or -1 with the reason in pError.
int keeperImage(int &pError)
{
    static int error = 0;
    static const int image = [] {
        const auto failed = [](int pFd) {
            error = errno;
            if (pFd >= 0)
                ::close(pFd);
            return -1;
        };
        // Executable even where memory files are not by default (the
        // flag is newer than the system's headers, and than some kernels).
        constexpr unsigned int MEMORY_FILE_EXEC = 0x0010U;
        int fd = ::memfd_create("tokendump-keeper", MFD_CLOEXEC | MFD_ALLOW_SEALING | MEMORY_FILE_EXEC);
        if (fd < 0 && errno == EINVAL)
            fd = ::memfd_create("tokendump-keeper", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0)
            return failed(fd);
        const QByteArrayView bytes(tokendumpKeeperImage, tokendumpKeeperImageEnd - tokendumpKeeperImage);
        if (!writeAll(fd, bytes) || ::fchmod(fd, 0500) != 0
            || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
            return failed(fd);
        return fd;
    }();
    pError = error;
    return image;
}

// Launcher is this thread's keeper program in its launcher's role (see
// keeper.cpp for the protocol): started at the first command the thread
// runs, gone with the thread.
class Launcher
{
public:
    Launcher() = default;
    Launcher(const Launcher &) = delete;
    Launcher &operator=(const Launcher &) = delete;
    ~Launcher() { stop(); }

    // launch has a keeper forked to run pProgram with pArguments (the
    // first its name) and pEnvironment in pFolder, with pFds as the
    // protocol numbers them: the keeper's pidfd, or -1 with errno set.
    int launch(const QByteArray &pFolder, const QByteArray &pProgram, const QList<QByteArray> &pArguments,
               const QList<QByteArray> &pEnvironment, const int (&pFds)[KeeperProtocol::REQUEST_FDS])
    {
        QByteArray strings = pFolder + '\0' + pProgram + '\0' + QByteArray::number(pArguments.size()) + '\0';
        for (const QByteArray &word : pArguments)
            strings += word + '\0';
        for (const QByteArray &entry : pEnvironment)
            strings += entry + '\0';
        // One that has died since is started again, once: a request it
        // never replied to started nothing, since a keeper replies before
        // it starts its command.
        for (int tries = 0; tries < 2; ++tries) {
            if (mSocket < 0 && !start())
                return -1;
            bool gone = !send(strings, pFds);
            const int keeper = gone ? -1 : receive(gone);
            if (!gone)
                return keeper;
            const int error = errno;
            stop();
            errno = error;
            // One that did not answer in time may yet start the command.
            if (error == ETIMEDOUT)
                return -1;
        }
        return -1;
    }

private:
    // start starts the launcher: false with errno set when it cannot.
    bool start()
    {
        int error = 0;
        const int image = keeperImage(error);
        if (image < 0) {
            errno = error;
            return false;
        }
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        Descriptor theirs;
        theirs.fd = ends[1];
        mSocket = ends[0];
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        ::posix_spawnattr_setsigmask(&attributes, &none);
        for (int fd = 0; fd < 3; ++fd)
            ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
        ::posix_spawn_file_actions_adddup2(&actions, theirs.fd, KeeperProtocol::LAUNCHER_FD);
        const QByteArray path = "/proc/self/fd/" + QByteArray::number(image);
        QByteArray name("tokendump-keeper");
        QByteArray parent = QByteArray::number(qint64(::getpid()));
        char *argv[] = {name.data(), parent.data(), nullptr};
        char *envp[] = {nullptr};
        pid_t launcher = 0;
        error = ::posix_spawn(&launcher, path.constData(), &actions, &attributes, argv, envp);
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
        if (error != 0) {
            stop();
            errno = error;
            return false;
        }
        mLauncher = launcher;
        return true;
    }

    // stop closes the socket, which ends the launcher, and reaps it.
    void stop()
    {
        if (mSocket >= 0)
            ::close(mSocket);
        mSocket = -1;
        if (mLauncher > 0) {
            // It ends at once, before the keepers it forked.
            const QDeadlineTimer deadline(CLEANUP_MS);
            while (::waitpid(mLauncher, nullptr, WNOHANG) == 0 && !deadline.hasExpired()) {
                const timespec pause{0, 100000};
                ::nanosleep(&pause, nullptr);
            }
            if (deadline.hasExpired()) {
                ::kill(mLauncher, SIGKILL);
                ::waitpid(mLauncher, nullptr, 0);
            }
        }
        mLauncher = 0;
    }

    // send sends one request: false when the launcher is gone.
    bool send(const QByteArray &pStrings, const int (&pFds)[KeeperProtocol::REQUEST_FDS])
    {
        std::uint64_t length = std::uint64_t(pStrings.size());
        iovec part{&length, sizeof length};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof pFds)];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof pFds);
        std::memcpy(CMSG_DATA(header), pFds, sizeof pFds);
        ssize_t sent = 0;
        do
            sent = ::sendmsg(mSocket, &message, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        if (sent != ssize_t(sizeof length))
            return false;
        for (qsizetype done = 0; done < pStrings.size();) {
            const ssize_t n =
                ::send(mSocket, pStrings.constData() + done, size_t(pStrings.size() - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // receive reads the keeper's reply, waiting no longer than a keeper
    // may take to end: its pidfd, or -1 with errno set, and pGone set when
    // no reply came and the socket is of no more use.
    int receive(bool &pGone)
    {
        pollfd reply{mSocket, POLLIN, 0};
        int ready = 0;
        do
            ready = ::poll(&reply, 1, int(CLEANUP_MS));
        while (ready < 0 && errno == EINTR);
        int error = 0;
        iovec part{&error, sizeof error};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t got = -1;
        if (ready > 0) {
            do
                got = ::recvmsg(mSocket, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
            while (got < 0 && errno == EINTR);
        }
        int keeper = -1;
        const cmsghdr *header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
        if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
            std::memcpy(&keeper, CMSG_DATA(header), sizeof keeper);
        if (got == ssize_t(sizeof error) && error == 0 && keeper >= 0)
            return keeper;
        if (keeper >= 0)
            ::close(keeper);
        pGone = got != ssize_t(sizeof error);
        errno = ready == 0 ? ETIMEDOUT : pGone ? EPIPE : error != 0 ? error : EINVAL;
        return -1;
    }

    int mSocket = -1;    // this side of the launcher's socket
    pid_t mLauncher = 0; // the launcher, once started
};

// waitForKeeper waits, boundedly, for the keeper whose pidfd is pKeeper to
// end: it does once all it started is reaped. Should it not, it is killed,
// and whatever is left becomes tokendump's to reap.
void waitForKeeper(int pKeeper)
{
    pollfd ended{pKeeper, POLLIN, 0};
    for (int tries = 0; tries < 2; ++tries) {
        const QDeadlineTimer deadline(CLEANUP_MS);
        while (!deadline.hasExpired()) {
            if (::poll(&ended, 1, int(qMax<qint64>(deadline.remainingTime(), qint64(1)))) > 0)
                return;
        }
        ::syscall(SYS_pidfd_send_signal, pKeeper, SIGKILL, nullptr, 0u);
    }
}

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
    const QByteArray folderPath = QFile::encodeName(folder.path());
    QByteArray copyBytes; // the copy's path, once it has one
    const auto finish = [&](CommandRun pRun) {
        // Most commands leave the folder as they found it: the copy alone
        // goes, without a walk of the tree.
        if (!copyBytes.isEmpty())
            ::unlink(copyBytes.constData());
        const QString problem = ::rmdir(folderPath.constData()) == 0 ? QString() : removeTree(folder.path());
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
        copyBytes = QFile::encodeName(copyPath);
        const QByteArray &path = copyBytes;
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
    const QByteArray workFolder = QFile::encodeName(mNamesInput ? mStartFolder : folder.path());

    Pipe out, err, control, status;
    Descriptor nullDevice;
    nullDevice.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (!out.open() || !err.open() || !control.open() || !status.open() || nullDevice.fd < 0) {
        result.startError = QStringLiteral("cannot make a pipe: %1").arg(systemReason(errno));
        return finish(result);
    }
    // Each thread has a launcher of its own: they fork in parallel, and
    // none needs a lock.
    thread_local Launcher launcher;
    Descriptor keeper;
    keeper.fd = launcher.launch(workFolder, programBytes, argumentBytes, mEnvironment,
                                {nullDevice.fd, out.write, err.write, control.read, status.write});
    const int launchError = errno;
    nullDevice.close();
    out.closeWrite();
    err.closeWrite();
    control.closeRead();
    status.closeWrite();
    if (keeper.fd < 0) {
        result.startError = QStringLiteral("cannot start a process: %1").arg(systemReason(launchError));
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
                        if (record[0] == KeeperProtocol::EXEC_FAILED) {
                            result.end = CommandRun::End::NotStarted;
                            result.startError = systemReason(record[1]);
                        } else {
                            result.end = record[0] == KeeperProtocol::SIGNALLED ? CommandRun::End::Signalled
                                                                                : CommandRun::End::Exited;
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
    waitForKeeper(keeper.fd);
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
