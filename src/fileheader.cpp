/*
 * Puts a title line before each file's dump, using one flag kept between calls.
 */
#include "fileheader.h"

#include "terminal.h"

FileHeader::FileHeader()
    : mAny(false)
{
}

void FileHeader::write(Output &pOut, const DumpStyle &pStyle, const QString &pName)
{
    if (!pStyle.many)
        return;
    pOut.write(mAny ? "\n==> " : "==> ");
    // Other outputs get pName as given.
    pOut.writeText(pStyle.terminal ? terminalSafe(pName) : pName);
    pOut.write(" <==\n");
    mAny = true;
}
