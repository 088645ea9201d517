// The default token dump: one token line per token.

#ifndef TEXTWRITER_H
#define TEXTWRITER_H

#include "dumpstyle.h"
#include "fileheader.h"
#include "output.h"
#include "put.h"
#include "textformat.h"
#include "token.h"

#include <array>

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
    // It is inline, for the dump's loop: a call a token cost as much as
    // putting a number's text together.
    void token(const Token &pToken);
    void endFile();
    void end();
    // endUnread ends the dump of an input that failed part way: what was
    // read is dumped already, and nothing more is written.
    void endUnread(const QString &pReason);

private:
    using Start = Piece<48>;
    using LineText = LastNumber<32>;
    // The longest lexeme written in the line's room, and that room: the
    // kind's start, the texts of two numbers, the lexeme and the close.
    static constexpr qsizetype LEXEME_IN_LINE = 256;
    static constexpr std::size_t LINE_MOST =
        Start::MOST + LineText::MOST + NUMBER_MOST + 2 * NumberTexts::MOST + 2 * std::size_t(LEXEME_IN_LINE) + 2;
    static_assert(LINE_MOST <= Output::ROOM_MOST, "a short token's line fits in one room");

    // otherToken writes what token leaves: a piece, a long lexeme, a code
    // that names no kind, a line in colour or for a terminal.
    void otherToken(const Token &pToken);
    // decoratedToken writes the line of pToken in colour or for a terminal.
    void decoratedToken(const Token &pToken);
    // writeLexeme writes pToken's lexeme, and ends its line after the last
    // piece.
    void writeLexeme(const Token &pToken);

    Output &mOut;                                // where the dump goes
    std::array<Start, TOKEN_KIND_COUNT> mStarts; // each kind's line up to its line number, in TOKEN_KINDS's order
    LineText mLine;                              // the line number's text, up to the column's
    NumberTexts mColumns;                        // the columns' texts, up to the lexeme
    DumpStyle mStyle;                            // how it is written
    bool mPlain;                                 // neither colour nor a terminal's escapes
    FileHeader mHeader;                          // the files' headers
};

Q_ALWAYS_INLINE void TextWriter::token(const Token &pToken)
{
    const int kind = tokenKindIndex(pToken.code);
    const bool longLexeme = pToken.lexeme.size() > LEXEME_IN_LINE;
    // Nearly every token is whole, of a kind, short and plain: one test
    // for all four, and its line put together in one room of a size
    // fixed for all.
    if (!mPlain | pToken.continued | pToken.more | (kind < 0) | longLexeme) {
        otherToken(pToken);
        return;
    }
    char *out = mOut.room(LINE_MOST);
    out = putPiece(out, mStarts[std::size_t(kind)]);
    out = mLine.put(out, pToken.line);
    out = mColumns.put(out, pToken.column);
    out = putLatin1(out, pToken.lexeme);
    out = put(out, LINE_CLOSE);
    mOut.commit(out);
    mOut.lineDone();
}

#endif // TEXTWRITER_H
