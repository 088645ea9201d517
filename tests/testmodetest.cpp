// The test mode end to end: finding cases, verdicts, the report and updates
// of expected dumps, in bounded memory.

#include "resultfiles.h"
#include "testutil.h"

#include <tokendump/lexer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The second line on stderr of a usage error, after the one that names the fault. Rows put it into
// a pattern that must match stderr to its last byte, so it keeps its line feed and is escaped
// before use: its full stop would otherwise match any character.
const QString TRY_HELP = QStringLiteral("Try 'tokendump --help' for more information.\n");

// dumpOf is the dump mode's text dump of pText, what an expected dump holds.
QByteArray dumpOf(const QByteArray &pText)
{
    // One text's dump is asked for several times, to lay out a corpus and again to check what a
    // run left, and each one costs a process. The cache is keyed by the whole text and lives as
    // long as the test program, so rows share it.
    static QHash<QByteArray, QByteArray> dumps;
    if (const auto found = dumps.constFind(pText); found != dumps.cend())
        return *found;
    RunOptions options;
    options.arguments = QStringList{QStringLiteral("-")};
    options.standardInput = pText;
    // A dump that fails ends the whole test program rather than one row: every later comparison
    // would rest on it. The failed output is never put into the cache.
    const Run run = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    if (run.status != 0)
        qFatal("cannot dump %s", pText.constData());
    dumps.insert(pText, run.out);
    return run.out;
}

// tableOf is the table (-f table) of pText, what a table corpus's expected
// dump holds.
QByteArray tableOf(const QByteArray &pText)
{
    // Unlike dumpOf this keeps no cache, so each call starts the program once. The text goes in on
    // standard input, named by the "-" argument, so no file has to be made for it.
    RunOptions options;
    options.arguments = QStringList{QStringLiteral("-f"), QStringLiteral("table"), QStringLiteral("-")};
    options.standardInput = pText;
    const Run run = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    if (run.status != 0)
        qFatal("cannot dump %s", pText.constData());
    return run.out;
}

// shown is a token line as the report shows it, from "CODE LINE:COLUMN
// LEXEME" with the lexeme escaped already.
QString shown(const QString &pToken)
{
    // The last group takes all that is left, so a lexeme may hold spaces: "105 1:2 \n \n" gives
    // 105, 1, 2 and the whole escaped lexeme. Code, line and column must be decimal numbers;
    // anything else, "none" included, ends the test program below.
    static const QRegularExpression form(QStringLiteral("\\A(\\d+) (\\d+):(\\d+) (.*)\\z"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = form.match(pToken);
    if (!match.hasMatch())
        qFatal("bad token %s", qPrintable(pToken));
    const int code = match.captured(1).toInt();
    return QStringLiteral("TOKEN [%1]\\t NAME[%2]\\tLINE NUMBER[%3]\\tCHAR NUMBER [%4]\\t Lexeme[%5]")
        .arg(code)
        .arg(QString::fromLatin1(TOKEN_KINDS[tokenKindIndex(code)].name), match.captured(2), match.captured(3),
             match.captured(4));
}

// differs is the report's first three detail lines for a token that
// differs: pWhere as "N, at line L, column C", then both sides ("none" for
// a dump that has ended).
QStringList differs(const QString &pWhere, const QString &pExpected, const QString &pActual)
{
    // "none" has to be caught before shown sees it, because shown takes a token line only and ends
    // the program on anything else.
    const auto side = [](const QString &pToken) {
        return pToken == QLatin1String("none") ? QStringLiteral("(none: the dump has ended)") : shown(pToken);
    };
    // The lines come back as patterns, with the report's four spaces of indent in front, because
    // corpus() matches each detail as a regular expression. Brackets, dots and backslashes of a
    // token line are therefore escaped here, once, and callers pass plain text.
    return {QRegularExpression::escape(QStringLiteral("    token %1").arg(pWhere)),
            QRegularExpression::escape(QStringLiteral("    expected: ") + side(pExpected)),
            QRegularExpression::escape(QStringLiteral("    actual:   ") + side(pActual))};
}

// One line as a list of one, so that rows can join several with + and mix them with patterns
// written by hand. The text is escaped here; a caller that needs a real pattern writes its own
// string, indent included.
QStringList detail(const QString &pLine)
{
    return {QRegularExpression::escape(QStringLiteral("    ") + pLine)};
}

// makeCorpus lays out pLayout in pRoot, one entry each:
//   "PATH=TEXT"     a file holding TEXT
//   "PATH<TEXT"     a file holding the dump of TEXT: an expected dump
//   "PATH->TARGET"  a symbolic link
//   "PATH/"         a folder
//   "PATH!"         a file that its owner cannot read
//   "PATH|"         a FIFO
//   "PATH&OTHER"    a hard link to OTHER, a path from pRoot
bool makeCorpus(const QString &pRoot, const QStringList &pLayout)
{
    // Entries are laid out in the order given, and the first that fails ends the work. A hard link
    // therefore has to come after the entry it names, while a symbolic link may point to something
    // that comes later or never exists.
    for (const QString &entry : pLayout) {
        const QByteArray top = QFile::encodeName(pRoot) + '/';
        // The FIFO and hard link forms are looked for before all others, wherever the other
        // separators stand. So no file text in a layout may end with "|" or hold "&":
        // "c/a.txt=1&2" would be taken for a hard link. These two forms also make no parent
        // folder, so an earlier entry must have made it.
        if (entry.endsWith(u'|')) {
            if (mkfifo(top + QFile::encodeName(entry.chopped(1)), 0644) != 0)
                return false;
            continue;
        }
        if (const qsizetype hard = entry.indexOf(u'&'); hard > 0) {
            if (::link(top + QFile::encodeName(entry.mid(hard + 1)), top + QFile::encodeName(entry.left(hard))) != 0)
                return false;
            continue;
        }
        // Each separator's first place is found up front, because a text may hold the others'
        // characters. The one that comes first in the entry decides the form: "c/a.txt=x->y" is a
        // file holding "x->y", as its "=" stands before the arrow.
        const qsizetype link = entry.indexOf(QLatin1String("->"));
        const qsizetype equals = entry.indexOf(u'=');
        const qsizetype dump = entry.indexOf(u'<');
        const QString root = pRoot + u'/';
        auto parentFolder = [&](const QString &pPath) { return QDir().mkpath(QFileInfo(root + pPath).path()); };
        auto write = [&](const QString &pPath, const QByteArray &pBytes) {
            // The parent folders are made before the file is opened, so a layout need not list
            // them. The file is closed when the lambda returns, which puts its bytes on disk
            // before the next entry or the run looks at it.
            QFile file(root + pPath);
            return parentFolder(pPath) && file.open(QIODevice::WriteOnly) && file.write(pBytes) == pBytes.size();
        };
        bool done = false;
        // A link's target is handed over as written, so a relative one counts from the link's own
        // folder: "c/x.expected->../outside" points to outside in the root. The "/" and "!" forms
        // are tried only when no separator matched. For "!", the file is written first and then
        // left with nothing but the owner's write permission, as it could not be set up the other
        // way round with the same certainty.
        if (link > 0 && (equals < 0 || link < equals) && (dump < 0 || link < dump))
            done = parentFolder(entry.left(link)) && QFile::link(entry.mid(link + 2), root + entry.left(link));
        else if (equals > 0 && (dump < 0 || equals < dump))
            done = write(entry.left(equals), entry.mid(equals + 1).toUtf8());
        else if (dump > 0)
            done = write(entry.left(dump), dumpOf(entry.mid(dump + 1).toUtf8()));
        else if (entry.endsWith(u'/'))
            done = QDir().mkpath(root + entry);
        else if (entry.endsWith(u'!'))
            done =
                write(entry.chopped(1), "1") && QFile::setPermissions(root + entry.chopped(1), QFileDevice::WriteOwner);
        // An entry that fits none of the forms, such as a bare "c/a.txt", leaves done false and so
        // fails like a file that could not be written. The warning names the entry, since the
        // caller sees only false.
        if (!done) {
            qWarning("cannot lay out %s", qPrintable(entry));
            return false;
        }
    }
    return true;
}

// checkShape fails unless every line of pOut is a verdict, an indented
// detail after one, or the closing line, alone and last.
void checkShape(const QByteArray &pOut)
{
    // The patterns are built once and kept, as this runs for nearly every row. Each is anchored at
    // both ends, so a verdict with nothing after its word, or a closing line with something behind
    // it, does not count.
    static const QRegularExpression verdict(QStringLiteral("\\A(PASS|FAIL|UPDATED|CREATED) \\S.*\\z"));
    static const QRegularExpression unused(QStringLiteral("\\A(UNUSED|REMOVED) \\S.*\\z"));
    static const QRegularExpression closing(QStringLiteral("\\A\\d+ passed, \\d+ failed\\z"));
    // The plural is optional in both places, as one failure or one case left is told in the
    // singular: "stopped after 1 failure: 4 cases not run".
    static const QRegularExpression stopped(QStringLiteral("\\Astopped after \\d+ failures?: \\d+ cases? not run\\z"));
    QVERIFY2(pOut.endsWith('\n'), pOut.right(100).constData());
    const QList<QByteArray> lines = pOut.chopped(1).split('\n');
    // Whether a detail may come now. A FAIL verdict sets it, any other line that is not a detail
    // clears it, and details leave it alone, so a FAIL can have many of them in a row.
    bool afterFail = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        // The closing form is accepted in the last place only. A closing line further up falls
        // through to the verdict check and fails there, which is how "alone and last" is held.
        if (i == lines.size() - 1) {
            QVERIFY2(closing.match(line).hasMatch(), qPrintable(line));
        } else if (line.startsWith(QLatin1String("    "))) {
            QVERIFY2(afterFail, qPrintable(QStringLiteral("a detail with no FAIL before it: ") + line));
        } else if (unused.match(line).hasMatch() || stopped.match(line).hasMatch()) {
            afterFail = false;
        } else {
            QVERIFY2(verdict.match(line).hasMatch(), qPrintable(QStringLiteral("no verdict: ") + line));
            afterFail = line.startsWith(QLatin1String("FAIL "));
        }
    }
}

// runIn runs the program with pArguments in pFolder, the variables of
// pEnvironment ("NAME=VALUE") set.
Run runIn(const QString &pFolder, const QStringList &pArguments, const QStringList &pEnvironment = QStringList())
{
    // Each variable is split at its first "=" only, so a value may hold more of them. "CI=" sets
    // CI to an empty value, which is not the same as leaving it unset; one of the corpus rows
    // rests on that.
    RunOptions options;
    options.arguments = pArguments;
    options.workingDirectory = pFolder;
    for (const QString &variable : pEnvironment)
        options.environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    return runProgram(QStringLiteral(TOKENDUMP_BIN), options);
}

// isUpdate is true for an argument that asks to write expected dumps.
bool isUpdate(const QString &pArgument)
{
    // corpus() uses this twice: to tell whether a row writes at all, and to strip its arguments
    // for the second run. The prefix takes in "--update=missing" and its kin. "--prune" and
    // "--force" count because they are refused without --update, and "-tu" takes --test away with
    // it, so the caller has to put that back.
    return pArgument.startsWith(QLatin1String("--update")) || pArgument == QLatin1String("-u")
           || pArgument == QLatin1String("-tu") || pArgument == QLatin1String("--prune")
           || pArgument == QLatin1String("--force");
}

// folderEntries is every name in pFolder, hidden ones too, by its bytes.
QList<QByteArray> folderEntries(const QString &pFolder)
{
    QList<QByteArray> names;
    // The names are read with the C calls, which give them as bytes; a name that is not UTF-8
    // comes back exactly as it is on disk. A folder that cannot be opened gives an empty list,
    // which a comparison with the names expected then shows.
    DIR *const folder = opendir(QFile::encodeName(pFolder).constData());
    if (!folder)
        return names;
    while (const dirent *entry = readdir(folder)) {
        // Each name is copied into a QByteArray at once, because the entry belongs to the open
        // folder and may be overwritten by the next readdir. The order readdir gives is not
        // defined, hence the sort after the loop.
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Qt Test runs the private slots in turn: where a slot has a twin ending in _data, that one fills
// a table first and the slot then runs once a row, fetching the columns by name. Each run builds
// its own temporary folder, lays files out there, starts the real program in it and looks at
// status, output and what is left on disk. No run depends on another's files; what they share is
// dumpOf's cache.
class TestModeTest : public QObject
{
    Q_OBJECT

private slots:
    void corpus_data();
    void corpus();
    void longDiff();
    void manyBlocks_data();
    void manyBlocks();
    void updateReplaces();
    void rawNames();
    void list_data();
    void list();
    void fullDisk_data();
    void fullDisk();
    void updateKeepsOwnerAndMode();
    void deepTree();
    void unsearchableFolder();
    void memory_data();
    void memory();
    void shrinkingExpected_data();
    void shrinkingExpected();
    void updateMemory();
    void longLineMemory_data();
    void longLineMemory();
    void results_data();
    void results();
    void resultsNotWritten_data();
    void resultsNotWritten();
    void stoppedRun_data();
    void stoppedRun();
};

// The table of corpus layouts and outcomes. Each row lays out files in a
// fresh folder, runs the program there, and says the status, the report's
// verdict lines and closing line in order, the first detail lines under
// the first FAIL (patterns), stderr (a pattern of the whole), what files
// hold afterwards, as in the layout or "PATH-" for none, and the variables
// set for the run. A row that updates runs again without --update, which
// must then pass with every expected dump the dump mode's.
void TestModeTest::corpus_data()
{
    // The names and types here must agree with the QFETCH lines in corpus(), and their order with
    // the order in which row streams its values.
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("verdicts");
    QTest::addColumn<QStringList>("details");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("environment");

    // Stands for "no lines" wherever a row needs a later argument of row and has nothing for an
    // earlier one.
    const QStringList none;
    const QString t = QStringLiteral("--test");
    // The defaults carry meaning: no pErr demands that stderr be empty, not that it go unchecked,
    // while no pDetails or pAfter means nothing is looked at there. A row that expects a FAIL but
    // does not care about its details can leave them out.
    auto row = [](const char *pName, const QStringList &pLayout, const QStringList &pArguments, int pStatus,
                  const QStringList &pVerdicts, const QStringList &pDetails = QStringList(),
                  const QString &pErr = QString(), const QStringList &pAfter = QStringList(),
                  const QStringList &pEnvironment = QStringList()) {
        QTest::newRow(pName) << pLayout << pArguments << pStatus << pVerdicts << pDetails << pErr << pAfter
                             << pEnvironment;
    };
    // A usage error is status 2, two lines on stderr and no report. The corpus given here would
    // pass, so an argument that slipped through would show as another status, and the expected
    // dump is checked to be untouched. pWhat is plain text without its line feed; both are seen to
    // here.
    auto usage = [&](const char *pName, const QStringList &pArguments, const QString &pWhat,
                     const QStringList &pEnvironment = QStringList()) {
        row(pName, {"c/a.txt=1", "c/a.expected<1"}, pArguments, 2, none, none,
            QStringLiteral("tokendump: %1\n").arg(QRegularExpression::escape(pWhat))
                + QRegularExpression::escape(TRY_HELP),
            {"c/a.expected<1"}, pEnvironment);
    };
    // A row with nothing to say after the verdicts but what files hold.
    auto leaves = [&](const char *pName, const QStringList &pLayout, const QStringList &pArguments, int pStatus,
                      const QStringList &pVerdicts, const QStringList &pAfter) {
        row(pName, pLayout, pArguments, pStatus, pVerdicts, none, QString(), pAfter);
    };
    // The dump of "1+2" has no line feed inside a lexeme, so the replacement changes line ends and
    // nothing else.
    const QByteArray crLf = dumpOf("1+2").replace("\n", "\r\n");

    // The second case is an empty input against the dump of an empty text: no tokens on either
    // side is an agreement, not a failure.
    row("all pass", {"c/a.txt=12+3\n", "c/a.expected<12+3\n", "c/b.txt=", "c/b.expected<"}, {t, "c"}, 0,
        {"PASS c/a.txt", "PASS c/b.txt", "2 passed, 0 failed"});
    // The report follows the order of the PATHs, so d comes before c here, and the slash after
    // "d/" is not doubled in the name shown.
    row("short forms, a file and a folder", {"c/a.txt=1", "c/a.expected<1", "d/b.txt=2", "d/b.expected<2"},
        {"-t", "d/", "c/a.txt"}, 0, {"PASS d/b.txt", "PASS c/a.txt", "2 passed, 0 failed"});
    // The input is "9+2" while the expected dump is made from "1+2", so they part at token 1. In
    // all these rows the text after "<" is the wanted side and the text after "=" the one the
    // program reads.
    row("first token differs", {"c/a.txt=9+2", "c/a.expected<1+2"}, {t, "c"}, 1, {"FAIL c/a.txt", "0 passed, 1 failed"},
        differs("1 differs, at line 1, column 1", "100 1:1 1", "100 1:1 9"));
    row("middle token differs", {"c/a.txt=1+9*3", "c/a.expected<1-9*3"}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"}, differs("2 differs, at line 1, column 2", "102 1:2 -", "101 1:2 +"));
    row("last token differs", {"c/a.txt=1\n+2", "c/a.expected<1\n+3"}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"}, differs("4 differs, at line 2, column 2", "100 2:2 3", "100 2:2 2"));
    // When one side has ended, the place in the headline is that of the side that still has a
    // token, here the program's "2" at column 3. The next row is the same with the sides swapped.
    row("an extra token", {"c/a.txt=1+2", "c/a.expected<1+"}, {t, "c"}, 1, {"FAIL c/a.txt", "0 passed, 1 failed"},
        differs("3 differs, at line 1, column 3", "none", "100 1:3 2"));
    row("a missing token", {"c/a.txt=1+", "c/a.expected<1+2"}, {t, "c"}, 1, {"FAIL c/a.txt", "0 passed, 1 failed"},
        differs("3 differs, at line 1, column 3", "100 1:3 2", "none"));
    // The dump writes a lexeme's line feeds as they are, so this token covers several lines of the
    // file on both sides. It must still be counted as one token, number 2, and shown on one line
    // with its line feeds escaped.
    row("a lexeme with a line feed", {"c/a.txt=1\n \n2", "c/a.expected<1\n\n2"}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"},
        differs("2 differs, at line 1, column 2", "105 1:2 \\n\\n", "105 1:2 \\n \\n"));
    // Only the column is followed by a space before its bracket, as "CHAR NUMBER [3]", so the
    // replacement moves the third token's column and leaves the line number alone. With two places
    // that disagree, the headline has to give both.
    row("a position that differs", {"c/a.txt=1+2", "c/a.expected=" + dumpOf("1+2").replace("NUMBER [3]", "NUMBER [4]")},
        {t, "c"}, 1, {"FAIL c/a.txt", "0 passed, 1 failed"},
        differs("3 differs: expected at line 1, column 4, actual at line 1, column 3", "100 1:4 2", "100 1:3 2"));
    // The expected line cannot be read as a token, so it has no place of its own: the headline
    // takes the actual token's, and the line is shown as it stands with its control byte escaped.
    row("an expected dump that is no dump", {"c/a.txt=1", "c/a.expected=oops\x01\n"}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"},
        detail("token 1 differs, at line 1, column 1") + detail("expected: oops\\x01")
            + detail("actual:   " + shown("100 1:1 1")));
    row("a line of controls in hex, upper case", {"c/a.txt=1", "c/a.expected=\x1b\xc2\x9b\n"}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"},
        detail("token 1 differs, at line 1, column 1") + detail("expected: \\x1B\\u009B")
            + detail("actual:   " + shown("100 1:1 1")));
    // Every change of direction, so that no line reads backwards.
    row("controls of direction",
        {"c/a.txt=1", "c/a.expected=a\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200Fz\n"}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"},
        detail("token 1 differs, at line 1, column 1")
            + detail("expected: a\\u202A\\u202B\\u202C\\u202D\\u202E\\u2066\\u2067\\u2068\\u2069\u200Fz")
            + detail("actual:   " + shown("100 1:1 1")));
    // A difference past the bytes a line shows: a window from a little
    // before it, and where it starts in the line.
    const QString ones(3000, u'1');
    // One digit changed and the length kept: 1100 ones, a 2, then the remaining 1899 ones, 3000 in
    // all.
    const QString onesWithTwo = ones.left(1100) + u'2' + ones.mid(1101);
    // The numbers follow from the dump's line. Its text before the lexeme is 65 bytes, so the
    // digit at place 1100 from 0 is byte 1,166 of the line, and the window opens 40 bytes earlier,
    // at 1,126. The whole line is 65 + 3000 + 1 = 3066 bytes; 1000 are shown, up to byte 2,125,
    // and 941 are left.
    row("a difference past a line's first 1,000 bytes", {"c/a.txt=" + ones, "c/a.expected<" + onesWithTwo}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"},
        detail("token 1 differs, at line 1, column 1")
            + detail("expected: \u2026 (from byte 1,126) " + ones.left(40) + u'2' + ones.left(959)
                     + " [941 more bytes]")
            + detail("actual:   \u2026 (from byte 1,126) " + ones.left(1000) + " [941 more bytes]")
            + detail("--- expected") + detail("+++ actual") + detail("@@ -1 +1 @@")
            + detail("-\u2026 (from byte 1,126) " + ones.left(40) + u'2' + ones.left(959) + " [941 more bytes]"));
    // The expected line closes its bracket at byte 65 + 1150 + 1 = 1,216, where the actual one
    // still has a 1. The window opens 40 bytes before, at 1,176: 40 ones and the bracket on one
    // side, 90 ones and the bracket on the other. Both end inside the window, so neither says how
    // many bytes are left.
    row("a line that ends past its first 1,000 bytes",
        {"c/a.txt=" + ones.left(1200), "c/a.expected<" + ones.left(1150)}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"},
        detail("token 1 differs, at line 1, column 1")
            + detail("expected: \u2026 (from byte 1,176) " + ones.left(40) + u']')
            + detail("actual:   \u2026 (from byte 1,176) " + ones.left(90) + u']'));
    // The hint names the option that would write the dump, and the case counts as failed until
    // that is done.
    row("no expected dump", {"c/a.txt=1"}, {t, "c"}, 1, {"FAIL c/a.txt", "0 passed, 1 failed"},
        detail("no expected dump: c/a.expected (--update writes it)"));
    // The input is a link to a file that does not exist. The case is still found and reported
    // under the link's own name, not the target's.
    row("an input that cannot be opened", {"c/a.txt->gone.txt", "c/a.expected<"}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"}, detail("c/a.txt: No such file or directory"));
    // Root reads whatever the permissions say.
    if (geteuid() != 0)
        row("an input that cannot be read", {"c/a.txt!", "c/a.expected<1"}, {t, "c"}, 1,
            {"FAIL c/a.txt", "0 passed, 1 failed"}, detail("c/a.txt: Permission denied"));
    // A folder stands where the expected dump should be. This detail is a pattern written by hand,
    // not through detail(), as the system's wording is left open up to its last word; it therefore
    // escapes its own dot and carries its own indent.
    row("an expected dump that cannot be read", {"c/a.txt=1", "c/a.expected/"}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"}, {"    c/a\\.expected: .*directory"});
    // The order is that of the whole path's bytes: "B" (42 hex) before "a" (61), then after "c/a"
    // the space (20) before the dot (2E) before the slash (2F). Sorting a folder at a time, names
    // without regard to case, or by the locale would each give another order.
    row("nested folders in byte order",
        {"c/b.txt=1", "c/b.expected<1", "c/a/z.txt=2", "c/a/z.expected<2", "c/a b/c.txt=3", "c/a b/c.expected<3",
         "c/a.txt=4", "c/a.expected<4", "c/B.txt=5", "c/B.expected<5"},
        {t, "c"}, 0,
        {"PASS c/B.txt", "PASS c/a b/c.txt", "PASS c/a.txt", "PASS c/a/z.txt", "PASS c/b.txt", "5 passed, 0 failed"});
    row("names with spaces and letters beyond ASCII",
        {"c/mis números/ñandú 1.txt=1 1", "c/mis números/ñandú 1.expected<1 1"}, {t, "c/mis números"}, 0,
        {"PASS c/mis números/ñandú 1.txt", "1 passed, 0 failed"});
    // c/b.txt is a link to a file and counts as a case. The three links to folders must not be
    // entered: loop would never end, and up and linked lead to d, whose x.txt has a wrong expected
    // dump and would fail the run. notes.md has no expected dump, so it too would show as a FAIL
    // if it were taken.
    row("only *.txt under a folder; links to folders not followed",
        {"c/a.txt=1", "c/a.expected<1", "c/notes.md=1", "c/b.txt->a.txt", "c/b.expected<1", "c/loop->.", "c/up->..",
         "d/x.txt=1", "d/x.expected<2", "c/linked->../d"},
        {t, "c"}, 0, {"PASS c/a.txt", "PASS c/b.txt", "2 passed, 0 failed"});
    // The expected dump's name is the input's with its last extension replaced: x.y.dat goes with
    // x.y.expected, and notes, which has none, gets the extension added.
    row("a file named is a case whatever its extension",
        {"c/notes=7", "c/notes.expected<7", "c/x.y.dat=8", "c/x.y.expected<8"}, {t, "c/notes", "c/x.y.dat"}, 0,
        {"PASS c/notes", "PASS c/x.y.dat", "2 passed, 0 failed"});
    // The name of its expected dump would be its own, so it would be compared with itself. It is
    // refused with a hint instead, though the file is there and can be read.
    row("an expected dump named as the input", {"c/a.expected<1"}, {t, "c/a.expected"}, 1,
        {"FAIL c/a.expected", "0 passed, 1 failed"},
        detail("c/a.expected is its own expected dump: name the input instead"));
    row("pass and fail, in order", {"c/a.txt=1", "c/a.expected<1", "c/b.txt=2", "c/c.txt=3", "c/c.expected<3"},
        {t, "c"}, 1, {"PASS c/a.txt", "FAIL c/b.txt", "PASS c/c.txt", "2 passed, 1 failed"});
    // Nothing failed, yet the status is 1: a run that found no case must not look like a passing
    // one. The closing line is still printed.
    row("a folder with no case", {"c/notes.md=1", "c/sub/"}, {t, "c"}, 1, {"0 passed, 0 failed"}, none,
        "tokendump: no test cases under c\n");
    // A PATH that cannot be found raises the status to 1 but does not stop the run: the cases of
    // the other PATHs are still checked and counted, and the closing line counts cases only.
    row("a PATH that does not exist, after the cases", {"c/a.txt=1", "c/a.expected<1"}, {t, "nosuch", "c"}, 1,
        {"PASS c/a.txt", "1 passed, 0 failed"}, none, "tokendump: nosuch: No such file or directory\n");

    // One case for each thing an update can meet: no dump, a dump that differs, one that agrees,
    // and a file that is no dump. Only the one that agrees stays a PASS, and all four count as
    // passed.
    row("--update writes new and changed dumps",
        {"c/a.txt=1", "c/b.txt=1+2", "c/b.expected<1-2", "c/c.txt=3", "c/c.expected<3", "c/d.txt=4",
         "c/d.expected=garbage"},
        {t, "--update", "c"}, 0,
        {"CREATED c/a.txt", "UPDATED c/b.txt", "PASS c/c.txt", "UPDATED c/d.txt", "4 passed, 0 failed"});
    row("-u -t", {"c/a.txt=1"}, {"-u", "-t", "c"}, 0, {"CREATED c/a.txt", "1 passed, 0 failed"});
    // A link that points nowhere counts as no dump, hence CREATED. corpus() also checks that the
    // new dump is a plain file and that c/nowhere was not made.
    row("--update replaces a dangling link, and creates nothing where it points",
        {"c/a.txt=1", "c/a.expected->nowhere/a.expected", "c/b.txt=2"}, {t, "--update", "c"}, 0,
        {"CREATED c/a.txt (replaced the link c/a.expected)", "CREATED c/b.txt", "2 passed, 0 failed"});
    // Written through the link, b's dump would land in c/a.expected and case a would fail on the
    // second run. The new file has to take the link's own place.
    row("--update replaces a link to another case's dump, which stays",
        {"c/a.txt=1", "c/a.expected<1", "c/b.txt=2", "c/b.expected->a.expected"}, {t, "--update", "c"}, 0,
        {"PASS c/a.txt", "UPDATED c/b.txt (replaced the link c/b.expected)", "2 passed, 0 failed"});
    // The entry "outside=keep" is checked by corpus() after the run, as it does with every plain
    // file of a layout, so a write through the link would show there.
    row("--update replaces a link out of the corpus, whose file stays",
        {"c/x.txt=1", "outside=keep", "c/x.expected->../outside"}, {t, "--update", "c"}, 0,
        {"UPDATED c/x.txt (replaced the link c/x.expected)", "1 passed, 0 failed"});
    // Both names lead to one file, so writing the dump there could cost the input. The case is
    // refused even with --update, and s.txt must still hold "7" afterwards.
    row("a link from the expected dump to the input", {"c/s.txt=7", "c/s.expected->s.txt"}, {t, "--update", "c"}, 1,
        {"FAIL c/s.txt", "0 passed, 1 failed"}, detail("c/s.expected is the input itself: nothing is written"));
    // Two names of one file with no link to follow, so looking for symbolic links would not tell;
    // the two have to be recognised as the same file. It is refused in a plain run as well.
    row("a hard link from the expected dump to the input", {"c/s.txt=7", "c/s.expected&c/s.txt"}, {t, "c"}, 1,
        {"FAIL c/s.txt", "0 passed, 1 failed"}, detail("c/s.expected is the input itself: nothing is written"));
    // Opening a FIFO to read waits until something writes to it, and nothing does here. A program
    // that opened it without a look at what it is would hang, not fail.
    row("a FIFO as the expected dump", {"c/a.txt=1", "c/a.expected|"}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"}, detail("c/a.expected is not a regular file"));
    row("a FIFO as the expected dump, --update", {"c/a.txt=1", "c/a.expected|"}, {t, "--update", "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"}, detail("c/a.expected is not a regular file"));
    // The device can be read without end, so a comparison with it, or a diff, would never finish.
    // What the link leads to is what counts, not that it is a link.
    row("a link to a device as the expected dump", {"c/z.txt=1", "c/z.expected->/dev/zero"}, {t, "--update", "c"}, 1,
        {"FAIL c/z.txt", "0 passed, 1 failed"}, detail("c/z.expected is not a regular file"));
    // The expected dump is there, so the input alone is at fault. A PATH named outright is a case
    // whatever it is, and gets a FAIL and not a problem on stderr.
    row("a FIFO named as a PATH", {"f|", "f.expected<1"}, {t, "f"}, 1, {"FAIL f", "0 passed, 1 failed"},
        detail("f is not a regular file"));
    // An input that gives no dump gives nothing to write: the case fails and is not CREATED with
    // an empty dump.
    row("--update on an input that cannot be opened", {"c/a.txt->gone.txt"}, {t, "--update", "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"}, detail("c/a.txt: No such file or directory"));

    // What a failing case leaves beside it: tokendump's own dump.
    leaves("a failing case leaves its dump as .actual", {"c/a.txt=1+2", "c/a.expected<1-2"}, {t, "c"}, 1,
           {"FAIL c/a.txt", "0 passed, 1 failed"}, {"c/a.actual<1+2", "c/a.expected<1-2"});
    // The dump is left under .actual even with nothing to compare it with, and a run without
    // --update must not make the expected dump.
    leaves("a case with no expected dump too", {"c/a.txt=1"}, {t, "c"}, 1, {"FAIL c/a.txt", "0 passed, 1 failed"},
           {"c/a.actual<1", "c/a.expected-"});
    // A dump left by an earlier failure would mislead once the case passes, so passing takes it
    // away.
    leaves("a passing case removes a stale .actual", {"c/a.txt=1", "c/a.expected<1", "c/a.actual=old"}, {t, "c"}, 0,
           {"PASS c/a.txt", "1 passed, 0 failed"}, {"c/a.actual-"});
    leaves("an updated case removes it too", {"c/a.txt=1", "c/a.expected<2", "c/a.actual=old"}, {t, "--update", "c"}, 0,
           {"UPDATED c/a.txt", "1 passed, 0 failed"}, {"c/a.actual-"});
    // The option leaves .actual files alone in both directions: the failing case gets none, and
    // the passing case's old one stays with its old text.
    leaves("--no-actual writes none and removes none",
           {"c/a.txt=1", "c/a.expected<2", "c/b.txt=1", "c/b.expected<1", "c/b.actual=old"}, {t, "--no-actual", "c"}, 1,
           {"FAIL c/a.txt", "PASS c/b.txt", "1 passed, 1 failed"}, {"c/a.actual-", "c/b.actual=old"});
    // Without an input there is no dump, so not even an empty .actual may appear.
    leaves("an input that cannot be read leaves no .actual", {"c/a.txt->gone.txt", "c/a.expected<1"}, {t, "c"}, 1,
           {"FAIL c/a.txt", "0 passed, 1 failed"}, {"c/a.actual-"});
    // The check of "c/a.actual<1" also demands that the path is no link any more, and
    // "outside=keep" that nothing was written through it.
    leaves("a link at .actual is replaced, what it points to kept",
           {"c/a.txt=1", "c/a.expected<2", "outside=keep", "c/a.actual->../outside"}, {t, "c"}, 1,
           {"FAIL c/a.txt", "0 passed, 1 failed"}, {"c/a.actual<1", "outside=keep"});
    // A folder cannot be replaced by a file, so the dump has nowhere to go. That is told as a
    // second detail under the case's own reason, and the system's wording is left open in the
    // pattern.
    row("an .actual that cannot be written is a detail of the FAIL", {"c/a.txt=1", "c/a.actual/"}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"},
        detail("no expected dump: c/a.expected (--update writes it)")
            + QStringList{"    cannot write c/a\\.actual: .*"});
    // Under the folder c the file is passed over, and only naming it outright brings it up, as a
    // FAIL with a hint. It has no expected dump, so the message shows that the name is judged
    // before one is looked for.
    row("an .actual is never a case", {"c/a.txt=1", "c/a.expected<1", "c/b.actual=2"}, {t, "c", "c/b.actual"}, 1,
        {"PASS c/a.txt", "FAIL c/b.actual", "1 passed, 1 failed"},
        detail("c/b.actual is a failing case's own dump: name the input instead"));

    // --update=WHICH, and which cases each writes.
    const QStringList missingAndChanged{"c/a.txt=1", "c/b.txt=2", "c/b.expected<3", "c/c.txt=4", "c/c.expected<4"};
    // Of the three cases a has no dump, b has one that differs and c one that agrees. Only a is
    // written; b fails as in a plain run, keeping its expected dump and leaving its own as
    // .actual.
    leaves("--update=missing writes only those there are none of", missingAndChanged, {t, "--update=missing", "c"}, 1,
           {"CREATED c/a.txt", "FAIL c/b.txt", "PASS c/c.txt", "2 passed, 1 failed"},
           {"c/a.expected<1", "c/b.expected<3", "c/b.actual<2"});
    // The other way round: b is written, while a still has no expected dump afterwards and leaves
    // an .actual.
    leaves("--update=changed writes only those that differ", missingAndChanged, {t, "--update=changed", "c"}, 1,
           {"FAIL c/a.txt", "UPDATED c/b.txt", "PASS c/c.txt", "2 passed, 1 failed"},
           {"c/a.expected-", "c/b.expected<2", "c/a.actual<1"});
    // The value is spelled in upper case here, so this row also shows that WHICH is read without
    // regard to case.
    leaves("--update=all writes both", missingAndChanged, {t, "--update=ALL", "c"}, 0,
           {"CREATED c/a.txt", "UPDATED c/b.txt", "PASS c/c.txt", "3 passed, 0 failed"},
           {"c/a.expected<1", "c/b.expected<2"});
    // The second run that corpus() makes has to put --test back, since dropping "-tu" drops both
    // options.
    leaves("-tu is --test --update", {"c/a.txt=1", "c/a.expected<2"}, {"-tu", "c"}, 0,
           {"UPDATED c/a.txt", "1 passed, 0 failed"}, {"c/a.expected<1"});

    // A CI job never accepts its own changes.
    const QString refused =
        QStringLiteral("--update is refused where CI is set: a CI job would accept its own changes");
    // The refusal is a usage error, so it comes before any case is run. Any of the values true, 1
    // and yes in these rows counts as CI being set.
    usage("--update where CI=true", {t, "--update", "c"}, refused, {"CI=true"});
    usage("--update=missing where CI=1", {t, "--update=missing", "c"}, refused, {"CI=1"});
    usage("--review where CI is set", {t, "--review", "c"},
          "--review is refused where CI is set: a CI job would accept its own changes", {"CI=yes"});
    // These three values count as no CI, the empty one included, so the update goes ahead. The
    // row's name is a temporary string, which is enough because newRow copies it.
    for (const char *value : {"false", "0", ""})
        row(qPrintable(QStringLiteral("--update where CI='%1'").arg(QLatin1String(value))), {"c/a.txt=1"},
            {t, "--update", "c"}, 0, {"CREATED c/a.txt", "1 passed, 0 failed"}, none, QString(), {"c/a.expected<1"},
            {QStringLiteral("CI=") + QLatin1String(value)});
    // --force lifts the refusal. The second run drops both options and is made without the row's
    // variables.
    row("--update --force where CI is set", {"c/a.txt=1"}, {t, "--update", "--force", "c"}, 0,
        {"CREATED c/a.txt", "1 passed, 0 failed"}, none, QString(), {"c/a.expected<1"}, {"CI=true"});
    row("a plain run where CI is set", {"c/a.txt=1", "c/a.expected<1"}, {t, "c"}, 0,
        {"PASS c/a.txt", "1 passed, 0 failed"}, none, QString(), {}, {"CI=true"});

    // Expected dumps that no case has.
    const QStringList withUnused{"c/a.txt=1", "c/a.expected<1", "c/old.expected<2", "c/sub/gone.expected<3",
                                 "c/dangling.expected->nowhere"};
    const QStringList unusedVerdicts{"PASS c/a.txt", "UNUSED c/dangling.expected", "UNUSED c/old.expected",
                                     "UNUSED c/sub/gone.expected", "1 passed, 0 failed"};
    // The three unused dumps are a plain one, one in a folder below and a link that points
    // nowhere. They are listed after the cases, are not counted in the closing line and leave the
    // status at 0.
    leaves("unused expected dumps are named", withUnused, {t, "c"}, 0, unusedVerdicts, {"c/old.expected<2"});
    // The report is the same, line for line; only the status changes.
    leaves("and fail the run with --strict", withUnused, {t, "--strict", "c"}, 1, unusedVerdicts, {});
    leaves("--update keeps them", withUnused, {t, "--update", "c"}, 0, unusedVerdicts, {"c/old.expected<2"});
    // The link that points nowhere is removed like the files. A "-" entry fails for a link that is
    // still there as well, and c/a.expected shows that a dump in use is kept.
    leaves("--update --prune removes them", withUnused, {t, "--update", "--prune", "c"}, 0,
           {"PASS c/a.txt", "REMOVED c/dangling.expected", "REMOVED c/old.expected", "REMOVED c/sub/gone.expected",
            "1 passed, 0 failed"},
           {"c/old.expected-", "c/sub/gone.expected-", "c/a.expected<1"});
    // c/notes is no *.txt, so the walk through c does not take it for a case and its dump would
    // look unused. Naming it makes it one, and the dump must then not be listed, though the folder
    // came first.
    leaves("a case named apart from its folder uses its expected dump",
           {"c/notes=7", "c/notes.expected<7", "c/a.txt=1", "c/a.expected<1"}, {t, "c", "c/notes"}, 0,
           {"PASS c/a.txt", "PASS c/notes", "2 passed, 0 failed"}, {});
    leaves("an expected dump named as a PATH is no unused one", {"c/a.txt=1", "c/a.expected<1"}, {t, "c/a.txt"}, 0,
           {"PASS c/a.txt", "1 passed, 0 failed"}, {});

    // Line ends that a checkout made CR LF.
    row("an expected dump with CR LF line ends", {"c/a.txt=1+2", "c/a.expected=" + crLf}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"},
        detail("c/a.expected has CR LF line ends: mark *.expected -text in .gitattributes")
            + QStringList{"0 passed, 1 failed"},
        QString(), {"c/a.actual<1+2"});
    // The lexeme here is itself a line feed, and the replacement gives that one a CR too, as a
    // checkout would. The cause must be recognised although a lexeme's text has changed and not
    // only the line ends.
    row("CR LF after a lexeme's own line feed", {"c/a.txt=\n1", "c/a.expected=" + dumpOf("\n1").replace("\n", "\r\n")},
        {t, "c"}, 1, {"FAIL c/a.txt", "0 passed, 1 failed"},
        detail("c/a.expected has CR LF line ends: mark *.expected -text in .gitattributes"));
    // Dumps that differ in nothing but their line ends still count as different, so the case is
    // UPDATED and not passed over.
    leaves("--update mends CR LF", {"c/a.txt=1+2", "c/a.expected=" + crLf}, {t, "--update", "c"}, 0,
           {"UPDATED c/a.txt", "1 passed, 0 failed"}, {"c/a.expected<1+2"});

    // Expected dumps as tables, the corpus saying so.
    const QString tableCorpus = QStringLiteral("c/tokendump-corpus=# how this corpus is kept\nformat table\n");
    // One string serves in layouts, as the file to write, and in the lists of what files hold
    // afterwards. The tab in the text is a token of its own, so this table has four rows under its
    // heading.
    const QString tableOfA = QStringLiteral("c/a.expected=") + QString::fromUtf8(tableOf("1+\t2"));
    leaves("a table corpus, written and read back", {tableCorpus, "c/a.txt=1+\t2"}, {t, "--update", "c"}, 0,
           {"CREATED c/a.txt", "1 passed, 0 failed"}, {tableOfA});
    // corpus() looks for this spelling, with the "=", to know that the dump written is a table. A
    // row that updates and gives the format as a separate argument would be compared with a text
    // dump.
    leaves("--expected-format=table where no file says", {"c/a.txt=1+\t2"},
           {t, "--update", "--expected-format=table", "c"}, 0, {"CREATED c/a.txt", "1 passed, 0 failed"}, {tableOfA});
    // The format is found from the case's own folder, not only when the folder is the PATH.
    leaves("a case named in a table corpus", {tableCorpus, "c/a.txt=1+\t2", tableOfA}, {t, "c/a.txt"}, 0,
           {"PASS c/a.txt", "1 passed, 0 failed"}, {});
    // The file and the option agree, so there is nothing to refuse; only a contradiction between
    // them is an error.
    leaves("a text corpus that says so", {"c/tokendump-corpus=format text", "c/a.txt=1", "c/a.expected<1"},
           {t, "--expected-format", "text", "c"}, 0, {"PASS c/a.txt", "1 passed, 0 failed"}, {});
    row("a table's differing line", {tableCorpus, "c/a.txt=1-\t2", tableOfA}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"},
        detail("line 3 differs") + detail("expected:    1:2       1:3    ADD          \"+\"")
            + detail("actual:      1:2       1:3    SUB          \"-\""),
        QString(), {"c/a.actual=" + QString::fromUtf8(tableOf("1-\t2"))});
    row("a table that ends early", {tableCorpus, "c/a.txt=1+\t2", "c/a.expected=" + QString::fromUtf8(tableOf("1+\t"))},
        {t, "c"}, 1, {"FAIL c/a.txt", "0 passed, 1 failed"},
        detail("line 5 differs") + detail("expected: (none: the table has ended)")
            + detail("actual:      1:4       1:5    NUMBER       \"2\""));
    row("a text dump in a table corpus", {tableCorpus, "c/a.txt=1", "c/a.expected<1"}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"}, detail("line 1 differs"));
    row("a table with CR LF line ends",
        {tableCorpus, "c/a.txt=1", "c/a.expected=" + tableOf("1").replace("\n", "\r\n")}, {t, "c"}, 1,
        {"FAIL c/a.txt", "0 passed, 1 failed"},
        detail("c/a.expected has CR LF line ends: mark *.expected -text in .gitattributes"));
    // The corpus file and the option contradict each other, and neither wins: the run ends with
    // status 2 before any case, and no dump is written.
    row("a table corpus read as text is refused", {tableCorpus, "c/a.txt=1"}, {t, "--expected-format=text", "c"}, 2,
        none, none,
        QRegularExpression::escape(QStringLiteral("tokendump: c/tokendump-corpus says the expected dumps are table, "
                                                  "--expected-format says text\n")
                                   + TRY_HELP),
        {"c/a.expected-"});
    // Even with --update nothing is written while the corpus file cannot be understood, since the
    // dumps could end up in the wrong format.
    row("a corpus file that says something else", {"c/tokendump-corpus=format html", "c/a.txt=1"}, {t, "--update", "c"},
        2, none, none,
        QRegularExpression::escape(QStringLiteral("tokendump: c/tokendump-corpus: 'format html' is neither "
                                                  "'format table' nor 'format text'\n")
                                   + TRY_HELP),
        {"c/a.expected-"});
    usage("--expected-format unknown", {t, "--expected-format=json", "c"},
          "unknown format 'json' for --expected-format: use one of text, table");

    usage("--update without --test", {"--update", "c"}, "--update goes with --test");
    usage("--results without --test", {"--results", "r.jsonl", "c"}, "--results goes with --test");
    usage("--results empty", {t, "--results=", "c"}, "--results: the FILE is empty");
    usage("--junit empty", {t, "--junit", "", "c"}, "--junit: the FILE is empty");
    // The two names are spelled differently but lead to one place, so they are compared as paths
    // and not as strings. Otherwise one file would replace the other.
    usage("--results and --junit one file", {t, "--results", "r", "--junit", "./r", "c"},
          "--results and the JUnit XML name the same file: r");
    // The JUnit XML's name may come from the environment as well, and the clash has to be seen
    // there too; hence the message speaks of the JUnit XML and not of --junit.
    usage("--results where XML_OUTPUT_FILE names it", {t, "--results", "r", "c"},
          "--results and the JUnit XML name the same file: r", {"XML_OUTPUT_FILE=r"});
    usage("--update=WHICH unknown", {t, "--update=some", "c"},
          "unknown WHICH 'some' for --update: use one of missing, changed, all");
    usage("--force without --update", {t, "--force", "c"}, "--force goes with --update");
    usage("--prune without --update", {t, "--prune", "c"}, "--prune goes with --update");
    usage("--review with --update", {t, "--review", "--update", "c"},
          "--review does not go with --update: it asks before each one");
    // This rests on the program being started without a terminal as its standard input. The corpus
    // would pass, so the refusal comes before it is known whether there is anything to ask.
    usage("--review with no terminal", {t, "--review", "c"}, "--review asks on a terminal: standard input is none");
    usage("--test with no PATH", {"--test"}, "--test needs a PATH");
    usage("- as a PATH", {"--test", "c", "-"}, "--test reads no standard input: '-' is no PATH");
    usage("--format with --test", {"--test", "--format", "text", "c"},
          "--format does not go with --test: expected dumps are text");
    usage("-f with -t", {"-f", "json", "-t", "c"}, "--format does not go with --test: expected dumps are text");

    // One case however often, and however, it is named: where it is named
    // first.
    const QStringList pair{"c/a.txt=1", "c/a.expected<1", "c/b.txt=2", "c/b.expected<2"};
    // "./c/a.txt" and "c/a.txt" are one case, run and counted once and shown as it was named
    // first.
    row("a file named twice", pair, {t, "c/a.txt", "c/b.txt", "./c/a.txt"}, 0,
        {"PASS c/a.txt", "PASS c/b.txt", "2 passed, 0 failed"});
    // The file named first keeps its place at the front, and the folder adds only what has not
    // been seen: b and then a, though a sorts first.
    row("a file and its folder", pair, {t, "c/b.txt", "c"}, 0, {"PASS c/b.txt", "PASS c/a.txt", "2 passed, 0 failed"});
    row("a folder and a file in it", pair, {t, "c/", "c/./b.txt"}, 0,
        {"PASS c/a.txt", "PASS c/b.txt", "2 passed, 0 failed"});
    row("a folder named twice", pair, {t, "c", "c/", "./c"}, 0, {"PASS c/a.txt", "PASS c/b.txt", "2 passed, 0 failed"});

    // Stopping early: each failing case counted once, the rest not run.
    const QStringList fourFail{"c/a.txt=1", "c/b.txt=2", "c/b.expected<2", "c/c.txt=3", "c/d.txt=4", "c/e.txt=5"};
    // Only b has an expected dump, so a, c, d and e fail. Here a fails first and the other four, b
    // among them, are told as not run; cases not run are not in the closing line's counts.
    row("-x stops at the first failure", fourFail, {t, "-x", "c"}, 1,
        {"FAIL c/a.txt", "stopped after 1 failure: 4 cases not run", "0 passed, 1 failed"});
    // The passing b does not count towards the limit: a and c are the two failures, and d and e
    // are left.
    row("--max-failures 2", fourFail, {t, "--max-failures", "2", "c"}, 1,
        {"FAIL c/a.txt", "PASS c/b.txt", "FAIL c/c.txt", "stopped after 2 failures: 2 cases not run",
         "1 passed, 2 failed"});
    // The third failure is d, which leaves e alone and so the singular, "1 case not run".
    row("--max-failures 3", fourFail, {t, "--max-failures=3", "c"}, 1,
        {"FAIL c/a.txt", "PASS c/b.txt", "FAIL c/c.txt", "FAIL c/d.txt", "stopped after 3 failures: 1 case not run",
         "1 passed, 3 failed"});
    // Nothing was left to run.
    row("--max-failures reached on the last case", fourFail, {t, "--max-failures", "4", "c"}, 1,
        {"FAIL c/a.txt", "PASS c/b.txt", "FAIL c/c.txt", "FAIL c/d.txt", "FAIL c/e.txt", "1 passed, 4 failed"});
    usage("--max-failures 0", {t, "--max-failures", "0", "c"}, "--max-failures: '0' is not a whole number above 0");
    // The two would say different things, so the pair is refused and neither is picked. The
    // message gives the long name of -x whichever form was typed.
    usage("-x and --max-failures", {t, "-x", "--max-failures", "3", "c"},
          "--exitfirst is --max-failures 1: give one of them");
    usage("-x without --test", {"-x", "c"}, "--exitfirst goes with --test");

    // A shard: the cases whose place, from 0, leaves K-1 divided by N.
    const QStringList five{"c/a.txt=1",      "c/a.expected<1", "c/b.txt=2",      "c/b.expected<2", "c/c.txt=3",
                           "c/c.expected<3", "c/d.txt=4",      "c/d.expected<4", "c/e.txt=5",      "c/e.expected<5"};
    // The five cases have the places 0 to 4. Shard 1 of 2 takes those that leave 0 when divided by
    // 2: 0, 2 and 4, which are a, c and e. The next row takes 1 and 3.
    row("--shard 1/2", five, {t, "--shard", "1/2", "c"}, 0,
        {"PASS c/a.txt", "PASS c/c.txt", "PASS c/e.txt", "3 passed, 0 failed"});
    row("--shard 2/2", five, {t, "--shard=2/2", "c"}, 0, {"PASS c/b.txt", "PASS c/d.txt", "2 passed, 0 failed"});
    // Shard 7 of 7 would begin at place 6 and there are only five cases. An empty shard is status
    // 0 with nothing on stderr, unlike a folder that holds no case.
    row("--shard past the cases", five, {t, "--shard", "7/7", "c"}, 0, {"0 passed, 0 failed"});
    // The index in the environment counts from 0, where --shard counts from 1: index 2 of 3 takes
    // place 2, which is c. No status file was asked for, so none may appear.
    row("the shards of the environment", five, {t, "c"}, 0, {"PASS c/c.txt", "1 passed, 0 failed"}, none, QString(),
        {"status-"}, {"TEST_TOTAL_SHARDS=3", "TEST_SHARD_INDEX=2"});
    // Index 1 of 3 takes the places 1 and 4, b and e. The status file is made, and it is empty.
    row("the status file touched", five, {t, "c"}, 0, {"PASS c/b.txt", "PASS c/e.txt", "2 passed, 0 failed"}, none,
        QString(), {"status="}, {"TEST_TOTAL_SHARDS=3", "TEST_SHARD_INDEX=1", "TEST_SHARD_STATUS_FILE=status"});
    // With --shard given the sharding variables are left aside altogether: all five cases run, and
    // the status file that the environment names is not made.
    row("--shard before the environment", five, {t, "--shard", "1/1", "c"}, 0,
        {"PASS c/a.txt", "PASS c/b.txt", "PASS c/c.txt", "PASS c/d.txt", "PASS c/e.txt", "5 passed, 0 failed"}, none,
        QString(), {"status-"}, {"TEST_TOTAL_SHARDS=3", "TEST_SHARD_INDEX=1", "TEST_SHARD_STATUS_FILE=status"});
    // Never through a link: the link is replaced, its target left alone.
    row("the status file a link", five + QStringList{"kept=x", "status->kept"}, {t, "c"}, 0,
        {"PASS c/a.txt", "PASS c/c.txt", "PASS c/e.txt", "3 passed, 0 failed"}, none, QString(), {"kept=x", "status="},
        {"TEST_TOTAL_SHARDS=2", "TEST_SHARD_INDEX=0", "TEST_SHARD_STATUS_FILE=status"});
    // The status file is what tells the caller that sharding was understood, so a run that cannot
    // make it stops with status 3 and checks no case. corpus() demands an empty stdout for that
    // status.
    row("the status file cannot be written", five, {t, "c"}, 3, none, none,
        "tokendump: cannot write nosuch/status: .*\ntokendump: the run could not be completed: status 3\n", none,
        {"TEST_TOTAL_SHARDS=2", "TEST_SHARD_INDEX=0", "TEST_SHARD_STATUS_FILE=nosuch/status"});
    // Each breaks the form in its own way: K below 1, K above N, no slash, N of 0, letters, three
    // numbers, a sign, a blank inside and nothing at all.
    for (const char *shard : {"0/3", "4/3", "3", "1/0", "a/b", "1/2/3", "-1/2", "1/ 2", ""}) {
        usage(qPrintable(QStringLiteral("--shard '%1'").arg(shard)), {t, "--shard", shard, "c"},
              QStringLiteral("--shard: '%1' is not K/N, two whole numbers with 1 <= K <= N").arg(shard));
    }
    // With two shards the index may be 0 or 1, so 2 is the first that is too high.
    usage("TEST_SHARD_INDEX past the shards", {t, "c"}, "TEST_TOTAL_SHARDS '2' and TEST_SHARD_INDEX '2' name no shard",
          {"TEST_TOTAL_SHARDS=2", "TEST_SHARD_INDEX=2"});
    // A number of shards without an index is refused, with the missing one shown as an empty
    // string. Taking it for 0 would run the first shard's cases in every shard.
    usage("TEST_SHARD_INDEX missing", {t, "c"}, "TEST_TOTAL_SHARDS '2' and TEST_SHARD_INDEX '' name no shard",
          {"TEST_TOTAL_SHARDS=2"});
    usage("--list with --update", {t, "--list", "--update", "c"},
          "--list does not go with --update: it writes nothing");
}

void TestModeTest::corpus()
{
    QFETCH(QStringList, layout);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, verdicts);
    QFETCH(QStringList, details);
    QFETCH(QString, err);
    QFETCH(QStringList, after);
    QFETCH(QStringList, environment);

    // The folder and all in it are removed when this goes out of scope, whichever check returns
    // first. It is made afresh for each row, so no row sees another's files.
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(makeCorpus(root.path(), layout));
    const Run result = runIn(root.path(), arguments, environment);
    // Asked first, as the status of a program that crashed says nothing that could be compared.
    QVERIFY(!result.crashed);
    QCOMPARE(result.status, status);
    // Whatever the run wrote, no file but an expected dump changed.
    for (const QString &entry : layout) {
        // An entry without "=" gives -1, for which left returns the whole entry; the test for a
        // place above 0 below keeps such entries out.
        const qsizetype equals = entry.indexOf(u'=');
        const QString path = entry.left(equals);
        if (equals > 0 && !path.endsWith(QLatin1String(".expected")) && !path.endsWith(QLatin1String(".actual"))
            && !entry.contains(u'<'))
            QCOMPARE(readFile(root.filePath(path)), entry.mid(equals + 1).toUtf8());
    }
    for (const QString &entry : after) {
        // Here "<" is looked for before "=", and wherever it stands, unlike in makeCorpus. So the
        // text of a "PATH=TEXT" entry in this list must not hold "<", and an entry that ends with
        // "-" is always read as "there is no such file".
        const qsizetype dump = entry.indexOf(u'<');
        const qsizetype equals = entry.indexOf(u'=');
        if (entry.endsWith(u'-')) {
            // exists() follows links and says no for one that points nowhere, so a link left
            // behind would pass for nothing at all. Both questions are needed.
            QVERIFY2(!QFileInfo(root.filePath(entry.chopped(1))).isSymLink()
                         && !QFileInfo::exists(root.filePath(entry.chopped(1))),
                     qPrintable(entry));
        } else if (dump > 0) {
            // Read through a link the text could be right while the link was never replaced, so
            // the path itself must be a plain file.
            QVERIFY2(!QFileInfo(root.filePath(entry.left(dump))).isSymLink(), qPrintable(entry));
            QCOMPARE(readFile(root.filePath(entry.left(dump))), dumpOf(entry.mid(dump + 1).toUtf8()));
        } else {
            QCOMPARE(readFile(root.filePath(entry.left(equals))), entry.mid(equals + 1).toUtf8());
        }
    }
    // The pattern has to match all of stderr. A row that gives none gets a pattern of the empty
    // string, so any unexpected message fails it.
    const QRegularExpression errPattern(QStringLiteral("\\A%1\\z").arg(err));
    QVERIFY2(errPattern.match(QString::fromLocal8Bit(result.err)).hasMatch(), result.err.constData());
    // A run that was refused or could not be completed has no report, not even the closing line
    // that checkShape insists on, so stdout must be empty and the rest does not apply.
    if (status == 2 || status == 3) {
        QCOMPARE(result.out, QByteArray());
        return;
    }
    // A check that fails in checkShape returns from that function only. The question after it
    // stops this one too, before it reads lines whose shape is already known to be wrong.
    checkShape(result.out);
    if (QTest::currentTestFailed())
        return;

    // The empty piece after the last line feed is dropped. What is not indented is then a verdict,
    // an unused dump, a stop or the closing line, and all of these must equal the row's list in
    // order and number.
    const QStringList lines = QString::fromUtf8(result.out).split(u'\n', Qt::SkipEmptyParts);
    QStringList found;
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("    ")))
            found << line;
    }
    QCOMPARE(found, verdicts);
    // The details of the first FAIL, as far as the row lists them.
    const qsizetype fail = lines.indexOf(QRegularExpression(QStringLiteral("FAIL .*")));
    for (qsizetype i = 0; i < details.size(); ++i) {
        // value() gives an empty string past the end, so a report with too few details fails the
        // match and does not read outside the list. With no FAIL at all, fail is -1 and the check
        // below fails on that first.
        const QString line = lines.value(fail + 1 + i);
        const QRegularExpression pattern(QStringLiteral("\\A%1\\z").arg(details[i]));
        QVERIFY2(fail >= 0 && pattern.match(line).hasMatch(),
                 qPrintable(QStringLiteral("detail %1: %2\nnot %3").arg(i).arg(line, details[i])));
    }

    if (std::none_of(arguments.cbegin(), arguments.cend(), isUpdate))
        return;
    // What was written is exactly the dump, and the corpus now passes.
    for (const QString &line : std::as_const(found)) {
        // A PASS in an updating run wrote nothing, so there is nothing to compare; the second run
        // below covers it.
        if (!line.startsWith(QLatin1String("UPDATED ")) && !line.startsWith(QLatin1String("CREATED ")))
            continue;
        // "UPDATED " and "CREATED " are both 8 characters long, and the note on a replaced link is
        // cut off: "CREATED c/a.txt (replaced the link c/a.expected)" leaves "c/a.txt".
        const QString input = line.mid(8).section(QLatin1String(" (replaced the link "), 0, 0);
        // The four characters taken off are ".txt". A row that updates a case with another
        // extension would look for the wrong file here.
        const QString expected = root.filePath(input.chopped(4) + QStringLiteral(".expected"));
        // Nothing in the report tells a table from a text dump, so it is read from the row: the
        // option in just this spelling, or the corpus file with just this text. The string must
        // stay the same as tableCorpus in corpus_data.
        const bool table =
            arguments.contains(QLatin1String("--expected-format=table"))
            || layout.contains(QStringLiteral("c/tokendump-corpus=# how this corpus is kept\nformat table\n"));
        const QByteArray text = readFile(root.filePath(input));
        // The comparison is with a fresh dump of the input as it is on disk now, made in a
        // separate run, so an update that wrote something of its own would not agree.
        QCOMPARE(readFile(expected), table ? tableOf(text) : dumpOf(text));
        QVERIFY(!QFileInfo(expected).isSymLink());
    }
    // Nothing was made where a dangling link pointed.
    QVERIFY(!QFile::exists(root.filePath(QStringLiteral("c/nowhere"))));
    // With another status some case still fails by design, as with --update=missing, and the
    // second run could not pass.
    if (status != 0)
        return;
    // Without the options that write, the same arguments must find nothing left to do. The second
    // run gets none of the row's variables, so a row that sets CI is run again without it.
    QStringList again = arguments;
    again.removeIf(isUpdate);
    if (arguments.contains(QLatin1String("-tu")))
        again.prepend(QStringLiteral("--test"));
    const Run rerun = runIn(root.path(), again);
    QCOMPARE(rerun.status, 0);
    // Status 0 leaves room for a report that still updates something, so the words themselves are
    // looked for as well.
    QVERIFY2(!rerun.out.contains("FAIL") && !rerun.out.contains("UPDATED"), rerun.out.constData());
}

// A long difference: the diff shows 40 lines and says how many more it
// has. Every token differs and none lines up, so the diff is its two
// header lines, one hunk header, then every expected line removed and
// every actual one added.
void TestModeTest::longDiff()
{
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    // Each sign is a token of its own on its own line of the dump, so 30 of them make 30 lines on
    // each side, and none of the expected lines appears among the actual ones.
    const int tokens = 30;
    const QString input(tokens, u'+');
    const QString expected(tokens, u'-');
    QVERIFY(makeCorpus(root.path(), {"a.txt=" + input, "a.expected<" + expected}));
    const Run result = runIn(root.path(), {"--test", "a.txt"});
    QCOMPARE(result.status, 1);
    checkShape(result.out);
    const QList<QByteArray> lines = result.out.split('\n');
    // The diff begins after the FAIL line and the details of the first difference, so its place is
    // searched for and everything below is counted from there.
    const qsizetype diffStart = lines.indexOf("    --- expected");
    QVERIFY(diffStart > 0);
    QCOMPARE(lines[diffStart + 1], QByteArray("    +++ actual"));
    QCOMPARE(lines[diffStart + 2], QByteArray("    @@ -1,30 +1,30 @@"));
    // Three header lines come first, so the first removed line is at 3 and, 30 lines later, the
    // first added one at 33.
    QCOMPARE(lines[diffStart + 3], "    -" + shown("102 1:1 -").toUtf8());
    QCOMPARE(lines[diffStart + 33], "    +" + shown("101 1:1 +").toUtf8());
    // The diff has 3 + 2 * 30 = 63 lines. Those at 0 to 39 are shown, the line at 40 says that 23
    // more follow, and the closing line comes right after it.
    const int total = 3 + 2 * tokens;
    QCOMPARE(lines[diffStart + 40], "    ... " + QByteArray::number(total - 40) + " more lines of the diff");
    QCOMPARE(lines[diffStart + 41], QByteArray("0 passed, 1 failed"));
}

// A dump of many blocks is compared a block at a time while it agrees: a
// difference in any block, or at either end, still names the first token
// that differs.
void TestModeTest::manyBlocks_data()
{
    QTest::addColumn<int>("changed"); // the dump's line made to differ, from 0; -1 for none
    QTest::addColumn<int>("cut");     // lines taken off the expected dump's end, or added when below 0
    QTest::addColumn<QByteArray>("first");

    // An empty third value stands for a run that passes; manyBlocks() chooses its checks by that.
    QTest::newRow("agrees") << -1 << 0 << QByteArray();
    QTest::newRow("differs in the first block") << 2 << 0 << QByteArray("    token 3 differs");
    QTest::newRow("differs many blocks on") << 15000 << 0 << QByteArray("    token 15001 differs");
    // Cut by one, the expected dump has 19,999 lines and token 20,000 is on the program's side
    // only. The next row adds a line, so token 20,001 is on the expected side only.
    QTest::newRow("the expected dump ends a line early") << -1 << 1 << QByteArray("    token 20000 differs");
    QTest::newRow("the expected dump goes on a line more") << -1 << -1 << QByteArray("    token 20001 differs");
}

void TestModeTest::manyBlocks()
{
    QFETCH(int, changed);
    QFETCH(int, cut);
    QFETCH(QByteArray, first);
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    // 20,000 tokens on one line, no lexeme with a line feed: a dump of
    // about 1.3 MB, a line a token.
    const QByteArray input = QByteArray("1+2 ").repeated(5000);
    // Each "1+2 " is four tokens, the blank being one, so 5000 of them give 20,000 lines. The last
    // piece of the split is the empty one after the final line feed and has to go, or the count
    // and the cuts below would be off by one.
    QList<QByteArray> lines = dumpOf(input).split('\n');
    lines.removeLast();
    QCOMPARE(lines.size(), 20000);
    // The digit goes in front of the lexeme, so the line also grows by a byte and everything after
    // it is shifted against the program's own dump. The first difference must be found
    // nonetheless.
    if (changed >= 0)
        lines[changed].replace("Lexeme[", "Lexeme[9");
    if (cut > 0)
        lines.remove(lines.size() - cut, cut);
    if (cut < 0)
        lines << lines.last();
    QFile file(root.filePath("a.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(input) == input.size());
    // Closed before the program starts, so that nothing is still held in the file's buffer while
    // the run reads it.
    file.close();
    QFile expected(root.filePath("a.expected"));
    const QByteArray dump = lines.join('\n') + '\n';
    QVERIFY(expected.open(QIODevice::WriteOnly) && expected.write(dump) == dump.size());
    expected.close();
    const Run result = runIn(root.path(), {"--test", "--no-actual", "a.txt"});
    if (first.isEmpty()) {
        QCOMPARE(result.status, 0);
        QCOMPARE(result.out, QByteArray("PASS a.txt\n1 passed, 0 failed\n"));
        return;
    }
    QCOMPARE(result.status, 1);
    const QList<QByteArray> report = result.out.split('\n');
    QCOMPARE(report.value(0), QByteArray("FAIL a.txt"));
    // Only the start is compared, since the place of the token follows on the same line.
    QVERIFY2(report.value(1).startsWith(first), report.value(1).constData());
}

// --update puts a new file in the old one's place rather than writing over
// it: a second name of the old file keeps the old dump, whole.
void TestModeTest::updateReplaces()
{
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(makeCorpus(root.path(), {"a.txt=1+2", "a.expected<1-2"}));
    // The second name is made before the run and shares the old dump's data. Had the program
    // opened a.expected and written over it, "old" would show the new dump too.
    QCOMPARE(::link(QFile::encodeName(root.filePath("a.expected")).constData(),
                    QFile::encodeName(root.filePath("old")).constData()),
             0);
    const Run result = runIn(root.path(), {"--test", "--update", "a.txt"});
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, QByteArray("UPDATED a.txt\n1 passed, 0 failed\n"));
    QCOMPARE(readFile(root.filePath("old")), dumpOf("1-2"));
    QCOMPARE(readFile(root.filePath("a.expected")), dumpOf("1+2"));
}

// --list names the cases a run would check, as its report would, and
// checks none: no case's dump is written, whatever it would say.
void TestModeTest::list_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // c/b.txt is named again after its folder and must still be listed once, as in a run.
    QTest::newRow("every case") << QStringList{"--test", "--list", "c", "c/b.txt"} << 0
                                << QByteArray("c/a.txt\nc/b.txt\nc/c.txt\n") << QByteArray();
    // Three cases at the places 0 to 2: shard 2 of 2 takes place 1 only, which is b.
    QTest::newRow("a shard") << QStringList{"--test", "--list", "--shard", "2/2", "c"} << 0 << QByteArray("c/b.txt\n")
                             << QByteArray();
    // A PATH that cannot be found gives status 1, as in a run, while the names that were found are
    // still listed.
    QTest::newRow("a PATH that names none")
        << QStringList{"--test", "--list", "nosuch", "c/c.txt"} << 1 << QByteArray("c/c.txt\n")
        << QByteArray("tokendump: nosuch: No such file or directory\n");
}

void TestModeTest::list()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    // b fails, c has no expected dump: a run would write beside both.
    QVERIFY(makeCorpus(root.path(), {"c/a.txt=1", "c/a.expected<1", "c/b.txt=2", "c/b.expected<3", "c/c.txt=4"}));
    const Run result = runIn(root.path(), arguments);
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, err);
    QCOMPARE(result.status, status);
    // The folder holds just what was laid out: no .actual beside the failing b and no expected
    // dump for c.
    QCOMPARE(folderEntries(root.filePath(QStringLiteral("c"))),
             QList<QByteArray>({"a.expected", "a.txt", "b.expected", "b.txt", "c.txt"}));
}

// A name that is no UTF-8 is a case by its exact bytes, found under a
// folder or named, and shown with those bytes as \xHH; --update writes its
// expected dump under those bytes too.
void TestModeTest::rawNames()
{
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    // The file is opened by its bytes with the C call, because a QString cannot carry a name that
    // is not UTF-8 through unchanged. QFile then takes over the descriptor and closes it when the
    // lambda returns.
    auto write = [&](const QByteArray &pName, const QByteArray &pBytes) {
        QFile file;
        const QByteArray path = QFile::encodeName(root.path()) + '/' + pName;
        const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return descriptor >= 0 && file.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
               && file.write(pBytes) == pBytes.size();
    };
    // The toolkit's removal of the folder cannot name these files: they
    // go by their bytes first.
    const auto removeRaw = qScopeGuard([&] {
        // This guard is declared after root and so runs before root's own removal. It goes by what
        // is in the folder, which takes in the dumps that the runs wrote, too.
        for (const QByteArray &name : folderEntries(root.path()))
            unlink((QFile::encodeName(root.path()) + '/' + name).constData());
    });
    // Case a has its expected dump and b has none, so the first run shows a passing and a failing
    // name, and the update after it has one dump to create.
    QVERIFY(write("a\xff.txt", "1+2") && write("a\xff.expected", dumpOf("1+2")) && write("b\xfe.txt", "3"));

    RunOptions options;
    options.workingDirectory = root.path();
    // The arguments are QStrings and cannot hold the byte FF, so the shell makes it: printf turns
    // octal 377 into that one byte. $0 is the program and $@ the arguments set below.
    options.shell = QStringLiteral("exec \"$0\" --test \"$@\" a\"$(printf '\\377')\".txt");
    options.arguments = QStringList{QStringLiteral(".")};
    Run result = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    QCOMPARE(result.status, 1);
    // a is found under "." and named once more by the shell line, yet it is one case under the
    // name that was found first. The bytes are shown as \xFF and \xFE, also in the name of the
    // dump that is lacking.
    QCOMPARE(result.out, QByteArray("PASS ./a\\xFF.txt\n"
                                    "FAIL ./b\\xFE.txt\n"
                                    "    no expected dump: ./b\\xFE.expected (--update writes it)\n"
                                    "1 passed, 1 failed\n"));
    // The shell line stays as it was, so --test and the raw name are still given; only the
    // arguments in its middle change.
    options.arguments = QStringList{QStringLiteral("--update"), QStringLiteral(".")};
    result = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.contains("CREATED ./b\\xFE.txt\n"), result.out.constData());
    QFile written;
    // Opened by its exact bytes, so a dump written under a converted name would not be found here.
    const int descriptor = ::open((QFile::encodeName(root.path()) + "/b\xfe.expected").constData(), O_RDONLY);
    QVERIFY(descriptor >= 0 && written.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(written.readAll(), dumpOf("3"));
}

// On a full disk (here a file-size limit, of 1 KiB blocks), --update keeps
// the old expected dump, or none, leaves no file of its own behind, and
// says why with status 1. Each dump is below the size the writer of a
// file may hold back for its last write.
void TestModeTest::fullDisk_data()
{
    QTest::addColumn<QString>("blocks");
    QTest::addColumn<bool>("hadExpected");

    // The number is the limit that the shell sets, in blocks of 1 KiB: with 0 the first byte
    // already fails, with 4 the write fails part of the way through.
    QTest::newRow("no room, a dump that differs") << "0" << true;
    QTest::newRow("room for a part, a dump that differs") << "4" << true;
    QTest::newRow("no room, no dump yet") << "0" << false;
}

void TestModeTest::fullDisk()
{
    QFETCH(QString, blocks);
    QFETCH(bool, hadExpected);

    const QTemporaryDir root;
    QVERIFY(root.isValid());
    // 120 tokens on one line, which makes a dump of about 8 KiB.
    const QByteArray text = QByteArray("12+").repeated(60);
    QVERIFY(makeCorpus(root.path(), {"a.txt=" + text}));
    const QByteArray old = dumpOf("9");
    if (hadExpected)
        writeFixture(root, old, QStringLiteral("a.expected"));
    // The limits of the rows rest on this size. At 4 KiB or less the second row's dump would fit
    // and nothing would fail; the upper bound keeps it small enough to sit in a buffer until the
    // last write, so the error may come as late as the closing of the file.
    QVERIFY(dumpOf(text).size() > 4 * 1024 && dumpOf(text).size() < 16 * 1024);

    RunOptions options;
    options.workingDirectory = root.path();
    // The signal is ignored, as a shell's trap leaves it: the write fails
    // and the program goes on.
    options.shell = QStringLiteral("trap '' XFSZ; ulimit -f %1 && exec \"$0\" \"$@\"").arg(blocks);
    options.arguments = QStringList{QStringLiteral("--test"), QStringLiteral("--update"), QStringLiteral("a.txt")};
    const Run result = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    QCOMPARE(result.status, 1);
    // The text is the system's for a write past the file-size limit. The closing line shows that
    // the run went on to its end after the failed write.
    QCOMPARE(result.out, QByteArray("FAIL a.txt\n    cannot write a.expected: File too large\n0 passed, 1 failed\n"));
    QCOMPARE(result.err, QByteArray());
    if (hadExpected)
        QCOMPARE(readFile(root.filePath(QStringLiteral("a.expected"))), old);
    // Neither a half-written file under some other name nor an .actual may be left, so the
    // folder's whole content is compared and not just the expected dump.
    const QList<QByteArray> left = hadExpected ? QList<QByteArray>{"a.expected", "a.txt"} : QList<QByteArray>{"a.txt"};
    QCOMPARE(folderEntries(root.path()), left);
}

// The file that takes an expected dump's place keeps the old one's owner,
// group and mode. Only root can give a file to another owner, so only
// root can tell.
void TestModeTest::updateKeepsOwnerAndMode()
{
    if (geteuid() != 0)
        QSKIP("only root can make a file another user's to see it kept");
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(makeCorpus(root.path(), {"a.txt=1+2", "a.expected<1-2"}));
    const QByteArray expected = QFile::encodeName(root.filePath(QStringLiteral("a.expected")));
    // The numbers need no account behind them. They differ from root's own, so a new file that
    // simply belonged to whoever ran the program would show.
    QCOMPARE(chown(expected.constData(), 4321, 8765), 0);
    QCOMPARE(chmod(expected.constData(), 0640), 0);
    const Run result = runIn(root.path(), {"--test", "--update", "a.txt"});
    QCOMPARE(result.out, QByteArray("UPDATED a.txt\n1 passed, 0 failed\n"));
    struct stat status;
    QCOMPARE(stat(expected.constData(), &status), 0);
    QCOMPARE(status.st_uid, uid_t(4321));
    QCOMPARE(status.st_gid, gid_t(8765));
    // The mask drops the file's type and keeps the permission bits, the three special ones
    // included.
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
    QCOMPARE(readFile(root.filePath(QStringLiteral("a.expected"))), dumpOf("1+2"));
}

// A tree deeper than the longest path the system takes: the walk cannot
// look at what lies past the limit, and says so rather than pass a run
// that skipped the case down there.
void TestModeTest::deepTree()
{
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    // Under a folder of a two-letter name, a folder of the tree can be
    // opened right at the limit while the names in it are past it.
    QVERIFY(makeCorpus(root.path(), {"cc/a.txt=1", "cc/a.expected<1"}));
    // Every level adds two bytes, "/d", to the path, so 3000 of them make some 6000 bytes, well
    // past the 4096 that Linux takes in one path.
    constexpr int DEPTH = 3000;
    // Each step opens the next folder from the one before it and closes that one, so the path
    // handed to the system is always just "d" and one descriptor is open at a time. A failure
    // comes back as a negative number.
    const auto descend = [](int pFolder) {
        const int next = openat(pFolder, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(pFolder);
        return next;
    };
    int folder =
        open(QFile::encodeName(root.filePath(QStringLiteral("cc"))).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < DEPTH && folder >= 0; ++i) {
        // On a failure the open folder is closed here, as the loop ends without another call of
        // descend; the check after the loop then fails the test.
        if (mkdirat(folder, "d", 0755) != 0) {
            close(folder);
            folder = -1;
            break;
        }
        folder = descend(folder);
    }
    QVERIFY(folder >= 0);
    // The case at the bottom has no expected dump. It is there to be missed: a run that left it
    // out without a word would look complete.
    const int file = openat(folder, "deep.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(file >= 0);
    close(file);
    close(folder);
    // The tree goes as it came, a level at a time from the top: no path
    // ever gets long.
    const auto removeTree = qScopeGuard([&] {
        const QByteArray top = QFile::encodeName(root.filePath(QStringLiteral("cc")));
        const QByteArray d = top + "/d";
        const QByteArray dd = top + "/d/d";
        const QByteArray moved = top + "/moved";
        // Each round moves the second folder out as "moved", removes the first, now empty, and
        // puts the moved one in its place, so the tree is one level shorter. In the last round
        // there is no second folder and deep.txt goes with the first. The guard runs before root
        // removes what is left.
        for (int i = 0; i < DEPTH; ++i) {
            if (rename(dd.constData(), moved.constData()) == 0) {
                rmdir(d.constData());
                rename(moved.constData(), d.constData());
            } else {
                unlink((d + "/deep.txt").constData());
                rmdir(d.constData());
            }
        }
    });

    const Run result = runIn(root.path(), {"--test", "cc"});
    QCOMPARE(result.status, 1);
    // The case that can be reached is still run and reported; the problem shows in the status and
    // on stderr only.
    QCOMPARE(result.out, QByteArray("PASS cc/a.txt\n1 passed, 0 failed\n"));
    // The number of levels is left open, since it depends on how long the temporary folder's name
    // is and on the system's limit.
    const QRegularExpression problem(QStringLiteral("\\Atokendump: cc/(d/)+d: File name too long\n\\z"));
    QVERIFY2(problem.match(QString::fromUtf8(result.err)).hasMatch(), result.err.left(200).constData());
}

// A folder that can be listed but not searched: its names are there, but
// not what they are. Each is a problem, the run's status 1.
void TestModeTest::unsearchableFolder()
{
    // Root looks into any folder, whatever its permissions say.
    if (geteuid() == 0)
        QSKIP("root searches every folder: the deep tree shows the same fault");
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(makeCorpus(root.path(), {"c/a.txt=1", "c/a.expected<1", "c/locked/b.txt=2"}));
    // Without the execute bit a folder's names can be read, but nothing in it can be looked at.
    // The bit is taken away after the layout, as b.txt could not have been made without it.
    QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("c/locked")),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Gives the search permission back so that the temporary folder can be emptied. The guard is
    // declared after root, so it runs before root's removal.
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(root.filePath(QStringLiteral("c/locked")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    const Run result = runIn(root.path(), {"--test", "c"});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray("PASS c/a.txt\n1 passed, 0 failed\n"));
    // The message names the file whose kind cannot be told, not the folder, and there is one such
    // line for each name.
    QCOMPARE(result.err, QByteArray("tokendump: c/locked/b.txt: Permission denied\n"));
}

// The comparison streams: a 20 MB case runs in the memory of a small one,
// whether it passes or differs at once (the diff then reads both dumps to
// their ends). Its expected dump is made by the program itself.
void TestModeTest::memory_data()
{
    QTest::addColumn<bool>("differs");
    QTest::newRow("passes") << false;
    QTest::newRow("differs") << true;
}

void TestModeTest::memory()
{
    QFETCH(bool, differs);

    const QTemporaryDir root;
    QVERIFY(root.isValid());
    // Runs of digits, spaces and line feeds of up to 200 characters, with
    // an operator between them: a dump of many lines, about three times the
    // text's size.
    QByteArray big;
    const qsizetype size = 20 << 20;
    // A round adds at most 200 characters and an operator, and starts only below the size wanted,
    // so the 256 spare bytes keep the text from being moved while it grows.
    big.reserve(size + 256);
    for (int i = 0; big.size() < size; ++i) {
        // The lengths run evenly over 1 to 200, so a round adds about 101 bytes on average and i
        // ends near 207,000. The product stays around 1.6 thousand million, within an int; a much
        // larger size would need a wider type.
        big += QByteArray(1 + (i * 7919) % 200, "7 \n"[i % 3]);
        big += "+-*/"[i % 4];
    }
    big.truncate(size);
    RunOptions options;
    // The option is added after whatever the variable held. The sanitizer otherwise keeps freed
    // memory back for a while, and that would count in the peaks compared below.
    options.environment.insert(QStringLiteral("ASAN_OPTIONS"), options.environment.value(QStringLiteral("ASAN_OPTIONS"))
                                                                   + QStringLiteral(":quarantine_size_mb=0"));
    options.workingDirectory = root.path();
    // The program's own dump is written straight to a.expected, so this test never holds one of
    // that size. For the differing row a "9" is then put before the text, which makes the first
    // token differ.
    auto runCase = [&](const QByteArray &pText) {
        writeFixture(root, pText, QStringLiteral("a.txt"));
        options.arguments = QStringList{QStringLiteral("a.txt")};
        options.standardOutputFile = root.filePath(QStringLiteral("a.expected"));
        Run dump = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
        if (dump.status != 0)
            return dump;
        // Without this the report of the second run would be written over the expected dump that
        // it is to read.
        options.standardOutputFile.clear();
        if (differs)
            writeFixture(root, "9" + pText, QStringLiteral("a.txt"));
        options.arguments = QStringList{QStringLiteral("--test"), QStringLiteral("a.txt")};
        return runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    };
    // The small case is a twentieth of the large one, 1 MiB against 20, and gives the peak that
    // the program needs anyway.
    const Run small = runCase(big.left(size / 20));
    const Run large = runCase(big);
    QCOMPARE(small.status, differs ? 1 : 0);
    QCOMPARE(large.status, differs ? 1 : 0);
#ifdef TOKENDUMP_SANITIZED
    // The diff keeps a window of lines that come and go, and the
    // sanitizer's allocator holds on to some 10 MB of its own over the
    // many lines that pass through it, more for a larger case but far from
    // in step with it: that is no growth of the program's own.
    if (differs)
        QSKIP("the sanitizer's allocator keeps memory of its own as the diff's lines come and go");
#endif
    // A peak of zero on either side would make the difference below say nothing.
    QVERIFY(small.peakRssKiB > 0 && large.peakRssKiB > 0);
    const long growthKiB = large.peakRssKiB - small.peakRssKiB;
    // The limit is a quarter of the text in KiB, 20480 / 4 = 5120, while the input grows by 19 MiB
    // and its dump by more. Holding either of them whole would go well past it.
    QVERIFY2(growthKiB < size / 1024 / 4,
             qPrintable(QStringLiteral("peak memory %1 KiB for %2 bytes against %3 KiB for %4")
                            .arg(large.peakRssKiB)
                            .arg(size)
                            .arg(small.peakRssKiB)
                            .arg(size / 20)));
}

// An expected dump cut short while its case runs makes the case fail, or
// pass when its comparison was over by then; the run goes on whichever
// part of the dump was being compared.
void TestModeTest::shrinkingExpected_data()
{
    QTest::addColumn<QString>("after"); // when the expected dump is cut, as sleep(1) takes it
    QTest::addColumn<qint64>("left");   // the bytes it keeps

    // The times are spread so that the cut falls in different parts of the comparison. Where
    // exactly depends on the machine, so the checks allow for either outcome.
    QTest::newRow("at once, to nothing") << QStringLiteral("0") << qint64(0);
    QTest::newRow("soon, to nothing") << QStringLiteral("0.05") << qint64(0);
    QTest::newRow("later, to a few megabytes") << QStringLiteral("0.15") << qint64(3 << 20);
    QTest::newRow("later still, to half") << QStringLiteral("0.3") << qint64(50 << 20);
}

void TestModeTest::shrinkingExpected()
{
    QFETCH(QString, after);
    QFETCH(qint64, left);

    const QTemporaryDir root;
    QVERIFY(root.isValid());
    // About 2 MB of numbers and operators, a dump of some 100 MB.
    QByteArray input;
    // The product is worked out in 64 bits on purpose: with pieces of about 7 bytes i passes
    // 300,000, and times 7919 that no longer fits an int.
    for (int i = 0; input.size() < (2 << 20); ++i)
        input += QByteArray::number(qint64(i) * 7919 % 100000) + "+-*/"[i % 4] + (i % 9 == 0 ? "\n" : " ");
    writeFixture(root, input, QStringLiteral("a.txt"));
    RunOptions options;
    options.workingDirectory = root.path();
    options.arguments = QStringList{QStringLiteral("a.txt")};
    options.standardOutputFile = root.filePath(QStringLiteral("a.expected"));
    QCOMPARE(runProgram(QStringLiteral(TOKENDUMP_BIN), options).status, 0);
    options.standardOutputFile.clear();
    options.arguments = QStringList{QStringLiteral("--test"), QStringLiteral("--no-actual"), QStringLiteral("a.txt")};
    // The program runs in the background while the shell waits, cuts the file and then waits for
    // it, so the shell's status is the program's. The cut changes the same file that the program
    // may have open.
    options.shell = QStringLiteral("\"$0\" \"$@\" & sleep %1; truncate -s %2 a.expected; wait $!").arg(after).arg(left);
    const Run run = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    // A program killed by a signal shows here as a status above 128, since it is the shell that is
    // waited for. Reading a mapped file past its new end, for one, would end in such a signal, so
    // only 0 and 1 are let through.
    QVERIFY2(!run.crashed && (run.status == 0 || run.status == 1), run.err.constData());
    // Whether the cut came in time is left open, but the verdict and the status must tell the same
    // story.
    QVERIFY2(run.out.startsWith(run.status == 0 ? "PASS a.txt\n" : "FAIL a.txt\n"), run.out.left(200).constData());
}

// --update of one long token takes what the dump of it takes: the Lexer's
// hold of the token, not a second copy of its line on the way to the file.
void TestModeTest::updateMemory()
{
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    // 40 MiB of blanks are one single token, so the dump is one line of about that size.
    const qsizetype size = 40 << 20;
    writeFixture(root, QByteArray(size, ' '), QStringLiteral("a.txt"));
    RunOptions options;
    options.workingDirectory = root.path();
    options.arguments = QStringList{QStringLiteral("a.txt")};
    options.standardOutputFile = root.filePath(QStringLiteral("plain"));
    // The plain dump of the same file sets the measure: it must hold the token as well, so its
    // peak is what cannot be avoided.
    const Run dump = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    QCOMPARE(dump.status, 0);
    options.standardOutputFile.clear();
    options.arguments = QStringList{QStringLiteral("--test"), QStringLiteral("--update"), QStringLiteral("a.txt")};
    const Run update = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    QCOMPARE(update.status, 0);
    QCOMPARE(readFile(root.filePath(QStringLiteral("a.expected"))), readFile(root.filePath(QStringLiteral("plain"))));
    QVERIFY(dump.peakRssKiB > 0 && update.peakRssKiB > 0);
    // The margin is 40960 / 4 = 10240 KiB. A second copy of the line would add some 40960 and go
    // past it.
    QVERIFY2(update.peakRssKiB < dump.peakRssKiB + size / 1024 / 4,
             qPrintable(
                 QStringLiteral("--update took %1 KiB, the dump %2 KiB").arg(update.peakRssKiB).arg(dump.peakRssKiB)));
}

// One long line on either side is compared in pieces: neither the token's
// line nor an expected dump with no line feed is held whole, passing,
// failing or updated.
void TestModeTest::longLineMemory_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("update");
    QTest::addColumn<int>("status");

    const qsizetype size = 40 << 20;
    const QByteArray spaces(size, ' ');
    // The dump's line as it would be for that one token, with real tabs and without its closing
    // bracket and line feed, which the rows add.
    const QByteArray line = "TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme[" + spaces;
    QTest::newRow("one token, passing") << spaces << line + "]\n" << false << 0;
    // The last blank gives way to an "x", so the line keeps its length and the difference comes
    // only after 40 MiB that agree. Stopping the comparison early, or comparing lengths, would
    // miss it.
    QTest::newRow("one token, its last byte differs") << spaces << line.chopped(1) + "x]\n" << false << 1;
    QTest::newRow("one token, updated") << spaces << line.chopped(1) + "x]\n" << true << 0;
    // Here the input is one digit and the size is all on the expected side, in a file that never
    // reaches a line's end.
    QTest::newRow("an expected dump with no line feed") << QByteArray("1") << QByteArray(size, 'a') << false << 1;
}

void TestModeTest::longLineMemory()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QFETCH(bool, update);
    QFETCH(int, status);

    const QTemporaryDir root;
    QVERIFY(root.isValid());
    writeFixture(root, input, QStringLiteral("a.txt"));
    RunOptions options;
    options.workingDirectory = root.path();
    options.arguments = QStringList{QStringLiteral("a.txt")};
    options.standardOutputFile = root.filePath(QStringLiteral("plain"));
    // Run for its peak, and for the file that an update must equal. The options still send stdout
    // to "plain", which is why that is cleared before the test run.
    const Run dump = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    QCOMPARE(dump.status, 0);
    writeFixture(root, expected, QStringLiteral("a.expected"));
    options.standardOutputFile.clear();
    options.arguments = QStringList{QStringLiteral("--test"), QStringLiteral("a.txt")};
    if (update)
        options.arguments << QStringLiteral("--update");
    const Run run = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    QCOMPARE(run.status, status);
    if (update)
        QCOMPARE(readFile(root.filePath(QStringLiteral("a.expected"))),
                 readFile(root.filePath(QStringLiteral("plain"))));
    QVERIFY(dump.peakRssKiB > 0 && run.peakRssKiB > 0);
    // The margin is a quarter of the expected dump, about 10240 KiB. In the last row the plain
    // dump is of a single digit, so nearly all of the 40 MiB would show as growth if it were held.
    QVERIFY2(
        run.peakRssKiB < dump.peakRssKiB + expected.size() / 1024 / 4,
        qPrintable(QStringLiteral("--test took %1 KiB, the dump %2 KiB").arg(run.peakRssKiB).arg(dump.peakRssKiB)));
}

// The results files of a run: a JSON object a case in the report's order,
// with the first difference's members, then the summary; the JUnit XML
// well-formed, with the same cases and counts. Each row says the run's
// status, each case as "STATUS NAME", members of the first failing case's
// object ("NAME=VALUE", null for null) and where the JUnit XML goes.
void TestModeTest::results_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("cases");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QString>("junit");

    const QStringList none;
    const QString junit = QStringLiteral("j.xml");
    const QStringList withJunit{"--junit", junit};
    // Real tabs, unlike in shown: the JSON carries the dump's line exactly, not as the report
    // escapes it. The place for the lexeme is filled in by the rows.
    const QString line3 = QStringLiteral("TOKEN [100]\t NAME[NUMBER]\tLINE NUMBER[1]\tCHAR NUMBER [3]\t Lexeme[%1]");
    // Case a agrees, b has "1+3" against an expected "1+2", and c has no dump, which
    // --update=missing creates. The failure is token 3, the number at column 3, and the status
    // stays 1 because of it.
    QTest::newRow("pass, fail, created") << QStringList{"c/a.txt=1+2", "c/a.expected<1+2", "c/b.txt=1+3",
                                                        "c/b.expected<1+2", "c/c.txt=4"}
                                         << QStringList{"--test", "--update=missing", "c"} + withJunit << none << 1
                                         << QStringList{"pass c/a.txt", "fail c/b.txt", "created c/c.txt"}
                                         << QStringList{"origin=corpus",
                                                        "seed=null",
                                                        "index=null",
                                                        "signature=lexeme of a NUMBER at a digit",
                                                        "token=3",
                                                        "field=lexeme",
                                                        "expected=" + line3.arg(2),
                                                        "actual=" + line3.arg(3),
                                                        "input=null"}
                                         << junit;
    QTest::newRow("updated") << QStringList{"c/a.txt=1", "c/a.expected<1", "c/b.txt=1+3", "c/b.expected<1+2"}
                             << QStringList{"--test", "--update=changed", "c"} + withJunit << none << 0
                             << QStringList{"pass c/a.txt", "updated c/b.txt"} << none << junit;
    // "extra" and "missing" are said of the expected dump: here it has a token that the program
    // does not give, so the actual line is null. In the next row it lacks one and the expected
    // line is null.
    QTest::newRow("the other side has a token more")
        << QStringList{"c/a.txt=1+", "c/a.expected<1+2"} << QStringList{"--test", "c"} << none << 1
        << QStringList{"fail c/a.txt"}
        << QStringList{"signature=NUMBER extra after end of input", "token=3", "field=extra", "actual=null"}
        << QString();
    QTest::newRow("tokendump has a token more")
        << QStringList{"c/a.txt=1+2", "c/a.expected<1+"} << QStringList{"--test", "c"} << none << 1
        << QStringList{"fail c/a.txt"}
        << QStringList{"signature=NUMBER missing at end of input", "token=3", "field=missing", "expected=null"}
        << QString();
    // Nothing was compared, so all that would describe a difference is null, while the case itself
    // is still a fail.
    QTest::newRow("no expected dump") << QStringList{"c/a.txt=1"} << QStringList{"--test", "c"} << none << 1
                                      << QStringList{"fail c/a.txt"}
                                      << QStringList{"signature=null", "token=null", "field=null", "expected=null"}
                                      << QString();
    // A table is compared by its lines, so a failing case has no token number or field to give.
    QTest::newRow("a table corpus") << QStringList{"c/a.txt=1", "c/a.expected=header\n"}
                                    << QStringList{"--test", "--expected-format=table", "c"} + withJunit << none << 1
                                    << QStringList{"fail c/a.txt"} << QStringList{"token=null", "field=null"} << junit;
    // Bazel's test runner names the file; --junit wins over it.
    QTest::newRow("XML_OUTPUT_FILE") << QStringList{"c/a.txt=1", "c/a.expected<1"} << QStringList{"--test", "c"}
                                     << QStringList{"XML_OUTPUT_FILE=x.xml"} << 0 << QStringList{"pass c/a.txt"} << none
                                     << QStringLiteral("x.xml");
    // Only j.xml may be there at the end. results() compares the whole folder, so an x.xml written
    // as well would fail the row.
    QTest::newRow("--junit and XML_OUTPUT_FILE")
        << QStringList{"c/a.txt=1", "c/a.expected<1"} << QStringList{"--test", "c"} + withJunit
        << QStringList{"XML_OUTPUT_FILE=x.xml"} << 0 << QStringList{"pass c/a.txt"} << none << junit;
    // A name and a line that could drive a terminal or read backwards: the
    // name as the report shows it, the line exactly, but escaped.
    QTest::newRow("controls in a name and a line")
        << QStringList{"c/e\x1b\xe2\x80\xae.txt=1", "c/e\x1b\xe2\x80\xae.expected=\x1b\x7f\xc2\x85\xe2\x80\xae<>\"\n"}
        << QStringList{"--test", "c"} + withJunit << none << 1 << QStringList{"fail c/e\\x1B\\xE2\\x80\\xAE.txt"}
        << QStringList{"field=other", "expected=\x1b\x7f\xc2\x85\xe2\x80\xae<>\""} << junit;
}

void TestModeTest::results()
{
    QFETCH(QStringList, layout);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, status);
    QFETCH(QStringList, cases);
    QFETCH(QStringList, first);
    QFETCH(QString, junit);

    const QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(makeCorpus(root.path(), layout));
    // Every row asks for the JSON Lines here, so the rows list only the other options.
    const Run run = runIn(root.path(), arguments + QStringList{"--results", "r.jsonl"}, environment);
    QCOMPARE(run.status, status);
    QCOMPARE(run.err, QByteArray());

    // readJsonLines also refuses raw control bytes and members out of order, so an empty error
    // covers the file's form and the checks below are left with what it says.
    const JsonResults json = readJsonLines(readFile(root.filePath(QStringLiteral("r.jsonl"))));
    QVERIFY2(json.error.isEmpty(), qPrintable(json.error));
    QStringList found;
    QStringList names;
    int failed = 0;
    // Points into json.cases. That is sound because json is const and lives to the end of the
    // function, so the list neither changes nor is copied.
    const QJsonObject *firstFail = nullptr;
    for (const QJsonObject &object : json.cases) {
        const QString caseStatus = object.value(QLatin1String("status")).toString();
        found << caseStatus + u' ' + object.value(QLatin1String("case")).toString();
        names << object.value(QLatin1String("case")).toString();
        QVERIFY(object.value(QLatin1String("ms")).toDouble() >= 0);
        if (caseStatus == QLatin1String("fail") && !firstFail)
            firstFail = &object;
        failed += caseStatus == QLatin1String("fail") ? 1 : 0;
    }
    QCOMPARE(found, cases);
    for (const QString &member : first) {
        // A row that lists members but has no failing case fails here, before the pointer is used.
        QVERIFY(firstFail);
        const QString name = member.section(u'=', 0, 0);
        // All after the first "=" is the value, so a dump's line that holds one itself is kept
        // whole.
        const QString value = member.section(u'=', 1);
        // A member that is absent gives an undefined value, which is not null, so a row's "null"
        // demands that the member is there and holds null.
        const QJsonValue got = firstFail->value(name);
        if (value == QLatin1String("null"))
            QVERIFY2(got.isNull(), qPrintable(name));
        else
            QCOMPARE(got.toVariant().toString(), value);
    }
    const QJsonObject &summary = json.summary;
    // Created and updated cases count as passed, so it is all the cases less the failed ones.
    QCOMPARE(summary.value(QLatin1String("passed")).toInt(), int(cases.size()) - failed);
    QCOMPARE(summary.value(QLatin1String("failed")).toInt(), failed);
    QCOMPARE(summary.value(QLatin1String("status")).toInt(), status);
    QCOMPARE(summary.value(QLatin1String("complete")).toBool(), true);
    QVERIFY(summary.value(QLatin1String("seed")).isNull());

    // The names that may be in the folder after the run; the JUnit XML joins them only where the
    // row asks for one.
    QStringList left{"c", "r.jsonl"};
    if (!junit.isEmpty()) {
        const JunitResults xml = readJunit(readFile(root.filePath(junit)));
        QVERIFY2(xml.error.isEmpty(), qPrintable(xml.error));
        QCOMPARE(xml.suites.size(), 1);
        QCOMPARE(xml.suites[0].name, QStringLiteral("corpus"));
        QCOMPARE(xml.suites[0].names, names);
        QCOMPARE(xml.failures, failed);
        // Each failure's text begins with its message, the FAIL line, followed by the details on
        // lines of their own. In a run with no failure the loop does nothing.
        for (qsizetype i = 0; i < xml.suites[0].messages.size(); ++i) {
            QVERIFY(xml.suites[0].messages[i].startsWith(QLatin1String("FAIL c/")));
            QVERIFY(xml.suites[0].texts[i].startsWith(xml.suites[0].messages[i] + u'\n'));
        }
        left << junit;
    }
    // Nothing else is left beside them, the other name of the JUnit XML
    // included.
    std::sort(left.begin(), left.end());
    // The names were sorted as strings while folderEntries sorts bytes; they are plain ASCII, so
    // both orders are the same.
    QList<QByteArray> expected;
    for (const QString &name : std::as_const(left))
        expected << name.toUtf8();
    QCOMPARE(folderEntries(root.path()), expected);
}

// A results file that cannot be written is one line on stderr and status
// 1, whatever the cases did; the file that was there stays as it was, and
// nothing of the new one is left.
void TestModeTest::resultsNotWritten_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("err");

    // The temporary folder has no "none" in it, and the program must not make one to get the file
    // written.
    QTest::newRow("no such folder") << QStringList{"--results", "none/r.jsonl"} << QString()
                                    << "tokendump: cannot write none/r.jsonl: No such file or directory\n";
    QTest::newRow("a folder") << QStringList{"--junit", "c"} << QString()
                              << "tokendump: cannot write c: not a regular file\n";
    // A limit of 0 blocks stops writes to files only, so the report still arrives whole on stdout.
    // The file named is one that exists, which shows that a failed write does not cost its old
    // content.
    QTest::newRow("a full disk") << QStringList{"--results", "old.jsonl"}
                                 << "trap '' XFSZ; ulimit -f 0 && exec \"$0\" \"$@\""
                                 << "tokendump: cannot write old.jsonl: File too large\n";
    // The name is shown with its escape byte as \x1B, on stderr as in the report.
    QTest::newRow("a name that could drive a terminal")
        << QStringList{"--junit", "none/\x1b[2J.xml"} << QString()
        << "tokendump: cannot write none/\\x1B[2J.xml: No such file or directory\n";
}

void TestModeTest::resultsNotWritten()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, shell);
    QFETCH(QString, err);

    const QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(makeCorpus(root.path(), {"c/a.txt=1", "c/a.expected<1", "old.jsonl=old"}));
    RunOptions options;
    options.workingDirectory = root.path();
    options.shell = shell;
    options.arguments = QStringList{"--test", "c"} + arguments;
    const Run run = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    // The only case passes, so the 1 comes from the results file alone, and the report reads as
    // for any passing run.
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray("PASS c/a.txt\n1 passed, 0 failed\n"));
    QCOMPARE(QString::fromUtf8(run.err), err);
    QCOMPARE(readFile(root.filePath(QStringLiteral("old.jsonl"))), QByteArray("old"));
    // Neither a part of the new file nor one under a passing name is left beside the old one.
    QCOMPARE(folderEntries(root.path()), (QList<QByteArray>{"c", "old.jsonl"}));
}

// A signal stops the run between cases: the results hold the cases run,
// the others skipped, and the run ends with 128 and the signal's number.
// The cases are many names of one long input, each a while to check.
void TestModeTest::stoppedRun_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestModeTest::stoppedRun()
{
    QFETCH(int, signal);
    const QTemporaryDir root;
    QVERIFY(root.isValid());
    // The number of the long cases, b00 to b39. With a.txt the run has 41.
    constexpr int COUNT = 40;
    const QByteArray text = QByteArray(20'000'000, '7');
    QVERIFY(makeCorpus(root.path(), {"c/a.txt=1", "c/a.expected<1"}));
    writeFixture(root, text, QStringLiteral("c/b00.txt"));
    // The dump is made once through dumpOf. The small case was laid out first, so the folder c is
    // there when the input is written above.
    QVERIFY(makeCorpus(root.path(), {"c/b00.expected<" + QString::fromLatin1(text)}));
    for (int i = 1; i < COUNT; ++i) {
        const QString name = QStringLiteral("c/b%1").arg(i, 2, 10, QLatin1Char('0'));
        // The other 39 cases are hard links to the first one's two files: new names that cost no
        // space, but the program has to read each of them in full.
        QVERIFY(makeCorpus(root.path(), {name + ".txt&c/b00.txt", name + ".expected&c/b00.expected"}));
    }
    // Started by hand and not through runProgram, because the signal has to be sent while the
    // program is still running.
    QProcess process;
    process.setProcessEnvironment(bareEnvironment());
    process.setWorkingDirectory(root.path());
    process.start(QStringLiteral(TOKENDUMP_BIN),
                  {"--test", "--results", "r.jsonl", "--junit", "j.xml", "--no-actual", "c"});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    // a.txt sorts first and is tiny, so its PASS shows that the run is under way with the long
    // cases still to come. The condition is evaluated again and again, and each time adds what has
    // arrived, so no output is lost.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("PASS c/a.txt\n"), 20000);
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(30000));
    out += process.readAllStandardOutput();
    // The program must end by itself with the number, not be killed by the signal: SIGINT, which
    // is 2, gives 130, SIGTERM 143 and SIGHUP 129.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signal);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    // The closing line would make a stopped run look finished, so its words must not appear
    // anywhere.
    QVERIFY2(!out.contains(" passed, "), out.constData());

    const JsonResults json = readJsonLines(readFile(root.filePath(QStringLiteral("r.jsonl"))));
    QVERIFY2(json.error.isEmpty(), qPrintable(json.error));
    // The cases that were not reached are in the file too, so a reader sees all 41 and not just
    // the part that ran.
    QCOMPARE(json.cases.size(), COUNT + 1);
    const int passed = json.summary.value(QLatin1String("passed")).toInt();
    const int skipped = json.summary.value(QLatin1String("skipped")).toInt();
    // Each case told on stdout is a case passed, and the rest are skipped.
    QCOMPARE(passed, int(out.count("PASS ")));
    // Shows that the signal came in time. Were the long cases too quick, this is where the test
    // would tell.
    QVERIFY(skipped > 0);
    QCOMPARE(passed + skipped, COUNT + 1);
    // The status in the file is the one that the process ends with, so the file alone tells a
    // stopped run from a finished one.
    QCOMPARE(json.summary.value(QLatin1String("complete")).toBool(), false);
    QCOMPARE(json.summary.value(QLatin1String("status")).toInt(), 128 + signal);
    const JunitResults xml = readJunit(readFile(root.filePath(QStringLiteral("j.xml"))));
    QVERIFY2(xml.error.isEmpty(), qPrintable(xml.error));
    // value(0) gives an empty suite when there is none, so the comparison fails and does not read
    // outside the list. That the skipped count agrees with the suite's testcases was checked by
    // readJunit.
    QCOMPARE(xml.suites.value(0).skipped, skipped);
    QCOMPARE(xml.tests, COUNT + 1);
    // Both files are in place under their own names even though the run was stopped, and nothing
    // they were written through is left.
    QCOMPARE(folderEntries(root.path()), (QList<QByteArray>{"c", "j.xml", "r.jsonl"}));
}

// No window system is needed, so this runs on a machine without a display. The class is declared
// in this source file, which is why its generated moc code is included below.
QTEST_GUILESS_MAIN(TestModeTest)
#include "testmodetest.moc"
