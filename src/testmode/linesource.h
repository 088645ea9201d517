// DumpSource: a text dump read in bounded pieces, a token line at a time.
#ifndef LINESOURCE_H
#define LINESOURCE_H

#include "output.h"
#include "textformat.h"
#include "textwriter.h"

#include <tokendump/lexer.h>

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

// DumpSource hands out a text dump in pieces that never go past the end of
// a token line: either tokendump's own dump of an input, made as it is
// asked for, or a dump that a device holds (a file, another program's
// output). Only a block or so is held, however long a line is; an own
// dump's line ends are told by its writer, a device's are found by the
// text format's rule (textformat.h).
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
    // openInput on an open device, named pName: the caller owns pDevice
    // and keeps it open.
    void openInput(QIODevice *pDevice, const QString &pName);
    // openDump makes the source the dump that pDevice holds; the caller owns
    // it and keeps it open. A sequential device is waited for as it comes.
    void openDump(QIODevice *pDevice);
    // openStream makes the source the dump that pRead hands out as it
    // comes, a block at a time, until it gives 0.
    void openStream(std::function<qint64(char *, qint64)> pRead);

    // nextPiece sets pPiece to the held bytes of the current line from
    // where the last piece was taken, reading on when none are held: at
    // least one byte, unless the dump has ended or failed (false then).
    // pEnds says that the piece ends its line. The piece is valid until the
    // next call; nothing of it is handed out until take.
    bool nextPiece(QByteArrayView &pPiece, bool &pEnds);
    // take hands out the first pCount bytes of the last piece.
    void take(qsizetype pCount);

    // heldLines is, for tokendump's own dump, the whole lines from the
    // current one on that are held, reading on while fewer than HELD_MOST
    // bytes are: empty when the dump has ended, for a device's dump, or
    // when the current line is longer. heldLine is one of them, 0 the
    // last; empty when there are fewer. takeHeld hands them all out and
    // says how many they were.
    QByteArrayView heldLines();
    QByteArrayView heldLine(int pBack) const;
    qsizetype takeHeld();
    static constexpr qsizetype HELD_MOST = 2 * BLOCK_SIZE;
    // startsWith is true when the next bytes are pBytes', reading as far as
    // needed and handing out nothing; skipBytes then hands them out, the
    // current line ending with them. Together they let a stretch where both
    // dumps agree go by in blocks.
    bool startsWith(QByteArrayView pBytes);
    void skipBytes(qsizetype pCount);

    // agreesWith is true when tokendump's own dump, not yet read, is
    // byte for byte what pExpected holds from its start: compared a block
    // at a time, as the dump is made, with pExpected's bytes in place (a
    // long file mapped a window at a time), with no look at its lines.
    // Otherwise, when the input or pExpected cannot be read to the end or
    // the two cannot be compared so, the source and pExpected start again
    // from the beginning, for a comparison that tells where they differ.
    bool agreesWith(QFileDevice &pExpected);

    // errorString is empty while the source is sound; otherwise the
    // system's reason why the input or the device could not be read.
    QString errorString() const;

private:
    // fill drops what has been handed out and appends the next block to
    // mPending; false once nothing more comes.
    bool fill();
    void startDump(QIODevice *pDevice, const QString &pName);
    void dumpBlock();
    void readBlock();

    QFile mInputFile;  // an own dump's input
    QIODevice *mInput; // what an own dump reads: mInputFile, or the caller's device
    QString mName;     // the own dump's input as named
    // OwnDump is what makes an own dump: the Lexer, the writer, its output.
    struct OwnDump;
    // spare is the thread's OwnDump kept from its last own dump, if any: a
    // writer's tables take longer to make than a small case to dump.
    static std::unique_ptr<OwnDump> &spare();
    void makeOwn();
    // nextOwnBlock dumps on into pBlock, a writer's block or so at a time;
    // false once the dump has ended, or its input failed.
    bool nextOwnBlock(QByteArray &pBlock);
    // restart makes the own dump start again from its input's beginning.
    bool restart();

    std::unique_ptr<OwnDump> mOwn;                 // an own dump's parts, none for a device
    Lexer *mLexer;                                 // mOwn's Lexer, or none
    QByteArray mPending;                           // bytes not yet handed out, from mNext
    QBuffer *mSink;                                // mOwn's device over mPending that mOut appends to
    Output *mOut;                                  // mOwn's writer's output, over mSink
    TextWriter *mWriter;                           // mOwn's one definition of a token line
    QIODevice *mDevice;                            // a dump's device, or none
    std::function<qint64(char *, qint64)> mStream; // a streamed dump's reader, or none
    qsizetype mNext;                               // the next byte to hand out in mPending
    std::vector<qsizetype> mOwnEnds; // an own dump's line ends in mPending, from mOwnEndAt on not handed out
    std::size_t mOwnEndAt;           // the current line's entry in mOwnEnds
    std::size_t mHeldEnd;            // the entry after the last line heldLines gave
    TokenLineEnd mRule;              // a device's line ends, found as bytes come
    qsizetype mScanned;              // where in mPending mRule has looked up to
    qsizetype mLineEnd;              // the current line's end in mPending once found; -1 before
    bool mAtEnd;                     // nothing more will come
    QString mError;                  // why the source failed, empty while it has not
};

#endif // LINESOURCE_H
