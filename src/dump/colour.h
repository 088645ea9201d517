#ifndef COLOUR_H
#define COLOUR_H

#include <tokendump/lexer.h>

#include <iterator>

// The colour of each kind on a terminal, in the order of TOKEN_KINDS: the
// HTML page's hues, taken from the 256-colour palette that nearly every
// terminal has and whose values are fixed, so that the contrast is known.
// The page's own shades, 6:1 on white, fall to 2.4:1 to 2.8:1 on a dark
// terminal; these are middle shades, each at least 3.3:1 both on white and
// on a dark grey (#1e1e1e), and on black more. Errors are bold as well, so
// they stand out without colour too.
inline constexpr const char *KIND_COLOURS[] = {
    "\x1b[1;38;5;196m", // LEX ERROR: bold red #ff0000, 4.0:1 on white, 4.2:1 on #1e1e1e
    "",                 // EOF, never written
    "\x1b[38;5;31m",    // NUMBER: blue #0087af, 4.1:1 and 4.0:1
    "\x1b[38;5;28m",    // ADD: green #008700, 4.7:1 and 3.5:1
    "\x1b[38;5;136m",   // SUB: amber #af8700, 3.3:1 and 5.0:1
    "\x1b[38;5;99m",    // MUL: violet #875fff, 4.1:1 and 4.1:1
    "\x1b[38;5;166m",   // DIV: orange #d75f00, 3.8:1 and 4.4:1
    "\x1b[38;5;244m",   // WHITE SPACE: grey #808080, 4.0:1 and 4.2:1
};
static_assert(std::size(KIND_COLOURS) == std::size(TOKEN_KINDS), "one colour a kind, in the table's order");

// COLOUR_OFF ends a kind's colour.
inline constexpr char COLOUR_OFF[] = "\x1b[m";

// kindColour is the start of pCode's colour; empty for a code that names
// nothing.
inline const char *kindColour(int pCode)
{
    const int index = tokenKindIndex(pCode);
    return index < 0 ? "" : KIND_COLOURS[index];
}

#endif // COLOUR_H
