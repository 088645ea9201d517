// The checks that must hold for every input. Each input is read from
// memory as the bytes of a file are; the Lexer scans it to the end, and a Reader with small blocks,
// sized from the input, reads it through. Both are compared with a
// whole-file decode, made apart from the Reader. A broken check prints what
// broke and aborts, which the fuzzer reports as a crash and the corpus
// replay as a failure.

#include <tokendump/lexer.h>
#include <tokendump/reader.h>
#include "oracle.h"

#include <QByteArray>
#include <QBuffer>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(int pLine, const char *pCheck, const QString &pDetail)
{
    std::fprintf(stderr, "lexerfuzzer.cpp:%d: check failed: %s\n  %s\n", pLine, pCheck, qPrintable(pDetail));
    std::abort();
}

// The detail is built only when the check fails.
#define CHECK(pCondition, pDetail)                                                                                     \
    do {                                                                                                               \
        if (!(pCondition))                                                                                             \
            fail(__LINE__, #pCondition, pDetail);                                                                      \
    } while (false)

// The classes a token is made of, written out rather than asked of the
// Lexer's own character tests.
bool isDigit(QChar pChar)
{
    return pChar >= u'0' && pChar <= u'9';
}

bool isSpace(QChar pChar)
{
    const char16_t c = pChar.unicode();
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0;
}

int operatorCode(QChar pChar)
{
    switch (pChar.unicode()) {
    case u'+': return TOKEN_ADD;
    case u'-': return TOKEN_SUB;
    case u'*': return TOKEN_MUL;
    case u'/': return TOKEN_DIV;
    default: return -1;
    }
}

bool isKnownResult(int pCode)
{
    switch (pCode) {
    case -1:
    case LEX_ERROR:
    case LEX_EOF:
    case TOKEN_NUM:
    case TOKEN_ADD:
    case TOKEN_SUB:
    case TOKEN_MUL:
    case TOKEN_DIV:
    case TOKEN_WS: return true;
    default: return false;
    }
}

QString where(int pCall, int pCode, const QString &pLexeme)
{
    return QStringLiteral("call %1: code %2, lexeme \"%3\"").arg(pCall).arg(pCode).arg(escaped(pLexeme.left(40)));
}

// checkToken: the lexeme is what its code says, and the token before it
// could not have taken its first character.
void checkToken(int pCall, int pCode, const QString &pLexeme, int pPrevious)
{
    const QChar first = pLexeme.at(0);
    switch (pCode) {
    case TOKEN_NUM:
        for (const QChar c : pLexeme)
            CHECK(isDigit(c), where(pCall, pCode, pLexeme));
        CHECK(pPrevious != TOKEN_NUM, where(pCall, pCode, pLexeme));
        break;
    case TOKEN_WS:
        for (const QChar c : pLexeme)
            CHECK(isSpace(c), where(pCall, pCode, pLexeme));
        CHECK(pPrevious != TOKEN_WS, where(pCall, pCode, pLexeme));
        break;
    case LEX_ERROR:
        CHECK(pLexeme.size() == 1, where(pCall, pCode, pLexeme));
        CHECK(!isDigit(first) && !isSpace(first) && operatorCode(first) == -1 && first != u'\0',
              where(pCall, pCode, pLexeme));
        break;
    default: CHECK(pLexeme.size() == 1 && operatorCode(first) == pCode, where(pCall, pCode, pLexeme));
    }
}

// The ways checkLexer takes each lexeme.
enum class Accessor {
    Latin1, // the Latin-1 view alone: the string is never built
    Both,   // the string, asked twice, and the view, which must agree
};

// checkLexer scans pBytes to the end. pText is the whole decoded text, NUL
// and all; the Lexer must see it up to the first NUL.
void checkLexer(const QByteArray &pBytes, const QByteArray &pText, Accessor pAccessor)
{
    const qsizetype pInputSize = pBytes.size();
    const qsizetype nul = pText.indexOf('\0');
    const QString text = QString::fromLatin1(nul < 0 ? pText : pText.left(nul));

    QBuffer input;
    input.setData(pBytes);
    input.open(QIODevice::ReadOnly);
    Lexer lexer;
    lexer.init(&input);
    QString joined;
    int line = LINE_BASE;
    int column = COLUMN_BASE;
    int previous = LEX_EOF; // no token yet
    int code = 0;
    int call = 0;
    // The string of the token before, still held, and a copy of its text:
    // the Lexer builds strings in place, but never one somebody holds.
    QString held;
    QString heldText;
    for (;;) {
        // Each call but the last consumes a character, and no byte gives
        // more than one.
        CHECK(call < pInputSize + 2, QStringLiteral("no end after %1 calls").arg(call));
        code = lexer.getNextToken();
        ++call;
        CHECK(isKnownResult(code), QStringLiteral("call %1 gave %2").arg(call).arg(code));
        CHECK(held == heldText,
              where(call, code, held) + QStringLiteral(" changed from \"%1\"").arg(escaped(heldText)));
        if (code == -1)
            break;
        QString lexeme;
        if (pAccessor == Accessor::Latin1) {
            lexeme = QString(lexer.getLastTokenLatin1());
        } else {
            lexeme = lexer.getLastTokenLexeme();
            CHECK(lexer.getLastTokenLatin1() == lexeme && lexer.getLastTokenLexeme() == lexeme,
                  where(call, code, lexeme)
                      + QStringLiteral(" against \"%1\", asked again \"%2\"")
                            .arg(escaped(QString(lexer.getLastTokenLatin1())), escaped(lexer.getLastTokenLexeme())));
            held = lexeme;
            heldText = QString(lexeme.constData(), lexeme.size());
        }
        CHECK(lexer.getLastTokenFirtsLine() == line && lexer.getLastTokenFirstChar() == column,
              where(call, code, lexeme)
                  + QStringLiteral(" starts at %1:%2, expected %3:%4")
                        .arg(lexer.getLastTokenFirtsLine())
                        .arg(lexer.getLastTokenFirstChar())
                        .arg(line)
                        .arg(column));
        if (code == LEX_EOF) {
            CHECK(lexeme.isEmpty(), where(call, code, lexeme));
            break;
        }
        CHECK(!lexeme.isEmpty(), where(call, code, lexeme));
        checkToken(call, code, lexeme, previous);
        for (const QChar c : lexeme) {
            if (c == u'\n') {
                ++line;
                column = COLUMN_BASE;
            } else if (c != u'\r') {
                ++column;
            }
        }
        joined += lexeme;
        previous = code;
    }

    CHECK(joined == text,
          QStringLiteral("lexemes \"%1\"\n  text    \"%2\"").arg(escaped(joined.left(200)), escaped(text.left(200))));
    // -1 comes only after an error on the very last character; a NUL after
    // it is a character to peek at, so the end is LEX_EOF then.
    const bool errorLast = previous == LEX_ERROR && nul < 0;
    CHECK((code == -1) == errorLast, QStringLiteral("ended with %1 after code %2").arg(code).arg(previous));
    // The end repeats, as it was.
    const int again = lexer.getNextToken();
    CHECK(again == code, QStringLiteral("ended with %1, then %2").arg(code).arg(again));
    if (code == LEX_EOF)
        CHECK(lexer.getLastTokenLexeme().isEmpty() && lexer.getLastTokenLatin1().isEmpty()
                  && lexer.getLastTokenFirtsLine() == line && lexer.getLastTokenFirstChar() == column,
              where(call + 1, again, lexer.getLastTokenLexeme()));
    CHECK(lexer.getInputError().isEmpty(), lexer.getInputError());
}

// What a Lexer handed out for one input: every token, whole, then how it
// ended.
struct Scan
{
    QList<Token> tokens; // lexemes point into lexemes
    QList<QByteArray> lexemes;
    int end = 0; // what getNextToken gives once it is over
    QString error;
};

bool sameToken(const Token &pA, const Token &pB)
{
    return pA.code == pB.code && pA.line == pB.line && pA.column == pB.column && pA.endLine == pB.endLine
           && pA.endColumn == pB.endColumn;
}

QString describe(const Token &pToken, const QByteArray &pLexeme)
{
    return QStringLiteral("%1 at %2:%3-%4:%5 \"%6\"")
        .arg(pToken.code)
        .arg(pToken.line)
        .arg(pToken.column)
        .arg(pToken.endLine)
        .arg(pToken.endColumn)
        .arg(escaped(QString::fromLatin1(pLexeme.left(40))));
}

// scanOneByOne is the input as getNextToken hands it out.
Scan scanOneByOne(const QByteArray &pBytes)
{
    QBuffer input;
    input.setData(pBytes);
    input.open(QIODevice::ReadOnly);
    Lexer lexer;
    lexer.init(&input);
    Scan scan;
    for (;;) {
        const int code = lexer.getNextToken();
        if (endsInput(code)) {
            scan.end = code;
            break;
        }
        scan.lexemes << QByteArray(lexer.getLastTokenLatin1().data(), lexer.getLastTokenLatin1().size());
        scan.tokens << Token{code,
                             lexer.getLastTokenFirtsLine(),
                             lexer.getLastTokenFirstChar(),
                             lexer.getLastTokenEndLine(),
                             lexer.getLastTokenEndChar(),
                             QLatin1StringView(),
                             false,
                             false};
    }
    scan.error = lexer.getInputError();
    return scan;
}

// scanInBatches is the input as nextTokens hands it out, pMost tokens at
// most a call, the pieces of a token joined; each piece must go on from
// the one before.
Scan scanInBatches(const QByteArray &pBytes, int pMost, Lexer::Lexemes pLexemes)
{
    QBuffer input;
    input.setData(pBytes);
    input.open(QIODevice::ReadOnly);
    Lexer lexer;
    lexer.init(&input);
    Scan scan;
    QList<Token> batch(pMost);
    bool more = false;
    for (int got; (got = lexer.nextTokens(batch.data(), pMost, pLexemes)) > 0;) {
        CHECK(got <= pMost, QStringLiteral("%1 tokens for %2").arg(got).arg(pMost));
        for (int i = 0; i < got; ++i) {
            const Token &token = batch[i];
            const QByteArray lexeme(token.lexeme.data(), token.lexeme.size());
            CHECK(!lexeme.isEmpty(), describe(token, lexeme));
            CHECK(token.continued == more,
                  describe(token, lexeme) + QStringLiteral(" continued %1").arg(token.continued));
            CHECK(!token.more || pLexemes == Lexer::Lexemes::Pieces, describe(token, lexeme));
            if (token.continued) {
                Token &whole = scan.tokens.last();
                CHECK(whole.code == token.code && whole.line == token.line && whole.column == token.column,
                      describe(token, lexeme) + QStringLiteral(" after ") + describe(whole, scan.lexemes.last()));
                scan.lexemes.last() += lexeme;
                whole.endLine = token.endLine;
                whole.endColumn = token.endColumn;
            } else {
                scan.tokens << token;
                scan.lexemes << lexeme;
            }
            more = token.more;
        }
        // The Lexer's own accessors tell of the last one.
        const Token &last = batch[got - 1];
        if (!last.more) {
            CHECK(lexer.getLastTokenLatin1() == last.lexeme && lexer.getLastTokenFirtsLine() == last.line
                      && lexer.getLastTokenFirstChar() == last.column && lexer.getLastTokenEndLine() == last.endLine
                      && lexer.getLastTokenEndChar() == last.endColumn,
                  describe(last, QByteArray(last.lexeme.data(), last.lexeme.size())));
        }
    }
    CHECK(!more, QStringLiteral("ended within a token"));
    scan.end = lexer.getNextToken();
    scan.error = lexer.getInputError();
    CHECK(lexer.nextTokens(batch.data(), pMost, pLexemes) == 0, QStringLiteral("a token after the end"));
    return scan;
}

// checkCounts compares countTokens with getNextToken's tokens pExpected:
// the same count of each kind, the same first error, the last token kept
// after each call, the same end and error.
void checkCounts(const QByteArray &pBytes, const Scan &pExpected)
{
    TokenCounts expected;
    for (const Token &token : pExpected.tokens) {
        const int index = tokenKindIndex(token.code);
        CHECK(index >= 0, QStringLiteral("a token of code %1").arg(token.code));
        long long &count = expected.kinds[std::size_t(index)];
        if (token.code == LEX_ERROR && count == 0) {
            expected.firstErrorLine = token.line;
            expected.firstErrorColumn = token.column;
        }
        ++count;
    }
    QBuffer input;
    input.setData(pBytes);
    input.open(QIODevice::ReadOnly);
    Lexer lexer;
    lexer.init(&input);
    TokenCounts got;
    while (lexer.countTokens(got) > 0) {
        // The accessors tell of the last token counted, or of a piece of
        // the one after it.
        long long counted = 0;
        for (const long long count : got.kinds)
            counted += count;
        CHECK(counted <= pExpected.tokens.size(), QStringLiteral("counted %1 tokens").arg(counted));
        const QLatin1StringView kept = lexer.getLastTokenLatin1();
        const QByteArray keptBytes(kept.data(), kept.size());
        const auto startsAt = [&](qsizetype pIndex) {
            return pIndex >= 0 && pIndex < pExpected.tokens.size()
                   && lexer.getLastTokenFirtsLine() == pExpected.tokens[pIndex].line
                   && lexer.getLastTokenFirstChar() == pExpected.tokens[pIndex].column;
        };
        const qsizetype last = qsizetype(counted) - 1;
        const bool whole = startsAt(last) && lexer.getLastTokenEndLine() == pExpected.tokens[last].endLine
                           && lexer.getLastTokenEndChar() == pExpected.tokens[last].endColumn
                           && pExpected.lexemes[last].endsWith(keptBytes);
        CHECK(whole || startsAt(last + 1), QStringLiteral("counted %1: last token at %2:%3 \"%4\"")
                                               .arg(counted)
                                               .arg(lexer.getLastTokenFirtsLine())
                                               .arg(lexer.getLastTokenFirstChar())
                                               .arg(escaped(QString(kept.left(40)))));
    }
    QString counts;
    for (std::size_t i = 0; i < got.kinds.size(); ++i)
        counts += QStringLiteral(" %1/%2").arg(got.kinds[i]).arg(expected.kinds[i]);
    CHECK(got.kinds == expected.kinds, QStringLiteral("counted/expected:") + counts);
    CHECK(got.firstErrorLine == expected.firstErrorLine && got.firstErrorColumn == expected.firstErrorColumn,
          QStringLiteral("first error at %1:%2, expected %3:%4")
              .arg(got.firstErrorLine)
              .arg(got.firstErrorColumn)
              .arg(expected.firstErrorLine)
              .arg(expected.firstErrorColumn));
    const int end = lexer.getNextToken();
    CHECK(end == pExpected.end && lexer.getInputError() == pExpected.error,
          QStringLiteral("counted: ended with %1 \"%2\", expected %3 \"%4\"")
              .arg(end)
              .arg(lexer.getInputError())
              .arg(pExpected.end)
              .arg(pExpected.error));
    CHECK(lexer.countTokens(got) == 0, QStringLiteral("counted a token after the end"));
}

// checkBatches compares nextTokens, in batches of several sizes and with
// lexemes whole and in pieces, and countTokens with getNextToken: the same
// tokens, the same lexemes, the same end and error.
void checkBatches(const QByteArray &pBytes, int pSmall)
{
    const Scan expected = scanOneByOne(pBytes);
    checkCounts(pBytes, expected);
    const std::pair<int, Lexer::Lexemes> ways[] = {
        {pSmall, Lexer::Lexemes::Whole},
        {256, Lexer::Lexemes::Whole},
        {pSmall, Lexer::Lexemes::Pieces},
    };
    for (const auto &[most, lexemes] : ways) {
        const Scan got = scanInBatches(pBytes, most, lexemes);
        const QString way =
            QStringLiteral("batches of %1%2: ").arg(most).arg(lexemes == Lexer::Lexemes::Pieces ? " in pieces" : "");
        for (qsizetype i = 0; i < qMin(got.tokens.size(), expected.tokens.size()); ++i) {
            CHECK(sameToken(got.tokens[i], expected.tokens[i]) && got.lexemes[i] == expected.lexemes[i],
                  way + QStringLiteral("token %1 is ").arg(i) + describe(got.tokens[i], got.lexemes[i])
                      + QStringLiteral(", expected ") + describe(expected.tokens[i], expected.lexemes[i]));
        }
        CHECK(got.tokens.size() == expected.tokens.size(),
              way + QStringLiteral("%1 tokens, expected %2").arg(got.tokens.size()).arg(expected.tokens.size()));
        CHECK(got.end == expected.end && got.error == expected.error,
              way
                  + QStringLiteral("ended with %1 \"%2\", expected %3 \"%4\"")
                        .arg(got.end)
                        .arg(got.error)
                        .arg(expected.end)
                        .arg(expected.error));
    }
}

// checkReader reads pBytes through with pBlockSize bytes a read, mixing
// peeks, steps of readAndPeek and steps over runs of the pending text in,
// and compares every character handed out, and every pending text shown,
// with pText.
void checkReader(const QByteArray &pBytes, qsizetype pBlockSize, const QByteArray &pText)
{
    // An empty text still hands out one NUL.
    const QByteArray expected = pText.isEmpty() ? QByteArray(1, '\0') : pText;
    QBuffer input;
    input.setData(pBytes);
    input.open(QIODevice::ReadOnly);
    Reader reader(pBlockSize);
    reader.init(&input);
    CHECK(reader.listo(), reader.getError());
    QByteArray got;
    while (reader.listo()) {
        CHECK(got.size() < expected.size(), QStringLiteral("more than %1 characters").arg(expected.size()));
        if (got.size() % 4 == 3) {
            // A step over a run of what is pending, as long as the position
            // makes it, and only with a character after the run, as below.
            got += reader.peek();
            const QByteArrayView pending = reader.pending();
            CHECK(pending
                      == QByteArrayView(expected)
                             .sliced(got.size())
                             .first(qMin(pending.size(), expected.size() - got.size())),
                  QStringLiteral("pending \"%1\" at %2").arg(escaped(pending.toByteArray().left(20))).arg(got.size()));
            const qsizetype run = qMin(qMin(pending.size(), expected.size() - got.size() - 1), got.size() % 7);
            if (run < 0) {
                reader.read();
                continue;
            }
            got += pending.first(run).toByteArray();
            const char next = reader.readAndPeek(run);
            CHECK(next == reader.peek(), QStringLiteral("readAndPeek(%1) gave %2, holds %3 at %4")
                                             .arg(run)
                                             .arg(int(next))
                                             .arg(int(reader.peek()))
                                             .arg(got.size()));
        } else if (got.size() % 3 == 0) {
            const char peeked = reader.peek();
            const char read = reader.read();
            CHECK(peeked == read,
                  QStringLiteral("peeked %1, read %2 at %3").arg(int(peeked)).arg(int(read)).arg(got.size()));
            got += read;
        } else if (got.size() % 3 == 1 && got.size() + 1 < expected.size()) {
            // Only with a character after this one: past the end the step
            // would hold a NUL that the text does not have.
            got += reader.peek();
            const char next = reader.readAndPeek();
            CHECK(next == reader.peek(), QStringLiteral("readAndPeek gave %1, holds %2 at %3")
                                             .arg(int(next))
                                             .arg(int(reader.peek()))
                                             .arg(got.size()));
        } else {
            got += reader.read();
        }
    }
    if (got != expected) {
        qsizetype at = 0;
        while (at < got.size() && at < expected.size() && got[at] == expected[at])
            ++at;
        fail(__LINE__, "got == expected",
             QStringLiteral("blocks of %1: first difference at %2 of %3/%4: \"%5\" against \"%6\"")
                 .arg(pBlockSize)
                 .arg(at)
                 .arg(got.size())
                 .arg(expected.size())
                 .arg(escaped(got.mid(at, 20)), escaped(expected.mid(at, 20))));
    }
    CHECK(reader.getError().isEmpty(), reader.getError());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t pSize)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(pData), qsizetype(pSize));
    // The fuzzer seldom grows an input past the Reader's 64 KiB read block
    // by itself. An input that starts with 0xF0 or above is therefore put
    // behind a run of one character, so that the block boundary falls
    // within its first 16 bytes.
    // After 0xF1 the run is two blocks long: a token long enough to come
    // out in pieces.
    if (pSize >= 2 && pData[0] >= 0xF0) {
        const char filler = "1 x\n"[pData[1] % 4];
        const qsizetype blocks = pData[0] == 0xF1 ? 2 : 1;
        bytes = QByteArray(blocks * Reader::BLOCK_SIZE - 1 - pData[1] / 4 % 16, filler) + bytes.sliced(2);
    }
    // The input is read from memory, as a file is read: no file a run.
    const QByteArray text = wholeFileText(bytes);
    checkLexer(bytes, text, Accessor::Latin1);
    checkLexer(bytes, text, Accessor::Both);
    checkBatches(bytes, 1 + (pSize > 1 ? pData[1] % 5 : 0));
    // The first byte picks where the boundaries fall; the size keeps the
    // number of reads of a large input small.
    const qsizetype blockSize = 1 + (pSize > 0 ? pData[0] % 64 : 0) + bytes.size() / 64;
    checkReader(bytes, blockSize, text);
    return 0;
}
