// The Reader: one text file's characters, decoded and narrowed, one at a time.

#ifndef TOKENDUMP_READER_H
#define TOKENDUMP_READER_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <memory>

// Reader hands out the characters of one text file one at a time, with one
// character of lookahead. NUL ('\0') means there is no character: the input
// has ended, or nothing can be read.
//
// The file is decoded a block at a time (UTF-8, or the UTF-16/32 a leading
// byte-order mark names), every carriage return is dropped, and each UTF-16
// code unit is narrowed to 8 bits: U+0000..U+00FF as they are, anything else
// as '?'. Blocks are cut only between encoded characters, so the result is
// the same as decoding the whole file at once, whatever its size.
//
// A pipe, FIFO or terminal (standard input among them) is read as its
// bytes arrive: each character is handed out as soon as it has come, with
// no wait for a whole block or for the bytes after it.
class Reader
{
public:
    // Bytes taken from the file per read; the constructor's argument lets a
    // test put block boundaries where it wants them.
    static constexpr qsizetype BLOCK_SIZE = 64 * 1024;
    static constexpr QStringConverter::Encoding DEFAULT_ENCODING = QStringConverter::Utf8;

    explicit Reader(qsizetype pBlockSize = BLOCK_SIZE);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // init opens the file. A failure is not reported here: listo() is
    // false from then on, and getError() says why.
    void init(QString pFilePath);
    // initStandardInput reads the process's standard input instead of a
    // file, failing as init does. The descriptor is left open.
    void initStandardInput();
    // init on an open device reads pDevice, which the caller owns and keeps
    // open while the Reader reads it: a sequential one (a pipe, a socket, a
    // process) as its bytes arrive, a random-access one (a file, a buffer
    // in memory) as a file is read. It fails as the other inits do when
    // pDevice is not open for reading.
    void init(QIODevice *pDevice);

    // listo is true while a character can still be handed out, whether it
    // is held already or still in the file.
    bool listo() const;

    // peek returns the next character without consuming it. It always
    // leaves a character held: NUL once the input is used up.
    char peek();

    // read returns the next character and consumes it.
    char read();

    // readAndPeek consumes the held character and peeks at the one after
    // it, which it returns: read() then peek() in one step, for a caller
    // that goes through the text a character at a time. Only while a
    // character is held.
    char readAndPeek();

    // The characters the Reader holds decoded, for a caller that scans a
    // run of them in one loop rather than one call a character. Beside
    // peek, read and readAndPeek, which work as ever.
    //
    // pending is the decoded text that follows the held character (the
    // next one to hand out when none is held) and can be handed out with
    // no read of the file: CRs already dropped, each character narrowed,
    // a NUL in it still ending the input. The view is valid until the next
    // call that consumes or peeks. It may be empty with more still to come:
    // the step that needs the character after it reads on.
    QByteArrayView pending() const;

    // heldAndPending is the held character and pending() after it, as one
    // view, when that character came from the decoded text; empty when none
    // is held, or the held one is NUL. Valid as pending() is.
    QByteArrayView heldAndPending() const;

    // readAndPeek with a count consumes the held character and the first
    // pCount characters of pending(), then peeks at the one after them,
    // which it returns: readAndPeek(0) is readAndPeek(). Only while a
    // character is held, and with pCount at most pending().size().
    char readAndPeek(qsizetype pCount);

    // getError is empty while all is well; otherwise it is the system's
    // reason why the file could not be opened or read.
    QString getError() const;

    // WaitHook is called, with the context it was set with, just before
    // the Reader waits for input that has not come yet: on a pipe, FIFO,
    // socket or terminal with nothing ready to read. A program that gathers
    // its output can write it out there, so that what it has made of the
    // input so far is seen while it waits. It stays set across inits; a
    // null hook is none.
    using WaitHook = void (*)(void *pContext);
    void setWaitHook(WaitHook pHook, void *pContext);

private:
    // intRead takes one character from the decoded text into mTemp, and
    // drops mReady as soon as that was the last one; on a pipe or terminal,
    // once a read finds the end.
    void intRead();
    // intReadAtEnd is intRead for the last character of a block, or past
    // it: where a block is read, or the end found.
    void intReadAtEnd();

    // reset forgets everything of an earlier input.
    void reset();
    // start makes the Reader ready on the open pDevice; with none, or one
    // not open for reading, it notes why instead.
    void start(QIODevice *pDevice);
    // openOwnFile opens mFile with pOpen, then starts on it.
    template <typename Open>
    void openOwnFile(Open pOpen);

    // refill decodes the next block into mText; false once the file has
    // nothing more to give.
    bool refill();
    // readBlock appends one block of the file to mBytes, or on a pipe or
    // terminal what has come of one; false at the end of the file or on a
    // read error.
    bool readBlock();
    // nothingReady is true when a read of the sequential input would wait.
    bool nothingReady() const;
    // probeByteOrderMark sets up the decoder once mBytes shows whether the
    // file starts with a byte-order mark, dropping the mark; false while
    // it cannot tell yet.
    bool probeByteOrderMark();
    // decodeUpTo decodes the first pCount bytes of mBytes into mText and
    // drops them.
    void decodeUpTo(qsizetype pCount);
    // decodeLast decodes all that is left in mBytes once the file has
    // ended, a character cut off by the end included.
    void decodeLast();
    // decode puts pBytes into mText, decoded, narrowed and without CRs.
    void decode(QByteArrayView pBytes);

    QString mFilePath;            // path of the file being read, empty for standard input
    std::unique_ptr<QFile> mFile; // the file, created by init: the path's or standard input's
    QIODevice *mDevice;           // what is read: mFile, or the caller's device
    int mHandle;                  // mDevice's descriptor, read directly while sequential; -1 for none
    bool mReady;                  // a character may still come from the file
    bool mTempIsEmpty;            // no lookahead character is held
    char mTemp;                   // the held character, or the one handed out last
    QString mError;               // why the file failed, empty while it has not

    qsizetype mBlockSize;                 // bytes per read from the file
    bool mSequential;                     // a pipe, FIFO, terminal or socket: bytes come as they are written
    QByteArray mBytes;                    // undecoded bytes: a held-back tail, then a block
    QStringConverter::Encoding mEncoding; // named by the byte-order mark, else UTF-8
    QStringDecoder mDecoder;              // valid once the byte-order mark is known
    bool mAtEnd;                          // the file has given its last byte
    QString mWide;                        // scratch: one block decoded, before narrowing
    QByteArray mText;                     // one block decoded and narrowed
    const char *mNext;                    // next character of mText to hand out; mEnd while mReady is down
    const char *mEnd;                     // end of mText
    WaitHook mWaitHook;                   // called before a read that would wait; null for none
    void *mWaitContext;                   // what mWaitHook is called with
};

// Inline: these run for every character handed out.

inline bool Reader::listo() const
{
    return mReady || !mTempIsEmpty;
}

inline char Reader::peek()
{
    if (mTempIsEmpty) {
        intRead();
        mTempIsEmpty = false;
    }
    return mTemp;
}

inline char Reader::read()
{
    if (mTempIsEmpty)
        intRead();
    mTempIsEmpty = true;
    return mTemp;
}

inline char Reader::readAndPeek()
{
    intRead();
    return mTemp;
}

inline QByteArrayView Reader::pending() const
{
    return QByteArrayView(mNext, mEnd - mNext);
}

inline QByteArrayView Reader::heldAndPending() const
{
    // A held character is always the one just before mNext: refill keeps
    // it in front of a new block.
    if (mTempIsEmpty || mTemp == '\0')
        return QByteArrayView();
    return QByteArrayView(mNext - 1, mEnd - mNext + 1);
}

inline char Reader::readAndPeek(qsizetype pCount)
{
    mNext += pCount;
    intRead();
    return mTemp;
}

inline QString Reader::getError() const
{
    return mError;
}

inline void Reader::intRead()
{
    // With two characters or more left in the block, nothing can end here.
    if (mEnd - mNext < 2) {
        intReadAtEnd();
        return;
    }
    mTemp = *mNext++;
}

#endif // TOKENDUMP_READER_H
