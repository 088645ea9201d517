// The default token dump: one token line per token.

#ifndef TEXTWRITER_H
#define TEXTWRITER_H

#include "dumpstyle.h"
#include "fileheader.h"
#include "output.h"
#include "put.h"

#include <array>
#include "token.h"

// TextWriter writes the token dump: one token line per token (its shape, and
// how a reader finds its end, are textformat.h's).
//
//   TOKEN [100]<tab> NAME[NUMBER]<tab>LINE NUMBER[1]<tab>CHAR NUMBER [1]<tab> Lexeme[12]
//
// The irregular spacing is part of the format. The lexeme is written as it
// is, so a whitespace token holding line feeds spreads over several lines;
// only on a terminal are its control characters escaped. With colour, the
// name and the lexeme take their kind's.
class TextWriter
{
public:
    explicit TextWriter(Output &pOut, const DumpStyle &pStyle = DumpStyle());

    void begin();
    // beginFile starts the tokens of the input called pName in messages,
    // named pGiven on the command line.
    void beginFile(const QString &pName, const QString &pGiven);
    // token writes a token, or a piece of one: the line ends with the last.
    void token(const Token &pToken);
    void endFile();
    void end();
    // endUnread ends the dump of an input that failed part way: what was
    // read is dumped already, and nothing more is written.
    void endUnread(const QString &pReason);

private:
    // decoratedToken writes the line of pToken in colour or for a terminal.
    void decoratedToken(const Token &pToken);
    // writeLexeme writes pToken's lexeme, and ends its line after the last
    // piece.
    void writeLexeme(const Token &pToken);

    Output &mOut;                                    // where the dump goes
    std::array<Piece<48>, TOKEN_KIND_COUNT> mStarts; // each kind's line up to its line number, in TOKEN_KINDS's order
    LastNumber<32> mLine;                            // the line number's text, up to the column's
    NumberTexts mColumns;                            // the columns' texts, up to the lexeme
    DumpStyle mStyle;                                // how it is written
    FileHeader mHeader;                              // the files' headers
};

#endif // TEXTWRITER_H
