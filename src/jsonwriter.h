#ifndef JSONWRITER_H
#define JSONWRITER_H

#include "output.h"
#include "put.h"
#include "token.h"

#include <array>

// JsonWriter writes JSON Lines: one object a token, on a line of its own.
//
//   {"code":100,"name":"NUMBER","line":1,"column":1,"endLine":1,"endColumn":3,"lexeme":"12"}
//
// endLine and endColumn are the position just after the token, where the
// next one starts. Nothing is written for the end of the input.
//
// The objects are put together here rather than with the toolkit's JSON
// classes, which cost many times the whole text line a token (bench/jsoncost
// measures both ways; bench/RESULTS.md has the figure).
class JsonWriter
{
public:
    explicit JsonWriter(Output &pOut);

    void begin(const QString &pInputName);
    void token(const Token &pToken);
    void end();
    // endUnread ends the dump of an input that failed part way: what was
    // read is dumped already, and nothing more is written.
    void endUnread(const QString &pReason);

private:
    Output &mOut;                               // where the objects go
    std::array<ShortPiece, TOKEN_KIND_COUNT + 1> mNames; // each kind's name as JSON, in TOKEN_KINDS's order, then the empty name
};

#endif // JSONWRITER_H
