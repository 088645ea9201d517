// The JSON Lines format: one object a token.

#ifndef JSONWRITER_H
#define JSONWRITER_H

#include "dumpstyle.h"
#include "output.h"
#include "put.h"
#include "token.h"

#include <array>

// The most a character takes as JSON, "\u00XX".
inline constexpr std::size_t JSON_CHAR_MOST = 6;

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
    // end, and the object ends with the last. It is inline, for the dump's
    // loop: a call a token cost as much as putting a number's text together.
    void token(const Token &pToken);
    void endFile();
    void end();
    // endUnread ends the dump of an input that failed part way: what was
    // read is dumped already, and nothing more is written.
    void endUnread(const QString &pReason);

private:
    using Start = Piece<48>;
    using LineText = LastNumber<32>;
    // The longest lexeme written in the object's room, and that room: the
    // kind's start, the texts of four numbers, the lexeme, escaped, and
    // the close.
    static constexpr qsizetype LEXEME_IN_LINE = 256;
    static constexpr std::size_t HEAD_MOST =
        Start::MOST + 2 * LineText::MOST + 2 * (NUMBER_MOST + 2 * NumberTexts::MOST);
    static constexpr std::size_t OBJECT_MOST =
        HEAD_MOST + JSON_CHAR_MOST * std::size_t(LEXEME_IN_LINE) + sizeof "\"}\n";
    static_assert(OBJECT_MOST <= Output::ROOM_MOST, "a short token's object fits in one room");
    // Plain in JSON: what needs no escape, and is one byte in UTF-8.
    static const PlainBytes PLAIN;

    // otherToken writes what token leaves: a piece, a long lexeme, a code
    // that names no kind, an object with a file.
    void otherToken(const Token &pToken);
    // putHead writes the object of pToken, which starts with pStart, up to
    // its lexeme.
    char *putHead(char *pOut, const Start &pStart, const Token &pToken);
    // putLexeme writes pText, of at most LEXEME_IN_LINE characters, and
    // ends the object.
    static char *putLexeme(char *pOut, QLatin1StringView pText);
    // putEscaped writes pText as the inside of a JSON string, escaped.
    static char *putEscaped(char *pOut, QLatin1StringView pText);

    Output &mOut; // where the objects go
    // writeLexeme writes pToken's lexeme after its opening quote, and ends
    // the object after the last piece: a lexeme of any length.
    void writeLexeme(const Token &pToken);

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
    LineText mLine;          // the line number's text, up to the column's
    NumberTexts mColumns;    // the columns' texts, up to the end line's
    LineText mEndLine;       // the end line's text, up to the end column's
    NumberTexts mEndColumns; // the end columns' texts, up to the lexeme's opening quote
    QByteArray mFilePrefix;  // with many files, each object's start: its "file" member
};

// jsonString is pText as a JSON string, quotes included, in UTF-8: for
// names, which are not the Latin-1 of a lexeme. A byte of a name that is
// no UTF-8 is written \\xHH, which JSON reads as the four characters \xHH.
QByteArray jsonString(QStringView pText);

inline char *JsonWriter::putHead(char *pOut, const Start &pStart, const Token &pToken)
{
    pOut = putPiece(pOut, pStart);
    pOut = mLine.put(pOut, pToken.line);
    pOut = mColumns.put(pOut, pToken.column);
    pOut = mEndLine.put(pOut, pToken.endLine);
    return mEndColumns.put(pOut, pToken.endColumn);
}

inline char *JsonWriter::putLexeme(char *pOut, QLatin1StringView pText)
{
    char *const plain = putPlain(pOut, pText, PLAIN);
    return put(plain ? plain : putEscaped(pOut, pText), "\"}\n");
}

Q_ALWAYS_INLINE void JsonWriter::token(const Token &pToken)
{
    const int kind = tokenKindIndex(pToken.code);
    const bool longLexeme = pToken.lexeme.size() > LEXEME_IN_LINE;
    // Nearly every token is whole, of a kind and short, in a dump of one
    // file: one test for all four, and its object put together in one
    // room of a size fixed for all.
    if (mStyle.many | pToken.continued | pToken.more | (kind < 0) | longLexeme) {
        otherToken(pToken);
        return;
    }
    char *out = mOut.room(OBJECT_MOST);
    out = putHead(out, mStarts[std::size_t(kind)], pToken);
    mOut.commit(putLexeme(out, pToken.lexeme));
    mOut.lineDone();
}

#endif // JSONWRITER_H
