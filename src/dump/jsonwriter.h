// The JSON Lines format: one object a token.

#ifndef JSONWRITER_H
#define JSONWRITER_H

#include "dumpstyle.h"
#include "output.h"
#include "put.h"
#include "token.h"

#include <array>

// JsonWriter writes JSON Lines: one object a token, on a line of its own.
//
//   {"code":100,"name":"NUMBER","line":1,"column":1,"endLine":1,"endColumn":3,"lexeme":"12"}
//
// With many files, each object names its "file" first, as given on the
// command line. endLine and endColumn are the position just after the token, where the
// next one starts. Nothing is written for the end of the input.
//
// The objects are put together here rather than with the toolkit's JSON
// classes, which cost many times the whole text line a token (measured once
// both ways: bench/RESULTS.md has the figure).
class JsonWriter
{
public:
    explicit JsonWriter(Output &pOut, const DumpStyle &pStyle = DumpStyle());

    void begin();
    // beginFile starts the tokens of the input called pName in messages,
    // named pGiven on the command line.
    void beginFile(const QString &pName, const QString &pGiven);
    // token writes a token, or a piece of one: the first has the token's
    // end, and the object ends with the last.
    void token(const Token &pToken);
    void endFile();
    void end();
    // endUnread ends the dump of an input that failed part way: what was
    // read is dumped already, and nothing more is written.
    void endUnread(const QString &pReason);

private:
    Output &mOut; // where the objects go
    // writeLexeme writes pToken's lexeme after its opening quote, and ends
    // the object after the last piece: a lexeme of any length.
    void writeLexeme(const Token &pToken);

    using Start = Piece<48>;
    // makeStart makes pStart the start of an object of pCode, named pName,
    // up to its line number.
    void makeStart(Start &pStart, int pCode, QLatin1StringView pName) const;

    DumpStyle mStyle; // how the objects are written
    // unknownStart is the start of an object of pCode, which names no kind.
    const Start &unknownStart(int pCode);

    // Each kind's object up to its line number, in TOKEN_KINDS's order,
    // then that of the code that names no kind last written.
    std::array<Start, TOKEN_KIND_COUNT + 1> mStarts;
    int mUnknownCode;        // the code whose start is the last of mStarts
    LastNumber<32> mLine;    // the line number's text, up to the column's
    NumberTexts mColumns;    // the columns' texts, up to the end line's
    LastNumber<32> mEndLine; // the end line's text, up to the end column's
    NumberTexts mEndColumns; // the end columns' texts, up to the lexeme's opening quote
    QByteArray mFilePrefix;  // with many files, each object's start: its "file" member
};

// jsonString is pText as a JSON string, quotes included, in UTF-8: for
// names, which are not the Latin-1 of a lexeme. A byte of a name that is
// no UTF-8 is written \\xHH, which JSON reads as the four characters \xHH.
QByteArray jsonString(QStringView pText);

#endif // JSONWRITER_H
