// The "==> FILE <==" line between the files of a dump of many.

#include "fileheader.h"

#include "names.h"

FileHeader::FileHeader() : mAny(false)
{}

void FileHeader::write(Output &pOut, const DumpStyle &pStyle, const QString &pName, const QString &pGiven)
{
    if (!pStyle.many)
        return;
    pOut.write(mAny ? "\n==> " : "==> ");
    if (pStyle.terminal || pGiven == QLatin1String(STANDARD_INPUT))
        pOut.writeText(pName);
    else
        pOut.write(encodeName(pGiven));
    pOut.write(" <==\n");
    mAny = true;
}
