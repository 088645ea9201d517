#ifndef KINDS_H
#define KINDS_H

#include <tokendump/lexer.h>

#include <bitset>
#include <iterator>

// KIND_WORDS is the short name of each kind that the command line takes
// (--only, --skip), in the order of TOKEN_KINDS and found the same way,
// through tokenKindIndex. The end of the input is never a token a user
// picks: it has none.
inline constexpr const char *KIND_WORDS[] = {
    "error",  // LEX ERROR
    "",       // EOF
    "number", // NUMBER
    "add",    // ADD
    "sub",    // SUB
    "mul",    // MUL
    "div",    // DIV
    "space",  // WHITE SPACE
};
static_assert(std::size(KIND_WORDS) == std::size(TOKEN_KINDS), "one word a kind, in the table's order");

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
