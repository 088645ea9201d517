#include "reader.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// The shortest input that tells every byte-order mark apart: a UTF-16LE
// mark is also the start of a UTF-32LE one.
constexpr qsizetype BOM_PROBE = 4;

qsizetype bomLength(QStringConverter::Encoding pEncoding)
{
    switch (pEncoding) {
    case QStringConverter::Utf8:
        return 3;
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE:
        return 2;
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE:
        return 4;
    default:
        return 0;
    }
}

// incompleteTail is how many bytes at the end of pBytes may start a
// character that the next block completes. Cutting there makes decoding
// block by block give what decoding the whole file at once gives: a UTF-8
// lead byte is never a continuation, so the whole-file decoder starts a
// fresh character at it too, and no earlier character reaches past it.
qsizetype incompleteTail(QByteArrayView pBytes, QStringConverter::Encoding pEncoding)
{
    const qsizetype size = pBytes.size();
    switch (pEncoding) {
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE:
        return size % 2;
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE:
        return size % 4;
    default:
        // A UTF-8 character is at most 4 bytes: only a lead byte among the
        // last 3 can still be waiting for its continuation bytes.
        for (qsizetype i = qMax<qsizetype>(0, size - 3); i < size; ++i) {
            if (uchar(pBytes[i]) >= 0xC0)
                return size - i;
        }
        return 0;
    }
}

// replaceInvalidUtf32 makes each UTF-32 unit above U+10FFFF a U+FFFD. The
// toolkit's decoder would split such a value into two stray code units, and
// one of them can be NUL, which would end the input there.
void replaceInvalidUtf32(char *pBytes, qsizetype pSize, QStringConverter::Encoding pEncoding)
{
    const bool little = pEncoding == QStringConverter::Utf32LE;
    for (qsizetype i = 0; i + 4 <= pSize; i += 4) {
        void *unit = pBytes + i;
        const quint32 value = little ? qFromLittleEndian<quint32>(unit) : qFromBigEndian<quint32>(unit);
        if (value <= 0x10FFFF)
            continue;
        if (little)
            qToLittleEndian<quint32>(0xFFFD, unit);
        else
            qToBigEndian<quint32>(0xFFFD, unit);
    }
}

} // namespace

Reader::Reader(qsizetype pBlockSize)
    : mFilePath()
    , mFile()
    , mReady(false)
    , mTempIsEmpty(true)
    , mTemp('\0')
    , mError()
    , mBlockSize(qMax<qsizetype>(1, pBlockSize))
    , mBytes()
    , mEncoding(DEFAULT_ENCODING)
    , mDecoder()
    , mAtEnd(false)
    , mWide()
    , mText()
    , mPos(0)
{
}

Reader::~Reader() = default;

void Reader::init(QString pFilePath)
{
    // Nothing of an earlier file may leak into this one, whether or not
    // this one opens: not even the character held from it.
    mReady = false;
    mTempIsEmpty = true;
    mTemp = '\0';
    mError.clear();
    mBytes.clear();
    mEncoding = DEFAULT_ENCODING;
    mDecoder = QStringDecoder();
    mAtEnd = false;
    mText.clear();
    mPos = 0;

    mFilePath = pFilePath;
    mFile = std::make_unique<QFile>(mFilePath);
    // Carriage returns are dropped after decoding rather than by the
    // device's text mode, which would strip 0x0D bytes out of UTF-16.
    if (!mFile->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        mError = mFile->errorString();
        return;
    }
    mReady = true;
}

bool Reader::readBlock()
{
    const qsizetype held = mBytes.size();
    mBytes.resize(held + mBlockSize);
    qint64 got = mFile->read(mBytes.data() + held, mBlockSize);
    if (got < 0) {
        // A failed read ends the input like the end of the file does; the
        // reason stays for the caller to report.
        mError = mFile->errorString();
        got = 0;
    }
    mBytes.resize(held + got);
    return got > 0;
}

void Reader::decode(QByteArrayView pBytes)
{
    mWide.resize(mDecoder.requiredSpace(pBytes.size()));
    const QChar *wide = mWide.constData();
    const QChar *wideEnd = mDecoder.appendToBuffer(mWide.data(), pBytes);

    // Narrowing every unit first and dropping carriage returns after lets
    // the compiler turn the first loop into vector code; most text has no
    // carriage return at all. Only U+000D narrows to '\r'.
    mText.resize(wideEnd - wide);
    char *const text = mText.data();
    char *textEnd = std::transform(wide, wideEnd, text, [](QChar pUnit) {
        return pUnit.unicode() <= 0xFF ? char(pUnit.unicode()) : '?';
    });
    if (std::memchr(text, '\r', textEnd - text))
        textEnd = std::remove(text, textEnd, '\r');
    mText.truncate(textEnd - text);
    mPos = 0;
}

bool Reader::refill()
{
    mText.resize(0);
    mPos = 0;
    // A block can decode to nothing: all carriage returns, all held back,
    // or too short to tell the byte-order mark.
    while (mText.isEmpty() && !mAtEnd) {
        mAtEnd = !readBlock();
        if (!mDecoder.isValid() && !probeByteOrderMark())
            continue;
        if (mAtEnd)
            decodeLast();
        else
            decodeUpTo(mBytes.size() - incompleteTail(mBytes, mEncoding));
    }
    return !mText.isEmpty();
}

bool Reader::probeByteOrderMark()
{
    if (!mAtEnd && mBytes.size() < BOM_PROBE)
        return false;
    const auto bom = QStringConverter::encodingForData(mBytes);
    mEncoding = bom.value_or(DEFAULT_ENCODING);
    if (bom)
        mBytes.remove(0, bomLength(mEncoding));
    // The mark is gone: any later U+FEFF is a character like another.
    mDecoder = QStringDecoder(mEncoding, QStringConverter::Flag::Stateless
                                             | QStringConverter::Flag::ConvertInitialBom);
    return true;
}

void Reader::decodeUpTo(qsizetype pCount)
{
    if (mEncoding == QStringConverter::Utf32LE || mEncoding == QStringConverter::Utf32BE)
        replaceInvalidUtf32(mBytes.data(), pCount, mEncoding);
    decode(QByteArrayView(mBytes).first(pCount));
    mBytes.remove(0, pCount);
}

void Reader::decodeLast()
{
    // A UTF-8 tail is decoded as it stands, giving U+FFFD for each byte
    // that no block completed.
    if (mEncoding == QStringConverter::Utf8) {
        decodeUpTo(mBytes.size());
        return;
    }
    const qsizetype partial = incompleteTail(mBytes, mEncoding);
    decodeUpTo(mBytes.size() - partial);
    // A partial UTF-16 or UTF-32 code unit is one U+FFFD, narrowed; the
    // toolkit's decoder gives no reliable answer for it.
    if (partial > 0) {
        mText += '?';
        mBytes.clear();
    }
}
