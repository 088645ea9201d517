// The command line end to end: options, usage errors, statuses and what goes
// to stdout and stderr.

#include "dumpformats.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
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

const QByteArray EXAMPLE_JSON(
    "{\"code\":100,\"name\":\"NUMBER\",\"line\":1,\"column\":1,\"endLine\":1,\"endColumn\":3,\"lexeme\":\"12\"}\n"
    "{\"code\":101,\"name\":\"ADD\",\"line\":1,\"column\":3,\"endLine\":1,\"endColumn\":4,\"lexeme\":\"+\"}\n"
    "{\"code\":100,\"name\":\"NUMBER\",\"line\":1,\"column\":4,\"endLine\":1,\"endColumn\":5,\"lexeme\":\"3\"}\n"
    "{\"code\":105,\"name\":\"WHITE SPACE\",\"line\":1,\"column\":5,\"endLine\":2,\"endColumn\":1,"
    "\"lexeme\":\"\\n\"}\n");
const QByteArray OTHER_JSON(
    "{\"code\":100,\"name\":\"NUMBER\",\"line\":1,\"column\":1,\"endLine\":1,\"endColumn\":2,\"lexeme\":\"7\"}\n"
    "{\"code\":105,\"name\":\"WHITE SPACE\",\"line\":1,\"column\":2,\"endLine\":2,\"endColumn\":1,"
    "\"lexeme\":\"\\n\"}\n");
const QByteArray TABLE_HEAD("START     END       KIND         LEXEME\n");
const QByteArray EXAMPLE_TABLE(TABLE_HEAD
                               + "   1:1       1:3    NUMBER       \"12\"\n"
                                 "   1:3       1:4    ADD          \"+\"\n"
                                 "   1:4       1:5    NUMBER       \"3\"\n"
                                 "   1:5       2:1    WHITE SPACE  \"\\n\"\n");
const QByteArray OTHER_TABLE(TABLE_HEAD
                             + "   1:1       1:2    NUMBER       \"7\"\n"
                               "   1:2       2:1    WHITE SPACE  \"\\n\"\n");
const QByteArray EXAMPLE_COUNT("LEX ERROR 0\nNUMBER 2\nADD 1\nSUB 0\nMUL 0\nDIV 0\nWHITE SPACE 1\ntotal 4\n");
const QByteArray OTHER_COUNT("LEX ERROR 0\nNUMBER 1\nADD 0\nSUB 0\nMUL 0\nDIV 0\nWHITE SPACE 1\ntotal 2\n");
const QByteArray BOTH_COUNT("LEX ERROR 0\nNUMBER 3\nADD 1\nSUB 0\nMUL 0\nDIV 0\nWHITE SPACE 2\ntotal 6\n");

// Every kind, an error among them, and control characters that a terminal
// would take as commands: ESC, DEL and the C1 NEL (whitespace here).
const QByteArray EVERY_KIND("12+3-4*5/6 \x1b\x7f?\xc2\x85\t\n");
const QByteArray EVERY_KIND_TEXT_ON_TERMINAL(
    "TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme[12]\n"
    "TOKEN [101]\t NAME[ADD]\tLINE NUMBER[1]\tCHAR NUMBER [3]\t Lexeme[+]\n"
    "TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [4]\t Lexeme[3]\n"
    "TOKEN [102]\t NAME[SUB]\tLINE NUMBER[1]\tCHAR NUMBER [5]\t Lexeme[-]\n"
    "TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [6]\t Lexeme[4]\n"
    "TOKEN [103]\t NAME[MUL]\tLINE NUMBER[1]\tCHAR NUMBER [7]\t Lexeme[*]\n"
    "TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [8]\t Lexeme[5]\n"
    "TOKEN [104]\t NAME[DIV]\tLINE NUMBER[1]\tCHAR NUMBER [9]\t Lexeme[/]\n"
    "TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [10]\t Lexeme[6]\n"
    "TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [11]\t Lexeme[ ]\n"
    "TOKEN [0]\t NAME[LEX ERROR]\tLINE NUMBER[1]\tCHAR NUMBER [12]\t Lexeme[\\x1B]\n"
    "TOKEN [0]\t NAME[LEX ERROR]\tLINE NUMBER[1]\tCHAR NUMBER [13]\t Lexeme[\\x7F]\n"
    "TOKEN [0]\t NAME[LEX ERROR]\tLINE NUMBER[1]\tCHAR NUMBER [14]\t Lexeme[?]\n"
    "TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [15]\t Lexeme[\\x85\t\n]\n");

// The text dump as it goes to a file or a pipe: the lexemes' bytes as read.
QByteArray everyKindText()
{
    QByteArray dump = EVERY_KIND_TEXT_ON_TERMINAL;
    dump.replace("[\\x1B]", "[\x1b]").replace("[\\x7F]", "[\x7f]").replace("[\\x85", "[\xc2\x85");
    return dump;
}

// The colours of the kinds, as --color writes them.
const QByteArray NUMBER_COLOUR("\x1b[38;5;31m");
const QByteArray SPACE_COLOUR("\x1b[38;5;244m");
const QByteArray COLOUR_OFF("\x1b[m");
const QByteArray OTHER_DUMP_COLOURED("TOKEN [100]\t NAME[" + NUMBER_COLOUR + "NUMBER" + COLOUR_OFF
                                     + "]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme[" + NUMBER_COLOUR + "7" + COLOUR_OFF
                                     + "]\n"
                                       "TOKEN [105]\t NAME["
                                     + SPACE_COLOUR + "WHITE SPACE" + COLOUR_OFF
                                     + "]\tLINE NUMBER[1]\tCHAR NUMBER [2]\t Lexeme[" + SPACE_COLOUR + "\n" + COLOUR_OFF
                                     + "]\n");
const QByteArray OTHER_TABLE_COLOURED(TABLE_HEAD + "   1:1       1:2    " + NUMBER_COLOUR + "NUMBER" + COLOUR_OFF
                                      + "       " + NUMBER_COLOUR + "\"7\"" + COLOUR_OFF
                                      + "\n"
                                        "   1:2       2:1    "
                                      + SPACE_COLOUR + "WHITE SPACE" + COLOUR_OFF + "  " + SPACE_COLOUR + "\"\\n\""
                                      + COLOUR_OFF + "\n");

// header is the line that starts a file's part of a dump of many.
QByteArray header(const char *pName)
{
    return QByteArray("==> ") + pName + " <==\n";
}

// withFile is JSON Lines with "file" first in every object.
QByteArray withFile(const QByteArray &pLines, const char *pFile)
{
    QByteArray lines = pLines;
    return lines.replace("{\"code\"", QByteArray("{\"file\":\"") + pFile + "\",\"code\"");
}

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
    return QStringLiteral("ulimit -f 1024; exec \"$0\" \"$@\" %2 >>%1")
        .arg(QLatin1String(pFile), QLatin1String(pStdin));
}

// TerminalRun is what the program wrote on a pseudo-terminal, stdout and
// stderr both, and its exit status: -1 when it could not run or did not exit.
struct TerminalRun
{
    QByteArray written;
    int status = -1;
};

// runOnTerminal runs the program in pFolder on a new pseudo-terminal, raw
// so that the bytes pass as written (no CR before a LF, no echo). Its
// stdin is the file pStdinFile, or with none the terminal, on which
// pTyped has been typed.
TerminalRun runOnTerminal(const QStringList &pArguments, const QProcessEnvironment &pEnvironment,
                          const QString &pFolder, const QString &pStdinFile, const QByteArray &pTyped = QByteArray())
{
    QList<QByteArray> argv{QByteArrayLiteral(TOKENDUMP_BIN)};
    for (const QString &argument : pArguments)
        argv << argument.toLocal8Bit();
    std::vector<char *> argvPointers;
    for (QByteArray &argument : argv)
        argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);
    QList<QByteArray> envp;
    for (const QString &entry : pEnvironment.toStringList())
        envp << entry.toLocal8Bit();
    std::vector<char *> envpPointers;
    for (QByteArray &entry : envp)
        envpPointers.push_back(entry.data());
    envpPointers.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(pFolder);
    const QByteArray stdinFile = QFile::encodeName(pStdinFile);

    termios raw{};
    cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 200;
    int master = -1;
    TerminalRun run;
    const pid_t child = forkpty(&master, nullptr, &raw, &size);
    if (child < 0)
        return run;
    if (child == 0) {
        if (!stdinFile.isEmpty()) {
            const int input = open(stdinFile.constData(), O_RDONLY);
            if (input < 0 || dup2(input, STDIN_FILENO) < 0)
                _exit(127);
        }
        if (chdir(folder.constData()) != 0)
            _exit(127);
        execve(argvPointers[0], argvPointers.data(), envpPointers.data());
        _exit(127);
    }
    // The terminal holds what is typed until the program reads it.
    if (!pTyped.isEmpty() && write(master, pTyped.constData(), size_t(pTyped.size())) != pTyped.size())
        qWarning("cannot type on the terminal");
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // Only a hang waits this long.
        if (poll(&ready, 1, 60000) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        // Once the program has gone, the terminal reads as an error.
        if (got <= 0)
            break;
        run.written.append(buffer, got);
    }
    close(master);
    int waitStatus = 0;
    if (waitpid(child, &waitStatus, 0) == child && WIFEXITED(waitStatus))
        run.status = WEXITSTATUS(waitStatus);
    return run;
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
    void slowPipe_data();
    void slowPipe();
    void kindFilters_data();
    void kindFilters();
    void tableWidths();
    void htmlOfMany();
    void terminal_data();
    void terminal();
    void review_data();
    void review();
    void progress_data();
    void progress();
    void unreadPage();
    void writes_data();
    void writes();
    void toolkitLeavesNothing_data();
    void toolkitLeavesNothing();

private:
    // latin1Path is the bytes of the path of the FILE named LATIN1_NAME.
    QByteArray latin1Path() const;

    std::unique_ptr<ProgramFolder> mFolder;
    QTemporaryDir mLocales; // where a locale made for the test goes
    QString mLatin1Locale;  // LOCPATH of a Latin-1 locale; empty when none could be made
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
    for (const auto &[name, content] :
         {std::pair{"e\x1b[2Jvil\xc2\x9b.txt", OTHER}, std::pair{"every.txt", EVERY_KIND},
          std::pair{"errors.txt", QByteArray("1?2\n#")}, std::pair{"one error.txt", QByteArray("1+\x01")},
          std::pair{"quotes.txt", QByteArray("\"\\\n")}}) {
        QFile file(mFolder->filePath(QString::fromUtf8(name)));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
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
    // A dump, whole or of the files that could be read, with lines on stderr.
    auto dumpsSaying = [](const char *pName, const QStringList &pArguments, Stdin pInput, int pStatus,
                          const QByteArray &pDump, const QString &pErr) {
        QTest::newRow(pName) << pArguments << pInput << pStatus << pDump << false << pErr << QString();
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
        QTest::newRow(help) << QStringList{help} << Stdin::Null << 0
                            << QByteArray("Usage: tokendump [OPTION]... [FILE]...\n") << true << QString() << QString();
    for (const char *version : {"--version", "-v"})
        QTest::newRow(version) << QStringList{version} << Stdin::Null << 0
                               << QByteArray("tokendump " TOKENDUMP_VERSION "\n") << false << QString() << QString();

    usage("unknown long option", {"--bogus"}, "Unknown option 'bogus'\\.");
    usage("unknown short option", {"-y", "other folder/other.txt"}, "Unknown option 'y'\\.");
    usage("format without its value", {"-f"}, "Missing value after '-f'\\.");
    usage("unknown format", {"--format", "xml"}, "unknown format 'xml': use one of text, json, html, table");
    usage("empty format", {"--format="}, "unknown format '': use one of text, json, html, table");
    // A usage error shows what was given as a name is shown: no value,
    // the toolkit's messages' included, drives the terminal.
    usage("unknown option with an escape", {"-\x1b[2Jx"}, "unknown option '-\\\\x1B\\[2Jx'");
    usage("toolkit's unknown option with an escape", {"--\x1b[2J"}, "Unknown option '\\\\x1B\\[2J'\\.");
    usage("unknown kind with a title sequence", {"--only=\x1b]0;t\a"},
          "unknown kind '\\\\x1B]0;t\\\\x07': use one of error, number, add, sub, mul, div, space");
    usage("unknown format with a C1 control and a line feed", {"-f", "x\xc2\x9b\n"},
          "unknown format 'x\\\\xC2\\\\x9B\\\\x0A': use one of text, json, html, table");
    fails("a toolkit platform with an escape", {"-platform", "x\x1b[2J", "other folder/other.txt"}, Stdin::Null,
          "cannot start the toolkit's 'x\\\\x1B\\[2J' platform: no such platform.*");
    usage("unknown WHEN with a change of direction", {"--color=\u202Eauto"},
          "unknown WHEN '\\\\xE2\\\\x80\\\\xAEauto' for --color: use one of never, always, auto");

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
    fails("stdout appended to a hard link of FILE", {"link.txt"}, Stdin::Null, "link\\.txt: input file is output file",
          QStringLiteral("ln prueba.txt link.txt && ") + appendingTo("prueba.txt"));
    fails("stdout appended to the file on stdin", {"-"}, Stdin::Null, "standard input: input file is output file",
          appendingTo("stdin.txt", "<stdin.txt"));
    dumps("stdout another file", {}, Stdin::Null, EXAMPLE_DUMP,
          QStringLiteral("\"$0\" \"$@\" >>dump.txt; status=$?; cat dump.txt; exit $status"));
    dumps("stdout the null device", {}, Stdin::Null, QByteArray(), QStringLiteral("exec \"$0\" \"$@\" >/dev/null"));

    // Input that fails part way: what was read is dumped, then the error.
    fails("- failing part way", {"-"}, Stdin::Reset, "standard input: Connection reset by peer", QString(),
          OTHER_DUMP.left(OTHER_DUMP.indexOf('\n') + 1));
    fails(
        "- failing part way, json", {"-f", "json", "-"}, Stdin::Reset, "standard input: Connection reset by peer",
        QString(),
        "{\"code\":100,\"name\":\"NUMBER\",\"line\":1,\"column\":1,\"endLine\":1,\"endColumn\":2,\"lexeme\":\"7\"}\n");

    // Many FILEs, in the order given; "-" among them once at the most.
    const QByteArray other = header("other folder/other.txt");
    dumps("two FILEs", {"prueba.txt", "other folder/other.txt"}, Stdin::Null,
          header("prueba.txt") + EXAMPLE_DUMP + "\n" + other + OTHER_DUMP);
    dumps("three FILEs, - among them", {"other folder/other.txt", "-", "prueba.txt"}, Stdin::Pipe,
          other + OTHER_DUMP + "\n" + header("standard input") + OTHER_DUMP + "\n" + header("prueba.txt")
              + EXAMPLE_DUMP);
    dumps("the same FILE twice", {"prueba.txt", "prueba.txt"}, Stdin::Null,
          header("prueba.txt") + EXAMPLE_DUMP + "\n" + header("prueba.txt") + EXAMPLE_DUMP);
    dumps("two FILEs, json", {"-f", "json", "prueba.txt", "-"}, Stdin::Pipe,
          withFile(EXAMPLE_JSON, "prueba.txt") + withFile(OTHER_JSON, "-"));
    dumps("three FILEs, json", {"-f", "json", "prueba.txt", "other folder/other.txt", "mis números ñ.txt"}, Stdin::Null,
          withFile(EXAMPLE_JSON, "prueba.txt") + withFile(OTHER_JSON, "other folder/other.txt")
              + withFile(OTHER_JSON, "mis números ñ.txt"));
    // Two names a byte apart, neither of them UTF-8: each byte as \\xHH, so
    // that they stay two. The shell makes the files and removes them.
    {
        const QByteArray one =
            R"({"code":100,"name":"NUMBER","line":1,"column":1,"endLine":1,"endColumn":2,"lexeme":"1"})"
            "\n";
        dumps("two FILEs whose names are no UTF-8, json", {"-f", "json"}, Stdin::Null,
              withFile(one, "a\\\\xFF.txt") + withFile(one, "a\\\\xFE.txt"),
              QStringLiteral("a=\"a$(printf '\\377').txt\" b=\"a$(printf '\\376').txt\"; printf 1 >\"$a\"; "
                             "printf 1 >\"$b\"; \"$0\" \"$@\" \"$a\" \"$b\"; s=$?; rm -f \"$a\" \"$b\"; exit $s"));
    }
    dumps("two FILEs, table", {"-f", "table", "prueba.txt", "-"}, Stdin::File,
          header("prueba.txt") + EXAMPLE_TABLE + "\n" + header("standard input") + OTHER_TABLE);
    dumps("three FILEs, table", {"-f", "table", "prueba.txt", "other folder/other.txt", "prueba.txt"}, Stdin::Null,
          header("prueba.txt") + EXAMPLE_TABLE + "\n" + other + OTHER_TABLE + "\n" + header("prueba.txt")
              + EXAMPLE_TABLE);
    const QString missing = QStringLiteral("tokendump: nosuch\\.txt: No such file or directory\n");
    dumpsSaying("a missing FILE in the middle", {"prueba.txt", "nosuch.txt", "other folder/other.txt"}, Stdin::Null, 1,
                header("prueba.txt") + EXAMPLE_DUMP + "\n" + other + OTHER_DUMP, missing);
    dumpsSaying("a missing FILE first, json", {"-f", "json", "nosuch.txt", "prueba.txt"}, Stdin::Null, 1,
                withFile(EXAMPLE_JSON, "prueba.txt"), missing);
    dumpsSaying("a missing FILE last, table", {"-f", "table", "prueba.txt", "nosuch.txt"}, Stdin::Null, 1,
                header("prueba.txt") + EXAMPLE_TABLE, missing);
    dumpsSaying("a folder and a closed - among FILEs", {"other folder", "-", "prueba.txt"}, Stdin::Closed, 1,
                header("prueba.txt") + EXAMPLE_DUMP,
                QStringLiteral("tokendump: other folder: .*directory\ntokendump: standard input is closed\n"));
    // To a pipe a name in a header is its bytes, as a lexeme is.
    dumps("a name with control characters in a header", {"-", "e\x1b[2Jvil\xc2\x9b.txt"}, Stdin::Pipe,
          header("standard input") + OTHER_DUMP + "\n" + header("e\x1b[2Jvil\xc2\x9b.txt") + OTHER_DUMP);
    usage("- twice", {"-", "prueba.txt", "-"}, "standard input, -, can be dumped once at the most, 2 given");

    // The table: one line a token, the lexeme quoted and escaped.
    dumps("table", {"--format", "table", "-"}, Stdin::Pipe, OTHER_TABLE);
    dumps("table of control characters", {"-f", "table", "every.txt", "--only", "error,space"}, Stdin::Null,
          TABLE_HEAD
              + "   1:11      1:12   WHITE SPACE  \" \"\n"
                "   1:12      1:13   LEX ERROR    \"\\x1B\"\n"
                "   1:13      1:14   LEX ERROR    \"\\x7F\"\n"
                "   1:14      1:15   LEX ERROR    \"?\"\n"
                "   1:15      2:1    WHITE SPACE  \"\\u0085\\t\\n\"\n");
    dumps("table of a quote and a backslash", {"-f", "table", "quotes.txt"}, Stdin::Null,
          TABLE_HEAD
              + "   1:1       1:2    LEX ERROR    \"\\\"\"\n"
                "   1:2       1:3    LEX ERROR    \"\\\\\"\n"
                "   1:3       2:1    WHITE SPACE  \"\\n\"\n");
    // Format names in any case.
    dumps("-f JSON", {"-f", "JSON", "-"}, Stdin::Pipe, OTHER_JSON);
    dumps("--format=Table", {"--format=Table", "-"}, Stdin::Pipe, OTHER_TABLE);

    // To a file or a pipe the text dump has the lexemes' bytes.
    dumps("control characters to a pipe", {"every.txt"}, Stdin::Null, everyKindText());

    // Colour only when asked for, and for auto only on a terminal.
    dumps("--color=never", {"--color=never", "-"}, Stdin::Pipe, OTHER_DUMP);
    dumps("--color=auto on a pipe", {"--color=auto", "-"}, Stdin::Pipe, OTHER_DUMP);
    dumps("bare --color on a pipe", {"--color", "-"}, Stdin::Pipe, OTHER_DUMP);
    dumps("--color=always", {"--color=always", "-"}, Stdin::Pipe, OTHER_DUMP_COLOURED);
    dumps("--color=ALWAYS, table", {"--color=ALWAYS", "-f", "table", "-"}, Stdin::Pipe, OTHER_TABLE_COLOURED);
    // As grep reads it: what follows a bare --color is a FILE.
    dumpsSaying("bare --color, then a FILE named always", {"--color", "always"}, Stdin::Null, 1, QByteArray(),
                QStringLiteral("tokendump: always: No such file or directory\n"));
    usage("--color=sometimes", {"--color=sometimes"},
          "unknown WHEN 'sometimes' for --color: use one of never, always, auto");
    dumps("error tokens bold", {"--color=always", "-f", "table", "--only", "error", "errors.txt"}, Stdin::Null,
          TABLE_HEAD
              + "   1:2       1:3    \x1b[1;38;5;196mLEX ERROR\x1b[m    \x1b[1;38;5;196m\"?\"\x1b[m\n"
                "   2:1       2:2    \x1b[1;38;5;196mLEX ERROR\x1b[m    \x1b[1;38;5;196m\"#\"\x1b[m\n");

    // Counts instead of the dump.
    dumps("--count", {"--count", "prueba.txt"}, Stdin::Null, EXAMPLE_COUNT);
    dumps("-c of two FILEs", {"-c", "prueba.txt", "-"}, Stdin::Pipe,
          header("prueba.txt") + EXAMPLE_COUNT + "\n" + header("standard input") + OTHER_COUNT + "\n" + header("total")
              + BOTH_COUNT);
    dumpsSaying("-c of two FILEs and a missing one", {"-c", "nosuch.txt", "prueba.txt", "-"}, Stdin::Pipe, 1,
                header("prueba.txt") + EXAMPLE_COUNT + "\n" + header("standard input") + OTHER_COUNT + "\n"
                    + header("total") + BOTH_COUNT,
                missing);
    dumps("-c --only", {"-c", "--only", "number,space", "prueba.txt"}, Stdin::Null,
          "NUMBER 2\nWHITE SPACE 1\ntotal 3\n");
    dumps("--count -f json", {"--count", "-f", "json", "prueba.txt"}, Stdin::Null,
          "{\"file\":\"prueba.txt\",\"counts\":{\"LEX ERROR\":0,\"NUMBER\":2,\"ADD\":1,\"SUB\":0,\"MUL\":0,\"DIV\":0,"
          "\"WHITE SPACE\":1},\"total\":4}\n");
    dumps("-c -f json of two FILEs", {"-cf", "json", "--skip", "error,add,sub,mul,div", "prueba.txt", "-"}, Stdin::Pipe,
          "{\"file\":\"prueba.txt\",\"counts\":{\"NUMBER\":2,\"WHITE SPACE\":1},\"total\":3}\n"
          "{\"file\":\"-\",\"counts\":{\"NUMBER\":1,\"WHITE SPACE\":1},\"total\":2}\n"
          "{\"files\":2,\"counts\":{\"NUMBER\":3,\"WHITE SPACE\":2},\"total\":5}\n");
    usage("--count -f html", {"--count", "-f", "html"}, "--count is written as text or json, not html");
    // The test mode compares text dumps: the dump's own options have no place in it.
    usage("--test -c", {"--test", "-c", "prueba.txt"}, "--count does not go with --test");
    usage("--test --only", {"--test", "--only", "error", "prueba.txt"}, "--only does not go with --test");
    usage("--count -f table", {"-c", "-f", "table"}, "--count is written as text or json, not table");

    // Kinds: every name is covered by the filter test; here the errors.
    const QString kinds = QStringLiteral("use one of error, number, add, sub, mul, div, space");
    usage("--only an unknown kind", {"--only", "number,word"}, "unknown kind 'word': " + kinds);
    usage("--skip an unknown kind", {"--skip", "EOF"}, "unknown kind 'EOF': " + kinds);
    usage("--only nothing", {"--only="}, "unknown kind '': " + kinds);

    // --strict: error tokens make the status, after the whole dump.
    dumps("--strict without error tokens", {"--strict", "-c", "prueba.txt", "-"}, Stdin::Pipe,
          header("prueba.txt") + EXAMPLE_COUNT + "\n" + header("standard input") + OTHER_COUNT + "\n" + header("total")
              + BOTH_COUNT);
    dumpsSaying(
        "--strict with error tokens", {"--strict", "--only", "error", "-f", "json", "errors.txt"}, Stdin::Null, 1,
        "{\"code\":0,\"name\":\"LEX ERROR\",\"line\":1,\"column\":2,\"endLine\":1,\"endColumn\":3,\"lexeme\":\"?\"}\n"
        "{\"code\":0,\"name\":\"LEX ERROR\",\"line\":2,\"column\":1,\"endLine\":2,\"endColumn\":2,\"lexeme\":\"#\"}\n",
        QStringLiteral("tokendump: errors\\.txt: 2 error tokens, the first at line 1, column 2\n"));
    dumpsSaying("--strict, error tokens skipped, in two of three FILEs",
                {"--strict", "-c", "--skip", "error", "errors.txt", "prueba.txt", "one error.txt"}, Stdin::Null, 1,
                header("errors.txt") + "NUMBER 2\nADD 0\nSUB 0\nMUL 0\nDIV 0\nWHITE SPACE 1\ntotal 3\n\n"
                    + header("prueba.txt") + "NUMBER 2\nADD 1\nSUB 0\nMUL 0\nDIV 0\nWHITE SPACE 1\ntotal 4\n\n"
                    + header("one error.txt") + "NUMBER 1\nADD 1\nSUB 0\nMUL 0\nDIV 0\nWHITE SPACE 0\ntotal 2\n\n"
                    + header("total") + "NUMBER 5\nADD 2\nSUB 0\nMUL 0\nDIV 0\nWHITE SPACE 2\ntotal 9\n",
                QStringLiteral("tokendump: errors\\.txt: 2 error tokens, the first at line 1, column 2\n"
                               "tokendump: one error\\.txt: 1 error token, the first at line 1, column 3\n"));
    dumps("error tokens without --strict", {"errors.txt", "-c", "--only", "error"}, Stdin::Null,
          "LEX ERROR 2\ntotal 2\n");

    // An argument that looks like options but is none: named whole, and
    // when it names a file, how to dump that file.
    usage("-notes.txt", {"-notes.txt"}, "unknown option '-notes\\.txt'");
    usage("-name.txt, a file", {"-name.txt"},
          "unknown option '-name\\.txt'; a file whose name starts with '-' goes after '--': tokendump -- -name\\.txt");
    usage("--name.txt", {"--name.txt"}, "Unknown option 'name\\.txt'\\.");
    dumps("-cfjson, short options together", {"-cfjson", "prueba.txt"}, Stdin::Null,
          "{\"file\":\"prueba.txt\",\"counts\":{\"LEX ERROR\":0,\"NUMBER\":2,\"ADD\":1,\"SUB\":0,\"MUL\":0,\"DIV\":0,"
          "\"WHITE SPACE\":1},\"total\":4}\n");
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
    case Stdin::Null: break;
    case Stdin::File: options.standardInputFile = mFolder->filePath(QStringLiteral("stdin.txt")); break;
    case Stdin::Pipe: options.standardInput = OTHER; break;
    case Stdin::Closed: options.shell = QStringLiteral("exec \"$0\" \"$@\" <&-"); break;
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
    for (const char *piece : {"-h, --help",
                              "-v, --version",
                              "-f, --format <FORMAT>",
                              "--line-buffered",
                              "text",
                              "json",
                              "html",
                              "FILE",
                              "prueba.txt",
                              "standard input",
                              "Exit status:",
                              "  0 ",
                              "  1 ",
                              "  2 ",
                              "table",
                              "--color[=WHEN]",
                              "one of: never, always, auto",
                              "NO_COLOR",
                              "-c, --count",
                              "--only <KINDS>",
                              "--skip <KINDS>",
                              "add, sub, mul, div, space",
                              "--strict",
                              "[FILE]...",
                              "Examples:",
                              "-t, --test",
                              "-u, --update[=WHICH]",
                              "--review",
                              "--no-actual",
                              "--force",
                              "--prune",
                              "--expected-format <FMT>",
                              "PATH",
                              "tokendump --test [--update[=WHICH]] [--review] PATH..."})
        QVERIFY2(result.out.contains(piece), piece);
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

// A kind named in --only or --skip, in any of its spellings, keeps or
// drops exactly the tokens of its kind in every format, each where it was;
// --count counts what is kept.
void CliTest::kindFilters_data()
{
    QTest::addColumn<QString>("kinds");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("number") << "number" << QStringList{"NUMBER"};
    QTest::newRow("add") << "add" << QStringList{"ADD"};
    QTest::newRow("sub") << "Sub" << QStringList{"SUB"};
    QTest::newRow("mul") << "MUL" << QStringList{"MUL"};
    QTest::newRow("div") << "div" << QStringList{"DIV"};
    QTest::newRow("space") << "space" << QStringList{"WHITE SPACE"};
    QTest::newRow("error") << "error" << QStringList{"LEX ERROR"};
    QTest::newRow("full names") << "white space,Lex Error" << QStringList{"WHITE SPACE", "LEX ERROR"};
    QTest::newRow("a list, repeated") << "add,sub, add" << QStringList{"ADD", "SUB"};
}

void CliTest::kindFilters()
{
    QFETCH(QString, kinds);
    QFETCH(QStringList, names);

    auto run = [&](const QStringList &pArguments) {
        RunOptions options;
        options.arguments = pArguments + QStringList{"every.txt"};
        const Run result = mFolder->run(options);
        if (result.status != 0 || !result.err.isEmpty())
            qWarning("%s: status %d: %s", qPrintable(pArguments.join(u' ')), result.status, result.err.constData());
        return result.out;
    };
    // Each token's line in the JSON Lines and the table, and its name.
    const QList<QByteArray> json = run({"-f", "json"}).split('\n');
    const QList<QByteArray> table = run({"-f", "table"}).split('\n');
    QCOMPARE(json.size() + 1, table.size());
    auto isOf = [&](qsizetype pToken) {
        const QJsonObject object = QJsonDocument::fromJson(json[pToken]).object();
        return names.contains(object.value(QLatin1String("name")).toString());
    };
    const QByteArray everyText = run({});

    for (const bool only : {true, false}) {
        const QStringList filter{only ? "--only" : "--skip", kinds};
        QByteArray wantJson;
        QByteArray wantTable = table[0] + '\n';
        QList<DumpedToken> wantText;
        QString error;
        QList<DumpedToken> allText;
        QVERIFY(parseDump(everyText, allText, error));
        QCOMPARE(allText.size(), json.size() - 1);
        qsizetype kept = 0;
        for (qsizetype i = 0; i + 1 < json.size(); ++i) {
            if (isOf(i) != only)
                continue;
            wantJson += json[i] + '\n';
            wantTable += table[i + 1] + '\n';
            wantText << allText[i];
            ++kept;
        }
        QVERIFY2(kept > 0, "every row keeps some tokens");
        QCOMPARE(run(QStringList{"-f", "json"} + filter), wantJson);
        QCOMPARE(run(QStringList{"-f", "table"} + filter), wantTable);
        QList<DumpedToken> text;
        QVERIFY2(parseDump(run(filter), text, error), qPrintable(error));
        QCOMPARE(text.size(), wantText.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            QCOMPARE(text[i].code, wantText[i].code);
            QCOMPARE(text[i].line, wantText[i].line);
            QCOMPARE(text[i].column, wantText[i].column);
            QCOMPARE(text[i].lexeme, wantText[i].lexeme);
        }
        const QByteArray count = run(QStringList{"-c"} + filter);
        QVERIFY2(count.endsWith(QByteArray("total ") + QByteArray::number(kept) + '\n'), count.constData());
        for (const char *name : {"LEX ERROR", "NUMBER", "ADD", "SUB", "MUL", "DIV", "WHITE SPACE"}) {
            const bool listed =
                count.startsWith(QByteArray(name) + ' ') || count.contains(QByteArray("\n") + name + ' ');
            QVERIFY2(listed == (names.contains(QLatin1String(name)) == only), name);
        }
        // The page's text holds the kept tokens alone.
        const QByteArray page = run(QStringList{"-f", "html"} + filter);
        QCOMPARE(page.count("<span class=\"") - 7, kept);
    }
}

// The positions' columns fit 9999 lines of 999 columns, and widen from the
// first line that needs more: nothing is held back to measure the file.
void CliTest::tableWidths()
{
    QByteArray lines = QByteArray("1\n").repeated(10000) + QByteArray("2 ").repeated(500) + "3\n";
    QFile file(mFolder->filePath(QStringLiteral("long.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(lines) == lines.size());
    file.close();
    RunOptions options;
    options.arguments = QStringList{"-f", "table", "long.txt"};
    const Run result = mFolder->run(options);
    QCOMPARE(result.status, 0);
    const QList<QByteArray> table = result.out.split('\n');
    QCOMPARE(table.size(), 1 + 2 * 10000 + 2 * 500 + 2 + 1);
    QCOMPARE(table[2 * 9999 - 1], QByteArray("9999:1    9999:2    NUMBER       \"1\""));
    QCOMPARE(table[2 * 9999], QByteArray(" 9999:2    10000:1    WHITE SPACE  \"\\n\""));
    QCOMPARE(table[2 * 10000 + 1], QByteArray("10001:1    10001:2    NUMBER       \"2\""));
    QCOMPARE(table[2 * 10000 + 999], QByteArray("10001:999   10001:1000  NUMBER       \"2\""));
    QCOMPARE(table[2 * 10000 + 1000], QByteArray("10001:1000  10001:1001  WHITE SPACE  \" \""));
    QCOMPARE(table[2 * 10000 + 2 * 500 + 1], QByteArray("10001:1001  10001:1002  NUMBER       \"3\""));
}

// Many FILEs make one page: a section a file, each as that file's own page
// has it, then the totals; a FILE that cannot be read has none.
void CliTest::htmlOfMany()
{
    auto run = [&](const QStringList &pFiles, int pStatus) {
        RunOptions options;
        options.arguments = QStringList{"-f", "html"} + pFiles;
        const Run result = mFolder->run(options);
        if (result.status != pStatus)
            qWarning("status %d: %s", result.status, result.err.constData());
        return result.out;
    };
    // A page's body: the heading, the text and the legend.
    auto body = [](const QByteArray &pPage) {
        const qsizetype from = pPage.indexOf("<h1>");
        return pPage.mid(from, pPage.indexOf("</body>") - from);
    };
    const QStringList files{"prueba.txt", "nosuch.txt", "every.txt", "other folder/other.txt"};
    const QByteArray page = run(files, 1);
    QVERIFY(page.startsWith("<!DOCTYPE html>\n"));
    QVERIFY(page.contains("<title>4 files \xe2\x80\x94 tokens</title>"));
    QVERIFY(page.endsWith("</html>\n"));
    QCOMPARE(page.count("<section>\n"), 3);
    qsizetype at = 0;
    for (const QString &file : {files[0], files[2], files[3]}) {
        const QByteArray section = "<section>\n" + body(run({file}, 0)) + "</section>\n";
        const qsizetype found = page.indexOf(section, at);
        QVERIFY2(found >= at, qPrintable(file));
        at = found + section.size();
    }
    // The totals: prueba.txt has 2 numbers, every.txt 5, other.txt 1.
    const QByteArray totals = page.mid(at);
    QVERIFY2(totals.startsWith("<h1>Totals</h1>\n<table>\n"), totals.left(100).constData());
    QVERIFY(totals.contains(
        "<tr><td><span class=\"num\">NUMBER</span></td><td>#0a58a8</td><td class=\"count\">8</td></tr>"));
    QVERIFY(totals.endsWith("</table>\n</body>\n</html>\n"));
}

// On a terminal no input drives it: the text format escapes control
// characters, and names in the headers and messages are made safe. Colour
// follows --color and NO_COLOR.
void CliTest::terminal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("noColour"); // NO_COLOR's value; a lone "-" for unset
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out"); // stdout and stderr, both on the terminal

    QTest::newRow("text escapes ESC, DEL and a C1 character")
        << QStringList{"every.txt"} << "-" << 0 << EVERY_KIND_TEXT_ON_TERMINAL;
    QTest::newRow("the table as on a pipe") << QStringList{"-f", "table", "-"} << "-" << 0 << OTHER_TABLE;
    QTest::newRow("no colour without --color") << QStringList{"-"} << "-" << 0 << OTHER_DUMP;
    QTest::newRow("--color=never") << QStringList{"--color=never", "-"} << "-" << 0 << OTHER_DUMP;
    QTest::newRow("--color is auto") << QStringList{"--color", "-"} << "-" << 0 << OTHER_DUMP_COLOURED;
    QTest::newRow("--color=auto, NO_COLOR empty") << QStringList{"--color=auto", "-"} << "" << 0 << OTHER_DUMP_COLOURED;
    QTest::newRow("--color=auto, NO_COLOR set") << QStringList{"--color=auto", "-"} << "1" << 0 << OTHER_DUMP;
    QTest::newRow("--color=always, NO_COLOR set")
        << QStringList{"--color=always", "-f", "table", "-"} << "1" << 0 << OTHER_TABLE_COLOURED;
    QTest::newRow("a name in a header") << QStringList{"-", "e\x1b[2Jvil\xc2\x9b.txt"} << "-" << 0
                                        << header("standard input") + OTHER_DUMP + "\n"
                                               + header("e\\x1B[2Jvil\\xC2\\x9B.txt") + OTHER_DUMP;
    QTest::newRow("a name in a message") << QStringList{"no\x1b]0;such\a"} << "-" << 1
                                         << QByteArray("tokendump: no\\x1B]0;such\\x07: No such file or directory\n");
}

void CliTest::terminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, noColour);
    QFETCH(int, status);
    QFETCH(QByteArray, out);

    // "-" reads a file rather than the terminal.
    QProcessEnvironment environment = bareEnvironment();
    environment.remove(QStringLiteral("NO_COLOR"));
    if (noColour != QLatin1String("-"))
        environment.insert(QStringLiteral("NO_COLOR"), noColour);

    const TerminalRun run = runOnTerminal(arguments, environment, mFolder->filePath(QString()),
                                          mFolder->filePath(QStringLiteral("stdin.txt")));
    QVERIFY(run.status >= 0);
    QCOMPARE(run.written, out);
    QCOMPARE(run.status, status);
}

// A run of many cases shows how far it has come on a terminal's stderr,
// one line rewritten in place and cleared before the closing line; the
// report around it is what a pipe gets, and a pipe gets no status line.
void CliTest::progress_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("shown");
    QTest::newRow("on a terminal") << QStringList() << true;
    QTest::newRow("--no-progress") << QStringList{"--no-progress"} << false;
}

void CliTest::progress()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, shown);
    // A lexer slow enough for the line to be drawn: tokendump itself.
    const QString command = QStringLiteral("/bin/sh -c 'sleep 0.05; exec \"$0\" \"$1\"' '%1' {}").arg(TOKENDUMP_BIN);
    arguments = QStringList{"--test", "--against", command, "--random", "40", "--seed", "1", "-j", "2"} + arguments;
    const TerminalRun run = runOnTerminal(arguments, bareEnvironment(), mFolder->filePath(QString()),
                                          mFolder->filePath(QStringLiteral("stdin.txt")));
    QCOMPARE(run.status, 0);
    const QRegularExpression line(QStringLiteral("\r\\[\\d+/40\\] 0 distinct failures(, \\d+:\\d\\d left)?\x1b\\[K"));
    QCOMPARE(line.match(QString::fromUtf8(run.written)).hasMatch(), shown);
    QByteArray report = QString::fromUtf8(run.written).remove(line).toUtf8();
    if (shown) {
        QVERIFY2(report.startsWith("\r\x1b[K"), run.written.constData());
        report.replace("\r\x1b[K", "");
    }
    QCOMPARE(report, QByteArray("40 passed, 0 failed\n"));

    RunOptions options;
    options.arguments = arguments;
    options.workingDirectory = mFolder->filePath(QString());
    const Run piped = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    QCOMPARE(piped.status, 0);
    QCOMPARE(piped.out, QByteArray("40 passed, 0 failed\n"));
    QCOMPARE(piped.err, QByteArray());
}

// --review on a terminal: each failing case's report, then the question,
// answered by what is typed; an accepted case's expected dump is written
// as --update writes it, and the closing line counts what was accepted.
// Of the corpus, a.txt has no expected dump, b.txt differs, c.txt passes.
void CliTest::review_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArrayList>("shown"); // what the terminal shows, pieces in order
    QTest::addColumn<int>("questions");        // how many times it asks
    QTest::addColumn<QByteArray>("unseen");    // what it must not show
    QTest::addColumn<QStringList>("accepted"); // the cases whose expected dump is their dump now

    const QStringList review{"--test", "--review", "review"};
    const QByteArray ask("accept? [y]es [n]o [s]kip all [q]uit ");
    const QByteArray a("FAIL review/a.txt\n    no expected dump: review/a.expected (--update writes it)\n");
    const QByteArray b("FAIL review/b.txt\n    token 2 differs, at line 1, column 3\n");
    const QByteArray c("PASS review/c.txt\n");
    QTest::newRow("yes to each") << review << QByteArray("y\ny\n") << 0
                                 << QByteArrayList{a, ask + "CREATED review/a.txt\n", b, ask + "UPDATED review/b.txt\n",
                                                   c + "2 accepted, 0 left failing\n"}
                                 << 2 << QByteArray("\x1b[") << QStringList{"a", "b"};
    QTest::newRow("no, then yes") << review << QByteArray("n\nyes\n") << 1
                                  << QByteArrayList{a, ask + b, ask + "UPDATED review/b.txt\n" + c,
                                                    "1 accepted, 1 left failing\n"}
                                  << 2 << QByteArray("CREATED") << QStringList{"b"};
    QTest::newRow("skip all asks no more")
        << review << QByteArray("s\n") << 1 << QByteArrayList{a, ask + b, c + "0 accepted, 2 left failing\n"} << 1
        << QByteArray("UPDATED") << QStringList();
    QTest::newRow("quit stops the run") << review << QByteArray("q\n") << 1
                                        << QByteArrayList{a + ask + "0 accepted, 1 left failing\n"} << 1
                                        << QByteArray("review/b.txt") << QStringList();
    QTest::newRow("an answer it does not know asks again")
        << review << QByteArray("maybe\nY\nno\n") << 1
        << QByteArrayList{a, ask + ask + "CREATED review/a.txt\n", b, ask + c + "1 accepted, 1 left failing\n"} << 3
        << QByteArray("UPDATED") << QStringList{"a"};
    QTest::newRow("--color=always") << QStringList{"--test", "--review", "--color=always", "review"}
                                    << QByteArray("n\nn\n") << 1
                                    << QByteArrayList{"\x1b[31mFAIL\x1b[0m review/a.txt\n", "    --- expected\n",
                                                      "\x1b[31m    -TOKEN [101]", "\x1b[0m\n\x1b[32m    +TOKEN [102]",
                                                      "\x1b[32mPASS\x1b[0m review/c.txt\n"}
                                    << 2 << QByteArray("\x1b[31m    ---") << QStringList();
}

void CliTest::review()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, typed);
    QFETCH(int, status);
    QFETCH(QByteArrayList, shown);
    QFETCH(int, questions);
    QFETCH(QByteArray, unseen);
    QFETCH(QStringList, accepted);

    const QDir folder(mFolder->filePath(QStringLiteral("review")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const auto put = [&](const QString &pName, const QByteArray &pBytes) {
        QFile file(folder.filePath(pName));
        return file.open(QIODevice::WriteOnly) && file.write(pBytes) == pBytes.size();
    };
    QVERIFY(put(QStringLiteral("a.txt"), OTHER) && put(QStringLiteral("b.txt"), "12-3\n")
            && put(QStringLiteral("b.expected"), EXAMPLE_DUMP) && put(QStringLiteral("c.txt"), OTHER)
            && put(QStringLiteral("c.expected"), OTHER_DUMP));

    QProcessEnvironment environment = bareEnvironment();
    environment.remove(QStringLiteral("NO_COLOR"));
    const TerminalRun run = runOnTerminal(arguments, environment, mFolder->filePath(QString()), QString(), typed);
    QCOMPARE(run.status, status);
    qsizetype at = 0;
    for (const QByteArray &piece : shown) {
        const qsizetype found = run.written.indexOf(piece, at);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("not shown after byte %1: %2\nin: %3")
                                            .arg(at)
                                            .arg(QString::fromUtf8(piece), QString::fromUtf8(run.written))));
        at = found + piece.size();
    }
    QCOMPARE(run.written.count("accept? "), questions);
    QVERIFY2(!run.written.contains(unseen), run.written.constData());

    RunOptions dumpB;
    dumpB.arguments = QStringList{QStringLiteral("review/b.txt")};
    const QByteArray bDump = mFolder->run(dumpB).out;
    QCOMPARE(QFile::exists(folder.filePath(QStringLiteral("a.expected"))), accepted.contains(QStringLiteral("a")));
    if (accepted.contains(QStringLiteral("a")))
        QCOMPARE(readFile(folder.filePath(QStringLiteral("a.expected"))), OTHER_DUMP);
    QCOMPARE(readFile(folder.filePath(QStringLiteral("b.expected"))),
             accepted.contains(QStringLiteral("b")) ? bDump : EXAMPLE_DUMP);
    // A case left failing has its dump beside it; an accepted one none.
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b")}) {
        const bool reached = name == QLatin1String("a") || !typed.startsWith("q");
        QCOMPARE(QFile::exists(folder.filePath(name + QStringLiteral(".actual"))), reached && !accepted.contains(name));
    }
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
    options.shell =
        QStringLiteral("exec strace -f -qq -e trace=write -e signal=none -o writes.log \"$0\" \"$@\" >dump.out");
    // A sanitized program's leak check traces the program itself, which
    // cannot be done while strace does.
    options.environment.insert(QStringLiteral("ASAN_OPTIONS"), options.environment.value(QStringLiteral("ASAN_OPTIONS"))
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

// With no runtime folder set, the toolkit's start leaves nothing in the
// temporary folder and says nothing, whichever way the platform is chosen.
void CliTest::toolkitLeavesNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform");

    const QString input = QStringLiteral(GOLDEN_DIR) + QStringLiteral("/worked-example.txt");
    QTest::newRow("the program's own platform") << QStringList{input} << "";
    QTest::newRow("-platform offscreen") << QStringList{"-platform", "offscreen", input} << "";
    QTest::newRow("QT_QPA_PLATFORM=offscreen") << QStringList{input} << "offscreen";
    QTest::newRow("QT_QPA_PLATFORM=minimal") << QStringList{input} << "minimal";
}

void CliTest::toolkitLeavesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    RunOptions options;
    options.arguments = arguments;
    options.environment.insert(QStringLiteral("TMPDIR"), tmp.path());
    if (!platform.isEmpty())
        options.environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    const Run run = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.out, readFile(QStringLiteral(GOLDEN_DIR) + QStringLiteral("/worked-example.expected")));
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(CliTest)
#include "clitest.moc"
