#ifndef TOKEN_H
#define TOKEN_H

#include "lexer.h"

#include <QString>

// Token is what the dump loop hands a writer: one token as the Lexer
// described it. Lines and columns count from 1.
struct Token
{
    int code;                                   // token code, LEX_ERROR included
    QString name;                               // the code's printable name
    int line;                                   // start line
    int column;                                 // start column
    QString lexeme;                             // the characters it was made of
};

// TokenEnd is the position just after a token's last character, counted
// as the Lexer counts: a line feed starts the next line at column 1, a
// carriage return moves neither counter, anything else takes one column.
// It is where the next token starts.
struct TokenEnd
{
    int line;
    int column;
};

inline TokenEnd endOf(const Token &pToken)
{
    TokenEnd end{pToken.line, pToken.column};
    for (const QChar c : pToken.lexeme) {
        if (c == u'\n') {
            ++end.line;
            end.column = COLUMN_BASE;
        } else if (c != u'\r') {
            ++end.column;
        }
    }
    return end;
}

#endif // TOKEN_H
