#ifndef TOKEN_H
#define TOKEN_H

#include <tokendump/lexer.h>

#include <QLatin1StringView>

// Token is what the dump loop hands a writer: one token as the Lexer
// described it. Lines and columns count from 1.
struct Token
{
    int code;                                   // token code, LEX_ERROR included
    const char *name;                           // the code's printable name, ASCII, from TOKEN_KINDS
    int line;                                   // start line
    int column;                                 // start column
    int endLine;                                // line just after its last character
    int endColumn;                              // column just after its last character: where the next token starts
    QLatin1StringView lexeme;                   // the characters it was made of; valid until the next token
};

// kindName is the printable name of pCode; empty for a code that names
// nothing.
inline const char *kindName(int pCode)
{
    const int index = tokenKindIndex(pCode);
    return index < 0 ? "" : TOKEN_KINDS[index].name;
}

// lastToken is the token that pLexer's getNextToken has just returned as
// pCode.
inline Token lastToken(const Lexer &pLexer, int pCode)
{
    return Token{pCode,
                 kindName(pCode),
                 pLexer.getLastTokenFirtsLine(),
                 pLexer.getLastTokenFirstChar(),
                 pLexer.getLastTokenEndLine(),
                 pLexer.getLastTokenEndChar(),
                 pLexer.getLastTokenLatin1()};
}

#endif // TOKEN_H
