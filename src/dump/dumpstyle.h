// What every writer is told about the dump beside its tokens.

#ifndef DUMPSTYLE_H
#define DUMPSTYLE_H

#include "kinds.h"

// DumpStyle is what a writer needs to know beyond the tokens: how many
// files share the dump, which kinds it holds, and where it goes.
struct DumpStyle
{
    bool many = false;          // more than one FILE: each file's part is marked
    int files = 1;              // how many FILEs there are
    bool colour = false;        // kinds told apart by colour
    bool terminal = false;      // stdout is a terminal: no control character reaches it raw
    KindSet kinds = allKinds(); // the kinds dumped; the others are left out
};

#endif // DUMPSTYLE_H
