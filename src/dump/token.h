// A token as the dump loop hands it to a writer, and its kind's name.

#ifndef TOKEN_H
#define TOKEN_H

#include <tokendump/lexer.h>

#include "put.h"

#include <QLatin1StringView>

#include <array>

// Token, the Lexer's, is what the dump loop hands a writer: one token as
// the Lexer described it, or a piece of a long one.

// KIND_NAMES is each kind's name with its length, in TOKEN_KINDS's order:
// a writer looks a token's name up rather than measuring it a token.
inline constexpr std::array<QLatin1StringView, TOKEN_KIND_COUNT> KIND_NAMES = [] {
    std::array<QLatin1StringView, TOKEN_KIND_COUNT> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = QLatin1StringView(TOKEN_KINDS[i].name);
    return names;
}();

// KIND_NAME_MOST is the length of the longest name.
inline constexpr std::size_t KIND_NAME_MOST = [] {
    std::size_t most = 0;
    for (const QLatin1StringView name : KIND_NAMES)
        most = std::size_t(name.size()) > most ? std::size_t(name.size()) : most;
    return most;
}();

// KIND_CODE_MOST is how many characters the longest code takes in decimal.
inline constexpr std::size_t KIND_CODE_MOST = [] {
    std::size_t most = 0;
    for (const TokenKind &kind : TOKEN_KINDS)
        most = decimalDigits(kind.code) > most ? decimalDigits(kind.code) : most;
    return most;
}();

// kindNameView is the printable name of pCode, ASCII; empty for a code
// that names nothing.
inline QLatin1StringView kindNameView(int pCode)
{
    const int index = tokenKindIndex(pCode);
    return index < 0 ? QLatin1StringView("") : KIND_NAMES[std::size_t(index)];
}

// kindName is the printable name of pCode; empty for a code that names
// nothing.
inline const char *kindName(int pCode)
{
    return kindNameView(pCode).data();
}

// lastToken is the token that pLexer's getNextToken has just returned as
// pCode.
inline Token lastToken(const Lexer &pLexer, int pCode)
{
    return Token{pCode,
                 pLexer.getLastTokenFirtsLine(),
                 pLexer.getLastTokenFirstChar(),
                 pLexer.getLastTokenEndLine(),
                 pLexer.getLastTokenEndChar(),
                 pLexer.getLastTokenLatin1(),
                 false,
                 false};
}

#endif // TOKEN_H
