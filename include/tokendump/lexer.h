#ifndef TOKENDUMP_LEXER_H
#define TOKENDUMP_LEXER_H

#include <tokendump/reader.h>

#include <QIODevice>
#include <QString>

#include <iterator>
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

// TokenKind is one row of the table of codes and their printable names:
// the one place a code is named. Writers that need more of a kind (a
// colour, a class) keep a column of their own in the table's order, found
// through tokenKindIndex.
struct TokenKind
{
    int code;
    const char *name;
};

inline constexpr TokenKind TOKEN_KINDS[] = {
    {LEX_ERROR, "LEX ERROR"},
    {LEX_EOF, "EOF"},
    {TOKEN_NUM, "NUMBER"},
    {TOKEN_ADD, "ADD"},
    {TOKEN_SUB, "SUB"},
    {TOKEN_MUL, "MUL"},
    {TOKEN_DIV, "DIV"},
    {TOKEN_WS, "WHITE SPACE"},
};
inline constexpr int TOKEN_KIND_COUNT = int(std::size(TOKEN_KINDS));

// tokenKindIndex is where pToken stands in TOKEN_KINDS; -1 for a code that
// names nothing, -1 included.
constexpr int tokenKindIndex(int pToken)
{
    for (int i = 0; i < TOKEN_KIND_COUNT; ++i) {
        if (TOKEN_KINDS[i].code == pToken)
            return i;
    }
    return -1;
}

// tokenName returns the printable name of a code; empty for a code that
// names nothing, -1 included.
QString tokenName(int pToken);

// endsInput is true for a result of getNextToken that is no token: LEX_EOF,
// or -1, which comes for ever once no input is left (after an error token
// on the last character of a file, where no LEX_EOF follows).
constexpr bool endsInput(int pToken)
{
    return pToken == LEX_EOF || pToken == -1;
}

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
    // A Lexer is tied to its Reader and the position it has counted: it is
    // neither copied nor moved.
    Lexer(const Lexer &) = delete;
    Lexer &operator=(const Lexer &) = delete;
    Lexer(Lexer &&) = delete;
    Lexer &operator=(Lexer &&) = delete;

    // init opens the input. It makes the Lexer ready whether the file
    // opened or not: a failed open shows as -1 from getNextToken, and
    // getInputError says why. A second init starts over on a fresh Reader.
    void init(QString pFilePath);
    // initStandardInput is init on the process's standard input.
    void initStandardInput();
    // init on an open device: the caller owns pDevice and keeps it open
    // while the Lexer reads it.
    void init(QIODevice *pDevice);

    // getNextToken returns the code of the next token, LEX_EOF at the end
    // of the input (again on every later call), or -1 when no input is
    // available: before init, when the file failed to open, and after an
    // error token on the last character of a file. On a pipe or terminal,
    // which cannot tell its last character until a read finds the end,
    // LEX_EOF follows that error token instead.
    int getNextToken();

    // getTokenName is tokenName, as the Lexer's own operation.
    QString getTokenName(int pToken) const;

    // The last token's start and text. "Firts" is the accessor's
    // published name: callers use it as it is spelt.
    int getLastTokenFirtsLine() const;
    int getLastTokenFirstChar() const;
    QString getLastTokenLexeme() const;
    // The position just after the last token's last character, counted
    // as its start is: where the next token starts.
    int getLastTokenEndLine() const;
    int getLastTokenEndChar() const;

    // getInputError is empty while the input is sound; otherwise it is the
    // system's reason why the file could not be opened or read, or
    // "line or column beyond 2147483647": a position that an int cannot
    // hold ends the input as a read error does, before the token it
    // belongs to (start or end), so that no wrong position is ever given.
    QString getInputError() const;

private:
    // The tests' way to start the counters near their limit, which no real
    // input reaches in a test's time; nothing else defines it.
    friend struct LexerPositionHook;

    // start makes the Lexer ready on its fresh Reader, at line 1, column 1.
    void start();
    // readChar consumes the character held by the Reader: the only place
    // that moves the line and column and that grows the lexeme. It returns
    // that character, or with pPeekNext the one after it, peeked in the
    // same step.
    char readChar(bool pPeekNext);
    // stopBeyond ends the input at the token being read, whose line or
    // column would go past the largest int; it returns NUL, which ends
    // every token loop.
    char stopBeyond();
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
    bool mBeyond;                               // a position went past the largest int: the input ends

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

inline int Lexer::getLastTokenEndLine() const
{
    return mLineNum;
}

inline int Lexer::getLastTokenEndChar() const
{
    return mCharNum;
}

#endif // TOKENDUMP_LEXER_H
