#ifndef TEXTWRITER_H
#define TEXTWRITER_H

#include "output.h"
#include "put.h"

#include <array>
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
    // endUnread ends the dump of an input that failed part way: what was
    // read is dumped already, and nothing more is written.
    void endUnread(const QString &pReason);

private:
    Output &mOut;                               // where the dump goes
    std::array<ShortPiece, TOKEN_KIND_COUNT + 1> mNames; // each kind's name, in TOKEN_KINDS's order, then the empty name
};

#endif // TEXTWRITER_H
