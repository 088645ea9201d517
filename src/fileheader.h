#ifndef FILEHEADER_H
#define FILEHEADER_H

#include "dumpstyle.h"
#include "output.h"

#include <QString>

// FileHeader marks where each file's part of a dump of many starts, as the
// standard head and tail do: "==> FILE <==" on a line of its own, and an
// empty line before every one but the first.
class FileHeader
{
public:
    FileHeader();

    // write writes the header of pName, made safe for a terminal when the
    // dump goes to one; nothing when the dump is of one file.
    void write(Output &pOut, const DumpStyle &pStyle, const QString &pName);

private:
    bool mAny;                                  // a header has been written
};

#endif // FILEHEADER_H
