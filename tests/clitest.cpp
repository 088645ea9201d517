#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The worked example and its dump: what every row that dumps reads.
const QByteArray EXAMPLE("12+3\n");
const QByteArray EXAMPLE_DUMP("TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme[12]\n"
                              "TOKEN [101]\t NAME[ADD]\tLINE NUMBER[1]\tCHAR NUMBER [3]\t Lexeme[+]\n"
                              "TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [4]\t Lexeme[3]\n"
                              "TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [5]\t Lexeme[\n]\n");
const QByteArray OTHER("7\n");
const QByteArray OTHER_DUMP("TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme[7]\n"
                            "TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [2]\t Lexeme[\n]\n");

const QString TRY_HELP = QStringLiteral("Try 'tokendump --help' for more information.\n");

// Where standard input comes from.
enum class Stdin {
    Null,   // the null device
    File,   // a file holding OTHER
    Pipe,   // a pipe the test writes OTHER into, then closes
    Closed, // no standard input at all
    Reset,  // a socket that gives "7" and then fails: the connection reset, on the read that ends the token
};

// A FILE whose name is not UTF-8 (Latin-1 "lat\xE9.txt"), and a shell's way
// to name it: a test cannot pass such bytes as an argument of its own.
const QByteArray LATIN1_NAME("lat\xE9.txt");
QString withLatin1Name(const char *pLocale)
{
    return QStringLiteral("export LC_ALL=%1; exec \"$0\" \"$@\" \"$(printf 'lat\\351.txt')\"")
        .arg(QLatin1String(pLocale));
}

// A stdout that is the input itself; should the program read back what it
// writes, the limit on file size stops it soon.
QString appendingTo(const char *pFile, const char *pStdin = "")
{
    return QStringLiteral("ulimit -f 1024; exec \"$0\" \"$@\" %2 >>%1").arg(QLatin1String(pFile), QLatin1String(pStdin));
}

// readFile is the whole of a file, or a failed test.
QByteArray readFile(const QString &pPath)
{
    QFile file(pPath);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(pPath));
    return file.readAll();
}

} // namespace

Q_DECLARE_METATYPE(Stdin)

class CliTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandLine_data();
    void commandLine();
    void help();
    void golden_data();
    void golden();
    void slowPipe_data();
    void slowPipe();
    void unreadPage();
    void writes_data();
    void writes();

private:
    // latin1Path is the bytes of the path of the FILE named LATIN1_NAME.
    QByteArray latin1Path() const;

    std::unique_ptr<ProgramFolder> mFolder;
    QTemporaryDir mLocales;                     // where a locale made for the test goes
    QString mLatin1Locale;                      // LOCPATH of a Latin-1 locale; empty when none could be made
};

void CliTest::init()
{
    mFolder = std::make_unique<ProgramFolder>(QStringLiteral(TOKENDUMP_BIN));
    QVERIFY(mFolder->isValid());
    // prueba.txt holds the example, so a row that reads it shows.
    QVERIFY(mFolder->setInput(ProgramFolder::Input::File, EXAMPLE));
    QVERIFY(QDir(mFolder->filePath(QString())).mkdir(QStringLiteral("other folder")));
    for (const char *name : {"other folder/other.txt", "mis números ñ.txt", "-name.txt", "-reverse", "stdin.txt"}) {
        QFile file(mFolder->filePath(QString::fromUtf8(name)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(OTHER) == OTHER.size());
    }
    // The toolkit cannot name this one: the system is given its bytes.
    const int descriptor = open(latin1Path().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(descriptor >= 0);
    QCOMPARE(write(descriptor, OTHER.constData(), size_t(OTHER.size())), ssize_t(OTHER.size()));
    close(descriptor);
}

void CliTest::cleanup()
{
    // Nor can it remove it with the folder.
    unlink(latin1Path().constData());
}

QByteArray CliTest::latin1Path() const
{
    return QFile::encodeName(mFolder->filePath(QString())) + '/' + LATIN1_NAME;
}

void CliTest::initTestCase()
{
    // A Latin-1 locale, made for the test where the system can make one.
    if (QProcess::execute(QStringLiteral("localedef"),
                          {QStringLiteral("-i"), QStringLiteral("fr_FR"), QStringLiteral("-f"),
                           QStringLiteral("ISO-8859-1"), mLocales.filePath(QStringLiteral("fr_FR.ISO-8859-1"))})
        == 0)
        mLatin1Locale = mLocales.path();
}

// The command line: arguments and standard input, then the status, stdout
// (exactly, or only its start where the row says so) and stderr (a pattern
// of the whole).
void CliTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Stdin>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<bool>("outIsPrefix");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("shell");

    auto dumps = [](const char *pName, const QStringList &pArguments, Stdin pInput, const QByteArray &pDump,
                    const QString &pShell = QString()) {
        QTest::newRow(pName) << pArguments << pInput << 0 << pDump << false << QString() << pShell;
    };
    auto usage = [](const char *pName, const QStringList &pArguments, const QString &pWhat) {
        QTest::newRow(pName) << pArguments << Stdin::Null << 2 << QByteArray() << false
                             << QStringLiteral("tokendump: %1\n").arg(pWhat) + QRegularExpression::escape(TRY_HELP)
                             << QString();
    };
    auto fails = [](const char *pName, const QStringList &pArguments, Stdin pInput, const QString &pWhat,
                    const QString &pShell = QString(), const QByteArray &pDump = QByteArray()) {
        QTest::newRow(pName) << pArguments << pInput << 1 << pDump << false
                             << QStringLiteral("tokendump: %1\n").arg(pWhat) << pShell;
    };

    dumps("no argument", {}, Stdin::Null, EXAMPLE_DUMP);
    dumps("FILE in another folder", {"other folder/other.txt"}, Stdin::Null, OTHER_DUMP);
    dumps("FILE with spaces and accents", {"mis números ñ.txt"}, Stdin::Null, OTHER_DUMP);
    dumps("- from a file", {"-"}, Stdin::File, OTHER_DUMP);
    dumps("- from a pipe", {"-"}, Stdin::Pipe, OTHER_DUMP);
    dumps("- from /dev/null", {"-"}, Stdin::Null, QByteArray());
    dumps("-- then -name", {"--", "-name.txt"}, Stdin::Null, OTHER_DUMP);
    // The toolkit's own -reverse: after "--" it is a file's name like another.
    dumps("-- then a toolkit option's name", {"--", "-reverse"}, Stdin::Null, OTHER_DUMP);
    dumps("./-name", {"./-name.txt"}, Stdin::Null, OTHER_DUMP);
    dumps("-platform minimal FILE", {"-platform", "minimal", "other folder/other.txt"}, Stdin::Null, OTHER_DUMP);
    dumps("--format text FILE", {"--format", "text", "other folder/other.txt"}, Stdin::Null, OTHER_DUMP);
    dumps("--format=text after FILE", {"other folder/other.txt", "--format=text"}, Stdin::Null, OTHER_DUMP);
    dumps("-f json", {"-f", "json", "-"}, Stdin::Pipe,
          "{\"code\":100,\"name\":\"NUMBER\",\"line\":1,\"column\":1,\"endLine\":1,\"endColumn\":2,\"lexeme\":\"7\"}\n"
          "{\"code\":105,\"name\":\"WHITE SPACE\",\"line\":1,\"column\":2,\"endLine\":2,\"endColumn\":1,"
          "\"lexeme\":\"\\n\"}\n");

    for (const char *help : {"--help", "-h"})
        QTest::newRow(help) << QStringList{help} << Stdin::Null << 0 << QByteArray("Usage: tokendump [OPTION]... [FILE]\n")
                            << true << QString() << QString();
    for (const char *version : {"--version", "-v"})
        QTest::newRow(version) << QStringList{version} << Stdin::Null << 0
                               << QByteArray("tokendump " TOKENDUMP_VERSION "\n") << false << QString() << QString();

    usage("unknown long option", {"--bogus"}, "Unknown option 'bogus'\\.");
    usage("unknown short option", {"-x", "other folder/other.txt"}, "Unknown option 'x'\\.");
    usage("two files", {"prueba.txt", "other folder/other.txt"}, "one FILE at the most, 2 given");
    usage("format without its value", {"-f"}, "Missing value after '-f'\\.");
    usage("unknown format", {"--format", "xml"}, "unknown format 'xml': use one of text, json, html");
    usage("empty format", {"--format="}, "unknown format '': use one of text, json, html");

    fails("missing FILE", {"nosuch.txt"}, Stdin::Null, "nosuch\\.txt: No such file or directory");
    fails("missing FILE, any format", {"-f", "html", "nosuch.txt"}, Stdin::Null,
          "nosuch\\.txt: No such file or directory");
    fails("FILE is a folder", {"other folder"}, Stdin::Null, "other folder: .*directory");
    fails("stdin closed", {"-"}, Stdin::Closed, "standard input is closed");
    // One line, the program's own: nothing from the toolkit.
    fails("empty FILE", {""}, Stdin::Null, "'': No such file or directory");

    // A name reaches the system as its bytes, in any locale; a message
    // shows it as given, but for what could drive a terminal.
    dumps("FILE not UTF-8", {}, Stdin::Null, OTHER_DUMP, withLatin1Name("C.UTF-8"));
    dumps("FILE not UTF-8, C locale", {}, Stdin::Null, OTHER_DUMP, withLatin1Name("C"));
    if (!mLatin1Locale.isEmpty())
        dumps("FILE not UTF-8, Latin-1 locale", {}, Stdin::Null, OTHER_DUMP,
              QStringLiteral("export LOCPATH='%1'; ").arg(mLatin1Locale) + withLatin1Name("fr_FR.ISO-8859-1"));
    fails("missing FILE not UTF-8", {}, Stdin::Null, "no\\\\xE9\\.txt: No such file or directory",
          QStringLiteral("exec \"$0\" \"$@\" \"$(printf 'no\\351.txt')\""));
    fails("missing FILE with accents", {"no números.txt"}, Stdin::Null, "no números\\.txt: No such file or directory");
    fails("missing FILE with control characters", {"no\x1B[31m\n\x7F\u200F.txt"}, Stdin::Null,
          "no\\\\x1B\\[31m\\\\x0A\\\\x7F\\\\xE2\\\\x80\\\\x8F\\.txt: No such file or directory");

    // The output fed back into its own input: refused before a byte is
    // read or written, whichever way the file is named.
    fails("stdout appended to FILE", {"prueba.txt"}, Stdin::Null, "prueba\\.txt: input file is output file",
          appendingTo("prueba.txt"));
    fails("stdout appended to prueba.txt", {}, Stdin::Null, "prueba\\.txt: input file is output file",
          appendingTo("prueba.txt"));
    fails("stdout appended to a hard link of FILE", {"link.txt"}, Stdin::Null,
          "link\\.txt: input file is output file", QStringLiteral("ln prueba.txt link.txt && ") + appendingTo("prueba.txt"));
    fails("stdout appended to the file on stdin", {"-"}, Stdin::Null, "standard input: input file is output file",
          appendingTo("stdin.txt", "<stdin.txt"));
    dumps("stdout another file", {}, Stdin::Null, EXAMPLE_DUMP,
          QStringLiteral("\"$0\" \"$@\" >>dump.txt; status=$?; cat dump.txt; exit $status"));
    dumps("stdout the null device", {}, Stdin::Null, QByteArray(), QStringLiteral("exec \"$0\" \"$@\" >/dev/null"));

    // Input that fails part way: what was read is dumped, then the error.
    fails("- failing part way", {"-"}, Stdin::Reset, "standard input: Connection reset by peer", QString(),
          OTHER_DUMP.left(OTHER_DUMP.indexOf('\n') + 1));
    fails("- failing part way, json", {"-f", "json", "-"}, Stdin::Reset, "standard input: Connection reset by peer",
          QString(),
          "{\"code\":100,\"name\":\"NUMBER\",\"line\":1,\"column\":1,\"endLine\":1,\"endColumn\":2,\"lexeme\":\"7\"}\n");
}

void CliTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(Stdin, input);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(bool, outIsPrefix);
    QFETCH(QString, err);
    QFETCH(QString, shell);

    RunOptions options;
    options.arguments = arguments;
    options.shell = shell;
    std::optional<ResetSocket> socket;
    switch (input) {
    case Stdin::Null:
        break;
    case Stdin::File:
        options.standardInputFile = mFolder->filePath(QStringLiteral("stdin.txt"));
        break;
    case Stdin::Pipe:
        options.standardInput = OTHER;
        break;
    case Stdin::Closed:
        options.shell = QStringLiteral("exec \"$0\" \"$@\" <&-");
        break;
    case Stdin::Reset:
        socket.emplace(OTHER.left(1));
        options.standardInputDescriptor = socket->readEnd();
        break;
    }
    const Run result = mFolder->run(options);
    QVERIFY(!result.crashed);
    QCOMPARE(result.status, status);
    if (outIsPrefix)
        QVERIFY2(result.out.startsWith(out), result.out.left(200).constData());
    else
        QCOMPARE(result.out, out);
    const QRegularExpression pattern(QStringLiteral("\\A%1\\z").arg(err));
    QVERIFY2(pattern.match(QString::fromLocal8Bit(result.err)).hasMatch(), result.err.constData());
    // No row writes into the files it reads.
    QCOMPARE(readFile(mFolder->filePath(QStringLiteral("prueba.txt"))), EXAMPLE);
    QCOMPARE(readFile(mFolder->filePath(QStringLiteral("stdin.txt"))), OTHER);
}

// The help names every option, the formats, the default file, the test
// mode's usage and every exit status.
void CliTest::help()
{
    RunOptions options;
    options.arguments = QStringList{"--help"};
    const Run result = mFolder->run(options);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    for (const char *piece : {"-h, --help", "-v, --version", "-f, --format <FORMAT>", "--line-buffered", "text",
                              "json", "html", "FILE", "prueba.txt", "standard input", "Exit status:", "  0 ", "  1 ", "  2 ",
                              "-t, --test", "-u, --update", "PATH", "tokendump --test [--update] PATH..."})
        QVERIFY2(result.out.contains(piece), piece);
}

// A golden fixture named as FILE, or given on standard input from a file
// or a pipe, dumps exactly as it does as prueba.txt.
void CliTest::golden_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<Stdin>("how");

    const QDir golden(QStringLiteral(GOLDEN_DIR));
    const QStringList inputs = golden.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    QVERIFY(!inputs.isEmpty());
    for (const QString &name : inputs) {
        QTest::newRow(qPrintable(name + QStringLiteral(" as FILE"))) << golden.filePath(name) << Stdin::Null;
        QTest::newRow(qPrintable(name + QStringLiteral(" on - from a file"))) << golden.filePath(name) << Stdin::File;
        QTest::newRow(qPrintable(name + QStringLiteral(" on - from a pipe"))) << golden.filePath(name) << Stdin::Pipe;
    }
}

void CliTest::golden()
{
    QFETCH(QString, input);
    QFETCH(Stdin, how);

    RunOptions options;
    options.arguments = QStringList{how == Stdin::Null ? input : QStringLiteral("-")};
    if (how == Stdin::File)
        options.standardInputFile = input;
    if (how == Stdin::Pipe)
        options.standardInput = readFile(input);
    const Run result = mFolder->run(options);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QVERIFY(result.out == readFile(input.chopped(4) + QStringLiteral(".expected")));
}

// Input that arrives slowly is dumped as it arrives: a token's line comes
// as soon as the character after it has, while the writer keeps the pipe
// open. The waits only guard against a hang; nothing is timed.
void CliTest::slowPipe_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("firstLines");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<QByteArray>("dump");

    const QStringList stdinOnly{"-"};
    QTest::newRow("12+ then 3") << stdinOnly << QByteArray("12+") << EXAMPLE_DUMP.left(EXAMPLE_DUMP.indexOf('\n') + 1)
                                << QByteArray("3\n") << EXAMPLE_DUMP;
    // Two bytes that cannot start a byte-order mark: no wait for more.
    QTest::newRow("7 and a line feed") << stdinOnly << QByteArray("7\n")
                                       << OTHER_DUMP.left(OTHER_DUMP.indexOf('\n') + 1) << QByteArray() << OTHER_DUMP;
    // The page of the same bytes read from a file says what must come:
    // its start, up to the first token's element, then the rest.
    QTest::newRow("a page, 12+ then 3") << QStringList{"-f", "html", "-"} << QByteArray("12+") << QByteArray()
                                        << QByteArray("3\n") << QByteArray();
}

void CliTest::slowPipe()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, firstLines);
    QFETCH(QByteArray, rest);
    QFETCH(QByteArray, dump);

    if (dump.isEmpty()) {
        RunOptions fromFile;
        fromFile.arguments = arguments;
        QTemporaryDir dir;
        fromFile.standardInputFile = writeFixture(dir, first + rest);
        const Run whole = mFolder->run(fromFile);
        QCOMPARE(whole.status, 0);
        dump = whole.out;
        firstLines = dump.left(dump.indexOf("</span>") + 7);
    }

    constexpr int HANG_MS = 60000;
    QProcess process;
    process.setProcessEnvironment(bareEnvironment());
    process.start(QStringLiteral(TOKENDUMP_BIN), arguments);
    QVERIFY(process.waitForStarted(HANG_MS));
    process.write(first);
    QVERIFY(process.waitForBytesWritten(HANG_MS));

    QByteArray out;
    QDeadlineTimer deadline(HANG_MS);
    while (out.size() < firstLines.size() && !deadline.hasExpired()) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
        QVERIFY2(process.state() == QProcess::Running, "the program ended before its input did");
    }
    QCOMPARE(out, firstLines);

    process.write(rest);
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(HANG_MS));
    out += process.readAllStandardOutput();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(out, dump);
}

// A page whose input fails part way is still a whole page: the tokens read,
// a note that says the input could not be read to its end and why, the
// legend, every element closed.
void CliTest::unreadPage()
{
    ResetSocket socket(OTHER);
    RunOptions options;
    options.arguments = QStringList{"-f", "html", "-"};
    options.standardInputDescriptor = socket.readEnd();
    const Run result = mFolder->run(options);
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, QByteArray("tokendump: standard input: Connection reset by peer\n"));
    const QByteArray tokens("<span class=\"num\" title=\"NUMBER 1:1\">7</span>"
                            "<span class=\"ws\" title=\"WHITE SPACE 1:2\">\n</span></pre>\n"
                            "<p class=\"unread\" role=\"alert\"><strong>The input could not be read to its end: "
                            "Connection reset by peer.</strong></p>\n<h2>Legend</h2>\n");
    QVERIFY2(result.out.contains(tokens), result.out.constData());
    QVERIFY(result.out.contains("<td class=\"count\">1</td>"));
    QVERIFY(result.out.endsWith("</table>\n</body>\n</html>\n"));
}

// The dump into a file is written in blocks, a few writes for a large
// dump; with --line-buffered it is written a token's line at a time. The
// system calls are counted by strace; the bytes are the same either way.
void CliTest::writes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("eachLine");
    QTest::addColumn<int>("extra"); // writes beyond one a token, line by line

    for (const char *format : {"text", "json", "html"}) {
        const QStringList arguments{QStringLiteral("--format"), QString::fromLatin1(format)};
        QTest::newRow(qPrintable(QStringLiteral("%1 in blocks").arg(format))) << arguments << false << 0;
        // The page's end follows its last token.
        QTest::newRow(qPrintable(QStringLiteral("%1 --line-buffered").arg(format)))
            << arguments + QStringList{QStringLiteral("--line-buffered")} << true
            << (qstrcmp(format, "html") == 0 ? 1 : 0);
    }
}

void CliTest::writes()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, eachLine);
    QFETCH(int, extra);

    constexpr int REPEATS = 1500;
    constexpr int TOKENS = 4 * REPEATS; // 12, +, 3 and the line feed
    QVERIFY(mFolder->setInput(ProgramFolder::Input::File, EXAMPLE.repeated(REPEATS)));
    RunOptions blocks;
    blocks.arguments = arguments;
    blocks.arguments.removeAll(QStringLiteral("--line-buffered"));
    const Run expected = mFolder->run(blocks);
    QCOMPARE(expected.status, 0);

    RunOptions options;
    options.arguments = arguments;
    options.shell = QStringLiteral("exec strace -f -qq -e trace=write -e signal=none -o writes.log \"$0\" \"$@\" >dump.out");
    // A sanitized program's leak check traces the program itself, which
    // cannot be done while strace does.
    options.environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               options.environment.value(QStringLiteral("ASAN_OPTIONS"))
                                   + QStringLiteral(":detect_leaks=0"));
    const Run result = mFolder->run(options);
    QVERIFY2(result.status == 0, result.err.constData());
    QCOMPARE(result.err, QByteArray());
    QVERIFY(readFile(mFolder->filePath(QStringLiteral("dump.out"))) == expected.out);

    // strace writes one line a call, "write(1, ...", after the process id
    // with -f.
    const QByteArray log = readFile(mFolder->filePath(QStringLiteral("writes.log")));
    const QRegularExpression stdoutWrite(QStringLiteral("^(\\d+ +)?write\\(1, "), QRegularExpression::MultilineOption);
    const qsizetype writes = QString::fromLatin1(log).count(stdoutWrite);
    if (eachLine) {
        QCOMPARE(writes, TOKENS + extra);
    } else {
        // Blocks of about 64 KiB, the last one short.
        QVERIFY2(writes >= 1 && writes <= expected.out.size() / (60 * 1024) + 1,
                 qPrintable(QStringLiteral("%1 writes for %2 bytes").arg(writes).arg(expected.out.size())));
    }
}

QTEST_GUILESS_MAIN(CliTest)
#include "clitest.moc"
