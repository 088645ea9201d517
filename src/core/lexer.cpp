// The hand-written recognizer: states, the start-state table and the token loop.

#include <tokendump/lexer.h>

#include <QChar>
#include <QLatin1String>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

// Recognizer states; they live only within one getNextToken call. The
// start state, 0, is the look-up of a token's first character in
// START_STATES below.
constexpr int STATE_NUM = 1;
constexpr int STATE_ADD = 2;
constexpr int STATE_SUB = 3;
constexpr int STATE_MUL = 4;
constexpr int STATE_DIV = 5;
constexpr int STATE_WS = 6;

// What the start state makes of a character that leads to no state.
constexpr int START_END = -1;   // NUL, the end of the input: nothing to consume
constexpr int START_ERROR = -2; // unrecognised: consumed as an error token

// startState applies the start state's tests in their order, the first
// that matches winning: the state a token's first character leads to.
int startState(QChar pChar)
{
    if (pChar.isDigit())
        return STATE_NUM;
    if (pChar == u'+')
        return STATE_ADD;
    if (pChar == u'-')
        return STATE_SUB;
    if (pChar == u'*')
        return STATE_MUL;
    if (pChar == u'/')
        return STATE_DIV;
    if (pChar.isSpace())
        return STATE_WS;
    if (pChar.isNull())
        return START_END;
    return START_ERROR;
}

// START_STATES is startState for each of the 256 characters, worked out
// once: the token loops look a character up rather than test it, and the
// toolkit's classification stays the one that counts. A character is a
// digit exactly when it leads to STATE_NUM, and whitespace exactly when it
// leads to STATE_WS, since no digit or operator is whitespace.
const std::array<qint8, 256> START_STATES = [] {
    std::array<qint8, 256> states{};
    for (int c = 0; c < 256; ++c)
        states[std::size_t(c)] = qint8(startState(QChar::fromLatin1(char(c))));
    return states;
}();

int startStateOf(char pChar)
{
    return START_STATES[uchar(pChar)];
}

// The token of each operator state, from STATE_ADD on.
constexpr int OPERATOR_TOKENS[] = {TOKEN_ADD, TOKEN_SUB, TOKEN_MUL, TOKEN_DIV};
static_assert(STATE_DIV - STATE_ADD == TOKEN_DIV - TOKEN_ADD && STATE_WS == STATE_DIV + 1,
              "the operator states are in their tokens' order, and whitespace comes after them");

// The last line or column an int holds: a position past it ends the input.
constexpr int POSITION_MOST = std::numeric_limits<int>::max();

// The two ways readChar can leave the Reader.
constexpr bool PEEK_NEXT = true;     // the next character peeked and returned
constexpr bool CONSUME_ONLY = false; // nothing held: no character after is asked for

// The lexeme's first room: most tokens are far shorter.
constexpr qsizetype LEXEME_ROOM = 64;

// The least a piece of a token in pieces holds: a block's worth, so that
// the pieces are few and none holds much more.
constexpr qsizetype PIECE_LEAST = Reader::BLOCK_SIZE;

} // namespace

Lexer::Lexer()
    : mReader()
    , mLineNum(LINE_BASE)
    , mCharNum(COLUMN_BASE)
    , mLastTokenStartLine(LINE_BASE)
    , mLastTokenStartChar(COLUMN_BASE)
    , mReady(false)
    , mBeyond(false)
    , mWaitHook(nullptr)
    , mWaitContext(nullptr)
    , mRunState(0)
    , mRunLine(LINE_BASE)
    , mRunChar(COLUMN_BASE)
    , mPieces(false)
    , mLatin1()
    , mLatin1Data(nullptr)
    , mLength(0)
    , mLexemaBuilt(true)
    , mShortLexemas()
    , mLexema()
{}

void Lexer::init(QString pFilePath)
{
    mReader.init(pFilePath);
    start();
}

void Lexer::initStandardInput()
{
    mReader.initStandardInput();
    start();
}

void Lexer::init(QIODevice *pDevice)
{
    mReader.init(pDevice);
    start();
}

void Lexer::setWaitHook(Reader::WaitHook pHook, void *pContext)
{
    mWaitHook = pHook;
    mWaitContext = pContext;
    mReader.setWaitHook(pHook, pContext);
}

void Lexer::start()
{
    mReader.setWaitHook(mWaitHook, mWaitContext);
    mReady = true;
    mBeyond = false;
    mRunState = 0;
    mLineNum = LINE_BASE;
    mCharNum = COLUMN_BASE;
    // The last token, its text and its start, stays as it was until the
    // next one: a second init only starts the counting over.
    if (mLatin1.isEmpty())
        makeRoom(LEXEME_ROOM);
}

QString Lexer::getInputError() const
{
    if (mBeyond)
        return QStringLiteral("line or column beyond %1").arg(POSITION_MOST);
    return mReader.getError();
}

// Inline: it runs for every character counted.
inline void Lexer::count(char pChar)
{
    if (pChar == '\n') {
        ++mLineNum;
        mCharNum = COLUMN_BASE;
    } else if (pChar != '\r') {
        // A carriage return moves neither counter; a tab is one column.
        ++mCharNum;
    }
}

void Lexer::makeRoom(qsizetype pMore)
{
    // Growing by half again at least keeps the copies of a huge token few
    // without holding much more than it needs.
    const qsizetype needed = mLength + pMore;
    mLatin1.resize(qMax(needed, mLatin1.size() + mLatin1.size() / 2));
    mLatin1Data = mLatin1.data();
}

// Inline: it runs for every token of one character. getNextToken calls it
// only with a character held, peeked already, so the Reader is ready
// (listo) and there is no need to ask.
inline char Lexer::readChar(char pHeld, bool pPeekNext)
{
    // Tokens of one character only, and none of them a line feed: each
    // moves the column.
    if (mCharNum == POSITION_MOST)
        return stopBeyond();
    // The Reader first, then the Lexer's own fields: a store into the
    // lexeme would make the Reader's fields be read again.
    const char next = pPeekNext ? mReader.readAndPeek() : mReader.read();
    count(pHeld);
    // The lexeme is empty so far, and start() made room for one.
    mLatin1Data[0] = pHeld;
    mLength = 1;
    return next;
}

char Lexer::stopBeyond()
{
    // The input ends where the token that does not fit starts, with an
    // empty lexeme; the character stays unconsumed.
    mBeyond = true;
    mLineNum = mLastTokenStartLine;
    mCharNum = mLastTokenStartChar;
    mLength = 0;
    return '\0';
}

inline int Lexer::ended(int pToken) const
{
    return mBeyond ? LEX_EOF : pToken;
}

// Inline: it runs for every number and run of whitespace. pFirst is the
// held character, of State's class. The run is scanned in the Reader's
// decoded text, one block at a time, with no call a character; a block
// that ends within the run reads the next one.
template <int State>
inline char Lexer::readRun(char pFirst)
{
    char c = pFirst;
    // Most runs are one character: the one after it, already decoded, is
    // of another class.
    const QByteArrayView first = mReader.pending();
    if (!first.isEmpty() && startStateOf(first.front()) != State) {
        // Checked before anything is consumed, as readLongRun does.
        if (State == STATE_WS && c == '\n' ? mLineNum == POSITION_MOST : mCharNum == POSITION_MOST)
            return stopBeyond();
        // The Reader first, as in readChar.
        const char next = mReader.readAndPeek(0);
        if constexpr (State == STATE_NUM)
            ++mCharNum;
        else
            count(c);
        mLatin1Data[0] = c;
        mLength = 1;
        return next;
    }
    return readLongRun<State>(c);
}

// Never inline: longer runs are fewer, and without them the token loop
// needs fewer registers saved a call.
template <int State>
Q_NEVER_INLINE char Lexer::readLongRun(char pFirst)
{
    char c = pFirst;
    mLength = 0;
    do {
        const QByteArrayView pending = mReader.pending();
        // Room for the held character and all that is pending, so that the
        // copy needs no test a character.
        if (mLatin1.size() - mLength <= pending.size())
            makeRoom(pending.size() + 1);
        char *const lexeme = mLatin1Data + mLength;
        char *out = lexeme;
        *out++ = c;
        const char *in = pending.data();
        const char *const end = in + pending.size();
        while (in != end && startStateOf(*in) == State)
            *out++ = *in++;
        const qsizetype run = in - pending.data();
        // The counts are checked once a block, before anything is
        // consumed: a run may go past the largest int.
        if constexpr (State == STATE_NUM) {
            // No line feed is a digit.
            if (run >= POSITION_MOST - mCharNum)
                return stopBeyond();
            mCharNum += int(run + 1);
        } else {
            qint64 line = mLineNum;
            qint64 column = mCharNum;
            for (const char *each = lexeme; each != out; ++each) {
                if (*each == '\n') {
                    ++line;
                    column = COLUMN_BASE;
                } else if (*each != '\r') {
                    ++column;
                }
            }
            if (line > POSITION_MOST || column > POSITION_MOST)
                return stopBeyond();
            mLineNum = int(line);
            mCharNum = int(column);
        }
        mLength += run + 1;
        c = mReader.readAndPeek(run);
        // A token in pieces stops at a block's end once a piece's worth is
        // held: the next call goes on with the held character.
        if (mPieces && mLength >= PIECE_LEAST && startStateOf(c) == State) {
            mRunState = State;
            return c;
        }
    } while (startStateOf(c) == State);
    return c;
}

void Lexer::fillLexema() const
{
    QString &lexeme = mLength <= SHORT_LEXEME ? mShortLexemas[mLength] : mLexema;
    // Written over in place when the string is the lexeme's size and
    // nobody else holds it; otherwise a string of just its size.
    if (lexeme.size() == mLength && lexeme.isDetached()) {
        // Not data(), which would ask again whether it must detach.
        QChar *out = const_cast<QChar *>(lexeme.constData());
        const char *in = mLatin1Data;
        const char *const end = in + mLength;
        while (in != end)
            *out++ = QChar::fromLatin1(*in++);
    } else {
        lexeme = QString::fromLatin1(mLatin1Data, mLength);
    }
    mLexemaBuilt = true;
}

char Lexer::peekChar()
{
    if (!mReady || !mReader.listo())
        return '\0';
    return mReader.peek();
}

int Lexer::getNextToken()
{
    if (!mReady || !mReader.listo())
        return -1;

    mLastTokenStartLine = mLineNum;
    mLastTokenStartChar = mCharNum;
    mLexemaBuilt = false;
    if (mBeyond)
        return LEX_EOF;

    // The Reader's own peek, not peekChar: at the end it leaves a NUL held,
    // so that this call and every later one give LEX_EOF rather than -1.
    const char currentChar = mReader.peek();
    const int currentState = startStateOf(currentChar);
    // One arm a state. Every token but an error ends with a peek at the
    // character after it, which stays held and starts the next call. Tests
    // in a chain, the commonest first.
    if (currentState == STATE_NUM) {
        readRun<STATE_NUM>(currentChar);
        return ended(TOKEN_NUM);
    }
    if (currentState == STATE_WS) {
        readRun<STATE_WS>(currentChar);
        return ended(TOKEN_WS);
    }
    if (currentState >= STATE_ADD && currentState <= STATE_DIV) {
        readChar(currentChar, PEEK_NEXT);
        return ended(OPERATOR_TOKENS[currentState - STATE_ADD]);
    }
    if (currentState == START_ERROR) {
        // No peek: after an error on the last character of a file, the
        // Reader is spent and the next call gives -1.
        readChar(currentChar, CONSUME_ONLY);
        return ended(LEX_ERROR);
    }
    // NUL, the end of the input: nothing to consume.
    mLength = 0;
    return LEX_EOF;
}

// The two sinks of scanBlock. Each token it scans is handed over in two
// steps: start with where it starts, then end with its code, start, end
// and characters, once the position has moved past it. A sink that fills
// a token writes its start first, so that the scan needs no copy of it.
namespace {

// TokenSink fills nextTokens' array.
struct TokenSink
{
    static constexpr bool KEEPS_LAST = false; // the last token is in the array

    Token *first;
    Token *out;

    void start(int pLine, int pColumn)
    {
        out->line = pLine;
        out->column = pColumn;
    }
    void end(int pCode, int, int, int pEndLine, int pEndColumn, const char *pAt, const char *pEnd)
    {
        out->code = pCode;
        out->endLine = pEndLine;
        out->endColumn = pEndColumn;
        out->lexeme = QLatin1StringView(pAt, pEnd - pAt);
        out->continued = false;
        out->more = false;
        ++out;
    }
    int made() const { return int(out - first); }
};

// CountSink adds each token to countTokens' counts, and makes nothing.
struct CountSink
{
    static constexpr bool KEEPS_LAST = true; // scanBlock keeps where the last one is

    TokenCounts *counts;
    int taken;

    void start(int, int) {}
    // Inlined where the code is a constant, the index and the error test
    // fold away.
    void end(int pCode, int pLine, int pColumn, int, int, const char *, const char *)
    {
        const int index = tokenKindIndex(pCode);
        // Every token has a kind: this only keeps the index in bounds.
        if (index < 0)
            return;
        long long &count = counts->kinds[std::size_t(index)];
        if (pCode == LEX_ERROR && count == 0) {
            counts->firstErrorLine = pLine;
            counts->firstErrorColumn = pColumn;
        }
        ++count;
        ++taken;
    }
    int made() const { return taken; }
};

} // namespace

int Lexer::nextTokens(Token *pTokens, int pMost, Lexemes pLexemes)
{
    if (pMost <= 0)
        return 0;
    if (mRunState == 0) {
        TokenSink sink{pTokens, pTokens};
        const int scanned = scanBlock(sink, pMost);
        if (scanned > 0)
            return scanned;
    }
    return slowToken(pTokens, pLexemes);
}

int Lexer::countTokens(TokenCounts &pCounts)
{
    if (mRunState == 0) {
        CountSink sink{&pCounts, 0};
        const int scanned = scanBlock(sink, std::numeric_limits<int>::max());
        if (scanned > 0)
            return scanned;
    }
    // What the block scan cannot finish, piece by piece: no long token is
    // held whole. A token is counted with its last piece, as the one that
    // would run past the largest position never comes out whole.
    Token token{};
    const bool inRun = mRunState != 0;
    if (slowToken(&token, Lexemes::Pieces) == 0) {
        // Past the largest position within a long token: the input ends
        // where the token starts, as it does for getNextToken.
        if (inRun && mBeyond) {
            mLineNum = mRunLine;
            mCharNum = mRunChar;
        }
        return 0;
    }
    if (!token.more) {
        CountSink sink{&pCounts, 0};
        sink.end(token.code, token.line, token.column, token.endLine, token.endColumn, nullptr, nullptr);
    }
    return 1;
}

template <typename Sink>
int Lexer::scanBlock(Sink &pSink, int pMost)
{
    const QByteArrayView text = mReader.heldAndPending();
    // The last character held stays unread: reading it would read the next
    // block over this one, and the views into it with it.
    const qsizetype size = text.size() - 1;
    if (mBeyond || size < 1)
        return 0;
    // Far enough from the largest int, no position in the block can pass
    // it: one test for all of them.
    if (mLineNum >= POSITION_MOST - size || mCharNum >= POSITION_MOST - size)
        return 0;
    const char *const begin = text.data();
    // The tokens scanned start before stop, where the characters of one
    // class that end the text begin. A run that starts before it ends at
    // it at the latest, so no run needs a test for the text's end; what is
    // left is the next call's.
    const char *stop = begin + size - 1;
    const int lastClass = startStateOf(*stop);
    while (stop != begin && startStateOf(stop[-1]) == lastClass)
        --stop;
    // Every token takes one character at least, so no more than pMost
    // start before limit: one test a token for both ends.
    const char *limit = stop - begin > pMost ? begin + pMost : stop;
    // A NUL ends the input: the scan stops before it, and getNextToken
    // tells the end. One search, so that the loop needs no test for it.
    if (const void *const nul = std::memchr(begin, '\0', std::size_t(limit - begin)))
        limit = static_cast<const char *>(nul);
    // A copy in registers: the stores of the tokens cannot touch it.
    Sink sink = pSink;
    const char *at = begin;
    int line = mLineNum;
    int column = mCharNum;
    const char *lastAt = at;
    int lastLine = line;
    int lastColumn = column;
    while (at < limit) {
        // The position moves past each token before the sink is told of
        // its end: line, column and at are the next token's start.
        const char *const first = at;
        const int startLine = line;
        const int startColumn = column;
        if constexpr (Sink::KEEPS_LAST) {
            lastAt = at;
            lastLine = line;
            lastColumn = column;
        }
        sink.start(line, column);
        // Tests in a chain, the commonest first: cheaper than a jump
        // table a token.
        const int state = startStateOf(*at++);
        if (state == STATE_WS) {
            // The Reader has dropped every carriage return: only a line
            // feed is not one column. Most runs are one character.
            if (startStateOf(*at) != STATE_WS) {
                if (*first == '\n') {
                    ++line;
                    column = COLUMN_BASE;
                } else {
                    ++column;
                }
            } else {
                while (startStateOf(*at) == STATE_WS)
                    ++at;
                for (const char *each = first; each != at; ++each) {
                    if (*each == '\n') {
                        ++line;
                        column = COLUMN_BASE;
                    } else {
                        ++column;
                    }
                }
            }
            sink.end(TOKEN_WS, startLine, startColumn, line, column, first, at);
        } else if (state == STATE_NUM) {
            while (startStateOf(*at) == STATE_NUM)
                ++at;
            column += int(at - first);
            sink.end(TOKEN_NUM, startLine, startColumn, line, column, first, at);
        } else if (state >= STATE_ADD) {
            // An operator: the states and their tokens are in the same order.
            ++column;
            sink.end(TOKEN_ADD + (state - STATE_ADD), startLine, startColumn, line, column, first, at);
        } else {
            // Unrecognised: no NUL comes before limit.
            ++column;
            sink.end(LEX_ERROR, startLine, startColumn, line, column, first, at);
        }
    }
    pSink = sink;
    const int made = sink.made();
    if (made == 0)
        return 0;
    // The held character is the first of them; the one after the last
    // token is peeked, and is held for the next call.
    mReader.readAndPeek(at - begin - 1);
    mLineNum = line;
    mCharNum = column;
    if constexpr (Sink::KEEPS_LAST) {
        keepLast(lastLine, lastColumn, QLatin1StringView(lastAt, at - lastAt));
    } else {
        const Token &last = sink.first[made - 1];
        keepLast(last.line, last.column, last.lexeme);
    }
    return made;
}

void Lexer::keepLast(int pLine, int pColumn, QLatin1StringView pLexeme)
{
    mLastTokenStartLine = pLine;
    mLastTokenStartChar = pColumn;
    mLength = 0;
    if (mLatin1.size() < pLexeme.size())
        makeRoom(pLexeme.size());
    std::copy(pLexeme.begin(), pLexeme.end(), mLatin1Data);
    mLength = pLexeme.size();
    mLexemaBuilt = false;
}

int Lexer::slowToken(Token *pTokens, Lexemes pLexemes)
{
    mPieces = pLexemes == Lexemes::Pieces;
    if (mRunState != 0) {
        // The next piece starts at the held character, of the run's class;
        // past the largest int, the input ends where it starts.
        const int state = mRunState;
        mRunState = 0;
        mLastTokenStartLine = mLineNum;
        mLastTokenStartChar = mCharNum;
        mLexemaBuilt = false;
        const char held = mReader.peek();
        if (state == STATE_NUM)
            readLongRun<STATE_NUM>(held);
        else
            readLongRun<STATE_WS>(held);
        mPieces = false;
        mLastTokenStartLine = mRunLine;
        mLastTokenStartChar = mRunChar;
        if (mBeyond)
            return 0;
        pTokens[0] = Token{state == STATE_NUM ? TOKEN_NUM : TOKEN_WS,
                           mRunLine,
                           mRunChar,
                           mLineNum,
                           mCharNum,
                           getLastTokenLatin1(),
                           true,
                           mRunState != 0};
        return 1;
    }
    const int code = getNextToken();
    mPieces = false;
    if (endsInput(code))
        return 0;
    mRunLine = mLastTokenStartLine;
    mRunChar = mLastTokenStartChar;
    pTokens[0] = Token{code,  mLastTokenStartLine, mLastTokenStartChar, mLineNum, mCharNum, getLastTokenLatin1(),
                       false, mRunState != 0};
    return 1;
}

QString tokenName(int pToken)
{
    // Made once: each call then hands out a shared copy, with no
    // allocation a token.
    static const std::array<QString, TOKEN_KIND_COUNT> NAMES = [] {
        std::array<QString, TOKEN_KIND_COUNT> names;
        for (std::size_t i = 0; i < names.size(); ++i)
            names[i] = QString::fromLatin1(TOKEN_KINDS[i].name);
        return names;
    }();
    const int index = tokenKindIndex(pToken);
    return index < 0 ? QString() : NAMES[std::size_t(index)];
}

QString Lexer::getTokenName(int pToken) const
{
    return tokenName(pToken);
}
