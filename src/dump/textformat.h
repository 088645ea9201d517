// What a line of the text dump is, for the writer that makes one and for
// whatever reads a dump back in pieces.
#ifndef TEXTFORMAT_H
#define TEXTFORMAT_H

#include <QByteArrayView>

#include <cstddef>

// The lexeme opens after this and its line closes with LINE_CLOSE.
inline constexpr char LEXEME_OPEN[] = "]\t Lexeme[";
inline constexpr char LINE_CLOSE[] = "]\n";

// TokenLineEnd finds where token lines end in a dump read in pieces of any
// size, each byte looked at once.
//
// A token line ends at the first "]\n" after "Lexeme[" and at least one
// character of the lexeme, so that a lexeme's line feeds stay in its line
// (no lexeme holds a ']' before a line feed). A line with no "Lexeme["
// before its first line feed is no token line: it ends at that line feed,
// so that whatever a broken dump holds is still shown.
class TokenLineEnd
{
public:
    TokenLineEnd();

    // find looks through pBytes, which go on from the bytes it was given
    // last, and returns the length of the part of them that ends the line;
    // -1 when the line goes on past them. After an end, the next bytes
    // start a new line.
    qsizetype find(QByteArrayView pBytes);
    // restart forgets the line seen so far: the next bytes start one.
    void restart();

private:
    // findKey looks for "Lexeme[" in pBytes from pFrom to pTo, on the
    // line's first line.
    void findKey(const char *pBytes, qsizetype pFrom, qsizetype pTo);

    qsizetype mSeen;     // bytes of the line looked at before these
    qsizetype mOpened;   // where the lexeme starts in the line; -1 before "Lexeme["
    int mMatched;        // bytes of "Lexeme[" that end what was seen
    bool mPastFirstLine; // a line feed of the lexeme has been seen
    bool mClosing;       // the last byte seen was a ']' that may close the line
};

#endif // TEXTFORMAT_H
