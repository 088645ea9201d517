// A stand-in for a toolkit library, planted in the folder the program runs
// in. If the dynamic loader ever takes it, its constructor leaves a marker
// file there before main starts.
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveMarker()
{
    const int fd = open("planted-library-ran", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
        close(fd);
}
