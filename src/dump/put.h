// Inline pieces a writer builds its lines from: literals, numbers, names.

#ifndef PUT_H
#define PUT_H

#include <QLatin1StringView>

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstring>

// The pieces a writer puts a line together from, in room that Output has
// handed out. Each inlines to a copy: appending piece by piece to a
// QByteArray or a std::string was a call for every piece, and cost a fifth
// of the whole dump.

// The longest decimal int, "-2147483648".
inline constexpr std::size_t NUMBER_MOST = 11;

template <std::size_t N>
char *put(char *pOut, const char (&pLiteral)[N])
{
    std::memcpy(pOut, pLiteral, N - 1);
    return pOut + N - 1;
}

// putNumber writes pNumber in decimal, a '-' when negative, without leading
// zeros or spaces: std::to_chars's digits, two at a time from a table as
// it does, but inline. The library's call cost three numbers a line a
// quarter of the whole text dump.
inline char *putNumber(char *pOut, int pNumber)
{
    static constexpr char PAIRS[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    if (pNumber < 0)
        return std::to_chars(pOut, pOut + NUMBER_MOST, pNumber).ptr;
    unsigned number = unsigned(pNumber);
    const int digits = number < 10           ? 1
                       : number < 100        ? 2
                       : number < 1000       ? 3
                       : number < 10000      ? 4
                       : number < 100000     ? 5
                       : number < 1000000    ? 6
                       : number < 10000000   ? 7
                       : number < 100000000  ? 8
                       : number < 1000000000 ? 9
                                             : 10;
    char *const end = pOut + digits;
    char *at = end;
    while (number >= 100) {
        at -= 2;
        std::memcpy(at, PAIRS + 2 * (number % 100), 2);
        number /= 100;
    }
    if (number >= 10) {
        std::memcpy(at - 2, PAIRS + 2 * number, 2);
    } else {
        at[-1] = char('0' + number);
    }
    return end;
}

// putAscii writes a name from the table of kinds, which is ASCII.
inline char *putAscii(char *pOut, const char *pName)
{
    const std::size_t size = std::strlen(pName);
    std::memcpy(pOut, pName, size);
    return pOut + size;
}

// putAscii with the name's length known copies it a byte at a time: names
// are a few bytes, too few for a call to pay.
inline char *putAscii(char *pOut, QLatin1StringView pName)
{
    for (const char c : pName)
        *pOut++ = c;
    return pOut;
}

// Piece is a piece of at most MOST bytes, copied as a whole: one copy of a
// fixed size rather than a byte at a time or a call. The room it is put
// into must have MOST bytes. Aligned to 16 bytes, a table of pieces is
// indexed by a shift, not a multiply by MOST + 1, and copied by aligned
// loads.
template <std::size_t N>
struct alignas(16) Piece
{
    static_assert(N < 256, "a piece's size is one byte");
    static constexpr std::size_t MOST = N;
    char bytes[N] = {};
    unsigned char size = 0;

    // set makes the piece pText, cut at MOST bytes: a writer checks at
    // compile time that its pieces fit.
    void set(QLatin1StringView pText)
    {
        size = static_cast<unsigned char>(std::min(MOST, std::size_t(pText.size())));
        std::memcpy(bytes, pText.data(), size);
    }
};

template <std::size_t N>
char *putPiece(char *pOut, const Piece<N> &pPiece)
{
    std::memcpy(pOut, pPiece.bytes, N);
    return pOut + pPiece.size;
}

// ShortPiece holds a kind's name as a writer writes it.
using ShortPiece = Piece<16>;

// NumberTexts holds the text of each small number with what follows it on
// the line, as a writer writes it: a column, which changes every token,
// is one copy rather than its digits put together. Larger numbers are
// put together as ever.
class NumberTexts
{
public:
    // Below this; a dump's columns are nearly always.
    static constexpr int COUNT = 1024;
    // The most a number's text takes: its digits, padding and what follows.
    static constexpr std::size_t MOST = 16;

    // set makes each number's text its digits, spaces up to pWidth and
    // pAfter, which must fit in MOST bytes with the digits of any number
    // below COUNT and pWidth's padding.
    void set(QLatin1StringView pAfter, int pWidth = 0)
    {
        assert(std::size_t(pAfter.size()) + std::size_t(std::max(pWidth, 4)) <= MOST);
        mAfter.set(pAfter);
        mWidth = pWidth;
        for (int number = 0; number < COUNT; ++number) {
            // Made once: the library's call, which no compiler takes for
            // a write out of the array, as one did putNumber here.
            char text[NUMBER_MOST + 2 * MOST];
            char *out = putRest(std::to_chars(text, text + NUMBER_MOST, number).ptr, text);
            mTexts[std::size_t(number)].set(QLatin1StringView(text, out - text));
        }
    }

    // put writes pNumber's text, in room for NUMBER_MOST + 2 * MOST bytes.
    char *put(char *pOut, int pNumber) const
    {
        if (unsigned(pNumber) < unsigned(COUNT))
            return putSmall(pOut, pNumber);
        return putRest(putNumber(pOut, pNumber), pOut);
    }

    // putSmall is put for a pNumber from 0 to below COUNT, which the
    // caller has tested along with others of its own.
    char *putSmall(char *pOut, int pNumber) const
    {
        assert(unsigned(pNumber) < unsigned(COUNT));
        return putPiece(pOut, mTexts[std::size_t(pNumber)]);
    }

private:
    // putRest pads the number written from pStart to pEnd and writes what follows it.
    char *putRest(char *pEnd, const char *pStart) const
    {
        for (std::ptrdiff_t i = pEnd - pStart; i < mWidth; ++i)
            *pEnd++ = ' ';
        return putPiece(pEnd, mAfter);
    }

    Piece<MOST> mTexts[COUNT] = {}; // each number's text
    Piece<MOST> mAfter;             // what follows each number
    int mWidth = 0;                 // the least a number and its padding take
};

// LastNumber keeps the text of the number last written, padded on the
// left to a width, with what follows it, in at most N bytes: a line
// number, which runs of tokens share, is put together once a line.
template <std::size_t N>
class LastNumber
{
public:
    static constexpr std::size_t MOST = N;

    // set says what follows the number and the least the number and its
    // padding take; together they must fit in MOST bytes with any number.
    void set(QLatin1StringView pAfter, int pWidth = 0)
    {
        assert(std::size_t(pAfter.size()) + std::max(std::size_t(pWidth), NUMBER_MOST) <= MOST);
        mAfter.set(pAfter);
        mWidth = pWidth;
        make(mNumber);
    }

    // put writes pNumber's text, in room for MOST bytes.
    char *put(char *pOut, int pNumber)
    {
        if (pNumber != mNumber)
            make(pNumber);
        return putPiece(pOut, mText);
    }

private:
    // make runs once a line: every copy in it is of a fixed size, which
    // inlines, where a copy of the digits' own size was a call.
    void make(int pNumber)
    {
        char digits[NUMBER_MOST];
        const std::ptrdiff_t size = putNumber(digits, pNumber) - digits;
        char text[MOST + NUMBER_MOST + Piece<MOST>::MOST];
        char *out = text;
        for (std::ptrdiff_t i = size; i < mWidth; ++i)
            *out++ = ' ';
        std::memcpy(out, digits, NUMBER_MOST);
        out = putPiece(out + size, mAfter);
        std::memcpy(mText.bytes, text, MOST);
        mText.size = static_cast<unsigned char>(out - text);
        mNumber = pNumber;
    }

    Piece<MOST> mText;  // the last number's text, made by set and kept up to date
    Piece<MOST> mAfter; // what follows it
    int mNumber = 0;    // the last number
    int mWidth = 0;     // the least the number and its padding take
};

// decimalDigits is how many characters putNumber writes for pNumber.
constexpr std::size_t decimalDigits(int pNumber)
{
    std::size_t count = pNumber < 0 ? 2 : 1;
    for (long long rest = pNumber < 0 ? -(long long)pNumber : pNumber; rest >= 10; rest /= 10)
        ++count;
    return count;
}

// putLatin1Char writes one Latin-1 character as UTF-8: one byte, or two.
inline char *putLatin1Char(char *pOut, unsigned char pUnit)
{
    if (pUnit < 0x80) {
        *pOut++ = char(pUnit);
    } else {
        *pOut++ = char(0xC0 | (pUnit >> 6));
        *pOut++ = char(0x80 | (pUnit & 0x3F));
    }
    return pOut;
}

// putLatin1 writes pText as UTF-8, in room for two bytes a character.
inline char *putLatin1(char *pOut, QLatin1StringView pText)
{
    for (const char c : pText)
        pOut = putLatin1Char(pOut, static_cast<unsigned char>(c));
    return pOut;
}

// PlainBytes says of each byte whether a writer copies it as it is.
using PlainBytes = std::array<bool, 256>;

// plainBytes is the bytes for which pEscaped is false.
template <typename Escaped>
constexpr PlainBytes plainBytes(Escaped pEscaped)
{
    PlainBytes plain{};
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = !pEscaped(static_cast<unsigned char>(i));
    return plain;
}

// putPlain copies pText as it is, in room for its bytes, and returns
// where it ends when every byte is plain by pPlain, or null when one is
// not: nearly every lexeme needs no escape, and one short loop with no
// test but its end copies it. A writer then writes the lexeme again, from
// the same place, escaping it.
inline char *putPlain(char *pOut, QLatin1StringView pText, const PlainBytes &pPlain)
{
    // Most lexemes are one character: an operator or a space.
    if (pText.size() == 1) {
        *pOut = pText.data()[0];
        return pPlain[static_cast<unsigned char>(*pOut)] ? pOut + 1 : nullptr;
    }
    bool plain = true;
    for (const char c : pText) {
        *pOut++ = c;
        plain &= pPlain[static_cast<unsigned char>(c)];
    }
    return plain ? pOut : nullptr;
}

#endif // PUT_H
