// The program on unusual input (missing files, folders, links, odd bytes, a
// closed stdout): its status, its one stderr line, and a dump that loses nothing.

#include "dumpformats.h"
#include <tokendump/lexer.h>
#include "testutil.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <unistd.h>

namespace {

// mixedText is seeded text of long runs of digits, spaces and line feeds
// with an operator or an error between them: a large file whose dump stays
// about its own size.
QByteArray mixedText(qsizetype pSize)
{
    static const char between[] = "+-*/x";
    QRandomGenerator random(20261221);
    QByteArray text;
    text.reserve(pSize + 4096);
    while (text.size() < pSize) {
        const char run = "7 \n"[random.bounded(3)];
        text += QByteArray(1 + random.bounded(4000), run);
        text += between[random.bounded(int(sizeof between) - 1)];
    }
    text.truncate(pSize);
    return text;
}

QByteArray randomBytes(qsizetype pSize, bool pNul)
{
    QRandomGenerator random(20261222);
    QByteArray bytes(pSize, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(pNul ? random.bounded(256) : 1 + random.bounded(255));
    return bytes;
}

} // namespace

class BadInputTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void table_data();
    void table();

private:
    static void checkTextDump(const QByteArray &pDump, const QByteArray &pContent, const QStringList &pTokens,
                              QList<DumpedToken> &pDumped);

    std::unique_ptr<ProgramFolder> mFolder;
};

void BadInputTest::init()
{
    mFolder = std::make_unique<ProgramFolder>(QStringLiteral(TOKENDUMP_BIN));
    QVERIFY(mFolder->isValid());
}

// The table of the README's "Behaviour on unusual input". Each row sets up
// prueba.txt (a file of the given bytes, or none, a folder, a dangling
// link), optionally redirects stdout, and says the exit status, the
// stderr line (empty: nothing) and, when listed, every token of the dump
// as "CODE LINE:COLUMN LEXEME". Whatever the row, the dump must read back
// as well-formed token lines whose lexemes join into exactly the text that
// a whole-file decode gives, up to the first NUL: nothing lost, nothing
// made up. A row marked flat also checks that the program's peak memory
// does not grow with the size of the file.
void BadInputTest::table_data()
{
    QTest::addColumn<ProgramFolder::Input>("input");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("shell");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("tokens");
    QTest::addColumn<bool>("flat");

    using Input = ProgramFolder::Input;
    const Input file = Input::File;
    const QStringList unlisted;
    auto row = [&](const char *pName, const QByteArray &pContent, const QStringList &pTokens, bool pFlat = false) {
        QTest::newRow(pName) << file << pContent << QString() << 0 << QString() << pTokens << pFlat;
    };
    auto failure = [&](const char *pName, Input pInput, const QString &pShell, const char *pMessage) {
        QTest::newRow(pName) << pInput << QByteArray("1+2\n") << pShell << 1 << QString::fromLatin1(pMessage)
                             << unlisted << false;
    };

    failure("missing file", Input::None, QString(), "prueba.txt: No such file or directory");
    failure("a directory", Input::Directory, QString(), "prueba.txt: .*directory");
    failure("link to a missing file", Input::DanglingLink, QString(), "prueba.txt: No such file or directory");
    // Root reads whatever the permissions say.
    if (geteuid() != 0)
        failure("unreadable", Input::Unreadable, QString(), "prueba.txt: Permission denied");
    failure("stdout on /dev/full", file, stdoutOnDevFull(), "cannot write to standard output: No space left on device");
    failure("stdout closed", file, stdoutClosed(), "standard output is closed");
    // Reads that fail before the first character: nothing is written, not
    // even the start of a page.
    failure("stdin a folder", file, QStringLiteral("exec \"$0\" \"$@\" - <."), "standard input: Is a directory");
    failure("FILE failing its first read", file, QStringLiteral("exec \"$0\" \"$@\" /proc/self/mem"),
            "/proc/self/mem: Input/output error");
    // A reader that goes while the program waits to write: every format
    // names the system's reason, whatever was written before it.
    QTest::newRow("stdout's reader gone, SIGPIPE ignored")
        << file << mixedText(1 << 20)
        << QStringLiteral("trap '' PIPE; rm -f fifo; mkfifo fifo || exit 9; head -c 1 fifo >/dev/null & "
                          "exec \"$0\" \"$@\" >fifo")
        << 1 << QStringLiteral("cannot write to standard output: Broken pipe") << unlisted << false;

    row("empty file", QByteArray(), {});
    row("only a NUL byte", QByteArray(1, '\0'), {});
    row("NUL in the middle", QByteArray("12\0+3", 5), {"100 1:1 12"});
    row("invalid UTF-8",
        QByteArray("1\xE9"
                   "2\xC3"),
        {"100 1:1 1", "0 1:2 ?", "100 1:3 2", "0 1:4 ?"});
    row("above U+00FF",
        QByteArray("1\xE2\x88\x92"
                   "2 \xF0\x9F\x98\x80"),
        {"100 1:1 1", "0 1:2 ?", "100 1:3 2", "105 1:4  ", "0 1:5 ?", "0 1:6 ?"});
    row("UTF-8 byte-order mark",
        QByteArray("\xEF\xBB\xBF"
                   "1+\xC3\xA9"),
        {"100 1:1 1", "101 1:2 +", "0 1:3 \\xe9"});
    // Decoded by its mark, so its zero bytes are no NUL: the same tokens
    // as the UTF-8 file.
    row("UTF-16LE with its mark",
        QByteArray("\xFF\xFE"
                   "1\0+\0\xE9\0\r\0\n\0",
                   12),
        {"100 1:1 1", "101 1:2 +", "0 1:3 \\xe9", "105 1:4 \\n"});
    row("UTF-16LE without a mark", QByteArray("1\0+\0", 4), {"100 1:1 1"});
    row("UTF-16BE with its mark",
        QByteArray("\xFE\xFF\0"
                   "1\0+\0"
                   "2",
                   8),
        {"100 1:1 1", "101 1:2 +", "100 1:3 2"});
    row("CRLF and lone CR", QByteArray("1\r\n2\r3\r\n"), {"100 1:1 1", "105 1:2 \\n", "100 2:1 23", "105 2:3 \\n"});
    row("error on the last character", QByteArray("1+x"), {"100 1:1 1", "101 1:2 +", "0 1:3 x"});
    row("1 MB of random bytes", randomBytes(1 << 20, true), unlisted);
    row("1 MB of random bytes without NUL", randomBytes(1 << 20, false), unlisted);
    row("20 MB file", mixedText(20 << 20), unlisted, true);
    row("5 MB single number", QByteArray(5 << 20, '9'), {"100 1:1 " + QString(5 << 20, u'9')});
}

void BadInputTest::table()
{
    QFETCH(ProgramFolder::Input, input);
    QFETCH(QByteArray, content);
    QFETCH(QString, shell);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QStringList, tokens);
    QFETCH(bool, flat);

    QVERIFY(mFolder->setInput(input, content));

    // A sanitizer holds freed memory back in quarantine, which is no growth
    // of the program's own: the runs that measure memory go without it.
    RunOptions options;
    if (flat)
        options.environment.insert(QStringLiteral("ASAN_OPTIONS"),
                                   options.environment.value(QStringLiteral("ASAN_OPTIONS"))
                                       + QStringLiteral(":quarantine_size_mb=0"));
    options.shell = shell;

    // Every format gives the same status and message; a failure writes
    // nothing at all. The text dump comes first: the others are checked
    // against its tokens.
    QList<DumpedToken> dumped;
    for (const char *format : {"text", "json", "html", "table"}) {
        const bool text = qstrcmp(format, "text") == 0;
        // The text dump is what the program gives with no option at all.
        options.arguments = text ? QStringList() : QStringList{"--format", format};
        const Run result = mFolder->run(options);
        const QByteArray where = QByteArray("--format ") + format;
        QVERIFY2(!result.crashed, where);
        QVERIFY2(result.status == status, where + ": status " + QByteArray::number(result.status));
        if (message.isEmpty()) {
            QVERIFY2(result.err.isEmpty(), where + ": " + result.err);
        } else {
            const QRegularExpression line(QStringLiteral("\\Atokendump: %1\\n\\z").arg(message));
            QVERIFY2(line.match(QString::fromLocal8Bit(result.err)).hasMatch(), where + ": " + result.err);
        }
        if (status != 0)
            QVERIFY2(result.out.isEmpty(), where);

        if (text) {
            checkTextDump(result.out, status == 0 ? content : QByteArray(), tokens, dumped);
            if (QTest::currentTestFailed())
                return;
        } else if (qstrcmp(format, "json") == 0) {
            const QString problem = checkJsonLines(result.out, dumped);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        } else if (qstrcmp(format, "table") == 0) {
            // One line a token under the header, whatever the lexemes hold.
            if (status == 0)
                QCOMPARE(result.out.count('\n'), dumped.size() + 1);
        } else if (status == 0) {
            // What the page holds is the browser test's; here it must be whole.
            QVERIFY(result.out.startsWith("<!DOCTYPE html>\n"));
            QVERIFY(result.out.endsWith("</html>\n"));
        }

        if (flat) {
            // The same kind of text at a twentieth of the size sets the
            // baseline; reading the whole file in would add at least its size.
            const qsizetype size = content.size();
            QVERIFY(mFolder->setInput(ProgramFolder::Input::File, content.left(size / 20)));
            const Run small = mFolder->run(options);
            QVERIFY(mFolder->setInput(ProgramFolder::Input::File, content));
            QCOMPARE(small.status, 0);
            // Two runs never seen would compare as no growth.
            QVERIFY(result.peakRssKiB > 0 && small.peakRssKiB > 0);
            const long growthKiB = result.peakRssKiB - small.peakRssKiB;
            QVERIFY2(growthKiB < size / 1024 / 4,
                     qPrintable(QStringLiteral("%1: peak memory %2 KiB for %3 bytes against %4 KiB for %5")
                                    .arg(QLatin1String(where))
                                    .arg(result.peakRssKiB)
                                    .arg(size)
                                    .arg(small.peakRssKiB)
                                    .arg(size / 20)));
        }
    }
}

// checkTextDump reads a text dump back into pDumped and checks it: well-
// formed token lines whose lexemes join into exactly the text a whole-file
// decode of pContent gives, up to the first NUL, and when listed (or when
// there is no text) exactly pTokens.
void BadInputTest::checkTextDump(const QByteArray &pDump, const QByteArray &pContent, const QStringList &pTokens,
                                 QList<DumpedToken> &pDumped)
{
    QString error;
    QVERIFY2(parseDump(pDump, pDumped, error), qPrintable(error));
    QByteArray text = wholeFileText(pContent);
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        text.truncate(nul);
    QByteArray joined;
    for (const DumpedToken &token : std::as_const(pDumped))
        joined += token.lexeme;
    // Lexemes are written back as UTF-8.
    if (QString::fromUtf8(joined) != QString::fromLatin1(text)) {
        qsizetype at = 0;
        const QByteArray got = QString::fromUtf8(joined).toLatin1();
        while (at < got.size() && at < text.size() && got[at] == text[at])
            ++at;
        QFAIL(qPrintable(QStringLiteral("the dump's text differs from the file's at %1: %2 against %3")
                             .arg(at)
                             .arg(escaped(got.mid(at, 20)), escaped(text.mid(at, 20)))));
    }
    if (!pTokens.isEmpty() || text.isEmpty()) {
        QStringList actual;
        for (const DumpedToken &token : std::as_const(pDumped))
            actual << QStringLiteral("%1 %2:%3 %4")
                          .arg(token.code)
                          .arg(token.line)
                          .arg(token.column)
                          .arg(escaped(QString::fromUtf8(token.lexeme)));
        QCOMPARE(actual, pTokens);
    }
}

QTEST_GUILESS_MAIN(BadInputTest)
#include "badinputtest.moc"
