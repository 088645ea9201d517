// The Lexer on its own: each token kind, positions, errors and limits.

#include <tokendump/lexer.h>
#include "testutil.h"

#include <QTest>

#include <array>
#include <limits>
#include <memory>
#include <type_traits>

// A Lexer is tied to its Reader and its counts: copying or moving one
// must not compile, since a moved-from Lexer would read through nothing.
static_assert(!std::is_copy_constructible_v<Lexer> && !std::is_copy_assignable_v<Lexer>);
static_assert(!std::is_move_constructible_v<Lexer> && !std::is_move_assignable_v<Lexer>);

// LexerPositionHook starts a Lexer's counters where a test wants them: no
// input of a test's size reaches the largest int.
struct LexerPositionHook
{
    static void startAt(Lexer &pLexer, int pLine, int pColumn)
    {
        pLexer.mLineNum = pLine;
        pLexer.mCharNum = pColumn;
    }
};

class LexerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void getNextToken_data();
    void getNextToken();
    void beforeInit();
    void missingFile();
    void secondInitStartsOver();
    void secondInitKeepsLastToken_data();
    void secondInitKeepsLastToken();
    void longTokens_data();
    void longTokens();
    void longTokenInPieces_data();
    void longTokenInPieces();
    void keptLexemesStay();
    void positionsAtTheLimit_data();
    void positionsAtTheLimit();
    void getTokenName_data();
    void getTokenName();

private:
    // scan runs the Lexer until LEX_EOF or -1, one "CODE LINE:COLUMN LEXEME"
    // entry a call, the lexeme escaped.
    static QStringList scan(Lexer &pLexer, int pMaxCalls);
    static QString describe(Lexer &pLexer, int pToken);
    // scanBatches is scan through nextTokens, pMost tokens a call, a
    // token's pieces joined; the last entry is getNextToken's at the end.
    static QStringList scanBatches(Lexer &pLexer, int pMost, Lexer::Lexemes pLexemes);
    // scanCounts is what countTokens makes of the input: "KIND COUNT" for
    // each kind counted, by its place in TOKEN_KINDS, "error at LINE:COLUMN"
    // for the first error, then getNextToken's entry at the end.
    static QStringList scanCounts(Lexer &pLexer);
    // countsOf is scanCounts as it should be for scan's entries pScan.
    static QStringList countsOf(const QStringList &pScan);

    std::unique_ptr<QTemporaryDir> mDir;
};

void LexerTest::init()
{
    mDir = std::make_unique<QTemporaryDir>();
    QVERIFY(mDir->isValid());
}

QString LexerTest::describe(Lexer &pLexer, int pToken)
{
    return QStringLiteral("%1 %2:%3 %4")
        .arg(pToken)
        .arg(pLexer.getLastTokenFirtsLine())
        .arg(pLexer.getLastTokenFirstChar())
        .arg(escaped(pLexer.getLastTokenLexeme()));
}

QStringList LexerTest::scan(Lexer &pLexer, int pMaxCalls)
{
    QStringList tokens;
    for (int i = 0; i < pMaxCalls; ++i) {
        const int token = pLexer.getNextToken();
        tokens << describe(pLexer, token);
        if (token == LEX_EOF || token == -1)
            break;
    }
    return tokens;
}

QStringList LexerTest::scanBatches(Lexer &pLexer, int pMost, Lexer::Lexemes pLexemes)
{
    QStringList tokens;
    QList<Token> batch(pMost);
    QString lexeme;
    for (int got; (got = pLexer.nextTokens(batch.data(), pMost, pLexemes)) > 0;) {
        for (int i = 0; i < got; ++i) {
            const Token &token = batch[i];
            lexeme = token.continued ? lexeme + token.lexeme : QString(token.lexeme);
            if (token.more)
                continue;
            tokens
                << QStringLiteral("%1 %2:%3 %4").arg(token.code).arg(token.line).arg(token.column).arg(escaped(lexeme));
        }
    }
    tokens << describe(pLexer, pLexer.getNextToken());
    return tokens;
}

QStringList LexerTest::scanCounts(Lexer &pLexer)
{
    TokenCounts counts;
    while (pLexer.countTokens(counts) > 0) {}
    QStringList entries;
    for (int i = 0; i < TOKEN_KIND_COUNT; ++i) {
        if (counts.kinds[std::size_t(i)] > 0)
            entries << QStringLiteral("%1 %2").arg(i).arg(counts.kinds[std::size_t(i)]);
    }
    if (counts.firstErrorLine > 0)
        entries << QStringLiteral("error at %1:%2").arg(counts.firstErrorLine).arg(counts.firstErrorColumn);
    entries << describe(pLexer, pLexer.getNextToken());
    return entries;
}

QStringList LexerTest::countsOf(const QStringList &pScan)
{
    std::array<int, TOKEN_KIND_COUNT> counts{};
    QString firstError;
    for (qsizetype i = 0; i + 1 < pScan.size(); ++i) {
        const int code = pScan[i].section(u' ', 0, 0).toInt();
        if (code == LEX_ERROR && firstError.isEmpty())
            firstError = QStringLiteral("error at ") + pScan[i].section(u' ', 1, 1);
        const int index = tokenKindIndex(code);
        if (index < 0)
            return {QStringLiteral("no kind has the code %1").arg(code)};
        ++counts[std::size_t(index)];
    }
    QStringList entries;
    for (int i = 0; i < TOKEN_KIND_COUNT; ++i) {
        if (counts[std::size_t(i)] > 0)
            entries << QStringLiteral("%1 %2").arg(i).arg(counts[std::size_t(i)]);
    }
    if (!firstError.isEmpty())
        entries << firstError;
    entries << pScan.last();
    return entries;
}

void LexerTest::getNextToken_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("worked example") << QByteArray("12+3\n")
                                    << QStringList{"100 1:1 12", "101 1:3 +", "100 1:4 3", "105 1:5 \\n", "1 2:1 "};
    QTest::newRow("empty file") << QByteArray() << QStringList{"1 1:1 "};
    QTest::newRow("every operator") << QByteArray("+-*/")
                                    << QStringList{"101 1:1 +", "102 1:2 -", "103 1:3 *", "104 1:4 /", "1 1:5 "};
    QTest::newRow("decimal point is an error")
        << QByteArray("3.14") << QStringList{"100 1:1 3", "0 1:2 .", "100 1:3 14", "1 1:5 "};
    QTest::newRow("no signed numbers") << QByteArray("--5")
                                       << QStringList{"102 1:1 -", "102 1:2 -", "100 1:3 5", "1 1:4 "};
    // No peek follows the error, so the Reader is spent: -1 with the last
    // token's description left as it was.
    QTest::newRow("error on the last character")
        << QByteArray("1+x") << QStringList{"100 1:1 1", "101 1:2 +", "0 1:3 x", "-1 1:3 x"};
    QTest::newRow("error then line feed") << QByteArray("a\n") << QStringList{"0 1:1 a", "105 1:2 \\n", "1 2:1 "};
    QTest::newRow("first token an error") << QByteArray("x1") << QStringList{"0 1:1 x", "100 1:2 1", "1 1:3 "};
    QTest::newRow("CRLF: the CR never arrives")
        << QByteArray("1\r\n2") << QStringList{"100 1:1 1", "105 1:2 \\n", "100 2:1 2", "1 2:2 "};
    QTest::newRow("lone CR joins digits") << QByteArray("1\r2") << QStringList{"100 1:1 12", "1 1:3 "};
    QTest::newRow("tab is one column") << QByteArray("1\t\t2")
                                       << QStringList{"100 1:1 1", "105 1:2 \\t\\t", "100 1:4 2", "1 1:5 "};
    QTest::newRow("blank lines are one token")
        << QByteArray("\n \n\n7") << QStringList{"105 1:1 \\n \\n\\n", "100 4:1 7", "1 4:2 "};
    QTest::newRow("every ASCII space") << QByteArray("\t\n\v\f \r1")
                                       << QStringList{"105 1:1 \\t\\n\\x0b\\x0c ", "100 2:4 1", "1 2:5 "};
    QTest::newRow("latin-1 spaces") << QByteArray("1\xC2\xA0\xC2\x85"
                                                  "2")
                                    << QStringList{"100 1:1 1", "105 1:2 \\xa0\\x85", "100 1:4 2", "1 1:5 "};
    QTest::newRow("latin-1 letter is an error") << QByteArray("\xC3\xA9"
                                                              "1")
                                                << QStringList{"0 1:1 \\xe9", "100 1:2 1", "1 1:3 "};
    QTest::newRow("superscript two is no digit")
        << QByteArray("2\xC2\xB2") << QStringList{"100 1:1 2", "0 1:2 \\xb2", "-1 1:2 \\xb2"};
    QTest::newRow("above U+00FF is an error, not the end")
        << QByteArray("1\xE2\x88\x92"
                      "2")
        << QStringList{"100 1:1 1", "0 1:2 ?", "100 1:3 2", "1 1:4 "};
    QTest::newRow("NUL in the middle ends the input") << QByteArray("1\0 2", 4) << QStringList{"100 1:1 1", "1 1:2 "};
    QTest::newRow("NUL first") << QByteArray("\0"
                                             "1",
                                             2)
                               << QStringList{"1 1:1 "};
}

void LexerTest::getNextToken()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);

    Lexer lexer;
    lexer.init(writeFixture(*mDir, content));
    QCOMPARE(scan(lexer, 100), expected);
    // The end repeats: LEX_EOF for ever, or -1 for ever.
    const QString last = expected.last();
    QCOMPARE(describe(lexer, lexer.getNextToken()), last);
    QCOMPARE(describe(lexer, lexer.getNextToken()), last);
    QVERIFY(lexer.getInputError().isEmpty());

    // In batches, the same tokens and the same end.
    for (const int most : {1, 2, 256}) {
        Lexer batched;
        batched.init(writeFixture(*mDir, content));
        QCOMPARE(scanBatches(batched, most, most == 2 ? Lexer::Lexemes::Pieces : Lexer::Lexemes::Whole), expected);
        QVERIFY(batched.getInputError().isEmpty());
    }

    // Counted, the same tokens of each kind, the same first error and end.
    Lexer counted;
    counted.init(writeFixture(*mDir, content));
    QCOMPARE(scanCounts(counted), countsOf(expected));
    QVERIFY(counted.getInputError().isEmpty());
}

void LexerTest::beforeInit()
{
    Lexer lexer;
    QCOMPARE(lexer.getNextToken(), -1);
    QCOMPARE(lexer.getNextToken(), -1);
    QVERIFY(lexer.getInputError().isEmpty());
}

void LexerTest::missingFile()
{
    Lexer lexer;
    lexer.init(mDir->filePath(QStringLiteral("absent.txt")));
    QCOMPARE(lexer.getNextToken(), -1);
    QCOMPARE(lexer.getNextToken(), -1);
    QVERIFY(lexer.getInputError().contains(QLatin1String("No such file")));
}

void LexerTest::secondInitStartsOver()
{
    Lexer lexer;
    lexer.init(writeFixture(*mDir, "1\n2", QStringLiteral("first.txt")));
    QCOMPARE(scan(lexer, 2), (QStringList{"100 1:1 1", "105 1:2 \\n"}));
    lexer.init(writeFixture(*mDir, "+7", QStringLiteral("second.txt")));
    QCOMPARE(scan(lexer, 100), (QStringList{"101 1:1 +", "100 1:2 7", "1 1:3 "}));
}

// A second init leaves the last token as it was, its text and its start,
// until the next getNextToken: only the counting starts over.
void LexerTest::secondInitKeepsLastToken_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("askedBefore");
    QTest::addColumn<QString>("last");

    QTest::newRow("a number, its text not asked for") << QByteArray("12+345") << false << "100 1:4 345";
    QTest::newRow("a number, its text asked for") << QByteArray("12+345") << true << "100 1:4 345";
    QTest::newRow("one character") << QByteArray("1\n+") << false << "101 2:1 +";
    QTest::newRow("longer than a short lexeme") << QByteArray("1 234567890123") << false << "100 1:3 234567890123";
}

void LexerTest::secondInitKeepsLastToken()
{
    QFETCH(QByteArray, first);
    QFETCH(bool, askedBefore);
    QFETCH(QString, last);

    // Every token of the first file, but the end of it, which empties the
    // lexeme.
    Lexer lexer;
    lexer.init(writeFixture(*mDir, first, QStringLiteral("first.txt")));
    const int tokens = int(scan(lexer, 100).size()) - 1;
    lexer.init(writeFixture(*mDir, first, QStringLiteral("first.txt")));
    int code = -1;
    for (int i = 0; i < tokens; ++i) {
        code = lexer.getNextToken();
        if (askedBefore)
            (void)lexer.getLastTokenLexeme();
    }
    lexer.init(writeFixture(*mDir, "99", QStringLiteral("second.txt")));
    QCOMPARE(describe(lexer, code), last);
    QCOMPARE(QString(lexer.getLastTokenLatin1()), last.section(u' ', 2));
    QCOMPARE(scan(lexer, 100), (QStringList{"100 1:1 99", "1 1:3 "}));
}

// Tokens far longer than a read block, or around the length of the
// Lexer's 64-character lexeme buffer, come out whole, and the positions
// after them are right.
void LexerTest::longTokens_data()
{
    QTest::addColumn<QByteArray>("run");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("end");

    const int length = 3 * int(Reader::BLOCK_SIZE) + 7;
    QTest::newRow("digits") << QByteArray(length, '7') << TOKEN_NUM << QStringLiteral("1:%1").arg(length + 1);
    QTest::newRow("spaces") << QByteArray(length, ' ') << TOKEN_WS << QStringLiteral("1:%1").arg(length + 1);
    QTest::newRow("blank lines") << QByteArray(length, '\n') << TOKEN_WS << QStringLiteral("%1:1").arg(length + 1);
    QTest::newRow("CRLF lines") << QByteArray("\r\n").repeated(length) << TOKEN_WS
                                << QStringLiteral("%1:1").arg(length + 1);
    for (const int size : {63, 64, 65, 128, 129}) {
        QTest::addRow("%d digits", size) << QByteArray(size, '5') << TOKEN_NUM << QStringLiteral("1:%1").arg(size + 1);
        QTest::addRow("%d spaces", size) << QByteArray(size, ' ') << TOKEN_WS << QStringLiteral("1:%1").arg(size + 1);
    }
}

void LexerTest::longTokens()
{
    QFETCH(QByteArray, run);
    QFETCH(int, code);
    QFETCH(QString, end);

    const QString lexeme = QString::fromLatin1(QByteArray(run).replace('\r', ""));
    Lexer lexer;
    lexer.init(writeFixture(*mDir, run + "+" + run));
    QCOMPARE(lexer.getNextToken(), code);
    QCOMPARE(lexer.getLastTokenLexeme(), lexeme);
    QCOMPARE(lexer.getNextToken(), TOKEN_ADD);
    QCOMPARE(QStringLiteral("%1:%2").arg(lexer.getLastTokenFirtsLine()).arg(lexer.getLastTokenFirstChar()), end);
    // The same run after another token: nothing of that one stays.
    QCOMPARE(lexer.getNextToken(), code);
    QCOMPARE(lexer.getLastTokenLexeme(), lexeme);
    QCOMPARE(lexer.getNextToken(), LEX_EOF);
}

// A token longer than a block comes out of nextTokens whole, or in pieces of
// about a block, each with the token's start and its own end, the last with
// the token's end.
void LexerTest::longTokenInPieces_data()
{
    QTest::addColumn<QByteArray>("run");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("endLine");
    QTest::addColumn<int>("endColumn");

    const int length = int(3 * Reader::BLOCK_SIZE + 17);
    QTest::newRow("digits") << QByteArray(length, '4') << TOKEN_NUM << 1 << length + 2;
    QTest::newRow("spaces") << QByteArray(length, ' ') << TOKEN_WS << 1 << length + 2;
    QTest::newRow("line feeds") << QByteArray(length, '\n') << TOKEN_WS << length + 1 << 1;
}

void LexerTest::longTokenInPieces()
{
    QFETCH(QByteArray, run);
    QFETCH(int, code);
    QFETCH(int, endLine);
    QFETCH(int, endColumn);

    const QString path = writeFixture(*mDir, "+" + run + "-");
    for (const Lexer::Lexemes lexemes : {Lexer::Lexemes::Whole, Lexer::Lexemes::Pieces}) {
        Lexer lexer;
        lexer.init(path);
        Token tokens[4];
        QList<Token> pieces;
        QByteArray joined;
        for (int got; (got = lexer.nextTokens(tokens, 4, lexemes)) > 0;) {
            for (int i = 0; i < got; ++i) {
                if (tokens[i].code != code)
                    continue;
                pieces << tokens[i];
                joined += QByteArrayView(tokens[i].lexeme.data(), tokens[i].lexeme.size());
                // A piece holds about a block: never the whole run.
                if (lexemes == Lexer::Lexemes::Pieces)
                    QVERIFY(tokens[i].lexeme.size() <= 2 * Reader::BLOCK_SIZE);
            }
        }
        QVERIFY(lexer.getInputError().isEmpty());
        QCOMPARE(joined, run);
        if (lexemes == Lexer::Lexemes::Whole)
            QCOMPARE(pieces.size(), 1);
        else
            QVERIFY(pieces.size() >= 3);
        for (const Token &piece : pieces) {
            QCOMPARE(QStringLiteral("%1:%2").arg(piece.line).arg(piece.column), QStringLiteral("1:2"));
            QCOMPARE(piece.continued, &piece != &pieces.first());
            QCOMPARE(piece.more, &piece != &pieces.last());
        }
        QCOMPARE(QStringLiteral("%1:%2").arg(pieces.last().endLine).arg(pieces.last().endColumn),
                 QStringLiteral("%1:%2").arg(endLine).arg(endColumn));
    }

    // Counted, the run is one token.
    Lexer counted;
    counted.init(path);
    const QString runEntry = QStringLiteral("%1 1").arg(tokenKindIndex(code));
    QStringList expected{QStringLiteral("%1 1").arg(tokenKindIndex(TOKEN_ADD)),
                         QStringLiteral("%1 1").arg(tokenKindIndex(TOKEN_SUB))};
    expected.insert(code == TOKEN_NUM ? 0 : 2, runEntry);
    expected << QStringLiteral("1 %1:%2 ").arg(endLine).arg(endColumn + 1);
    QCOMPARE(scanCounts(counted), expected);
}

// A lexeme the caller keeps is its own: the next token, of the same length
// or another, leaves it as it was.
void LexerTest::keptLexemesStay()
{
    Lexer lexer;
    lexer.init(writeFixture(*mDir, "1+2 34*56789"));
    QStringList kept;
    while (lexer.getNextToken() != LEX_EOF)
        kept << lexer.getLastTokenLexeme();
    QCOMPARE(kept, (QStringList{"1", "+", "2", " ", "34", "*", "56789"}));
}

// Counters started near the largest int: a token whose start or end would
// not fit never comes out; the input ends before it, LEX_EOF at its start,
// and the error says why. A line feed in the last column still fits.
void LexerTest::positionsAtTheLimit_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("beyond");

    constexpr int most = std::numeric_limits<int>::max();
    const auto at = [](int pLine, int pColumn) { return QStringLiteral("%1:%2").arg(pLine).arg(pColumn); };
    QTest::newRow("a number ending in the last column")
        << QByteArray("12\n") << 1 << most - 2
        << QStringList{"100 " + at(1, most - 2) + " 12", "105 " + at(1, most) + " \\n", "1 2:1 "} << false;
    QTest::newRow("the end of the input in the last column")
        << QByteArray("1") << 1 << most - 1 << QStringList{"100 " + at(1, most - 1) + " 1", "1 " + at(1, most) + " "}
        << false;
    QTest::newRow("a number running past the last column")
        << QByteArray("123") << 1 << most - 1 << QStringList{"1 " + at(1, most - 1) + " "} << true;
    QTest::newRow("the token before comes out")
        << QByteArray("1+2") << 1 << most - 1 << QStringList{"100 " + at(1, most - 1) + " 1", "1 " + at(1, most) + " "}
        << true;
    QTest::newRow("an error token in the last column")
        << QByteArray("x") << 1 << most << QStringList{"1 " + at(1, most) + " "} << true;
    QTest::newRow("a number running far past the last column")
        << QByteArray(200, '7') << 1 << most - 100 << QStringList{"1 " + at(1, most - 100) + " "} << true;
    // A run longer than a read block is counted a block at a time.
    const int longRun = int(Reader::BLOCK_SIZE) + 1000;
    QTest::newRow("a number ending in the last column, over two blocks")
        << QByteArray(longRun, '7') << 1 << most - longRun
        << QStringList{"100 " + at(1, most - longRun) + " " + QString(longRun, u'7'), "1 " + at(1, most) + " "}
        << false;
    QTest::newRow("a number past the last column in its second block")
        << QByteArray(longRun, '7') << 1 << most - longRun + 1 << QStringList{"1 " + at(1, most - longRun + 1) + " "}
        << true;
    QTest::newRow("whitespace past the last column in its second block")
        << QByteArray(longRun, ' ') << 1 << most - longRun + 1 << QStringList{"1 " + at(1, most - longRun + 1) + " "}
        << true;
    QTest::newRow("a line feed on the last line")
        << QByteArray("1\n2") << most << 1 << QStringList{"100 " + at(most, 1) + " 1", "1 " + at(most, 2) + " "}
        << true;
    QTest::newRow("blank lines running past the last line")
        << QByteArray(" \n\n\n") << most - 1 << 5 << QStringList{"1 " + at(most - 1, 5) + " "} << true;
}

void LexerTest::positionsAtTheLimit()
{
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QStringList, expected);
    QFETCH(bool, beyond);

    Lexer lexer;
    lexer.init(writeFixture(*mDir, content));
    LexerPositionHook::startAt(lexer, line, column);
    QCOMPARE(scan(lexer, 100), expected);
    QCOMPARE(describe(lexer, lexer.getNextToken()), expected.last());
    QCOMPARE(lexer.getInputError(), beyond ? QStringLiteral("line or column beyond 2147483647") : QString());

    for (const int most : {1, 256}) {
        Lexer batched;
        batched.init(writeFixture(*mDir, content));
        LexerPositionHook::startAt(batched, line, column);
        QCOMPARE(scanBatches(batched, most, Lexer::Lexemes::Whole), expected);
        QCOMPARE(batched.getInputError(), beyond ? QStringLiteral("line or column beyond 2147483647") : QString());
    }

    Lexer counted;
    counted.init(writeFixture(*mDir, content));
    LexerPositionHook::startAt(counted, line, column);
    QCOMPARE(scanCounts(counted), countsOf(expected));
    QCOMPARE(counted.getInputError(), beyond ? QStringLiteral("line or column beyond 2147483647") : QString());
}

void LexerTest::getTokenName_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");

    QTest::newRow("error") << LEX_ERROR << QStringLiteral("LEX ERROR");
    QTest::newRow("eof") << LEX_EOF << QStringLiteral("EOF");
    QTest::newRow("number") << TOKEN_NUM << QStringLiteral("NUMBER");
    QTest::newRow("add") << TOKEN_ADD << QStringLiteral("ADD");
    QTest::newRow("sub") << TOKEN_SUB << QStringLiteral("SUB");
    QTest::newRow("mul") << TOKEN_MUL << QStringLiteral("MUL");
    QTest::newRow("div") << TOKEN_DIV << QStringLiteral("DIV");
    QTest::newRow("whitespace") << TOKEN_WS << QStringLiteral("WHITE SPACE");
    QTest::newRow("no input") << -1 << QString();
    QTest::newRow("between the ranges") << 2 << QString();
    QTest::newRow("past the kinds") << 106 << QString();
}

void LexerTest::getTokenName()
{
    QFETCH(int, code);
    QFETCH(QString, name);

    QCOMPARE(Lexer().getTokenName(code), name);
}

QTEST_GUILESS_MAIN(LexerTest)
#include "lexertest.moc"
