#ifndef DUMPCOMPARE_H
#define DUMPCOMPARE_H

#include "output.h"
#include "textwriter.h"

#include <tokendump/lexer.h>

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QString>

#include <memory>

// Every detail line under a verdict starts with this.
inline constexpr char DETAIL_INDENT[] = "    ";

// DumpSource hands out a text dump one token line at a time: either
// tokendump's own dump of an input, made as it is asked for, or a dump that
// a device holds (a file, another program's output). Only the line handed
// out and about a block after it are held, whatever the size of the dump.
//
// A token line ends at the first "]\n" after "Lexeme[" and at least one
// character of the lexeme, so that a lexeme's line feeds stay in its line.
// A line with no "Lexeme[" before its first line feed is no token line: it
// is handed out as it is, up to and with that line feed, so that whatever a
// broken dump holds is still shown.
class DumpSource
{
public:
    // Bytes read, or dumped, at a time.
    static constexpr qsizetype BLOCK_SIZE = 64 * 1024;

    DumpSource();
    ~DumpSource();
    DumpSource(const DumpSource &) = delete;
    DumpSource &operator=(const DumpSource &) = delete;

    // openInput makes the source tokendump's own text dump of the file at
    // pPath, byte for byte what "tokendump PATH" writes. An input that
    // cannot be opened shows in errorString at once.
    void openInput(const QString &pPath);
    // openDump makes the source the dump that pDevice holds; the caller owns
    // it and keeps it open. A sequential device is waited for as it comes.
    void openDump(QIODevice *pDevice);

    // nextLine sets pLine to the next token line, with its line feed when
    // it has one, valid until the next call; false once the dump has ended
    // or failed.
    bool nextLine(QByteArrayView &pLine);

    // errorString is empty while the source is sound; otherwise the
    // system's reason why the input or the device could not be read.
    QString errorString() const;

private:
    // findLineEnd looks for the end of the line that starts at mNext, going
    // on where the last look stopped; pEnd is its length.
    bool findLineEnd(qsizetype &pEnd);
    // fill drops what has been handed out and appends the next block to
    // mPending; false once nothing more comes.
    bool fill();
    void dumpBlock();
    void readBlock();

    std::unique_ptr<Lexer> mLexer;              // an own dump's Lexer, none for a device
    QByteArray mDumped;                         // an own dump's bytes as the writer wrote them
    QBuffer mSink;                              // the device over mDumped that mOut writes
    std::unique_ptr<Output> mOut;               // the writer's output, over mSink
    std::unique_ptr<TextWriter> mWriter;        // the one definition of a token line
    QIODevice *mDevice;                         // a dump's device, or none
    QByteArray mPending;                        // bytes not yet handed out, from mNext
    qsizetype mNext;                            // start of the next line in mPending
    bool mPastFirstLine;                        // the next line's end lies beyond its first line feed
    qsizetype mScan;                            // where, from mNext, the look for its end goes on
    bool mAtEnd;                                // nothing more will come
    QString mError;                             // why the source failed, empty while it has not
};

// DumpComparison is what compareDumps found.
struct DumpComparison
{
    bool equal = true;
    // Why they differ, one line each, indented and without a line feed:
    // the first differing token, both sides of it, then a unified diff.
    QList<QByteArray> details;
};

// compareDumps reads both dumps to their ends, side by side, and says
// whether they are equal, naming the sides by the labels. A source that
// fails ends early, as if its dump ended there: its errorString says so.
DumpComparison compareDumps(DumpSource &pExpected, DumpSource &pActual, const QString &pExpectedLabel,
                            const QString &pActualLabel);

// escapeForReport shows pText on one line: control characters escaped (a
// line feed as \n, a tab as \t, others as \xHH or \u00HH), a backslash as
// \\, a byte that is no UTF-8 as \xHH; everything else as it is.
QByteArray escapeForReport(QByteArrayView pText);

#endif // DUMPCOMPARE_H
