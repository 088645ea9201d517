#ifndef PUT_H
#define PUT_H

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
// zeros or spaces.
inline char *putNumber(char *pOut, int pNumber)
{
    return std::to_chars(pOut, pOut + NUMBER_MOST, pNumber).ptr;
}

// putAscii writes a name from the table of kinds, which is ASCII.
inline char *putAscii(char *pOut, const char *pName)
{
    const std::size_t size = std::strlen(pName);
    std::memcpy(pOut, pName, size);
    return pOut + size;
}

#endif // PUT_H
