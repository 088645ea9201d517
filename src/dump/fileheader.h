// The "==> FILE <==" line between the files of a dump of many.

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

    // write writes the header of the input named pGiven on the command
    // line, shown as pName: to a terminal as shown, so that the name cannot
    // drive it; to a file or a pipe in its exact bytes. Standard input is
    // always shown. Nothing is written for a dump of one file.
    void write(Output &pOut, const DumpStyle &pStyle, const QString &pName, const QString &pGiven);

private:
    bool mAny; // a header has been written
};

#endif // FILEHEADER_H
