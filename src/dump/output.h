// Where the writers put the dump: a block of UTF-8 bytes over a device.

#ifndef OUTPUT_H
#define OUTPUT_H

#include "put.h"

#include <QByteArray>
#include <QIODevice>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cassert>
#include <cstddef>
#include <cstring>

// Output is where the writers put the dump: UTF-8 bytes gathered in a block
// and handed to the device as they are, with no text stream to convert
// them again. Text of any length passes through in pieces, so that one
// huge token costs no more than its block. The first failed write is kept:
// everything after it is dropped, and failed() says so.
class Output
{
public:
    // About this much is gathered before it is written.
    static constexpr std::size_t BLOCK_SIZE = 64 * 1024;
    // The most that room() hands out at once.
    static constexpr std::size_t ROOM_MOST = 4 * 1024;

    explicit Output(QIODevice *pDevice);
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // room returns where the next pBytes bytes (at most ROOM_MOST) can be
    // written; commit says where the bytes written there end. Each room has
    // one commit, with nothing written in between.
    char *room(std::size_t pBytes);
    void commit(char *pEnd);

    // write appends bytes that are UTF-8 already.
    void write(QByteArrayView pBytes);
    // writeLatin1 appends Latin-1 text, as UTF-8.
    void writeLatin1(QLatin1StringView pText);
    // writeText appends text, as UTF-8; a QString holding only Latin-1 is
    // the common case and takes the fast way.
    void writeText(QStringView pText);

    // lineDone says that a token's line (or element) is complete: the
    // moment to write it out when every line must be seen as it comes.
    void lineDone();
    // setFlushEachLine makes lineDone write out every line at once.
    void setFlushEachLine(bool pEach);

    // gathered is how many bytes wait in the block, not yet written out.
    std::size_t gathered() const;

    // flush writes out what is gathered; false once a write has failed.
    bool flush();
    // takeGathered hands what is gathered to pInto, whose room then takes
    // the block's place: for a reader of the dump in the same process, with
    // no copy through a device.
    void takeGathered(QByteArray &pInto);
    bool failed() const;
    // errorString is the system's reason for the failed write.
    QString errorString() const;

private:
    // writeBlocks writes out the whole blocks gathered, writeOut the first
    // pBytes; what is left moves to the front.
    void writeBlocks();
    void writeOut(std::size_t pBytes);
    // The long ways of write and writeLatin1, in pieces.
    void writeLong(QByteArrayView pBytes);
    void writeLatin1Long(QLatin1StringView pText);

    QIODevice *mDevice;  // where the bytes go
    QByteArray mBlock;   // bytes gathered, not yet written
    char *mData;         // mBlock's bytes, never shared: written with no test
    std::size_t mUsed;   // bytes of mBlock in use
    bool mFlushEachLine; // lineDone writes out at once
    bool mFailed;        // a write has failed
    QString mError;      // why it failed
#ifndef NDEBUG
    // Where the room last handed out ends; null once it is committed. A
    // writer that sizes its room too small writes past it unnoticed, over
    // the end of the block when the room was the last of it: builds with
    // assertions catch that at the commit.
    char *mRoomEnd = nullptr;
#endif
};

// Inline, with the short ways of write and writeLatin1: they run several
// times a token.

inline char *Output::room(std::size_t pBytes)
{
    assert(pBytes <= ROOM_MOST);
    if (mUsed + pBytes > BLOCK_SIZE + ROOM_MOST)
        flush();
#ifndef NDEBUG
    mRoomEnd = mData + mUsed + pBytes;
#endif
    return mData + mUsed;
}

inline void Output::commit(char *pEnd)
{
#ifndef NDEBUG
    assert(mRoomEnd != nullptr && pEnd >= mData + mUsed && pEnd <= mRoomEnd);
    mRoomEnd = nullptr;
#endif
    mUsed = std::size_t(pEnd - mData);
    if (mUsed >= BLOCK_SIZE)
        writeBlocks();
}

inline void Output::write(QByteArrayView pBytes)
{
    const std::size_t size = std::size_t(pBytes.size());
    if (size > ROOM_MOST) {
        writeLong(pBytes);
        return;
    }
    char *const out = room(size);
    std::memcpy(out, pBytes.data(), size);
    commit(out + size);
}

inline void Output::writeLatin1(QLatin1StringView pText)
{
    const std::size_t size = std::size_t(pText.size());
    if (size > ROOM_MOST / 2) {
        writeLatin1Long(pText);
        return;
    }
    // A Latin-1 character is at most two bytes of UTF-8.
    commit(putLatin1(room(2 * size), pText));
}

inline void Output::lineDone()
{
    if (mFlushEachLine)
        flush();
}

inline std::size_t Output::gathered() const
{
    return mUsed;
}

inline bool Output::failed() const
{
    return mFailed;
}

#endif // OUTPUT_H
