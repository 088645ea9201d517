// The counts format: how many tokens of each kind.

#ifndef COUNTWRITER_H
#define COUNTWRITER_H

#include "dumpstyle.h"
#include "fileheader.h"
#include "output.h"
#include "token.h"

#include <tokendump/lexer.h>

#include <QString>

#include <array>

// CountWriter writes, instead of the tokens, how many there are of each
// kind, in code order, the kinds with none as well, and their total; for
// "12+3 ":
//
//   LEX ERROR 0
//   NUMBER 2
//   ADD 1
//   SUB 0
//   MUL 0
//   DIV 0
//   WHITE SPACE 1
//   total 4
//
// --only and --skip leave kinds out; the end of the input is never one.
// With many files, a block like it for each after its "==> FILE <==", then
// one for all of them after "==> total <==". As JSON, one object a file,
// {"file":..., "counts":{NAME: COUNT, ...}, "total":N}, and with many a last
// one for all of them that has "files", how many were counted, in place of
// "file".
class CountWriter
{
public:
    CountWriter(Output &pOut, const DumpStyle &pStyle, bool pJson);

    void begin();
    // beginFile starts the tokens of the input called pName in messages,
    // named pGiven on the command line.
    void beginFile(const QString &pName, const QString &pGiven);
    // add counts the tokens of pCounts, in the file begun last.
    void add(const TokenCounts &pCounts);
    void endFile();
    void end();
    // endUnread ends the part of an input that failed part way: the counts
    // of what was read would mislead, and are not written; what was read
    // is left out of the totals.
    void endUnread(const QString &pReason);

private:
    using Counts = std::array<long long, TOKEN_KIND_COUNT>;

    // writeCounts writes pCounts, as text or as the members of an object.
    void writeCounts(const Counts &pCounts);

    Output &mOut;       // where the counts go
    DumpStyle mStyle;   // how they are written
    bool mJson;         // as JSON Lines rather than text
    FileHeader mHeader; // the files' headers
    QString mFile;      // the file being counted, as given
    int mFiles;         // files counted
    Counts mCounts;     // tokens of each kind of this file, as TOKEN_KINDS
    Counts mTotals;     // tokens of each kind of the files before it
};

inline void CountWriter::add(const TokenCounts &pCounts)
{
    for (std::size_t i = 0; i < mCounts.size(); ++i)
        mCounts[i] += pCounts.kinds[i];
}

#endif // COUNTWRITER_H
