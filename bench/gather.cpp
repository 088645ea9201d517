// gather copies stdin to stdout in large blocks. Between the program that
// writes a dump with one write per line and whatever reads it, it keeps the
// reader from waking up for every line: while it naps, the writer fills a
// large pipe, and each read then takes many lines at once. bench/run puts it
// behind every dump that it compares.

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int PIPE_BYTES = 1 << 20;             // the most Linux gives anyone
constexpr long NAP_NANOSECONDS = 1000 * 1000;   // time for the writer to fill it

bool writeAll(const char *pData, ssize_t pSize)
{
    while (pSize > 0) {
        const ssize_t written = write(STDOUT_FILENO, pData, size_t(pSize));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        pData += written;
        pSize -= written;
    }
    return true;
}

} // namespace

int main(int argc, char *[])
{
    if (argc != 1) {
        std::fprintf(stderr, "usage: gather < INPUT > OUTPUT\n");
        return 2;
    }
    // Not a pipe, or a smaller limit: the copy still works, with more reads.
    fcntl(STDIN_FILENO, F_SETPIPE_SZ, PIPE_BYTES);
    std::vector<char> block(PIPE_BYTES);
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            std::perror("gather: read");
            return 1;
        }
        if (got == 0)
            return 0;
        if (!writeAll(block.data(), got))
            return 1;               // the reader left: nothing more to do
        // A short read means the writer is slower than the copy: wait for it.
        if (got < PIPE_BYTES / 16) {
            const timespec nap = {0, NAP_NANOSECONDS};
            nanosleep(&nap, nullptr);
        }
    }
}
