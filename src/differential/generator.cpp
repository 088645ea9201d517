// Seeded random inputs built from the pieces lexers get wrong.

#include "generator.h"

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <tokendump/utf8.h>

#include <algorithm>
#include <iterator>

namespace {

// splitMix64 spreads a seed's bits, so that neighbouring seeds and case
// numbers give unrelated engines.
quint64 splitMix64(quint64 pValue)
{
    pValue += 0x9E3779B97F4A7C15ull;
    pValue = (pValue ^ (pValue >> 30)) * 0xBF58476D1CE4E5B9ull;
    pValue = (pValue ^ (pValue >> 27)) * 0x94D049BB133111EBull;
    return pValue ^ (pValue >> 31);
}

template <std::size_t N>
QByteArray pick(Draws &pDraws, const char *const (&pChoices)[N])
{
    return QByteArray(pChoices[pDraws.below(N)]);
}

// Byte strings with NUL or other bytes that a C string cannot hold are
// given with their length.
struct Bytes
{
    const char *data;
    int size;
};

template <std::size_t N>
QByteArray pick(Draws &pDraws, const Bytes (&pChoices)[N])
{
    const Bytes &choice = pChoices[pDraws.below(N)];
    return QByteArray(choice.data, choice.size);
}

// utf8 encodes one character, surrogates included: the generator's own
// encoder, so that no library's choices change the inputs.
QByteArray utf8(char32_t pCharacter)
{
    QByteArray out;
    if (pCharacter < 0x80) {
        out += char(pCharacter);
    } else if (pCharacter < 0x800) {
        out += char(0xC0 | (pCharacter >> 6));
        out += char(0x80 | (pCharacter & 0x3F));
    } else if (pCharacter < 0x10000) {
        out += char(0xE0 | (pCharacter >> 12));
        out += char(0x80 | ((pCharacter >> 6) & 0x3F));
        out += char(0x80 | (pCharacter & 0x3F));
    } else {
        out += char(0xF0 | (pCharacter >> 18));
        out += char(0x80 | ((pCharacter >> 12) & 0x3F));
        out += char(0x80 | ((pCharacter >> 6) & 0x3F));
        out += char(0x80 | (pCharacter & 0x3F));
    }
    return out;
}

// The pieces an input is made of. Drawn evenly, so that over a few hundred
// inputs every kind stands next to every other.
enum class Piece {
    Number,
    Operator,
    Blanks,
    LineEnd,
    OtherSpace,
    LooksLikeSpace,
    AsciiError,
    Latin1,
    Wide,
    InvalidUtf8,
    CutUtf8,
    Nul,
    MidMark,
    Tricky,
};
constexpr int PIECE_COUNT = int(Piece::Tricky) + 1;

QByteArray number(Draws &pDraws)
{
    // Most numbers are short, as in text; some reach past what 32 and 64
    // bits hold (10 and 20 digits) and past a small fixed buffer.
    const int digits = pDraws.chance(60) ? pDraws.between(1, 3) : pDraws.between(4, 25);
    QByteArray out;
    for (int i = 0; i < digits; ++i)
        out += char('0' + pDraws.below(10));
    return out;
}

QByteArray blanks(Draws &pDraws)
{
    // Now and then a run long enough to overflow a small buffer.
    const int length = pDraws.chance(5) ? pDraws.between(60, 300) : pDraws.between(1, 8);
    QByteArray out;
    for (int i = 0; i < length; ++i)
        out += pDraws.chance(70) ? ' ' : '\t';
    return out;
}

QByteArray wide(Draws &pDraws)
{
    switch (pDraws.below(5)) {
    case 0: return utf8(char32_t(pDraws.between(0x100, 0x7FF))); // two bytes
    case 1: {
        const int c = pDraws.between(0x800, 0xFFFD); // three bytes, no surrogate
        return utf8(char32_t(c >= 0xD800 && c < 0xE000 ? c - 0x800 : c));
    }
    case 2: return utf8(char32_t(pDraws.between(0x10000, 0x10FFFF))); // four: two code units
    default: {
        // Digits and spaces of other scripts, which a lexer asking a
        // Unicode library "is it a digit, a space?" takes for ours.
        static constexpr char32_t LOOKALIKES[] = {0x0663, 0x0966, 0xFF11, 0x1D7CE, 0x2007, 0x2028,
                                                  0x3000, 0x200B, 0x1680, 0xFEFF,  0xFFFD};
        return utf8(LOOKALIKES[pDraws.below(std::size(LOOKALIKES))]);
    }
    }
}

QByteArray piece(Draws &pDraws, Piece pPiece)
{
    switch (pPiece) {
    case Piece::Number: return number(pDraws);
    case Piece::Operator: {
        static const char *const OPERATORS[] = {"+", "-", "*", "/"};
        return pick(pDraws, OPERATORS);
    }
    case Piece::Blanks: return blanks(pDraws);
    case Piece::LineEnd: {
        static const char *const ENDS[] = {"\n", "\n", "\r\n", "\r", "\n\n", "\r\r\n", "\n\r"};
        return pick(pDraws, ENDS);
    }
    case Piece::OtherSpace: {
        // Vertical tab, form feed, and U+0085 and U+00A0, Latin-1's two.
        static const char *const SPACES[] = {"\v", "\f", "\xC2\x85", "\xC2\xA0"};
        return pick(pDraws, SPACES);
    }
    case Piece::LooksLikeSpace: {
        // Separators that C's isspace or a scripting language's isspace
        // takes for whitespace, or that sit beside it in the table: none
        // is whitespace here.
        static const char *const NOT_SPACES[] = {"\x1C", "\x1D", "\x1E", "\x1F", "\x08", "\x7F"};
        return pick(pDraws, NOT_SPACES);
    }
    case Piece::AsciiError: {
        static const char *const ERRORS[] = {"a", "Z", ".",  ",", "(", ")",  "=", "^",    "%",    "_", "e",
                                             "x", "#", "\\", "[", "]", "\"", "'", "\x01", "\x1B", "~", "?"};
        return pick(pDraws, ERRORS);
    }
    case Piece::Latin1: {
        // A letter of U+00A1..U+00FF as UTF-8: a lexeme of two bytes out.
        // Superscript digits and fractions are among them: no digits here.
        static const char *const DIGIT_LIKE[] = {"\xC2\xB2", "\xC2\xB3", "\xC2\xB9", "\xC2\xBC", "\xC2\xBD"};
        if (pDraws.chance(40))
            return pick(pDraws, DIGIT_LIKE);
        return utf8(char32_t(pDraws.between(0xA1, 0xFF)));
    }
    case Piece::Wide: return wide(pDraws);
    case Piece::InvalidUtf8: {
        static const Bytes INVALID[] = {
            {"\x80", 1},
            {"\xBF", 1},
            {"\x85", 1},
            {"\xA0", 1},
            {"\xE9", 1},
            {"\xFF", 1},
            {"\xFE", 1},
            {"\xC0\x80", 2},
            {"\xC1\xBF", 2},
            {"\xE0\x80\x80", 3},
            {"\xED\xA0\x80", 3},
            {"\xF4\x90\x80\x80", 4},
            {"\xF5\x80\x80\x80", 4},
            {"\xF0\x80\x80\xAF", 4},
            {"\xC2\x80\x80", 3},
        };
        return pick(pDraws, INVALID);
    }
    case Piece::CutUtf8: {
        // A character's first bytes without the rest.
        const QByteArray whole = pDraws.chance(50) ? wide(pDraws) : utf8(char32_t(pDraws.between(0x80, 0xFF)));
        return whole.first(qsizetype(pDraws.between(1, int(whole.size()) - 1)));
    }
    case Piece::Nul: return QByteArray(1, '\0');
    case Piece::MidMark: return QByteArray("\xEF\xBB\xBF");
    case Piece::Tricky: {
        // Pairs where decoding, dropping carriage returns and lexing must
        // come in that order: a CR inside a number or a UTF-8 character, a
        // mark inside a number.
        static const Bytes TRICKY[] = {
            {"1\r2", 3},
            {"12\r\r34", 7},
            {"\xC2\r\x85", 3},
            {"\xC2\r\xA0", 3},
            {"\xE2\x82\r\xAC", 4},
            {"1\xEF\xBB\xBF"
             "2",
             5},
            {"+\r-", 3},
            {" \r\n ", 4},
            {"9\x00"
             "9",
             3},
            {"\r\x00", 2},
        };
        return pick(pDraws, TRICKY);
    }
    }
    return QByteArray();
}

// allowed is whether pAlphabet allows every byte of pBytes.
bool allowed(Alphabet pAlphabet, QByteArrayView pBytes)
{
    if (pAlphabet == Alphabet::Bytes)
        return true;
    for (qsizetype at = 0; at < pBytes.size();) {
        const uchar c = uchar(pBytes[at]);
        if (c < 0x80) {
            const bool printable = (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
            if (!printable && pAlphabet != Alphabet::Unicode)
                return false;
            ++at;
            continue;
        }
        const qsizetype length = utf8Length(pBytes.sliced(at));
        // U+0080..U+00FF are the characters that start with C2 and C3.
        if (length == 0 || pAlphabet == Alphabet::Ascii || (pAlphabet == Alphabet::Latin1 && c != 0xC2 && c != 0xC3))
            return false;
        at += length;
    }
    return true;
}

bool isAscii(QByteArrayView pBytes)
{
    return std::all_of(pBytes.begin(), pBytes.end(), [](char pByte) { return uchar(pByte) < 0x80; });
}

// decodesCleanly is whether pBytes read by the byte-order mark they start
// with hold no error: a UTF-16 input that starts with U+0000 reads as
// UTF-32 by its mark.
bool decodesCleanly(const QByteArray &pBytes)
{
    QStringDecoder decoder(QStringConverter::encodingForData(pBytes).value_or(QStringConverter::Utf8));
    const QString text = decoder.decode(pBytes);
    return !decoder.hasError();
}

// fitted is pText read as UTF-8, its last characters dropped until it
// takes no more than pBytes with its mark, written two bytes a UTF-16 code
// unit, or with pUtf32 four a character.
QString fitted(const QByteArray &pText, qsizetype pBytes, bool pUtf32)
{
    QString text = QString::fromUtf8(pText);
    const qsizetype unit = pUtf32 ? 4 : 2;
    const qsizetype room = qMax<qsizetype>(0, pBytes / unit - 1);
    qsizetype units = 0;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype width = text[at].isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        units += pUtf32 ? 1 : width;
        if (units > room)
            break;
        at += width;
    }
    text.truncate(at);
    return text;
}

// encodeWide re-encodes pText, read as UTF-8, in one of the byte-order
// marked encodings, in pLimit bytes at the most (fewer characters where
// the whole would not fit), and with pDamage sometimes damages it as a
// file can be damaged.
QByteArray encodeWide(Draws &pDraws, const QByteArray &pText, bool pDamage, qsizetype pLimit)
{
    static constexpr QStringConverter::Encoding ENCODINGS[] = {QStringConverter::Utf16LE, QStringConverter::Utf16BE,
                                                               QStringConverter::Utf32LE, QStringConverter::Utf32BE};
    const QStringConverter::Encoding encoding = ENCODINGS[pDraws.below(std::size(ENCODINGS))];
    QStringEncoder encoder(encoding, QStringConverter::Flag::WriteBom);
    const bool utf32 = encoding == QStringConverter::Utf32LE || encoding == QStringConverter::Utf32BE;
    const bool little = encoding == QStringConverter::Utf16LE || encoding == QStringConverter::Utf32LE;
    QByteArray out =
        pLimit == NO_MAX_SIZE ? encoder.encode(QString::fromUtf8(pText)) : encoder.encode(fitted(pText, pLimit, utf32));
    if (out.size() > pLimit)
        return pText;
    // Each damage only where it fits; the draws are made all the same.
    if (utf32 && pDraws.chance(30)) {
        // A value beyond U+10FFFF, somewhere after the mark.
        const qsizetype at = 4 * qsizetype(pDraws.below(quint64(out.size() / 4))) + 4;
        if (pDamage && out.size() + 4 <= pLimit)
            out.insert(qMin(at, out.size()),
                       little ? QByteArray("\x00\x00\x11\x00", 4) : QByteArray("\x00\x11\x00\x00", 4));
    }
    if (!utf32 && pDraws.chance(20)) {
        // A lone surrogate.
        const qsizetype at = 2 * qsizetype(pDraws.below(quint64(out.size() / 2))) + 2;
        if (pDamage && out.size() + 2 <= pLimit)
            out.insert(qMin(at, out.size()), little ? QByteArray("\x00\xD8", 2) : QByteArray("\xD8\x00", 2));
    }
    // A code unit cut off by the end of the file.
    if (pDraws.chance(25)) {
        const int cut = pDraws.between(1, utf32 ? 3 : 1);
        if (pDamage && out.size() + cut <= pLimit)
            out += QByteArray("\x33\x00\x00", cut);
    }
    if (!pDamage && !decodesCleanly(out))
        return pText;
    return out;
}

// A leading mark; the UTF-16 and UTF-32 marks are made whole by encodeWide.
QByteArray leadingMark(Draws &pDraws)
{
    static const Bytes MARKS[] = {
        {"\xEF\xBB\xBF", 3},
        // The start of a mark without the rest: read as UTF-8.
        {"\xEF\xBB", 2},
        {"\xFF", 1},
        {"\xFE", 1},
        {"\x00\x00\xFE", 3},
        // Marks the other way round, and the UTF-8 mark twice.
        {"\xBF\xBB\xEF", 3},
        {"\xEF\xBB\xBF\xEF\xBB\xBF", 6},
    };
    return pick(pDraws, MARKS);
}

} // namespace

Draws::Draws(quint64 pSeed) : mEngine(pSeed)
{}

quint64 Draws::below(quint64 pBound)
{
    // The engine's range is all 64 bits: drop the top values that would
    // make the low ones likelier, then take the remainder.
    const quint64 limit = ~0ull - (~0ull % pBound + 1) % pBound;
    quint64 value = mEngine();
    while (value > limit)
        value = mEngine();
    return value % pBound;
}

int Draws::between(int pLow, int pHigh)
{
    return pLow + int(below(quint64(pHigh - pLow) + 1));
}

bool Draws::chance(int pPercent)
{
    return below(100) < quint64(pPercent);
}

const char *alphabetName(Alphabet pAlphabet)
{
    static const char *const NAMES[] = {"ascii", "latin1", "unicode", "bytes"};
    return NAMES[int(pAlphabet)];
}

QByteArray seedLine(quint64 pSeed, Alphabet pAlphabet, qsizetype pMaxSize)
{
    QByteArray line = "seed " + QByteArray::number(pSeed);
    if (pAlphabet != Alphabet::Bytes)
        line += QByteArray(", alphabet ") + alphabetName(pAlphabet);
    if (pMaxSize != NO_MAX_SIZE)
        line += ", max-size " + QByteArray::number(pMaxSize);
    return line;
}

Generator::Generator(quint64 pSeed, Alphabet pAlphabet, qsizetype pMaxSize)
    : mSeed(pSeed), mAlphabet(pAlphabet), mMaxSize(pMaxSize)
{}

QByteArray Generator::input(quint64 pCase) const
{
    Draws draws(splitMix64(splitMix64(mSeed) ^ pCase));

    // The length aimed at: now and then none, mostly short, some longer.
    qsizetype length;
    const quint64 kind = draws.below(100);
    if (kind < 4)
        length = 0;
    else if (kind < 40)
        length = draws.between(1, 12);
    else if (kind < 90)
        length = draws.between(13, 300);
    else
        length = draws.between(301, 4000);
    length = qMin(length, mMaxSize);

    QByteArray out;
    if (length > 0 && draws.chance(8)) {
        const QByteArray mark = leadingMark(draws);
        if (allowed(mAlphabet, mark) && mark.size() <= mMaxSize)
            out += mark;
    }
    // Half the inputs keep to numbers, operators, blanks and line ends,
    // where faults of counting lines and columns show best; the other half
    // take any piece.
    const int pieces = draws.chance(50) ? int(Piece::LineEnd) + 1 : PIECE_COUNT;
    while (out.size() < length) {
        QByteArray next = piece(draws, Piece(draws.below(quint64(pieces))));
        if (!allowed(mAlphabet, next))
            continue;
        // Numbers, blanks and the like are cut to fit; a piece with more
        // than ASCII is left for another. There is room for a byte.
        const qsizetype room = mMaxSize - out.size();
        if (next.size() > room) {
            if (!isAscii(next))
                continue;
            next.truncate(room);
        }
        out += next;
    }
    if (length > 0) {
        // With a final line feed, without, or ending in a blank.
        const quint64 end = draws.below(3);
        if (end == 0 && !out.endsWith('\n') && out.size() < mMaxSize)
            out += '\n';
        else if (end == 1) {
            while (out.endsWith('\n'))
                out.chop(1);
        }
        const bool wide = mAlphabet == Alphabet::Unicode || mAlphabet == Alphabet::Bytes;
        if (draws.chance(5) && wide)
            out = encodeWide(draws, out, mAlphabet == Alphabet::Bytes, mMaxSize);
    }
    return out;
}
