// The dump mode: from each FILE through the Lexer to one writer.

#ifndef DUMP_H
#define DUMP_H

#include "kinds.h"
#include "output.h"

#include <QStringList>

// DumpSettings is what the command line asks of the dump.
struct DumpSettings
{
    enum class Format { Text, Json, Html, Table };
    enum class Colour { Never, Always, Auto };

    Format format = Format::Text;
    QStringList files;             // the files to dump, as named, in order; "-" is standard input
    Colour colour = Colour::Never; // when to colour the tokens
    bool count = false;            // the counts of each kind instead of the tokens
    bool strict = false;           // error tokens make the status 1
    KindSet kinds = allKinds();    // the kinds to dump
    bool lineBuffered = false;     // every token's line written out at once
};

// dumpAs dumps each FILE pSettings names, in the format they ask for,
// into pOut: the loop from the Lexer to one writer. A FILE that cannot be
// opened or read is reported and the others still dumped; it returns the
// exit status. pStdinOpen says whether "-" has a standard input to read.
int dumpAs(const DumpSettings &pSettings, bool pStdinOpen, Output &pOut);

#endif // DUMP_H
