#ifndef TEXTWRITER_H
#define TEXTWRITER_H

#include "output.h"
#include "token.h"

// TextWriter writes the token dump: one token line per token.
//
//   TOKEN [100]<tab> NAME[NUMBER]<tab>LINE NUMBER[1]<tab>CHAR NUMBER [1]<tab> Lexeme[12]
//
// The irregular spacing is part of the format. The lexeme is written as it
// is, so a whitespace token holding line feeds spreads over several lines.
class TextWriter
{
public:
    explicit TextWriter(Output &pOut);

    void begin(const QString &pInputName);
    void token(const Token &pToken);
    void end();

private:
    Output &mOut;                               // where the dump goes
};

#endif // TEXTWRITER_H
