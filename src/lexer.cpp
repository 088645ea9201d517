#include "lexer.h"

#include <QChar>

namespace {

// Recognizer states; they live only within one getNextToken call.
constexpr int STATE_START = 0;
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

} // namespace

Lexer::Lexer()
    : mReader()
    , mLineNum(LINE_BASE)
    , mCharNum(COLUMN_BASE)
    , mLastTokenStartLine(LINE_BASE)
    , mLastTokenStartChar(COLUMN_BASE)
    , mLexema()
    , mReady(false)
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

void Lexer::start()
{
    mReady = true;
    mLineNum = LINE_BASE;
    mCharNum = COLUMN_BASE;
}

QString Lexer::getInputError() const
{
    return mReader ? mReader->getError() : QString();
}

// Inline: it runs for every character consumed.
inline char Lexer::readChar()
{
    if (!mReady || !mReader->listo())
        return '\0';
    const char c = mReader->read();
    if (c == '\n') {
        ++mLineNum;
        mCharNum = COLUMN_BASE;
    } else if (c != '\r') {
        // A carriage return moves neither counter; a tab is one column.
        ++mCharNum;
    }
    mLexema.append(QChar::fromLatin1(c));
    return c;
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

    // Keeps the lexeme's storage for the next token when nobody shares it.
    mLexema.resize(0);
    mLastTokenStartLine = mLineNum;
    mLastTokenStartChar = mCharNum;

    int currentState = STATE_START;
    bool done = false;
    while (!done) {
        const char currentChar = mReader->peek();
        const QChar temp = QChar::fromLatin1(currentChar);
        switch (currentState) {
        case STATE_START:
            currentState = startState(temp);
            if (currentState == START_END) {
                done = true;
                break;
            }
            readChar();
            if (currentState == START_ERROR)
                return LEX_ERROR;
            break;
        case STATE_NUM:
            if (!temp.isDigit())
                return TOKEN_NUM;
            readChar();
            break;
        case STATE_ADD:
            return TOKEN_ADD;
        case STATE_SUB:
            return TOKEN_SUB;
        case STATE_MUL:
            return TOKEN_MUL;
        case STATE_DIV:
            return TOKEN_DIV;
        case STATE_WS:
            if (!temp.isSpace())
                return TOKEN_WS;
            readChar();
            break;
        }
    }
    return LEX_EOF;
}

QString Lexer::getTokenName(int pToken) const
{
    switch (pToken) {
    case LEX_ERROR:
        return QStringLiteral("LEX ERROR");
    case LEX_EOF:
        return QStringLiteral("EOF");
    case TOKEN_NUM:
        return QStringLiteral("NUMBER");
    case TOKEN_ADD:
        return QStringLiteral("ADD");
    case TOKEN_SUB:
        return QStringLiteral("SUB");
    case TOKEN_MUL:
        return QStringLiteral("MUL");
    case TOKEN_DIV:
        return QStringLiteral("DIV");
    case TOKEN_WS:
        return QStringLiteral("WHITE SPACE");
    default:
        return QString();
    }
}
