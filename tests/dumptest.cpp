// The dump mode against the golden files, byte for byte, and on inputs that
// once took quadratic time.

#include "dumpformats.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

class DumpTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void jsonGoldenAgrees_data();
    void jsonGoldenAgrees();
    void userPlatformHonoured();
    void largeInputs_data();
    void largeInputs();
    void positions_data();
    void positions();
    void controls_data();
    void controls();
    void shortPathEdge_data();
    void shortPathEdge();

private:
    std::unique_ptr<ProgramFolder> mFolder;
};

void DumpTest::init()
{
    mFolder = std::make_unique<ProgramFolder>(QStringLiteral(TOKENDUMP_BIN));
    QVERIFY(mFolder->isValid());
}

// The golden table compares each format's dumps with their expected
// ones byte for byte; here the expected JSON Lines of each fixture must
// tell the tokens of its expected text dump, so that neither can be
// written again wrong without the other.
void DumpTest::jsonGoldenAgrees_data()
{
    QTest::addColumn<QString>("input");

    const QStringList inputs = goldenInputs(QStringLiteral(GOLDEN_DIR));
    QVERIFY(!inputs.isEmpty());
    for (const QString &input : inputs)
        QTest::newRow(qPrintable(QFileInfo(input).fileName())) << input;
}

void DumpTest::jsonGoldenAgrees()
{
    QFETCH(QString, input);

    const QString name = QFileInfo(input).completeBaseName() + QStringLiteral(".expected");
    QList<DumpedToken> tokens;
    QString error;
    QVERIFY2(parseDump(readFile(QStringLiteral(GOLDEN_DIR "/") + name), tokens, error), qPrintable(error));
    const QString problem = checkJsonLines(readFile(QStringLiteral(GOLDEN_JSON_DIR "/") + name), tokens);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void DumpTest::userPlatformHonoured()
{
    QVERIFY(mFolder->setInput(ProgramFolder::Input::File, "1\n"));
    RunOptions options;
    options.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const Run chosen = mFolder->run(options);
    QCOMPARE(chosen.status, 0);
    QVERIFY(chosen.out.startsWith("TOKEN [100]"));

    // A platform that cannot start is the user's choice too: no fallback.
    options.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    const Run refused = mFolder->run(options);
    QVERIFY(refused.crashed || refused.status != 0);
    QCOMPARE(refused.out, QByteArray());
}

// Runs that once took quadratic time: they must simply finish (the test's
// timeout catches a hang) with the whole run in one token, in a format that
// writes its lexeme as it comes and in one that writes the token's end
// before it.
void DumpTest::largeInputs_data()
{
    QTest::addColumn<QByteArray>("run");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");

    const int size = 4 * 1024 * 1024;
    const QByteArray spaces(size, ' ');
    const QByteArray lines(size, '\n');
    QTest::newRow("spaces")
        << spaces << QStringList()
        << "TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme[" + spaces
               + "]\nTOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [4194305]\t Lexeme[1]\n";
    QTest::newRow("blank lines")
        << lines << QStringList()
        << "TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme[" + lines
               + "]\nTOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[4194305]\tCHAR NUMBER [1]\t Lexeme[1]\n";
    QTest::newRow("blank lines as json")
        << lines << QStringList{"-f", "json"}
        << "{\"code\":105,\"name\":\"WHITE "
           "SPACE\",\"line\":1,\"column\":1,\"endLine\":4194305,\"endColumn\":1,\"lexeme\":\""
               + QByteArray("\\n").repeated(size)
               + "\"}\n{\"code\":100,\"name\":\"NUMBER\",\"line\":4194305,\"column\":1,\"endLine\":4194305,"
                 "\"endColumn\":2,\"lexeme\":\"1\"}\n";
}

void DumpTest::largeInputs()
{
    QFETCH(QByteArray, run);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);

    QVERIFY(mFolder->setInput(ProgramFolder::Input::File, run + "1"));
    RunOptions options;
    options.arguments = arguments;
    const Run result = mFolder->run(options);
    QCOMPARE(result.status, 0);
    QVERIFY(result.out == expected);
}

// A line's positions in every format, about the columns whose text is kept
// ready (below 1024) and those put together, and a line of its own after
// it: each token's numbers its own, however the last were written.
void DumpTest::positions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("text") << QStringList()
                          << QByteArray(
                                 "TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [1023]\t Lexeme[1]\n"
                                 "TOKEN [101]\t NAME[ADD]\tLINE NUMBER[1]\tCHAR NUMBER [1024]\t Lexeme[+]\n"
                                 "TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [1025]\t Lexeme[2]\n"
                                 "TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [1026]\t Lexeme[\n]\n"
                                 "TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[2]\tCHAR NUMBER [1]\t Lexeme[3]\n");
    QTest::newRow("json")
        << QStringList{"-f", "json"}
        << QByteArray("{\"code\":100,\"name\":\"NUMBER\",\"line\":1,\"column\":1023,\"endLine\":1,\"endColumn\":1024,"
                      "\"lexeme\":\"1\"}\n"
                      "{\"code\":101,\"name\":\"ADD\",\"line\":1,\"column\":1024,\"endLine\":1,\"endColumn\":1025,"
                      "\"lexeme\":\"+\"}\n"
                      "{\"code\":100,\"name\":\"NUMBER\",\"line\":1,\"column\":1025,\"endLine\":1,\"endColumn\":1026,"
                      "\"lexeme\":\"2\"}\n"
                      "{\"code\":105,\"name\":\"WHITE "
                      "SPACE\",\"line\":1,\"column\":1026,\"endLine\":2,\"endColumn\":1,\"lexeme\":\"\\n\"}\n"
                      "{\"code\":100,\"name\":\"NUMBER\",\"line\":2,\"column\":1,\"endLine\":2,\"endColumn\":2,"
                      "\"lexeme\":\"3\"}\n");
    QTest::newRow("table") << QStringList{"-f", "table"}
                           << QByteArray("\n   1:1023     1:1024  NUMBER       \"1\"\n"
                                         "   1:1024     1:1025  ADD          \"+\"\n"
                                         "   1:1025     1:1026  NUMBER       \"2\"\n"
                                         "   1:1026     2:1     WHITE SPACE  \"\\n\"\n"
                                         "   2:1        2:2     NUMBER       \"3\"\n");
    QTest::newRow("html, the first line")
        << QStringList{"-f", "html"}
        << QByteArray(
               "<span class=\"num\" title=\"NUMBER 1:1023\">1</span><span class=\"add\" title=\"ADD 1:1024\">+</span>"
               "<span class=\"num\" title=\"NUMBER 1:1025\">2</span>");
    QTest::newRow("html, the next") << QStringList{"-f", "html"}
                                    << QByteArray("<span class=\"num\" title=\"NUMBER 2:1\">3</span>");
}

void DumpTest::positions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);

    QVERIFY(mFolder->setInput(ProgramFolder::Input::File, QByteArray(1022, ' ') + "1+2\n3"));
    RunOptions options;
    options.arguments = arguments;
    const Run result = mFolder->run(options);
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.contains(expected), result.out.right(600).constData());
}

// Controls a terminal obeys, in each format to a file: the text dump keeps
// their bytes, JSON and HTML write them escaped, as the same characters.
// The last is in a lexeme too long for the writers' short path.
const QByteArray LONG_SPACE(300, ' ');

void DumpTest::controls_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("text keeps the bytes")
        << QStringList()
        << QByteArray("TOKEN [0]\t NAME[LEX ERROR]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme[\x1b]\n"
                      "TOKEN [0]\t NAME[LEX ERROR]\tLINE NUMBER[1]\tCHAR NUMBER [2]\t Lexeme[\x07]\n"
                      "TOKEN [0]\t NAME[LEX ERROR]\tLINE NUMBER[1]\tCHAR NUMBER [3]\t Lexeme[\x7f]\n"
                      "TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [4]\t Lexeme[\xc2\x85]\n"
                      "TOKEN [0]\t NAME[LEX ERROR]\tLINE NUMBER[1]\tCHAR NUMBER [5]\t Lexeme[\xc2\x9b]\n"
                      "TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [6]\t Lexeme["
                      + LONG_SPACE + "\xc2\x85]\n");
    QTest::newRow("json escapes DEL and C1")
        << QStringList{"-f", "json"}
        << QByteArray(
               "\"lexeme\":\"\\u001b\"}\n{\"code\":0,\"name\":\"LEX ERROR\",\"line\":1,\"column\":2,\"endLine\":1,"
               "\"endColumn\":3,\"lexeme\":\"\\u0007\"}\n{\"code\":0,\"name\":\"LEX ERROR\",\"line\":1,\"column\":3,"
               "\"endLine\":1,\"endColumn\":4,\"lexeme\":\"\\u007f\"}\n{\"code\":105,\"name\":\"WHITE SPACE\","
               "\"line\":1,\"column\":4,\"endLine\":1,\"endColumn\":5,\"lexeme\":\"\\u0085\"}\n{\"code\":0,"
               "\"name\":\"LEX "
               "ERROR\",\"line\":1,\"column\":5,\"endLine\":1,\"endColumn\":6,\"lexeme\":\"\\u009b\"}\n");
    QTest::newRow("json, a long lexeme") << QStringList{"-f", "json"} << "\"lexeme\":\"" + LONG_SPACE + "\\u0085\"}\n";
    QTest::newRow("html escapes ESC, BEL, DEL and C1")
        << QStringList{"-f", "html"}
        << QByteArray("<span class=\"error\" title=\"LEX ERROR 1:1\">&#x1B;</span>"
                      "<span class=\"error\" title=\"LEX ERROR 1:2\">&#x07;</span>"
                      "<span class=\"error\" title=\"LEX ERROR 1:3\">&#x7F;</span>"
                      "<span class=\"ws\" title=\"WHITE SPACE 1:4\">&#x85;</span>"
                      "<span class=\"error\" title=\"LEX ERROR 1:5\">&#x9B;</span>");
    QTest::newRow("html, a long lexeme") << QStringList{"-f", "html"} << LONG_SPACE + "&#x85;</span>";
}

void DumpTest::controls()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);

    QVERIFY(mFolder->setInput(ProgramFolder::Input::File, "\x1b\x07\x7f\xc2\x85\xc2\x9b" + LONG_SPACE + "\xc2\x85"));
    RunOptions options;
    options.arguments = arguments;
    const Run result = mFolder->run(options);
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.contains(expected), result.out.constData());
}

// A lexeme of as many characters as a writer puts into the line's own
// room, and one more, which takes the long way, each character one whose
// text is the longest in its format (U+0085, a whitespace character): the
// room must hold the lot, and both ways write the same bytes. A build with
// assertions stops where a room is too small.
void DumpTest::shortPathEdge_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("expected");

    for (const int length : {256, 257}) {
        const QByteArray tag = QByteArray::number(length);
        QTest::newRow("text, " + tag) << QStringList() << length
                                      << "Lexeme[" + QByteArray("\xc2\x85").repeated(length) + "]\n";
        QTest::newRow("json, " + tag) << QStringList{"-f", "json"} << length
                                      << "\"lexeme\":\"" + QByteArray("\\u0085").repeated(length) + "\"}\n";
        QTest::newRow("table, " + tag) << QStringList{"-f", "table"} << length
                                       << "  \"" + QByteArray("\\u0085").repeated(length) + "\"\n";
        QTest::newRow("html, " + tag) << QStringList{"-f", "html"} << length
                                      << "\">" + QByteArray("&#x85;").repeated(length) + "</span>";
    }
}

void DumpTest::shortPathEdge()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, length);
    QFETCH(QByteArray, expected);

    QVERIFY(mFolder->setInput(ProgramFolder::Input::File, QByteArray("\xc2\x85").repeated(length) + "1"));
    RunOptions options;
    options.arguments = arguments;
    const Run result = mFolder->run(options);
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.contains(expected), result.out.left(600).constData());
}

QTEST_GUILESS_MAIN(DumpTest)
#include "dumptest.moc"
