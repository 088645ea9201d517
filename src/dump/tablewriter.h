// The table format: one aligned line a token, for reading.

#ifndef TABLEWRITER_H
#define TABLEWRITER_H

#include "dumpstyle.h"
#include "fileheader.h"
#include "output.h"
#include "put.h"
#include "token.h"

#include <array>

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
    // end, and the line ends with the last.
    void token(const Token &pToken);
    void endFile();
    void end();
    // endUnread ends the part of an input that failed part way: what was
    // read is in the table already, and nothing more is written.
    void endUnread(const QString &pReason);

private:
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
    LastNumber<16> mLine;    // the start line's text, padded, up to its column
    NumberTexts mColumns;    // the start columns' texts, padded, up to the end
    LastNumber<16> mEndLine; // the end line's text, padded, up to its column
    NumberTexts mEndColumns; // the end columns' texts, padded, up to the kind
    // Each kind's column and the lexeme's opening quote, and its line's
    // end after the lexeme, in TOKEN_KINDS's order, then an unknown code's:
    // in colour, or plain, which is shorter and copied in less.
    std::array<Piece<64>, TOKEN_KIND_COUNT + 1> mColourKinds;
    std::array<Piece<16>, TOKEN_KIND_COUNT + 1> mKinds;
    std::array<Piece<16>, TOKEN_KIND_COUNT + 1> mEnds;
};

#endif // TABLEWRITER_H
