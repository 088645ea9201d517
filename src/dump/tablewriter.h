// The table format: one aligned line a token, for reading.

#ifndef TABLEWRITER_H
#define TABLEWRITER_H

#include "dumpstyle.h"
#include "fileheader.h"
#include "output.h"
#include "put.h"
#include "token.h"

#include <algorithm>
#include <array>

// The most a character of a lexeme takes in the table, "\u0085".
inline constexpr std::size_t TABLE_CHAR_MOST = 6;

// TableWriter writes a table to read: under a header line, one line a
// token, always one, in aligned columns: where it starts and where it ends
// (just after its last character) as LINE:COLUMN, its kind's name, and
// its text quoted, with every control character, backslash and quote
// escaped.
//
//   START     END       KIND         LEXEME
//      1:1       1:3    NUMBER       "12"
//      1:5       2:1    WHITE SPACE  "\n"
//
// The positions' widths are set for files of up to 9999 lines of up to 999
// columns, and grow, from the line that first needs it, for larger ones:
// the columns stay aligned without the file being held.
class TableWriter
{
public:
    explicit TableWriter(Output &pOut, const DumpStyle &pStyle = DumpStyle());

    void begin();
    // beginFile starts the tokens of the input called pName in messages,
    // named pGiven on the command line.
    void beginFile(const QString &pName, const QString &pGiven);
    // token writes a token, or a piece of one: the first has the token's
    // end, and the line ends with the last. It is inline, for the dump's
    // loop: a call a token cost as much as putting a number's text together.
    void token(const Token &pToken);
    void endFile();
    void end();
    // endUnread ends the part of an input that failed part way: what was
    // read is in the table already, and nothing more is written.
    void endUnread(const QString &pReason);

private:
    using LineText = LastNumber<16>;
    using ColourKind = Piece<64>;
    using End = Piece<16>;
    // The longest lexeme written in the line's room, and that room: the
    // texts of four numbers, the kind's column, the lexeme, escaped, and
    // the line's end.
    static constexpr qsizetype LEXEME_IN_LINE = 256;
    static constexpr std::size_t HEAD_MOST =
        2 * LineText::MOST + 2 * (NUMBER_MOST + 2 * NumberTexts::MOST) + ColourKind::MOST;
    static constexpr std::size_t LINE_MOST = HEAD_MOST + TABLE_CHAR_MOST * std::size_t(LEXEME_IN_LINE) + End::MOST;
    static_assert(LINE_MOST <= Output::ROOM_MOST, "a short token's line fits in one room");
    // Plain in the table: what needs no escape, and is one byte in UTF-8.
    static const PlainBytes PLAIN;

    // otherToken writes what token leaves: a piece, a long lexeme, a code
    // that names no kind, a line in colour, a position that widens its column.
    void otherToken(const Token &pToken);
    // putHead writes the line of pToken, in pRow of the kinds' pieces, up
    // to its lexeme.
    char *putHead(char *pOut, std::size_t pRow, const Token &pToken);
    // putEscaped writes pText as the inside of the table's quotes, escaped.
    static char *putEscaped(char *pOut, QLatin1StringView pText);
    // widen widens the positions to hold pToken's, and remakes their texts.
    void widen(const Token &pToken);
    // setWidths makes the positions' texts in their widths.
    void setWidths();
    // writeLexeme writes pText escaped, for between its quotes, in pieces:
    // a lexeme of any length.
    void writeLexeme(QLatin1StringView pText);
    // endLine closes the quotes and the line of a token of pCode written in pieces.
    void endLine(int pCode);

    Output &mOut;            // where the table goes
    DumpStyle mStyle;        // how it is written
    FileHeader mHeader;      // the files' headers
    int mLineWidth;          // digits a line number takes at least
    int mColumnWidth;        // digits a column number takes at least
    int mLineLimit;          // the least line number that needs more digits
    int mColumnLimit;        // the least column number that needs more digits
    int mColumnSmall;        // the least column number that needs more digits or has no text kept
    LineText mLine;          // the start line's text, padded, up to its column
    NumberTexts mColumns;    // the start columns' texts, padded, up to the end
    LineText mEndLine;       // the end line's text, padded, up to its column
    NumberTexts mEndColumns; // the end columns' texts, padded, up to the kind
    // Each kind's column and the lexeme's opening quote, and its line's
    // end after the lexeme, in TOKEN_KINDS's order, then an unknown code's:
    // in colour, or plain, which is shorter and copied in less.
    std::array<ColourKind, TOKEN_KIND_COUNT + 1> mColourKinds;
    std::array<Piece<16>, TOKEN_KIND_COUNT + 1> mKinds;
    std::array<End, TOKEN_KIND_COUNT + 1> mEnds;
};

inline char *TableWriter::putHead(char *pOut, std::size_t pRow, const Token &pToken)
{
    pOut = mLine.put(pOut, pToken.line);
    pOut = mColumns.put(pOut, pToken.column);
    pOut = mEndLine.put(pOut, pToken.endLine);
    pOut = mEndColumns.put(pOut, pToken.endColumn);
    return mStyle.colour ? putPiece(pOut, mColourKinds[pRow]) : putPiece(pOut, mKinds[pRow]);
}

Q_ALWAYS_INLINE void TableWriter::token(const Token &pToken)
{
    const int kind = tokenKindIndex(pToken.code);
    const bool longLexeme = pToken.lexeme.size() > LEXEME_IN_LINE;
    const bool wideLine = std::max(pToken.line, pToken.endLine) >= mLineLimit;
    const bool wideColumn = std::max(pToken.column, pToken.endColumn) >= mColumnSmall;
    // Nearly every token is whole, of a kind, short, plain and in the
    // columns' widths: one test for all, and its line put together in one
    // room of a size fixed for all.
    if (mStyle.colour | pToken.continued | pToken.more | (kind < 0) | longLexeme | wideLine | wideColumn) {
        otherToken(pToken);
        return;
    }
    // Its columns are tested above: neither needs widening or putting together.
    char *out = mOut.room(LINE_MOST);
    out = mLine.put(out, pToken.line);
    out = mColumns.putSmall(out, pToken.column);
    out = mEndLine.put(out, pToken.endLine);
    out = mEndColumns.putSmall(out, pToken.endColumn);
    out = putPiece(out, mKinds[std::size_t(kind)]);
    char *const plain = putPlain(out, pToken.lexeme, PLAIN);
    out = plain ? plain : putEscaped(out, pToken.lexeme);
    // Without colour a line ends the same for every kind.
    mOut.commit(put(out, "\"\n"));
    mOut.lineDone();
}

#endif // TABLEWRITER_H
