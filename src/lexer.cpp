#include <tokendump/lexer.h>

#include <QChar>
#include <QLatin1String>

#include <algorithm>
#include <array>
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

// The last line or column an int holds: a position past it ends the input.
constexpr int POSITION_MOST = std::numeric_limits<int>::max();

// The two ways readChar can leave the Reader.
constexpr bool PEEK_NEXT = true;        // the next character peeked and returned
constexpr bool CONSUME_ONLY = false;    // nothing held: no character after is asked for

} // namespace

Lexer::Lexer()
    : mReader()
    , mLineNum(LINE_BASE)
    , mCharNum(COLUMN_BASE)
    , mLastTokenStartLine(LINE_BASE)
    , mLastTokenStartChar(COLUMN_BASE)
    , mLexema()
    , mReady(false)
    , mBeyond(false)
    , mBuffer()
    , mBuffered(0)
    , mSpilled(0)
{
}

void Lexer::init(QString pFilePath)
{
    mReader = std::make_unique<Reader>();
    mReader->init(pFilePath);
    start();
}

void Lexer::initStandardInput()
{
    mReader = std::make_unique<Reader>();
    mReader->initStandardInput();
    start();
}

void Lexer::init(QIODevice *pDevice)
{
    mReader = std::make_unique<Reader>();
    mReader->init(pDevice);
    start();
}

void Lexer::start()
{
    mReady = true;
    mBeyond = false;
    mLineNum = LINE_BASE;
    mCharNum = COLUMN_BASE;
}

QString Lexer::getInputError() const
{
    if (mBeyond)
        return QStringLiteral("line or column beyond %1").arg(POSITION_MOST);
    return mReader ? mReader->getError() : QString();
}

// Inline: it runs for every character consumed. getNextToken calls it
// only with a character held, peeked already, so the Reader is ready
// (listo) and there is no need to ask.
inline char Lexer::readChar(bool pPeekNext)
{
    const char c = mReader->peek();
    if (c == '\n') {
        if (mLineNum == POSITION_MOST)
            return stopBeyond();
        ++mLineNum;
        mCharNum = COLUMN_BASE;
    } else if (c != '\r') {
        // A carriage return moves neither counter; a tab is one column.
        if (mCharNum == POSITION_MOST)
            return stopBeyond();
        ++mCharNum;
    }
    if (mBuffered == LEXEME_BUFFER)
        spillLexeme();
    mBuffer[mBuffered++] = c;
    if (pPeekNext)
        return mReader->readAndPeek();
    mReader->read();
    return c;
}

char Lexer::stopBeyond()
{
    // The input ends where the token that does not fit starts; the
    // character stays unconsumed.
    mBeyond = true;
    mLineNum = mLastTokenStartLine;
    mCharNum = mLastTokenStartChar;
    return '\0';
}

void Lexer::spillLexeme()
{
    if (mSpilled == 0)
        mLexema.resize(0);
    mLexema.append(QLatin1String(mBuffer, mBuffered));
    mSpilled += mBuffered;
    mBuffered = 0;
}

// Inline: it runs once a token.
inline void Lexer::handOverLexeme()
{
    if (mSpilled > 0) {
        mLexema.append(QLatin1String(mBuffer, mBuffered));
        return;
    }
    // Most tokens are as long as the one before: then the characters are
    // written over the old ones, with no call into the toolkit. Resizing
    // keeps the storage when nobody shares it.
    if (mLexema.size() != mBuffered)
        mLexema.resize(mBuffered);
    QChar *const lexeme = mLexema.data();
    for (int i = 0; i < mBuffered; ++i)
        lexeme[i] = QChar::fromLatin1(mBuffer[i]);
}

char Lexer::peekChar()
{
    if (!mReady || !mReader->listo())
        return '\0';
    return mReader->peek();
}

int Lexer::getNextToken()
{
    if (!mReady || !mReader->listo())
        return -1;

    mLastTokenStartLine = mLineNum;
    mLastTokenStartChar = mCharNum;
    mBuffered = 0;
    mSpilled = 0;
    if (mBeyond) {
        mLexema.clear();
        return LEX_EOF;
    }

    // The Reader's own peek, not peekChar: at the end it leaves a NUL held,
    // so that this call and every later one give LEX_EOF rather than -1.
    char currentChar = mReader->peek();
    const int currentState = startStateOf(currentChar);
    int token = LEX_EOF;
    // One loop a state. Every token but an error ends with a peek at the
    // character after it, which stays held and starts the next call. Tests
    // in a chain, the commonest first.
    if (currentState == STATE_NUM) {
        do
            currentChar = readChar(PEEK_NEXT);
        while (startStateOf(currentChar) == STATE_NUM);
        token = TOKEN_NUM;
    } else if (currentState == STATE_WS) {
        do
            currentChar = readChar(PEEK_NEXT);
        while (startStateOf(currentChar) == STATE_WS);
        token = TOKEN_WS;
    } else if (currentState >= STATE_ADD && currentState <= STATE_DIV) {
        readChar(PEEK_NEXT);
        token = OPERATOR_TOKENS[currentState - STATE_ADD];
    } else if (currentState == START_ERROR) {
        // No peek: after an error on the last character of a file, the
        // Reader is spent and the next call gives -1.
        readChar(CONSUME_ONLY);
        token = LEX_ERROR;
    }
    // Otherwise NUL, the end of the input: nothing to consume.
    if (mBeyond) {
        // Like a read error, the end of the input, with an empty lexeme.
        mLexema.clear();
        return LEX_EOF;
    }
    handOverLexeme();
    return token;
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
