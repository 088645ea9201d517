#ifndef JSONWRITER_H
#define JSONWRITER_H

#include "dumpstyle.h"
#include "output.h"
#include "token.h"

// JsonWriter writes JSON Lines: one object a token, on a line of its own.
//
//   {"code":100,"name":"NUMBER","line":1,"column":1,"endLine":1,"endColumn":3,"lexeme":"12"}
//
// With many files, each object names its "file" first, as given on the
// command line. endLine and endColumn are the position just after the token, where the
// next one starts. Nothing is written for the end of the input.
//
// The objects are put together here rather than with the toolkit's JSON
// classes, which cost many times the whole text line a token (bench/jsoncost
// measures both ways; bench/RESULTS.md has the figure).
class JsonWriter
{
public:
    explicit JsonWriter(Output &pOut, const DumpStyle &pStyle = DumpStyle());

    void begin();
    // beginFile starts the tokens of the input called pName in messages,
    // named pGiven on the command line.
    void beginFile(const QString &pName, const QString &pGiven);
    void token(const Token &pToken);
    void endFile();
    void end();
    // endUnread ends the dump of an input that failed part way: what was
    // read is dumped already, and nothing more is written.
    void endUnread(const QString &pReason);

private:
    Output &mOut;                               // where the objects go
    DumpStyle mStyle;                           // how they are written
    QString mFile;                              // the file being dumped, as given
};

// writeJsonString writes pText as a JSON string, quotes included: what
// every JSON the program writes goes through.
void writeJsonString(Output &pOut, QStringView pText);

#endif // JSONWRITER_H
