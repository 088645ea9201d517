#ifndef DUMPCOMPARE_H
#define DUMPCOMPARE_H

#include "output.h"
#include "textwriter.h"

#include <tokendump/lexer.h>

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

#include <sys/stat.h>

// Every detail line under a verdict starts with this.
inline constexpr char DETAIL_INDENT[] = "    ";

// DumpSource hands out a text dump one token line at a time: either
// tokendump's own dump of an input, made as it is asked for, or a dump that
// a device holds (a file, another program's output). Only the last few
// lines handed out and a block or so after them are held, whatever the size
// of the dump; an own dump's line ends are told by its writer, a device's
// are looked for.
//
// A token line ends at the first "]\n" after "Lexeme[" and at least one
// character of the lexeme, so that a lexeme's line feeds stay in its line.
// A line with no "Lexeme[" before its first line feed is no token line: it
// is handed out as it is, up to and with that line feed, so that whatever a
// broken dump holds is still shown.
class DumpSource
{
public:
    // Bytes read at a time: a block that stays in the processor's cache
    // while it is compared. 64 KiB cost a fifth more time in the system,
    // 1 MiB more again.
    static constexpr qsizetype BLOCK_SIZE = 256 * 1024;
    // Bytes handed out that are dropped at the latest once this many; fewer
    // only when what is held after them is small.
    static constexpr qsizetype COMPACT_LEAST = 1024 * 1024;

    DumpSource();
    ~DumpSource();
    DumpSource(const DumpSource &) = delete;
    DumpSource &operator=(const DumpSource &) = delete;

    // openInput makes the source tokendump's own text dump of the file at
    // pPath, byte for byte what "tokendump PATH" writes. An input that
    // cannot be opened shows in errorString at once. With pStatus only a
    // regular file is opened (names.h's openRegularNamed), its status set
    // there.
    void openInput(const QString &pPath, struct stat *pStatus = nullptr);
    // openDump makes the source the dump that pDevice holds; the caller owns
    // it and keeps it open. A sequential device is waited for as it comes.
    void openDump(QIODevice *pDevice);

    // nextLine sets pLine to the next token line, with its line feed when
    // it has one, valid until the next call; false once the dump has ended
    // or failed.
    bool nextLine(QByteArrayView &pLine);
    // skipLine takes the next line when its bytes are pLine's, as a line of
    // its own, and is false, taking nothing, when they are not. Where both
    // dumps agree it stands for nextLine and a comparison: no line ends are
    // looked for.
    bool skipLine(QByteArrayView pLine);
    // heldLines is, for tokendump's own dump, every whole line after the
    // last one handed out that is held already: at least one, unless the
    // dump has ended. takeHeld hands them all out at once, the last of them
    // kept as recent lines, and says how many they were.
    QByteArrayView heldLines();
    qsizetype takeHeld();
    // startsWith is true when the next bytes are pBytes', reading as far as
    // needed and handing out nothing; skipBytes then hands them out, whole
    // lines known to be so, forgetting the recent lines. Together they let
    // a stretch where both dumps agree go by in blocks.
    bool startsWith(QByteArrayView pBytes);
    void skipBytes(qsizetype pCount);
    // recentLine is a line already handed out, valid until the next call:
    // 0 the last, up to HISTORY - 1 lines before it; empty when there is none.
    QByteArrayView recentLine(int pBack) const;
    static constexpr int HISTORY = 4;

    // errorString is empty while the source is sound; otherwise the
    // system's reason why the input or the device could not be read.
    QString errorString() const;

private:
    // findLineEnd looks for the end of the line that starts at mNext, going
    // on where the last look stopped; pEnd is its length.
    bool findLineEnd(qsizetype &pEnd);
    // findOwnLineEnd is findLineEnd on tokendump's own dump, whose line
    // ends the writer has told.
    bool findOwnLineEnd(qsizetype &pEnd);
    // take hands out the pLength bytes at mNext as a line.
    void take(qsizetype pLength);
    // fill drops what has been handed out and appends the next block to
    // mPending; false once nothing more comes.
    bool fill();
    void dumpBlock();
    void readBlock();

    QFile mInputFile;                           // an own dump's input
    std::unique_ptr<Lexer> mLexer;              // an own dump's Lexer, none for a device
    QByteArray mPending;                        // the recent lines, then bytes not yet handed out, from mNext
    QBuffer mSink;                              // the device over mPending that mOut appends to
    std::unique_ptr<Output> mOut;               // the writer's output, over mSink
    std::unique_ptr<TextWriter> mWriter;        // the one definition of a token line
    QIODevice *mDevice;                         // a dump's device, or none
    qsizetype mNext;                            // start of the next line in mPending
    std::vector<qsizetype> mOwnEnds;            // an own dump's line ends in mPending, from mOwnEndAt on not handed out
    std::size_t mOwnEndAt;                      // the next line's entry in mOwnEnds
    std::size_t mHeldEnd;                       // the entry after the last line heldLines gave
    qsizetype mRecent[HISTORY];                 // starts of the lines last handed out, a ring; -1 for none
    int mRecentAt;                              // where in mRecent the next start goes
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
    // The first differing lines, for a caller that tells kinds of
    // difference apart: each side's first bytes (none when its dump had
    // ended), the first bytes of the line both share before them (none
    // when they differ at the first), and whether the actual line is the
    // last of its dump.
    bool hasExpected = false;
    bool hasActual = false;
    QByteArray expectedLine;
    QByteArray actualLine;
    QByteArray lineBefore;
    bool actualLast = false;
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
