#ifndef TEXTWRITER_H
#define TEXTWRITER_H

#include "linebuffer.h"
#include "token.h"

#include <QTextStream>

// TextWriter writes the token dump: one token line per token, flushed as
// soon as it is written.
//
//   TOKEN [100]<tab> NAME[NUMBER]<tab>LINE NUMBER[1]<tab>CHAR NUMBER [1]<tab> Lexeme[12]
//
// The irregular spacing is part of the format. The lexeme is written as it
// is, so a whitespace token holding line feeds spreads over several lines.
class TextWriter
{
public:
    explicit TextWriter(QTextStream &pOut);

    void begin(const QString &pInputName);
    void token(const Token &pToken);
    void end();

private:
    QTextStream &mOut;                          // where the dump goes
    LineBuffer mLine;                           // the token line being put together, as Latin-1
};

#endif // TEXTWRITER_H
