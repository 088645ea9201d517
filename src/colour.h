#ifndef COLOUR_H
#define COLOUR_H

#include <tokendump/lexer.h>

#include <iterator>

// The colour of each kind on a terminal, in the order of TOKEN_KINDS: the
// HTML page's hues, taken from the 256-colour palette that nearly every
// terminal has and whose values are fixed, so that the contrast is known.
// Each is a middle shade, about 3.3:1 to 4.7:1 on white and 4.5:1 to 6.3:1
// on a dark grey (#1e1e1e), so that it reads on a light terminal and on a
// dark one; the page's own shades are too dark for the latter. Errors are
// bold as well, so they stand out without colour too.
inline constexpr const char *KIND_COLOURS[] = {
    "\x1b[1;38;5;196m", // LEX ERROR: bold red #ff0000, 4.0:1 on white, 5.3:1 on dark grey
    "",                 // EOF, never written
    "\x1b[38;5;31m",    // NUMBER: blue #0087af, 4.1:1 and 5.1:1
    "\x1b[38;5;28m",    // ADD: green #008700, 4.7:1 and 4.5:1
    "\x1b[38;5;136m",   // SUB: amber #af8700, 3.3:1 and 6.3:1
    "\x1b[38;5;98m",    // MUL: violet #875fd7, 4.5:1 and 4.6:1
    "\x1b[38;5;166m",   // DIV: orange #d75f00, 3.8:1 and 5.5:1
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
