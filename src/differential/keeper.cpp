// The keeper program: a tiny process, linked on its own and carried inside
// tokendump, that starts each case's command under a keeper of its own.
//
// Why a program of its own: a keeper forked from tokendump copies the
// page tables of a large process of many threads and libraries, and both
// sides then take copy-on-write faults; that cost more than the command's
// own start. This process is small and single-threaded: a fork of it is
// cheap, and after the fork the keeper may do anything.
//
// It runs in two roles.
//
// The launcher (what tokendump starts, once for each of its threads that
// runs commands) keeps one keeper forked ahead, which takes the next
// request from the launcher's socket, descriptor 3, itself. It dies with the thread that started it (its parent
// death signal) and ends when the socket closes. It is no reaper: should a
// keeper be killed, what the keeper started goes to tokendump.
//
// The protocol, on a stream socket:
// - request: one message whose first 8 bytes are the length of the
//   strings that follow, carrying five descriptors (the command's stdin,
//   stdout and stderr, then the control pipe's read end and the status
//   pipe's write end); then the strings, each ending in a NUL: the
//   folder to run in, the program, the count of arguments in decimal,
//   the arguments (the first the program's name), and every entry of the
//   environment.
// - reply: 4 bytes, 0 or an errno, with the keeper's pidfd when 0. The
//   keeper that took the request sends it, before it starts anything.
//
// The keeper starts the command. When the command ends, or when tokendump
// writes to or closes the control pipe (tokendump stopping the case, or
// gone), it kills everything the command started and reaps it all as its
// reaper; then it tells tokendump on the status pipe how the command ended
// (two ints a record: kind, then status, signal or errno; none when it was
// killed) and exits, which closes the status pipe: the case is over when
// it reaches its end.

#include "keeperprotocol.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace KeeperProtocol;

// How long the processes a command leaves behind may take to die once
// killed: a killed process ends at once unless the system is in trouble.
constexpr long CLEANUP_MS = 10000;

// The keeper's descriptors, once it has put them in place: the command's
// stdin, stdout and stderr, then tokendump's two pipes.
constexpr int CONTROL_FD = 3; // closed or written by tokendump: kill everything
constexpr int STATUS_FD = 4;  // the records, to tokendump

// Request is one request, as the launcher read it.
struct Request
{
    int fds[REQUEST_FDS] = {-1, -1, -1, -1, -1};
    char *strings = nullptr;
    const char *folder = nullptr;
    const char *program = nullptr;
    char **argv = nullptr;
    char **envp = nullptr;
};

bool readAll(int pFd, char *pTo, std::size_t pSize)
{
    for (std::size_t done = 0; done < pSize;) {
        const ssize_t n = ::read(pFd, pTo + done, pSize - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// nextString is the string at pAt, which it moves past; null past pEnd.
char *nextString(char *&pAt, const char *pEnd)
{
    char *const string = pAt;
    const void *nul = pAt < pEnd ? std::memchr(pAt, '\0', std::size_t(pEnd - pAt)) : nullptr;
    if (!nul)
        return nullptr;
    pAt = static_cast<char *>(const_cast<void *>(nul)) + 1;
    return string;
}

// readRequest reads the next request from pSocket: false once it has
// closed, or sent something that is no request.
bool readRequest(int pSocket, Request &pRequest)
{
    std::uint64_t length = 0;
    iovec part{&length, sizeof length};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * REQUEST_FDS)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = 0;
    do
        got = ::recvmsg(pSocket, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
    while (got < 0 && errno == EINTR);
    const cmsghdr *header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS)
        std::memcpy(pRequest.fds, CMSG_DATA(header),
                    std::min(sizeof pRequest.fds, std::size_t(header->cmsg_len - CMSG_LEN(0))));
    if (got != ssize_t(sizeof length) || length > MAX_REQUEST || (message.msg_flags & MSG_CTRUNC) != 0)
        return false;
    pRequest.strings = static_cast<char *>(std::malloc(std::size_t(length) + 1));
    if (!pRequest.strings || !readAll(pSocket, pRequest.strings, std::size_t(length)))
        return false;
    char *at = pRequest.strings;
    const char *const end = pRequest.strings + length;
    pRequest.folder = nextString(at, end);
    pRequest.program = nextString(at, end);
    const char *count = nextString(at, end);
    if (!count)
        return false;
    const long argc = std::strtol(count, nullptr, 10);
    if (argc < 1 || argc > long(length))
        return false;
    pRequest.argv = static_cast<char **>(std::calloc(std::size_t(argc) + 1, sizeof(char *)));
    if (!pRequest.argv)
        return false;
    for (long i = 0; i < argc; ++i)
        if (!(pRequest.argv[i] = nextString(at, end)))
            return false;
    // The environment is the rest: at most one entry a byte or two.
    pRequest.envp = static_cast<char **>(std::calloc(std::size_t(end - at) / 2 + 2, sizeof(char *)));
    if (!pRequest.envp)
        return false;
    for (std::size_t i = 0; at < end; ++i)
        if (!(pRequest.envp[i] = nextString(at, end)))
            return false;
    return true;
}

void writeRecord(int pKind, int pValue)
{
    const int record[2] = {pKind, pValue};
    // A pipe takes a write this small whole, or not at all.
    [[maybe_unused]] const ssize_t written = ::write(STATUS_FD, record, sizeof record);
}

// killChildren kills every child of the keeper, and each one's group, and
// returns how many it found.
int killChildren()
{
    const int fd = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int found = 0;
    char buffer[4096];
    long pid = 0;
    bool inNumber = false;
    const auto kill = [&]() {
        ::kill(pid_t(-pid), SIGKILL);
        ::kill(pid_t(pid), SIGKILL);
        ++found;
        pid = 0;
        inNumber = false;
    };
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] >= '0' && buffer[i] <= '9') {
                pid = pid * 10 + (buffer[i] - '0');
                inNumber = true;
            } else if (inNumber) {
                kill();
            }
        }
    }
    if (inNumber)
        kill();
    ::close(fd);
    return found;
}

// killAll kills the command's group, then every process left that
// descends from the keeper, until none is left. The keeper adopts each
// orphan, so that a process that moved to a group or session of its own
// is still found as the keeper's child once its parent is dead.
// No child left is none left at all: whatever descends from the keeper
// is its child or a child's, and only they can be in the command's group.
void killAll(pid_t pCommand)
{
    const timespec pause{0, 1000000};
    for (long round = 0; round < CLEANUP_MS; ++round) {
        pid_t reaped = 0;
        while ((reaped = ::waitpid(-1, nullptr, WNOHANG)) > 0) {}
        if (reaped < 0 && errno == ECHILD)
            return;
        ::kill(-pCommand, SIGKILL);
        if (killChildren() == 0)
            ::nanosleep(&pause, nullptr);
    }
}

// spawnCommand starts the command of pRequest in its own group, every
// signal as the system sets it and none blocked: 0 or an errno.
int spawnCommand(const Request &pRequest, pid_t &pCommand)
{
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    int error = ::posix_spawn(&pCommand, pRequest.program, nullptr, &attributes, pRequest.argv, pRequest.envp);
    // A script with no #! line: the shell runs it, as a shell's own
    // command search does.
    if (error == ENOEXEC) {
        std::size_t argc = 0;
        while (pRequest.argv[argc])
            ++argc;
        char **shellArgv = static_cast<char **>(std::calloc(argc + 2, sizeof(char *)));
        if (!shellArgv) {
            error = ENOMEM;
        } else {
            static char shell[] = "/bin/sh";
            shellArgv[0] = shell;
            std::memcpy(shellArgv + 1, pRequest.argv, argc * sizeof(char *));
            error = ::posix_spawn(&pCommand, shell, nullptr, &attributes, shellArgv, pRequest.envp);
            std::free(shellArgv);
        }
    }
    ::posix_spawnattr_destroy(&attributes);
    return error;
}

// keep is the keeper: it starts the command, tells tokendump how it ended,
// and kills and reaps all it left behind. It ends only then.
[[noreturn]] void keep(const Request &pRequest)
{
    ::signal(SIGCHLD, SIG_DFL);
    int moved[REQUEST_FDS];
    for (int i = 0; i < REQUEST_FDS; ++i)
        moved[i] = ::fcntl(pRequest.fds[i], F_DUPFD, REQUEST_FDS);
    for (int i = 0; i < REQUEST_FDS; ++i)
        ::dup2(moved[i], i);
    // Every other descriptor, the launcher's socket above all, must go.
    ::syscall(SYS_close_range, unsigned(REQUEST_FDS), ~0u, 0u);
    // The pipes are the keeper's, not the command's.
    ::fcntl(CONTROL_FD, F_SETFD, FD_CLOEXEC);
    ::fcntl(STATUS_FD, F_SETFD, FD_CLOEXEC);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t command = 0;
    int error = ::chdir(pRequest.folder) == 0 ? 0 : errno;
    if (error == 0)
        error = spawnCommand(pRequest, command);
    if (error != 0) {
        writeRecord(EXEC_FAILED, error);
        ::_exit(127);
    }
    ::setpgid(command, command);
    for (int fd = 0; fd < 3; ++fd)
        ::close(fd);
    const int commandEnd = int(::syscall(SYS_pidfd_open, command, 0));
    pollfd watched[2] = {{CONTROL_FD, POLLIN, 0}, {commandEnd, POLLIN, 0}};
    int status = 0;
    bool ended = false; // by itself, not killed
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
            ended = true;
            break;
        }
    }
    killAll(command);
    // Told last, just before the pipe closes, so that tokendump wakes once
    // for both: what it left behind takes moments to kill.
    if (ended)
        writeRecord(WIFSIGNALED(status) ? SIGNALLED : EXITED,
                    WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    ::_exit(0);
}

void reply(int pSocket, int pError, int pKeeperEnd)
{
    iovec part{&pError, sizeof pError};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (pKeeperEnd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &pKeeperEnd, sizeof(int));
    }
    while (::sendmsg(pSocket, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {}
}

// serve is a keeper forked ahead of its request: it takes the next
// request from the socket, replies with its own pidfd, hands the socket
// back to the launcher (a byte on pReady) and keeps the command.
[[noreturn]] void serve(int pReady)
{
    Request request;
    if (!readRequest(LAUNCHER_FD, request))
        ::_exit(0);
    // From now on it must outlive the launcher: its command is running.
    ::prctl(PR_SET_PDEATHSIG, 0);
    const int self = int(::syscall(SYS_pidfd_open, ::getpid(), 0));
    reply(LAUNCHER_FD, self < 0 ? errno : 0, self);
    // Without its pidfd tokendump has closed the pipes: nothing to keep.
    if (self < 0)
        ::_exit(0);
    ::close(self);
    [[maybe_unused]] const ssize_t written = ::write(pReady, "r", 1);
    keep(request);
}

} // namespace

// The launcher keeps one keeper forked ahead, waiting on the socket, so
// that the fork is not part of a case's time. That keeper forks nothing
// until it has its request, and only then does the launcher fork the
// next: one keeper at a time reads the socket.
int main(int pArgc, char **pArgv)
{
    // Gone with the thread that started it, even when that was before
    // this line: then its parent is no longer the one it was given.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (pArgc != 2 || ::getppid() != pid_t(std::strtol(pArgv[1], nullptr, 10)))
        return 1;
    ::prctl(PR_SET_NAME, "tokendump-keep");
    // Interrupting the run is tokendump's to handle, through each
    // keeper's control pipe; ended keepers are reaped by the system.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGCHLD})
        ::signal(signal, SIG_IGN);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return 1;
    for (;;) {
        const pid_t keeper = ::fork();
        if (keeper == 0) {
            // A keeper still waiting for its request goes with the launcher.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ready[0]);
            serve(ready[1]);
        }
        if (keeper < 0) {
            // No keeper to be had: every request from now on fails.
            return 1;
        }
        // On until that keeper has its request, or has ended without one:
        // the socket has closed, and the launcher's work is done.
        // A keeper gone before it could be watched has ended, with or
        // without its request: the byte says which.
        const int keeperEnd = int(::syscall(SYS_pidfd_open, keeper, 0));
        if (keeperEnd < 0 && errno != ESRCH)
            return 1;
        pollfd watched[2] = {{ready[0], POLLIN, 0}, {keeperEnd, POLLIN, 0}};
        int got = 0;
        do
            got = ::poll(watched, keeperEnd < 0 ? 1 : 2, keeperEnd < 0 ? 0 : -1);
        while (got < 0 && errno == EINTR);
        char byte = 0;
        const bool taken = (watched[0].revents & POLLIN) != 0 && ::read(ready[0], &byte, 1) == 1;
        if (keeperEnd >= 0)
            ::close(keeperEnd);
        if (!taken)
            return 0;
    }
}
