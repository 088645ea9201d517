// geninput writes one benchmark input to stdout: geninput KIND BYTES [SEED].
//
// The same kind, size and seed give the same bytes on every machine: the
// generator has its own random numbers rather than <random>'s
// distributions, whose results the C++ library may choose. An input never
// grows past BYTES; the per-line kinds stop at the last whole line that
// fits.

#include "wholenumber.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace {

// SplitMix64: small, fast and the same everywhere.
class Random
{
public:
    explicit Random(std::uint64_t pSeed) : mState(pSeed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // below returns a number in [0, pBound); the bias is far too small to
    // matter for test text.
    unsigned below(unsigned pBound) { return unsigned(next() % pBound); }

private:
    std::uint64_t mState;
};

void appendNumber(std::string &pLine, Random &pRandom)
{
    const unsigned digits = 1 + pRandom.below(4);
    pLine += char('1' + pRandom.below(9));
    for (unsigned i = 1; i < digits; ++i)
        pLine += char('0' + pRandom.below(10));
}

// arithmeticLine is one line such as "12 + 345 * 6 - 7 / 89", now and then
// indented by a tab or written without spaces, ended by pEnd.
std::string arithmeticLine(Random &pRandom, const char *pEnd)
{
    static const char OPERATORS[] = "+-*/";
    std::string line;
    if (pRandom.below(16) == 0)
        line += '\t';
    const bool tight = pRandom.below(8) == 0;
    const unsigned operands = 2 + pRandom.below(6);
    appendNumber(line, pRandom);
    for (unsigned i = 1; i < operands; ++i) {
        if (!tight)
            line += ' ';
        line += OPERATORS[pRandom.below(4)];
        if (!tight)
            line += ' ';
        appendNumber(line, pRandom);
    }
    line += pEnd;
    return line;
}

// wordLine mixes arithmetic with words: Latin-1 letters (kept as they are,
// each one an error token), letters above U+00FF (each one '?'), a no-break
// space (whitespace) and now and then a character outside the BMP (two
// UTF-16 units, so two '?').
std::string wordLine(Random &pRandom)
{
    static const char *const PIECES[] = {
        u8"café",   u8"naïve", u8"über", u8"Ωμέγα", u8"λόγος", u8"число",  u8"Привет",     u8"数字",       u8"東京",
        u8"mañana", u8"½",     u8"x²",   u8"€",     u8"ŝtono", u8"\u00A0", u8"\U0001F600", u8"\U00010348",
    };
    constexpr unsigned PIECE_COUNT = sizeof PIECES / sizeof PIECES[0];
    std::string line;
    const unsigned words = 2 + pRandom.below(6);
    for (unsigned i = 0; i < words; ++i) {
        if (i > 0)
            line += ' ';
        if (pRandom.below(3) == 0) {
            appendNumber(line, pRandom);
            line += " + ";
            appendNumber(line, pRandom);
        } else {
            line += PIECES[pRandom.below(PIECE_COUNT)];
        }
    }
    line += '\n';
    return line;
}

// errorChars is characters that start no token, and no line end.
std::string errorChars(Random &pRandom)
{
    static const char ERRORS[] = "abcxyzXYZ()=.,;:!?#$%&@[]{}<>|~^_'\"`\\";
    std::string chars;
    for (int i = 0; i < 64; ++i)
        chars += ERRORS[pRandom.below(sizeof ERRORS - 1)];
    return chars;
}

int usage()
{
    std::fprintf(stderr, "usage: geninput KIND BYTES [SEED]\n"
                         "KIND: typical crlf utf8 spaces blanklines digits errors;\n"
                         "BYTES and SEED: whole decimal numbers\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3 || argc > 4)
        return usage();
    const std::string kind = argv[1];
    long long size = 0;
    std::uint64_t seed = 1;
    if (!parseWholeNumber(argv[2], 0LL, std::numeric_limits<long long>::max(), size)
        || (argc == 4 && !parseWholeNumber(argv[3], std::uint64_t(0), std::numeric_limits<std::uint64_t>::max(), seed)))
        return usage();
    Random random(seed);

    // One run of a single character: one token as long as the file.
    char fill = 0;
    if (kind == "spaces")
        fill = ' ';
    else if (kind == "blanklines")
        fill = '\n';
    if (fill != 0 || kind == "digits") {
        std::string chunk(64 * 1024, fill);
        if (kind == "digits") {
            for (char &c : chunk)
                c = char('0' + random.below(10));
        }
        for (long long left = size; left > 0; left -= (long long)chunk.size())
            std::fwrite(chunk.data(), 1, size_t(left < (long long)chunk.size() ? left : chunk.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    std::string (*nextLine)(Random &) = nullptr;
    if (kind == "typical")
        nextLine = [](Random &pRandom) { return arithmeticLine(pRandom, "\n"); };
    else if (kind == "crlf")
        nextLine = [](Random &pRandom) { return arithmeticLine(pRandom, "\r\n"); };
    else if (kind == "utf8")
        nextLine = wordLine;
    else if (kind == "errors")
        nextLine = errorChars;
    else
        return usage();

    long long written = 0;
    for (;;) {
        const std::string line = nextLine(random);
        if (written + (long long)line.size() > size)
            break;
        std::fwrite(line.data(), 1, line.size(), stdout);
        written += (long long)line.size();
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
