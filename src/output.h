#ifndef OUTPUT_H
#define OUTPUT_H

#include <QByteArray>
#include <QIODevice>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstddef>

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
    // written; commit says where the bytes written there end.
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
    bool failed() const;
    // errorString is the system's reason for the failed write.
    QString errorString() const;

private:
    QIODevice *mDevice;                         // where the bytes go
    QByteArray mBlock;                          // bytes gathered, not yet written
    std::size_t mUsed;                          // bytes of mBlock in use
    bool mFlushEachLine;                        // lineDone writes out at once
    bool mFailed;                               // a write has failed
    QString mError;                             // why it failed
};

inline char *Output::room(std::size_t pBytes)
{
    if (mUsed + pBytes > std::size_t(mBlock.size()))
        flush();
    return mBlock.data() + mUsed;
}

inline void Output::commit(char *pEnd)
{
    mUsed = std::size_t(pEnd - mBlock.data());
    if (mUsed >= BLOCK_SIZE)
        flush();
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
