#ifndef LEXER_H
#define LEXER_H

#include "reader.h"

#include <QString>

#include <memory>

// Control results.
inline constexpr int LEX_ERROR = 0;
inline constexpr int LEX_EOF = 1;

// Token kinds.
inline constexpr int TOKEN_NUM = 100;
inline constexpr int TOKEN_ADD = 101;
inline constexpr int TOKEN_SUB = 102;
inline constexpr int TOKEN_MUL = 103;
inline constexpr int TOKEN_DIV = 104;
inline constexpr int TOKEN_WS = 105;

// Lines and columns count from 1.
inline constexpr int LINE_BASE = 1;
inline constexpr int COLUMN_BASE = 1;

// Lexer splits the characters of one text file into numbers, the operators
// + - * /, runs of whitespace and single unrecognised characters, with a
// hand-written state machine that peeks at each character and consumes it
// only when it belongs to the current token.
class Lexer
{
public:
    Lexer();

    // init opens the input. It makes the Lexer ready whether the file
    // opened or not: a failed open shows as -1 from getNextToken, and
    // getInputError says why. A second init starts over on a fresh Reader.
    void init(QString pFilePath);
    // initStandardInput is init on the process's standard input.
    void initStandardInput();

    // getNextToken returns the code of the next token, LEX_EOF at the end
    // of the input (again on every later call), or -1 when no input is
    // available: before init, when the file failed to open, and after an
    // error token on the last character of a file. On a pipe or terminal,
    // which cannot tell its last character until a read finds the end,
    // LEX_EOF follows that error token instead.
    int getNextToken();

    // getTokenName returns the printable name of a code; empty for a code
    // that names nothing, -1 included.
    QString getTokenName(int pToken) const;

    // The last token's start and text. "Firts" is the accessor's
    // published name: callers use it as it is spelt.
    int getLastTokenFirtsLine() const;
    int getLastTokenFirstChar() const;
    QString getLastTokenLexeme() const;

    // getInputError is empty while the input is sound; otherwise it is the
    // system's reason why the file could not be opened or read.
    QString getInputError() const;

private:
    // start makes the Lexer ready on its fresh Reader, at line 1, column 1.
    void start();
    // readChar consumes the character held by the Reader: the only place
    // that moves the line and column and that grows the lexeme. It returns
    // that character, or with pPeekNext the one after it, peeked in the
    // same step.
    char readChar(bool pPeekNext);
    // spillLexeme moves the characters noted so far into mLexema, making
    // room for more in mBuffer.
    void spillLexeme();
    // handOverLexeme makes mLexema the whole lexeme of the token just read.
    void handOverLexeme();
    // peekChar returns the next character, or NUL when not ready. The token
    // loop peeks through the Reader instead: its peek leaves a NUL held at
    // the end, so the next call gives LEX_EOF rather than -1.
    char peekChar();

    std::unique_ptr<Reader> mReader;            // the character source, created by init
    int mLineNum;                               // line of the next character to consume
    int mCharNum;                               // column of the next character to consume
    int mLastTokenStartLine;                    // line of the last token's first character
    int mLastTokenStartChar;                    // column of the last token's first character
    QString mLexema;                            // the characters consumed for the last token
    bool mReady;                                // init has been called

    // A token's characters are noted here and handed to mLexema once it
    // has ended: one string operation a token rather than one a character.
    static constexpr int LEXEME_BUFFER = 64;
    char mBuffer[LEXEME_BUFFER];                // the token's characters not yet in mLexema
    int mBuffered;                              // characters in mBuffer
    qsizetype mSpilled;                         // characters of the token already in mLexema
};

inline int Lexer::getLastTokenFirtsLine() const
{
    return mLastTokenStartLine;
}

inline int Lexer::getLastTokenFirstChar() const
{
    return mLastTokenStartChar;
}

inline QString Lexer::getLastTokenLexeme() const
{
    return mLexema;
}

#endif // LEXER_H
