#ifndef JSONWRITER_H
#define JSONWRITER_H

#include "token.h"

#include <QTextStream>

// JsonWriter writes JSON Lines: one object a token, on a line of its own,
// flushed as soon as it is written.
//
//   {"code":100,"column":1,"endColumn":3,"endLine":1,"lexeme":"12","line":1,"name":"NUMBER"}
//
// endLine and endColumn are the position just after the token, where the
// next one starts. Nothing is written for the end of the input.
class JsonWriter
{
public:
    explicit JsonWriter(QTextStream &pOut);

    void begin(const QString &pInputName);
    void token(const Token &pToken);
    void end();

private:
    QTextStream &mOut;                          // where the objects go
};

#endif // JSONWRITER_H
