// Inline pieces a writer builds its lines from: literals, numbers, names.

#ifndef PUT_H
#define PUT_H

#include <QLatin1StringView>

#include <algorithm>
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
    const int digits = number < 10 ? 1 : number < 100 ? 2 : number < 1000 ? 3 : number < 10000 ? 4
                     : number < 100000 ? 5 : number < 1000000 ? 6 : number < 10000000 ? 7
                     : number < 100000000 ? 8 : number < 1000000000 ? 9 : 10;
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

// ShortPiece is a piece of at most SHORT_MOST bytes, a kind's name as a
// writer writes it, copied as a whole: one copy of a fixed size rather than
// a byte at a time or a call. The room it is put into must have SHORT_MOST
// bytes.
struct ShortPiece
{
    static constexpr std::size_t SHORT_MOST = 16;
    char bytes[SHORT_MOST] = {};
    std::size_t size = 0;

    // set makes the piece pText, cut at SHORT_MOST bytes: a writer checks
    // at compile time that its pieces fit.
    void set(QLatin1StringView pText)
    {
        size = std::min(SHORT_MOST, std::size_t(pText.size()));
        std::memcpy(bytes, pText.data(), size);
    }
};

inline char *putShort(char *pOut, const ShortPiece &pPiece)
{
    std::memcpy(pOut, pPiece.bytes, ShortPiece::SHORT_MOST);
    return pOut + pPiece.size;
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

#endif // PUT_H
