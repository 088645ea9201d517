// The program's own facts about each token kind: short name, colour, HTML class.

#ifndef KINDS_H
#define KINDS_H

#include <tokendump/lexer.h>

#include <bitset>
#include <cstddef>
#include <iterator>

// KindFacts is all the program knows of one kind, beside the library's
// code and name: the short name the command line takes (--only, --skip),
// its colour on a terminal, and its class and look on the HTML page.
struct KindFacts
{
    TokenKind kind;         // the library's code and printable name
    const char *word;       // short name; empty for a kind no user picks
    const char *terminal;   // start of its terminal colour; empty for none
    const char *cssClass;   // class of its elements on the page
    const char *pageColour; // its text colour on the page
    const char *pageMarks;  // what else sets it apart on the page, as CSS declarations
};

// PAGE_FOREGROUND is the page's text colour, which whitespace keeps.
inline constexpr char PAGE_FOREGROUND[] = "#1f2328";

// KIND_FACTS is the one table of kinds, a row for each of TOKEN_KINDS in
// its order, so that tokenKindIndex finds a kind's row.
//
// Terminal colours are the page's hues, taken from the 256-colour palette
// that nearly every terminal has and whose values are fixed, so that the
// contrast is known. The page's own shades, 6:1 on white, fall to 2.4:1 to
// 2.8:1 on a dark terminal; these are middle shades, each at least 3.3:1
// both on white and on a dark grey (#1e1e1e), and on black more. Errors are
// bold as well, so they stand out without colour too.
//
// Each page colour has a contrast of at least 6:1 on the page's white.
// Whitespace shows as a faint box; errors carry a wavy underline and weight
// as well as colour, so they stand out in print and to readers who do not
// tell the colours apart. The end of the input is never a token a user
// picks or a writer writes: it has no word, colour or class.
inline constexpr KindFacts KIND_FACTS[] = {
    {TOKEN_KINDS[0], "error",
     "\x1b[1;38;5;196m", // bold red #ff0000, 4.0:1 on white, 4.2:1 on #1e1e1e
     "error", "#c0162a", " font-weight: bold; text-decoration: underline wavy; text-decoration-skip-ink: none;"},
    {TOKEN_KINDS[1], "", "", "", "", ""},
    {TOKEN_KINDS[2], "number",
     "\x1b[38;5;31m", // blue #0087af, 4.1:1 and 4.0:1
     "num", "#0a58a8", ""},
    {TOKEN_KINDS[3], "add",
     "\x1b[38;5;28m", // green #008700, 4.7:1 and 3.5:1
     "add", "#176e2f", ""},
    {TOKEN_KINDS[4], "sub",
     "\x1b[38;5;136m", // amber #af8700, 3.3:1 and 5.0:1
     "sub", "#8a5300", ""},
    {TOKEN_KINDS[5], "mul",
     "\x1b[38;5;99m", // violet #875fff, 4.1:1 and 4.1:1
     "mul", "#7440c8", ""},
    {TOKEN_KINDS[6], "div",
     "\x1b[38;5;166m", // orange #d75f00, 3.8:1 and 4.4:1
     "div", "#a84400", ""},
    {TOKEN_KINDS[7], "space",
     "\x1b[38;5;244m", // grey #808080, 4.0:1 and 4.2:1
     "ws", PAGE_FOREGROUND, " background: #eef1f5; outline: 1px dotted #8c959f;"},
};
static_assert(std::size(KIND_FACTS) == std::size(TOKEN_KINDS), "a row for each kind");
static_assert(
    [] {
        for (int i = 0; i < TOKEN_KIND_COUNT; ++i) {
            if (tokenKindIndex(KIND_FACTS[i].kind.code) != i)
                return false;
        }
        return true;
    }(),
    "the rows in TOKEN_KINDS's order");

// kindFacts is pCode's row; null for a code that names nothing.
inline const KindFacts *kindFacts(int pCode)
{
    const int index = tokenKindIndex(pCode);
    return index < 0 ? nullptr : &KIND_FACTS[index];
}

// COLOUR_OFF ends a kind's terminal colour.
inline constexpr char COLOUR_OFF[] = "\x1b[m";

// kindColour is the start of pCode's terminal colour; empty for a code that
// names nothing.
inline const char *kindColour(int pCode)
{
    const KindFacts *const facts = kindFacts(pCode);
    return facts ? facts->terminal : "";
}

// KindSet holds kinds by their place in TOKEN_KINDS.
using KindSet = std::bitset<std::size(TOKEN_KINDS)>;

// allKinds is every kind a dump can hold.
inline KindSet allKinds()
{
    return KindSet().set();
}

// isShown tells whether a token of pCode is among pKinds.
inline bool isShown(const KindSet &pKinds, int pCode)
{
    const int index = tokenKindIndex(pCode);
    return index >= 0 && pKinds.test(std::size_t(index));
}

#endif // KINDS_H
