// Seeded random inputs for the differential run.

#ifndef GENERATOR_H
#define GENERATOR_H

#include <QByteArray>
#include <QtGlobal>

#include <limits>
#include <random>

// Alphabet is what the inputs may hold, each the one before and more:
// printable ASCII, tab, LF and CR; that and U+0080..U+00FF as UTF-8; any
// valid UTF-8, byte-order marks and whole inputs in UTF-16 or UTF-32; and
// also invalid UTF-8 and damaged encodings, the default.
enum class Alphabet { Ascii, Latin1, Unicode, Bytes };

// NO_MAX_SIZE is an input's length when nothing caps it.
inline constexpr qsizetype NO_MAX_SIZE = std::numeric_limits<qsizetype>::max();

// seedLine says what decides the inputs, so that a run can be repeated:
// "seed 42", then the alphabet and the cap where they are not the
// defaults ("seed 42, alphabet ascii, max-size 100").
QByteArray seedLine(quint64 pSeed, Alphabet pAlphabet, qsizetype pMaxSize);

// alphabetName is pAlphabet as --alphabet names it.
const char *alphabetName(Alphabet pAlphabet);

// Generator makes random inputs aimed at what hand-written lexers get
// wrong: every token kind beside every other, numbers of 1 to 25 digits,
// runs of blanks, every kind of line end, the whitespace of Latin-1 and
// characters that only look like whitespace or digits, NUL, characters
// above U+00FF, invalid and cut-off UTF-8, byte-order marks, whole inputs
// in UTF-16 or UTF-32, and inputs with and without a final line feed.
//
// Input K of a seed is the same on every machine and whatever was asked
// before it: each input has a generator of its own, seeded from the seed
// and K, and every draw uses the fixed algorithms below rather than the
// standard library's distributions, whose results differ between
// libraries.
//
// An alphabet other than bytes draws only the pieces it allows (a piece of
// another is drawn again); pMaxSize caps the length aimed at, and a piece
// that would go past it is cut where that breaks no character, else drawn
// again. With the defaults the inputs are byte for byte those of before
// either existed.
class Generator
{
public:
    explicit Generator(quint64 pSeed, Alphabet pAlphabet = Alphabet::Bytes, qsizetype pMaxSize = NO_MAX_SIZE);

    // input returns input number pCase (counting from 1) of the seed.
    QByteArray input(quint64 pCase) const;

private:
    quint64 mSeed;      // what every input's generator is seeded from
    Alphabet mAlphabet; // what an input may hold
    qsizetype mMaxSize; // the longest an input may be
};

// Draws is a std::mt19937_64, fully specified by the standard, with draws
// of its own on top.
class Draws
{
public:
    explicit Draws(quint64 pSeed);

    // below returns a number in [0, pBound), each as likely; pBound > 0.
    quint64 below(quint64 pBound);
    // between returns a number in [pLow, pHigh].
    int between(int pLow, int pHigh);
    // chance is true pPercent times in 100.
    bool chance(int pPercent);

private:
    std::mt19937_64 mEngine; // the bits every draw is made of
};

#endif // GENERATOR_H
