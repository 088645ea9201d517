// The Lexer: token codes and names, and the recognizer that turns a Reader's
// characters into tokens with their positions.

#ifndef TOKENDUMP_LEXER_H
#define TOKENDUMP_LEXER_H

#include <tokendump/reader.h>

#include <QByteArray>
#include <QIODevice>
#include <QLatin1StringView>
#include <QString>

#include <array>
#include <iterator>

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
// the one place a code is named. A program that needs more of a kind (a
// colour, a class) keeps a table of its own with a row for each of these,
// in this order, and finds a code's row through tokenKindIndex.
struct TokenKind
{
    int code;
    const char *name;
};

inline constexpr TokenKind TOKEN_KINDS[] = {
    {LEX_ERROR, "LEX ERROR"}, {LEX_EOF, "EOF"},   {TOKEN_NUM, "NUMBER"}, {TOKEN_ADD, "ADD"},
    {TOKEN_SUB, "SUB"},       {TOKEN_MUL, "MUL"}, {TOKEN_DIV, "DIV"},    {TOKEN_WS, "WHITE SPACE"},
};
inline constexpr int TOKEN_KIND_COUNT = int(std::size(TOKEN_KINDS));

// tokenKindIndex is where pToken stands in TOKEN_KINDS; -1 for a code that
// names nothing, -1 included. It is worked out from the code, with no
// search: the control results, 0 and 1, come first, then the token kinds
// from TOKEN_NUM to TOKEN_WS, in the order of their codes.
constexpr int tokenKindIndex(int pToken)
{
    // Each range is one unsigned comparison: this runs for every token.
    if (unsigned(pToken) - unsigned(TOKEN_NUM) <= unsigned(TOKEN_WS - TOKEN_NUM))
        return pToken - TOKEN_NUM + 2;
    return unsigned(pToken) <= unsigned(LEX_EOF) ? pToken : -1;
}
static_assert(
    [] {
        for (int code = -1; code <= TOKEN_WS + 1; ++code) {
            int found = -1;
            for (int i = 0; i < TOKEN_KIND_COUNT; ++i)
                found = TOKEN_KINDS[i].code == code ? i : found;
            if (tokenKindIndex(code) != found)
                return false;
        }
        return true;
    }(),
    "tokenKindIndex finds each code at its place in TOKEN_KINDS, and no other");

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

// Token is one token as nextTokens hands it out. Lines and columns count
// from 1.
struct Token
{
    int code;                 // token code, LEX_ERROR included
    int line;                 // start line
    int column;               // start column
    int endLine;              // line just after its last character
    int endColumn;            // column just after its last character: where the next token starts
    QLatin1StringView lexeme; // its characters, one byte each; valid until the next call
    // A long token handed out in pieces: each piece has the token's code
    // and start, its own end, and a part of the lexeme. continued is set on
    // every piece but the first, more on every piece but the last; both are
    // false for a whole token.
    bool continued = false;
    bool more = false;
};

// TokenCounts is how many tokens of each kind countTokens has counted, by
// the kind's place in TOKEN_KINDS (the end of the input is never one), and
// where the first error token started: line 0 while there is none.
struct TokenCounts
{
    std::array<long long, TOKEN_KIND_COUNT> kinds{};
    int firstErrorLine = 0;
    int firstErrorColumn = 0;
};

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
    // getInputError says why. A second init reads on a fresh Reader from
    // line 1, column 1, and leaves the last token's text (both views) and
    // start as they were until the next getNextToken.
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

    // How nextTokens hands out a token that goes on past a block of text.
    enum class Lexemes {
        Whole,  // copied whole, however long
        Pieces, // in pieces of a block or so, none of them held after
    };

    // nextTokens is getNextToken for up to pMost tokens at a time: it fills
    // pTokens with the tokens that follow, in order, and returns how many;
    // 0 once getNextToken would give LEX_EOF or -1 (getInputError says
    // whether the input failed). Each lexeme is a view into the text the
    // Lexer holds, copied only when the token goes on past a block; all are
    // valid until the next call or init. It hands out what has come with
    // no wait for more: on a pipe, as few as one token. After it, the
    // getLastToken accessors tell of the last token handed out. With
    // Lexemes::Pieces, getNextToken must not be called while a token's
    // pieces are still to come.
    int nextTokens(Token *pTokens, int pMost, Lexemes pLexemes = Lexemes::Whole);

    // countTokens is nextTokens with Lexemes::Pieces for a caller that
    // wants only how many tokens there are of each kind: it adds the
    // tokens that follow to pCounts, with no token made, each token once
    // (with its last piece, when it comes in pieces), and returns how many
    // tokens and pieces it took; 0 at the end, as nextTokens. After it, the
    // getLastToken accessors tell of the last one taken, as there.
    int countTokens(TokenCounts &pCounts);

    // getTokenName is tokenName, as the Lexer's own operation.
    QString getTokenName(int pToken) const;

    // The last token's start and text. "Firts" is the accessor's
    // published name: callers use it as it is spelt.
    int getLastTokenFirtsLine() const;
    int getLastTokenFirstChar() const;
    QString getLastTokenLexeme() const;
    // getLastTokenLatin1 is the last token's text as it is held, one byte
    // a character (every character is U+0000..U+00FF): what
    // getLastTokenLexeme gives, with no string built. The view is valid
    // until the next getNextToken.
    QLatin1StringView getLastTokenLatin1() const;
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

    // setWaitHook sets the Reader's WaitHook, for this input and every one
    // after: pHook is called with pContext just before the Lexer waits for
    // input that has not come yet. A null hook is none.
    void setWaitHook(Reader::WaitHook pHook, void *pContext);

private:
    // The tests' way to start the counters near their limit, which no real
    // input reaches in a test's time; nothing else defines it.
    friend struct LexerPositionHook;

    // scanBlock is nextTokens over the text the Reader holds already: the
    // tokens that end, and are known to end, before the last character
    // held, handed to pSink; it consumes them and returns how many, 0 where
    // it cannot tell. One loop serves both the tokens and the counts.
    template <typename Sink>
    int scanBlock(Sink &pSink, int pMost);
    // slowToken is nextTokens for one token, by getNextToken, or for the
    // next piece of a token in pieces; 0 at the end of the input.
    int slowToken(Token *pTokens, Lexemes pLexemes);
    // keepLast makes the getLastToken accessors tell of the token that
    // starts at pLine, pColumn with pLexeme.
    void keepLast(int pLine, int pColumn, QLatin1StringView pLexeme);

    // start makes the Lexer ready on its Reader, started afresh, at line 1,
    // column 1, the last token left alone.
    void start();
    // readChar consumes pHeld, the character held by the Reader, as a token
    // of its own, and readRun the held one and the run of its class after
    // it (readLongRun when the run goes on past the next character): the
    // only places that move the line and column and that fill the lexeme.
    // readChar returns that character, or with pPeekNext the one after it,
    // peeked in the same step; readRun returns the character after the
    // run, peeked.
    char readChar(char pHeld, bool pPeekNext);
    template <int State>
    char readRun(char pFirst);
    template <int State>
    char readLongRun(char pFirst);
    // count moves the line and column over pChar.
    void count(char pChar);
    // stopBeyond ends the input at the token being read, whose line or
    // column would go past the largest int; it returns NUL, which ends
    // every token loop.
    char stopBeyond();
    // ended is pToken, or LEX_EOF once a position has gone past the largest
    // int: the token that would not fit never comes out.
    int ended(int pToken) const;
    // makeRoom makes room in mLatin1 for pMore more characters.
    void makeRoom(qsizetype pMore);
    // fillLexema builds the string of the held bytes, once it is asked for.
    void fillLexema() const;
    // peekChar returns the next character, or NUL when not ready. The token
    // loop peeks through the Reader instead: its peek leaves a NUL held at
    // the end, so the next call gives LEX_EOF rather than -1.
    char peekChar();

    Reader mReader;             // the character source, started again by each init
    int mLineNum;               // line of the next character to consume
    int mCharNum;               // column of the next character to consume
    int mLastTokenStartLine;    // line of the last token's first character
    int mLastTokenStartChar;    // column of the last token's first character
    bool mReady;                // init has been called
    bool mBeyond;               // a position went past the largest int: the input ends
    Reader::WaitHook mWaitHook; // handed to each Reader
    void *mWaitContext;         // what mWaitHook is called with
    // A token in pieces: the state whose run the next piece goes on with
    // (0 for none), and where the token started.
    int mRunState;
    int mRunLine;
    int mRunChar;
    bool mPieces; // a run read now may stop at a piece's end

    // The lexeme is held as Latin-1 bytes, one a character, in storage that
    // only grows; the string getLastTokenLexeme hands out is built from
    // them when it is first asked for. A huge token costs one byte a
    // character until then.
    QByteArray mLatin1;        // storage of the lexeme's bytes; its size is the room
    char *mLatin1Data;         // mLatin1's bytes, never shared: written with no test
    qsizetype mLength;         // bytes of the last token's lexeme in mLatin1
    mutable bool mLexemaBuilt; // the last token's string has been built

    // A short lexeme's string is written over the last one of its length,
    // in place while nobody else holds it: no allocation, no resize, for
    // nearly every token. A longer one goes to mLexema.
    static constexpr qsizetype SHORT_LEXEME = 8;
    mutable QString mShortLexemas[SHORT_LEXEME + 1]; // a string of each short length, by length
    mutable QString mLexema;                         // the last token's string when longer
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
    if (!mLexemaBuilt) {
        // Most tokens are one character: that one is written in place here.
        QString &single = mShortLexemas[1];
        if (mLength == 1 && single.isDetached()) {
            const_cast<QChar *>(single.constData())[0] = QChar::fromLatin1(mLatin1Data[0]);
            mLexemaBuilt = true;
        } else {
            fillLexema();
        }
    }
    return mLength <= SHORT_LEXEME ? mShortLexemas[mLength] : mLexema;
}

inline QLatin1StringView Lexer::getLastTokenLatin1() const
{
    return QLatin1StringView(mLatin1Data, mLength);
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
