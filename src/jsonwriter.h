#ifndef JSONWRITER_H
#define JSONWRITER_H

#include "linebuffer.h"
#include "token.h"

#include <QTextStream>

// JsonWriter writes JSON Lines: one object a token, on a line of its own,
// flushed as soon as it is written.
//
//   {"code":100,"name":"NUMBER","line":1,"column":1,"endLine":1,"endColumn":3,"lexeme":"12"}
//
// endLine and endColumn are the position just after the token, where the
// next one starts. Nothing is written for the end of the input.
//
// The objects are put together here rather than with the toolkit's JSON
// classes: building a document for every token cost eight times the whole
// text dump (bench/jsoncost measures both ways).
class JsonWriter
{
public:
    explicit JsonWriter(QTextStream &pOut);

    void begin(const QString &pInputName);
    void token(const Token &pToken);
    void end();

private:
    QTextStream &mOut;                          // where the objects go
    LineBuffer mLine;                           // the object being put together, as Latin-1
};

#endif // JSONWRITER_H
