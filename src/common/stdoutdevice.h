// stdout as one unbuffered device, so that each flush is one write.

#ifndef STDOUTDEVICE_H
#define STDOUTDEVICE_H

#include <QIODevice>

// standardOutput is stdout's descriptor as an unbuffered file: each flush
// of a stream over it is then one write, with no buffer of the C library's
// to copy through first. The same device serves every caller.
QIODevice *standardOutput();

#endif // STDOUTDEVICE_H
