// stdout as one unbuffered device shared by every caller.

#include "stdoutdevice.h"

#include <QFile>

#include <cstdio>

QIODevice *standardOutput()
{
    static QFile file;
    if (!file.isOpen())
        file.open(fileno(stdout), QIODevice::WriteOnly | QIODevice::Unbuffered);
    return &file;
}
