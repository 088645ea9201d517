// Keeping a terminal safe from the control characters in a lexeme.

#ifndef TERMINAL_H
#define TERMINAL_H

#include "output.h"

#include <QLatin1StringView>
#include <QString>

// A terminal takes control characters as commands: an ESC in a file can
// start a sequence that hides the rest of the dump, or worse. A lexeme that
// goes to one is made safe here by writing each such character as \xHH;
// names are made safe by shownName (names.h).

// isTerminalControl is true for a C0 control other than tab and line feed,
// for DEL and for the C1 controls U+0080 to U+009F.
constexpr bool isTerminalControl(char16_t pUnit)
{
    return (pUnit < 0x20 && pUnit != u'\t' && pUnit != u'\n') || (pUnit >= 0x7F && pUnit <= 0x9F);
}

// writeTerminalSafe writes Latin-1 pText as UTF-8 with each control
// character as \xHH; tabs and line feeds stand as they are.
void writeTerminalSafe(Output &pOut, QLatin1StringView pText);

// isTerminal tells whether a descriptor is a terminal.
bool isTerminal(int pDescriptor);

#endif // TERMINAL_H
