// The report as a page (--html FILE): what it holds after a corpus run and
// a run against a second lexer, that every byte of an input shows safely,
// that a large case makes a small page, and that the page is written however
// the run ends.
#include "testutil.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace {

const QString PROGRAM = QStringLiteral(TOKENDUMP_BIN);
const QString PYTHON = QStringLiteral(PYTHON_BIN);
const QString REFLEXER = QStringLiteral(REFLEXER_PY);

QByteArray tokenLine(int pCode, const char *pName, int pLine, int pColumn, const QByteArray &pLexeme)
{
    return "TOKEN [" + QByteArray::number(pCode) + "]\t NAME[" + pName + "]\tLINE NUMBER[" + QByteArray::number(pLine)
           + "]\tCHAR NUMBER [" + QByteArray::number(pColumn) + "]\t Lexeme[" + pLexeme + "]\n";
}

// The expected dump of "7\t8\n" by a lexer that moves the column on by 4
// after a tab.
const QByteArray TAB_BUG = tokenLine(100, "NUMBER", 1, 1, "7") + tokenLine(105, "WHITE SPACE", 1, 2, "\t")
                           + tokenLine(100, "NUMBER", 1, 6, "8") + tokenLine(105, "WHITE SPACE", 1, 7, "\n");

Run tokendump(const QStringList &pArguments, const QString &pFolder, const QString &pTemporary = QString())
{
    RunOptions options;
    options.arguments = pArguments;
    options.workingDirectory = pFolder;
    if (!pTemporary.isEmpty())
        options.environment.insert(QStringLiteral("TMPDIR"), pTemporary);
    return runProgram(PROGRAM, options);
}

bool writeFile(const QString &pPath, const QByteArray &pBytes)
{
    QFile file(pPath);
    return file.open(QIODevice::WriteOnly) && file.write(pBytes) == pBytes.size() && file.flush();
}

// section is the part of pPage about the failing case pTitle.
QByteArray section(const QByteArray &pPage, const QByteArray &pTitle)
{
    const qsizetype start = pPage.indexOf("<h2>FAIL " + pTitle + "</h2>");
    if (start < 0)
        return QByteArray();
    const qsizetype end = pPage.indexOf("</section>", start);
    return pPage.mid(start, end - start);
}

// rawProblem names the first thing in pPage that a page must never hold
// raw: a control character but the line feed, a C1 control, a character
// that reorders text, a byte that is no UTF-8; empty when there is none.
QString rawProblem(const QByteArray &pPage)
{
    const QString text = QString::fromUtf8(pPage);
    if (text.toUtf8() != pPage)
        return QStringLiteral("bytes that are no UTF-8");
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n') || (u >= 0x7F && u <= 0x9F) || (u >= 0x202A && u <= 0x202E)
            || (u >= 0x2066 && u <= 0x2069))
            return QStringLiteral("U+%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    return QString();
}

// Started is the program running in the background; however the test ends,
// it is stopped as a user would stop it, so that it cleans up after itself.
// Its temporary files go into a folder of the test's own.
struct Started
{
    QTemporaryDir temporary;
    QProcess process;

    Started(const QStringList &pArguments, const QString &pFolder)
    {
        QProcessEnvironment environment = bareEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        process.setProcessEnvironment(environment);
        process.setProgram(PROGRAM);
        process.setArguments(pArguments);
        process.setWorkingDirectory(pFolder);
        process.start();
    }
    ~Started()
    {
        if (process.state() != QProcess::NotRunning) {
            ::kill(pid_t(process.processId()), SIGTERM);
            process.waitForFinished(30000);
        }
    }
    Started(const Started &) = delete;
    Started &operator=(const Started &) = delete;

    // waitFor reads stdout until it holds pLine; false when it never does.
    bool waitFor(QByteArray &pOut, const QByteArray &pLine)
    {
        QDeadlineTimer deadline(60000);
        while (!pOut.contains(pLine) && !deadline.hasExpired() && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            pOut += process.readAllStandardOutput();
        }
        return pOut.contains(pLine);
    }
};

} // namespace

class ReportPageTest : public QObject
{
    Q_OBJECT

private slots:
    void corpusPage();
    void inputShownSafely_data();
    void inputShownSafely();
    void largeCaseWindow();
    void longToken();
    void randomFailure();
    void stoppedBySignal();
    void testStoppedBySignal();
    void pageNotWritten();
};

// A corpus with a tab bug, a case with no expected dump and one that
// passes: the page holds the summary, the kinds, and the failing cases with
// both sides; the text report is the same as without the page.
void ReportPageTest::corpusPage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cases")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("cases/tab.txt")), "7\t8\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("cases/tab.expected")), TAB_BUG));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("cases/new.txt")), "1"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("cases/sum.txt")), "1+2"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("cases/sum.expected")), tokenLine(100, "NUMBER", 1, 1, "1")
                                                                              + tokenLine(101, "ADD", 1, 2, "+")
                                                                              + tokenLine(100, "NUMBER", 1, 3, "2")));
    const Run plain = tokendump({"--test", "--no-actual", "cases"}, dir.path());
    const Run paged = tokendump({"--test", "--no-actual", "--html", "report.html", "cases"}, dir.path());
    QCOMPARE(paged.status, 1);
    QCOMPARE(paged.out, plain.out);
    QCOMPARE(paged.err, QByteArray());
    const QByteArray page = readFile(dir.filePath(QStringLiteral("report.html")));
    QVERIFY(page.startsWith("<!DOCTYPE html>"));
    QVERIFY(page.endsWith("</html>\n"));
    QVERIFY(page.contains("<p class=\"summary\">1 passed, 2 failed</p>"));
    QVERIFY(!page.contains("<script") && !page.contains("src=") && !page.contains("<link"));
    // The kinds of failure, each with its count and first case.
    QVERIFY(page.contains("<tr><td>no expected dump</td><td class=\"count\">1</td><td><a "
                          "href=\"#failure-1\">cases/new.txt</a></td></tr>"));
    QVERIFY(page.contains("<tr><td>column of a NUMBER</td><td class=\"count\">1</td><td><a "
                          "href=\"#failure-2\">cases/tab.txt</a></td></tr>"));
    QVERIFY(section(page, "cases/sum.txt").isEmpty());

    const QByteArray tab = section(page, "cases/tab.txt");
    QVERIFY(!tab.isEmpty());
    // The cuts: both sides' "8" at the same place, both marked for where
    // they say it starts.
    QVERIFY(tab.contains("<span class=\"cut num differs\" title=\"#3 NUMBER 1:6\">8</span>"));
    QVERIFY(tab.contains("<span class=\"cut num differs\" title=\"#3 NUMBER 1:3\">8</span>"));
    QVERIFY(tab.contains("<span class=\"cut num\" title=\"#1 NUMBER 1:1\">7</span>"));
    // The streams: token 3 is the first difference, token 4 differs too.
    static const QRegularExpression first(QStringLiteral("<tr class=\"first\"><td class=\"n\">3</td><td>100 .*"
                                                         "NUMBER</span> 1:6 \"8\"</td><td>100 .*"
                                                         "NUMBER</span> 1:3 \"8\"</td></tr>"));
    QVERIFY(first.match(QString::fromUtf8(tab)).hasMatch());
    QVERIFY(tab.contains("<tr class=\"differs\"><td class=\"n\">4</td>"));
    QVERIFY(tab.contains("<tr><td class=\"n\">2</td>"));
    // The diff, its lines marked.
    QVERIFY(tab.contains("<span class=\"del\">-TOKEN [100]"));
    QVERIFY(tab.contains("<span class=\"ins\">+TOKEN [100]"));

    const QByteArray fresh = section(page, "cases/new.txt");
    QVERIFY(fresh.contains("no expected dump: cases/new.expected"));
    QVERIFY(!fresh.contains("class=\"cuts\""));
}

void ReportPageTest::inputShownSafely_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("markup") << QByteArray("<script>alert(1)</script>&amp;") << QByteArray("&lt;script&gt;");
    QTest::newRow("an escape sequence") << QByteArray("1\x1b[2J2") << QByteArray("\\x1B</span>[2J");
    QTest::newRow("BEL and DEL") << QByteArray("\a\x7f") << QByteArray("\\x07</span>");
    QTest::newRow("a C1 control") << QByteArray("1\xc2\x9b") << QByteArray("\\u009B</span>");
    QTest::newRow("a right-to-left override") << QByteArray("1\xe2\x80\xae+2") << QByteArray("\\u202E</span>");
    QTest::newRow("an isolate") << QByteArray("\xe2\x81\xa6") << QByteArray("\\u2066</span>");
    QTest::newRow("Latin-1, no UTF-8") << QByteArray("lat\xe9") << QByteArray("\\xE9</span>");
    QTest::newRow("a NUL") << QByteArray("1\0002", 3) << QByteArray("\\x00</span>");
    QTest::newRow("a backslash escape faked") << QByteArray("\\x41") << QByteArray("\\\\</span>x41");
    QTest::newRow("a byte-order mark") << QByteArray("\xef\xbb\xbf"
                                                     "1")
                                       << QByteArray("\\uFEFF</span>");
}

// Every byte of a failing input shows on the page as a visible escape or
// HTML-escaped, in the input, the cuts and the streams: nothing reaches the
// page raw that could run, hide or reorder text.
void ReportPageTest::inputShownSafely()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, shown);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("case.txt")), input));
    // A dump that differs from tokendump's in every lexeme it holds.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("case.expected")), tokenLine(0, "LEX ERROR", 1, 1, input)));
    const Run run = tokendump({"--test", "--no-actual", "--html", "report.html", "case.txt"}, dir.path());
    QCOMPARE(run.status, 1);
    const QByteArray page = readFile(dir.filePath(QStringLiteral("report.html")));
    QVERIFY(section(page, "case.txt").contains(shown));
    QCOMPARE(rawProblem(page), QString());
    QVERIFY(!page.contains("<script"));
}

// A case far over the page's bound makes a page of a few tens of KiB: a
// window of the input around the first difference and the tokens around it.
void ReportPageTest::largeCaseWindow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 200,000 tokens "1 ", the 100,001st a "2" in the input and a "3" in
    // the expected dump.
    QByteArray input;
    QByteArray expected;
    for (int i = 0; i < 100000; ++i) {
        const QByteArray digit = i == 50000 ? "2" : "1";
        input += digit + ' ';
        expected += tokenLine(100, "NUMBER", 1, 2 * i + 1, i == 50000 ? "3" : "1")
                    + tokenLine(105, "WHITE SPACE", 1, 2 * i + 2, " ");
    }
    QVERIFY(writeFile(dir.filePath(QStringLiteral("big.txt")), input));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("big.expected")), expected));
    const Run run = tokendump({"--test", "--no-actual", "--html", "report.html", "big.txt"}, dir.path());
    QCOMPARE(run.status, 1);
    const QByteArray page = readFile(dir.filePath(QStringLiteral("report.html")));
    QVERIFY2(page.size() < 64 * 1024, QByteArray::number(page.size()));
    const QByteArray big = section(page, "big.txt");
    // The window starts a quarter of its size before the difference.
    QVERIFY(big.contains("200000 bytes; bytes 98977 to 103072 shown, around the first difference"));
    QVERIFY(big.contains("<tr class=\"first\"><td class=\"n\">100001</td>"));
    QVERIFY(big.contains("<td class=\"n\">99985</td>"));
    QVERIFY(!big.contains("<td class=\"n\">99984</td>"));
    QVERIFY(big.contains("<td class=\"n\">100017</td>"));
    QVERIFY(!big.contains("<td class=\"n\">100018</td>"));
    QVERIFY(big.contains("more tokens follow"));
    QVERIFY(big.contains("title=\"#100001 NUMBER 1:100001\">2</span>"));
}

// A token of 10,000 bytes shows as its first bytes and how many more it has,
// on both sides, in the cuts and in the streams.
void ReportPageTest::longToken()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("long.txt")), QByteArray(10000, '1')));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("long.expected")),
                      tokenLine(100, "NUMBER", 1, 1, QByteArray(9999, '1')) + tokenLine(100, "NUMBER", 1, 10000, "1")));
    const Run run = tokendump({"--test", "--no-actual", "--html", "report.html", "long.txt"}, dir.path());
    QCOMPARE(run.status, 1);
    const QByteArray page = readFile(dir.filePath(QStringLiteral("report.html")));
    QVERIFY2(page.size() < 32 * 1024, QByteArray::number(page.size()));
    QVERIFY(page.contains("\"" + QByteArray(128, '1') + "\" <span class=\"note\">[9872 more bytes]</span>"));
    QVERIFY(page.contains("\"" + QByteArray(128, '1') + "\" <span class=\"note\">[9871 more bytes]</span>"));
    QVERIFY(page.contains(QByteArray(128, '1') + "</span><span class=\"note\">[9872 more bytes]</span>"));
}

// A random failure shrunk, beside a failing corpus case, both against a
// second lexer: each with both dumps, the command's got again; the kinds of
// failure counted over the whole run; nothing left in the temporary folder.
void ReportPageTest::randomFailure()
{
    QTemporaryDir dir;
    QTemporaryDir temporary;
    QVERIFY(dir.isValid() && temporary.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("tab.txt")), "7\t8\n"));
    const QString command = QStringLiteral("'%1' '%2' --bug tab-column {}").arg(PYTHON, REFLEXER);
    const Run run =
        tokendump({"--test", "--against", command, "--random", "60", "--seed", "3", "--html", "report.html", "tab.txt"},
                  dir.path(), temporary.path());
    QCOMPARE(run.status, 1);
    QVERIFY(run.out.contains("FAIL random #"));
    QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    const QByteArray page = readFile(dir.filePath(QStringLiteral("report.html")));
    QVERIFY(page.contains("<p class=\"summary\">seed 3, 60 random inputs</p>"));
    // One kind: the corpus case first, then every random input of it.
    static const QRegularExpression kind(
        QStringLiteral("<tr><td>column after a tab</td><td class=\"count\">(\\d+)</td><td><a "
                       "href=\"#failure-1\">tab.txt</a></td></tr>"));
    const QRegularExpressionMatch counted = kind.match(QString::fromUtf8(page));
    QVERIFY(counted.hasMatch());
    static const QRegularExpression told(QStringLiteral("FAIL random #\\d+: column after a tab \\((\\d+) of 60"));
    const QRegularExpressionMatch reported = told.match(QString::fromUtf8(run.out));
    QVERIFY(reported.hasMatch());
    QCOMPARE(counted.captured(1).toInt(), reported.captured(1).toInt() + 1);

    static const QRegularExpression heading(QStringLiteral("<h2>FAIL (random #\\d+)</h2>"));
    const QRegularExpressionMatch random = heading.match(QString::fromUtf8(page));
    QVERIFY(random.hasMatch());
    const QByteArray shrunk = section(page, random.captured(1).toUtf8());
    // The shrunk input, a tab and a digit, and both dumps of it.
    QVERIFY(shrunk.contains("<p class=\"note\">2 bytes</p>"));
    QVERIFY(shrunk.contains("<pre class=\"input\"><span class=\"esc\">\\t</span>0</pre>"));
    // The other side named as the report names it: the script the
    // interpreter runs.
    QVERIFY(shrunk.contains("<th>" + REFLEXER.toUtf8() + "</th><th>tokendump</th>"));
    QVERIFY(shrunk.contains("<tr class=\"first\"><td class=\"n\">2</td>"));
    QVERIFY(shrunk.contains(" 1:5 \"0\"</td><td>100 "));
    QVERIFY(shrunk.contains("shrunk to 2 bytes"));
    QVERIFY(section(page, "tab.txt").contains("title=\"#3 NUMBER 1:6\">8</span>"));
}

// A run stopped by a signal still leaves its page, holding the cases that
// ran, and ends as the signal says.
void ReportPageTest::stoppedBySignal()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.txt")), "x"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b.txt")), "1"));
    // A command that fails on an x at once, and waits on anything else
    // until it is killed.
    Started run({"--test", "--against", R"(sh -c 'grep -q x "$0" && exit 3; sleep 60' {})", "--timeout", "60", "-j",
                 "1", "--html", "report.html", "a.txt", "b.txt"},
                dir.path());
    QVERIFY(run.process.waitForStarted());
    QByteArray out;
    QVERIFY(run.waitFor(out, "FAIL a.txt"));
    ::kill(pid_t(run.process.processId()), SIGTERM);
    QVERIFY(run.process.waitForFinished(30000));
    QCOMPARE(run.process.exitCode(), 128 + SIGTERM);
    QCOMPARE(QDir(run.temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    const QByteArray page = readFile(dir.filePath(QStringLiteral("report.html")));
    QVERIFY(page.contains("<h2>FAIL a.txt</h2>"));
    QVERIFY(!page.contains("b.txt"));
    QVERIFY(page.contains("stopped by signal 15"));
    QVERIFY(page.endsWith("</html>\n"));
}

// The test mode, stopped by a signal, ends the case it is on, writes the
// page of the cases that ran, and ends as the signal says.
void ReportPageTest::testStoppedBySignal()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.txt")), "7\t8\n"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.expected")), TAB_BUG));
    // A case that takes a while: its expected dump is 256 MiB of NUL bytes,
    // a file with no blocks on the disk.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("b.txt")), "1"));
    QFile slow(dir.filePath(QStringLiteral("b.expected")));
    QVERIFY(slow.open(QIODevice::WriteOnly) && slow.resize(256 * 1024 * 1024));
    slow.close();
    QVERIFY(writeFile(dir.filePath(QStringLiteral("c.txt")), "1"));
    Started run({"--test", "--no-actual", "--html", "report.html", "a.txt", "b.txt", "c.txt"}, dir.path());
    QVERIFY(run.process.waitForStarted());
    QByteArray out;
    QVERIFY(run.waitFor(out, "FAIL a.txt"));
    ::kill(pid_t(run.process.processId()), SIGTERM);
    QVERIFY(run.process.waitForFinished(120000));
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 128 + SIGTERM);
    // b.txt, on when the signal came, ends (unless the signal came just
    // before it started); c.txt is never reached.
    out += run.process.readAllStandardOutput();
    QVERIFY(!out.contains("c.txt"));
    const QByteArray page = readFile(dir.filePath(QStringLiteral("report.html")));
    QVERIFY(page.contains("<h2>FAIL a.txt</h2>"));
    QCOMPARE(page.contains("<h2>FAIL b.txt</h2>"), out.contains("FAIL b.txt"));
    QVERIFY(!page.contains("FAIL c.txt"));
    QVERIFY(page.contains("stopped by signal 15"));
    QVERIFY(page.endsWith("</html>\n"));
}

// A page that cannot be written is said on stderr and fails the run, the
// text report whole all the same.
void ReportPageTest::pageNotWritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath(QStringLiteral("sum.txt")), "1"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("sum.expected")), tokenLine(100, "NUMBER", 1, 1, "1")));
    const Run run = tokendump({"--test", "--html", "no/such/folder/report.html", "sum.txt"}, dir.path());
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray("PASS sum.txt\n1 passed, 0 failed\n"));
    QVERIFY2(run.err.startsWith("tokendump: cannot write no/such/folder/report.html: "), run.err.constData());
    QCOMPARE(run.err.count('\n'), 1);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({"sum.expected", "sum.txt"}));
}

QTEST_GUILESS_MAIN(ReportPageTest)
#include "reportpagetest.moc"
