#ifndef DUMP_H
#define DUMP_H

#include "options.h"
#include "output.h"

// dumpAs dumps each FILE the options name, in the format they ask for,
// into pOut: the loop from the Lexer to one writer. A FILE that cannot be
// opened or read is reported and the others still dumped; it returns the
// exit status. pStdinOpen says whether "-" has a standard input to read.
int dumpAs(const Options &pOptions, bool pStdinOpen, Output &pOut);

#endif // DUMP_H
