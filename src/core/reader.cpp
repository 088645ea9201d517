// The Reader's block decode: byte-order marks, UTF-8/16/32, dropped carriage
// returns and the narrowing to 8 bits.

#include <tokendump/reader.h>
#include <tokendump/utf8.h>

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

// mayStartMark is true while pBytes are a proper prefix of a byte-order
// mark: only then can the bytes still to come change which mark the input
// starts with. A UTF-16LE mark is also the start of a UTF-32LE one.
bool mayStartMark(QByteArrayView pBytes)
{
    static constexpr QByteArrayView MARKS[] = {
        QByteArrayView("\xEF\xBB\xBF", 3), // UTF-8
        QByteArrayView("\xFF\xFE", 2),     // UTF-16LE
        QByteArrayView("\xFE\xFF", 2),     // UTF-16BE
        QByteArrayView("\xFF\xFE\0\0", 4), // UTF-32LE
        QByteArrayView("\0\0\xFE\xFF", 4), // UTF-32BE
    };
    for (const QByteArrayView mark : MARKS) {
        if (pBytes.size() < mark.size() && mark.startsWith(pBytes))
            return true;
    }
    return false;
}

qsizetype bomLength(QStringConverter::Encoding pEncoding)
{
    switch (pEncoding) {
    case QStringConverter::Utf8: return 3;
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE: return 2;
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE: return 4;
    default: return 0;
    }
}

// incompleteTail is how many bytes at the end of pBytes start a character
// that the bytes still to come may complete. Cutting there makes decoding
// block by block give what decoding the whole file at once gives, and holds
// back nothing that could be decoded now: a pipe may not send the rest
// until its reader has handed on what came before.
qsizetype incompleteTail(QByteArrayView pBytes, QStringConverter::Encoding pEncoding)
{
    const qsizetype size = pBytes.size();
    switch (pEncoding) {
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE: return size % 2;
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE: return size % 4;
    default:
        // A tail no bytes can complete is ill-formed whatever follows, and
        // the whole-file decoder replaces it byte by byte: nothing waits.
        return utf8IncompleteTail(pBytes);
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
    , mDevice(nullptr)
    , mHandle(-1)
    , mReady(false)
    , mTempIsEmpty(true)
    , mTemp('\0')
    , mError()
    , mBlockSize(qMax<qsizetype>(1, pBlockSize))
    , mSequential(false)
    , mBytes()
    , mEncoding(DEFAULT_ENCODING)
    , mDecoder()
    , mAtEnd(false)
    , mWide()
    , mText()
    , mNext(nullptr)
    , mEnd(nullptr)
    , mWaitHook(nullptr)
    , mWaitContext(nullptr)
{}

Reader::~Reader() = default;

void Reader::init(QString pFilePath)
{
    reset();
    mFilePath = pFilePath;
    // Carriage returns are dropped after decoding rather than by the
    // device's text mode, which would strip 0x0D bytes out of UTF-16.
    openOwnFile([this] { return mFile->open(QIODevice::ReadOnly | QIODevice::Unbuffered); });
}

void Reader::initStandardInput()
{
    reset();
    // The descriptor is the process's: closing the QFile leaves it open.
    openOwnFile([this] {
        return mFile->open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    });
}

void Reader::init(QIODevice *pDevice)
{
    reset();
    start(pDevice);
}

template <typename Open>
void Reader::openOwnFile(Open pOpen)
{
    mFile = std::make_unique<QFile>(mFilePath);
    if (!pOpen()) {
        mError = mFile->errorString();
        return;
    }
    start(mFile.get());
}

void Reader::reset()
{
    // Nothing of an earlier input may leak into this one, whether or not
    // this one opens: not even the character held from it.
    mFilePath.clear();
    mFile.reset();
    mDevice = nullptr;
    mHandle = -1;
    mReady = false;
    mTempIsEmpty = true;
    mTemp = '\0';
    mError.clear();
    mSequential = false;
    mBytes.clear();
    mEncoding = DEFAULT_ENCODING;
    mDecoder = QStringDecoder();
    mAtEnd = false;
    mText.clear();
    mNext = nullptr;
    mEnd = nullptr;
}

void Reader::start(QIODevice *pDevice)
{
    if (!pDevice || !pDevice->isReadable()) {
        mError = QStringLiteral("the input is not open for reading");
        return;
    }
    mDevice = pDevice;
    mSequential = pDevice->isSequential();
    // A file's descriptor is read directly while sequential, so that one
    // read hands on what a writer has sent so far. Only an unbuffered one:
    // a buffered device may hold bytes of its own that such a read skips.
    const auto *file = qobject_cast<const QFileDevice *>(pDevice);
    if (mSequential && file && pDevice->openMode().testFlag(QIODevice::Unbuffered))
        mHandle = file->handle();
    mReady = true;
}

void Reader::intReadAtEnd()
{
    // Nothing decoded is left only at the end of a block (on a file, only
    // before the first extraction) or of the input, where mReady is down:
    // one test for both.
    if (mNext == mEnd && !(mReady && refill())) {
        mTemp = '\0';
        mReady = false;
        return;
    }
    mTemp = *mNext++;
    // A file tells at once whether that was its last character. A pipe or
    // terminal could only tell by waiting for its writer, while the lexer
    // still needs the character it has just been given: there mReady stays
    // up until a read finds the end, and the NUL that read gives ends the
    // input.
    if (mNext == mEnd && !mSequential && !refill())
        mReady = false;
}

void Reader::setWaitHook(WaitHook pHook, void *pContext)
{
    mWaitHook = pHook;
    mWaitContext = pContext;
}

bool Reader::nothingReady() const
{
    if (mHandle < 0)
        return mDevice->bytesAvailable() == 0;
    // A zero timeout only asks; an error or a hang-up is left for the read
    // to report.
    pollfd ready{mHandle, POLLIN, 0};
    int got;
    do {
        got = ::poll(&ready, 1, 0);
    } while (got < 0 && errno == EINTR);
    return got == 0;
}

bool Reader::readBlock()
{
    const qsizetype held = mBytes.size();
    mBytes.resize(held + mBlockSize);
    char *const into = mBytes.data() + held;
    if (mSequential && mWaitHook && nothingReady())
        mWaitHook(mWaitContext);
    qint64 got;
    if (mHandle >= 0) {
        // The toolkit's unbuffered read of a file waits until the whole
        // block has come; one system read hands on what the writer has
        // sent so far.
        do {
            got = ::read(mHandle, into, size_t(mBlockSize));
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            mError = qt_error_string(errno);
    } else {
        got = mDevice->read(into, mBlockSize);
        // A sequential device with nothing come yet says so with 0 bytes:
        // wait for more, until it has no more to give.
        while (got == 0 && mSequential && mDevice->waitForReadyRead(-1))
            got = mDevice->read(into, mBlockSize);
        if (got < 0)
            mError = mDevice->errorString();
    }
    // A failed read ends the input like the end of the file does; the
    // reason stays for the caller to report.
    got = qMax<qint64>(0, got);
    mBytes.resize(held + qsizetype(got));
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
    const qsizetype kept = mText.size();
    mText.resize(kept + (wideEnd - wide));
    char *const text = mText.data() + kept;
    char *textEnd = std::transform(wide, wideEnd, text,
                                   [](QChar pUnit) { return pUnit.unicode() <= 0xFF ? char(pUnit.unicode()) : '?'; });
    if (std::memchr(text, '\r', std::size_t(textEnd - text)))
        textEnd = std::remove(text, textEnd, '\r');
    mText.truncate(textEnd - mText.constData());
}

bool Reader::refill()
{
    // The character handed out last stays just before the new block, so
    // that a held character is always the one before pending(): a caller
    // can view the two as one run of text.
    mText.resize(1);
    mText[0] = mTemp;
    // A block can decode to nothing: all carriage returns, all held back,
    // or too short to tell the byte-order mark by. On a pipe, waiting here
    // for more is right: no character is held for the lexer yet.
    while (mText.size() == 1 && !mAtEnd) {
        mAtEnd = !readBlock();
        if (!mDecoder.isValid() && !probeByteOrderMark())
            continue;
        if (mAtEnd)
            decodeLast();
        else
            decodeUpTo(mBytes.size() - incompleteTail(mBytes, mEncoding));
    }
    mNext = mText.constData() + 1;
    mEnd = mText.constData() + mText.size();
    return mNext != mEnd;
}

bool Reader::probeByteOrderMark()
{
    if (!mAtEnd && mayStartMark(mBytes))
        return false;
    const auto bom = QStringConverter::encodingForData(mBytes);
    mEncoding = bom.value_or(DEFAULT_ENCODING);
    if (bom)
        mBytes.remove(0, bomLength(mEncoding));
    // The mark is gone: any later U+FEFF is a character like another.
    mDecoder = QStringDecoder(mEncoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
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
