// The block buffer between the writers and the device.

#include "output.h"

#include "put.h"

#include <algorithm>
#include <cstring>

Output::Output(QIODevice *pDevice)
    : mDevice(pDevice)
    , mBlock(qsizetype(BLOCK_SIZE + ROOM_MOST), Qt::Uninitialized)
    , mData(mBlock.data())
    , mUsed(0)
    , mFlushEachLine(false)
    , mFailed(false)
    , mError()
{}

void Output::writeLong(QByteArrayView pBytes)
{
    const char *from = pBytes.data();
    const char *const end = from + pBytes.size();
    while (from != end) {
        const std::size_t piece = std::min<std::size_t>(ROOM_MOST, std::size_t(end - from));
        char *const out = room(piece);
        commit(std::copy(from, from + piece, out));
        from += piece;
    }
}

void Output::writeLatin1Long(QLatin1StringView pText)
{
    const char *from = pText.data();
    const char *const end = from + pText.size();
    while (from != end) {
        // A Latin-1 character is at most two bytes of UTF-8.
        const std::size_t piece = std::min<std::size_t>(ROOM_MOST / 2, std::size_t(end - from));
        commit(putLatin1(room(2 * piece), QLatin1StringView(from, qsizetype(piece))));
        from += piece;
    }
}

void Output::writeText(QStringView pText)
{
    const char16_t *from = pText.utf16();
    const char16_t *const end = from + pText.size();
    while (from != end) {
        // A UTF-16 unit is at most three bytes of UTF-8, a pair four. A
        // piece never ends between the two units of a pair.
        std::size_t piece = std::min<std::size_t>(ROOM_MOST / 3, std::size_t(end - from));
        if (piece > 1 && QChar::isHighSurrogate(from[piece - 1]))
            --piece;
        char *out = room(3 * piece);
        const char16_t *const pieceEnd = from + piece;
        for (const char16_t *c = from; c != pieceEnd; ++c) {
            char32_t unit = *c;
            if (unit < 0x80) {
                *out++ = char(unit);
                continue;
            }
            if (unit < 0x800) {
                *out++ = char(0xC0 | (unit >> 6));
                *out++ = char(0x80 | (unit & 0x3F));
                continue;
            }
            if (QChar::isHighSurrogate(unit) && c + 1 != pieceEnd && QChar::isLowSurrogate(c[1])) {
                unit = QChar::surrogateToUcs4(char16_t(unit), c[1]);
                ++c;
                *out++ = char(0xF0 | (unit >> 18));
                *out++ = char(0x80 | ((unit >> 12) & 0x3F));
                *out++ = char(0x80 | ((unit >> 6) & 0x3F));
                *out++ = char(0x80 | (unit & 0x3F));
                continue;
            }
            if (QChar::isSurrogate(unit))
                unit = QChar::ReplacementCharacter;
            *out++ = char(0xE0 | (unit >> 12));
            *out++ = char(0x80 | ((unit >> 6) & 0x3F));
            *out++ = char(0x80 | (unit & 0x3F));
        }
        commit(out);
        from = pieceEnd;
    }
}

void Output::setFlushEachLine(bool pEach)
{
    mFlushEachLine = pEach;
}

bool Output::flush()
{
    writeOut(mUsed);
    return !mFailed;
}

void Output::takeGathered(QByteArray &pInto)
{
    mBlock.resize(qsizetype(mUsed));
    pInto.swap(mBlock);
    mBlock.resize(qsizetype(BLOCK_SIZE + ROOM_MOST));
    mData = mBlock.data();
    mUsed = 0;
}

void Output::writeBlocks()
{
    // Whole blocks only, the rest kept for the next: a pipe takes a write
    // of its own size at once, where a slightly larger one wakes writer and
    // reader again for the last bytes.
    writeOut(mUsed - mUsed % BLOCK_SIZE);
}

void Output::writeOut(std::size_t pBytes)
{
    // A write can take part of the block and fail only on the next try: a
    // pipe whose reader goes away while the writer waits takes what fitted,
    // and the device reports no reason for so short a write. The rest is
    // written again until it has gone or the system has said why not.
    const char *from = mData;
    qint64 left = mFailed ? 0 : qint64(pBytes);
    while (left > 0) {
        const qint64 written = mDevice->write(from, left);
        if (written <= 0) {
            mFailed = true;
            mError = mDevice->errorString();
            break;
        }
        from += written;
        left -= written;
    }
    // After a failure nothing more is written; the block is reused only
    // so that room() keeps handing out memory.
    const std::size_t kept = mFailed ? 0 : mUsed - pBytes;
    std::memmove(mData, mData + (mUsed - kept), kept);
    mUsed = kept;
}

QString Output::errorString() const
{
    return mError;
}
