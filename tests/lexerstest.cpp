// Many lexers in one run: a class of four (right, crashing, hanging, one
// bug) from a manifest, names, weights, the autograder's file, the status
// set apart from the output, and one build of a lexer against another.
#include "resultfiles.h"
#include "testutil.h"

#include <QDir>
#include <QTest>

namespace {

// The tests build commands and paths from these macros, which must expand to string literals,
// since QStringLiteral takes nothing else.
const QString PYTHON = QStringLiteral(PYTHON_BIN);
const QString REFLEXER = QStringLiteral(REFLEXER_PY);
const QString CLASS = QStringLiteral(CLASS_DIR);

// The second lexer's command, wrong on pBug unless it is empty.
QString lexer(const QString &pBug = QString())
{
    // Each path is quoted so that one with a blank stays one word of the command. Both are put in
    // by a single arg call, so a %2 inside the first path is not taken for a place to fill.
    // lexer("tab-column") gives '<python>' '<script>' --bug tab-column {}, where {} stands for the
    // input's path.
    QString command = QStringLiteral("'%1' '%2'").arg(PYTHON, REFLEXER);
    if (!pBug.isEmpty())
        command += QStringLiteral(" --bug ") + pBug;
    return command + QStringLiteral(" {}");
}

// Runs the built program as a process of its own and returns its status and both outputs. Tests
// that pass CLASS as the folder can name the manifest and the corpus by relative paths.
Run tokendump(const QStringList &pArguments, const QString &pFolder = QString())
{
    RunOptions options;
    options.arguments = pArguments;
    options.workingDirectory = pFolder;
    return runProgram(QStringLiteral(TOKENDUMP_BIN), options);
}

// tableRow is the table's row of pName, or empty.
QString tableRow(const QByteArray &pOut, const QString &pName)
{
    const QStringList lines = QString::fromUtf8(pOut).split(u'\n');
    // The search goes from the last line up, because the table follows the lexers' blocks. The two
    // blanks after the name keep a from matching a row of ab, and simplified() turns the padding
    // into single blanks, so callers can pick fields with section(' '). A coloured row starts with
    // an escape sequence and is not found here.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].startsWith(pName + QLatin1String("  ")))
            return lines[i].simplified();
    }
    return QString();
}

// blockOf is the report of one lexer, from after its header to the next.
QByteArray blockOf(const QByteArray &pOut, const QByteArray &pName)
{
    // The header is matched whole, up to its line feed, so a name that merely begins with pName
    // does not match. A missing header gives an empty block, which fails a caller that looks for
    // text in it.
    const QByteArray header = "==> " + pName + " <==\n";
    const qsizetype from = pOut.indexOf(header);
    if (from < 0)
        return QByteArray();
    const qsizetype start = from + header.size();
    // The block ends at the first blank line after the header. If there is none, the length of -1
    // makes mid() take all the rest.
    const qsizetype end = pOut.indexOf("\n\n", start);
    return pOut.mid(start, end < 0 ? -1 : end - start);
}

} // namespace

// Each test starts the program anew and judges it from outside, by exit status, output, error
// output and the files it writes. The class has no fields, so no test depends on one run before
// it. Qt Test calls a slot named with _data first and then runs its partner once for each row
// added there.
class LexersTest : public QObject
{
    Q_OBJECT

private slots:
    void classOfFour();
    void gradescopeFiles();
    void usageErrors_data();
    void usageErrors();
    void sameInputsForEach();
    void oneCannotStart();
    void tableColours();
    void weights_data();
    void weights();
    void ignoreStatus_data();
    void ignoreStatus();
    void regression();
    void resultFiles();
};

// The README's class: its whole report, the blocks and the table, is the
// golden file. The hanging lexer costs one timeout, long enough that none
// of the others reaches it on a loaded machine.
void LexersTest::classOfFour()
{
    // The relative names resolve in CLASS, so the golden report need not hold the path of that
    // folder. The status is 1 because lexers of this class fail; that is the expected result here.
    const Run run = tokendump({"--test", "--lexers", "lexers", "--timeout", "5", "corpus"}, CLASS);
    // The error output is compared first: QCOMPARE leaves the test on a mismatch, so a run that
    // complained shows its message rather than a long difference of reports.
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, readFile(CLASS + QStringLiteral("/report.expected")));

    // The README shows the manifest whole and the report's table.
    const QString readme = QString::fromUtf8(readFile(QStringLiteral(README_MD)));
    // The "..." line is part of the text searched for: it stands in the README for the blocks left
    // out, and the table starts right after it.
    const QString command = QStringLiteral("$ tokendump --test --lexers lexers --timeout 5 corpus\n...\n");
    const qsizetype table = readme.indexOf(command);
    QVERIFY(table >= 0);
    const qsizetype end = readme.indexOf(QLatin1String("```"), table);
    // Takes the text between the command and the closing fence. With the command found at 100, 80
    // characters long, and the fence at 400, that is 400 - 100 - 80 = 220 characters from 180 on.
    const QString shown = readme.sliced(table + command.size(), end - table - command.size());
    // The line feed put before the shown text makes it match from the start of a line, so a first
    // row cut short in the README fails.
    QVERIFY2(QString::fromUtf8(run.out).endsWith(u'\n' + shown), qPrintable(shown));
    const QString manifest = QString::fromUtf8(readFile(CLASS + QStringLiteral("/lexers")));
    QVERIFY(readme.contains(QStringLiteral("`lexers`:\n\n```\n") + manifest + QStringLiteral("```\n")));
}

// One results file a lexer, each as the autograder's schema has it.
void LexersTest::gradescopeFiles()
{
    QTemporaryDir dir;
    // filePath() just makes a name, so the folder does not exist yet and the run has to create it.
    const QString folder = dir.filePath(QStringLiteral("results"));
    const Run run =
        tokendump({"--test", "--lexers", "lexers", "--timeout", "5", "--gradescope", folder, "corpus"}, CLASS);
    QCOMPARE(run.status, 1);
    // The whole list is compared, so a file too many fails as well as one missing. entryList()
    // sorts by name, which makes the order fixed.
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             QStringList({"ana.json", "ben.json", "carla.json", "dan.json"}));
    RunOptions check;
    check.arguments = QStringList{QStringLiteral(GRADESCOPE_CHECK), folder + "/ana.json", folder + "/ben.json",
                                  folder + "/carla.json", folder + "/dan.json"};
    // The schema is checked by a Python script given all four files at once; its error output
    // becomes the failure message.
    const Run valid = runProgram(PYTHON, check);
    QVERIFY2(valid.status == 0, valid.err.constData());
    QVERIFY(readFile(folder + "/ana.json").contains("\"score\": 4"));
    QVERIFY(readFile(folder + "/ben.json").contains("\"score\": 3"));
    QVERIFY(readFile(folder + "/carla.json").contains("still running after 5 s"));
}

// Each row is a full command line and the bare message expected for it; usageErrors() adds the
// text around the message.
void LexersTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    // The rows hold paths into this folder and are used after this function has returned. A local
    // QTemporaryDir would delete the folder on return, so it lives on the heap until the test
    // object is destroyed.
    QTemporaryDir *dir = new QTemporaryDir;
    connect(this, &QObject::destroyed, [dir]() { delete dir; });
    const auto manifest = [&](const char *pName, const QByteArray &pText) {
        return writeFixture(*dir, pText, QString::fromLatin1(pName));
    };
    const QString corpus = CLASS + QStringLiteral("/corpus");
    QTest::newRow("one NAME twice")
        << QStringList{"--test", "--against", "a=" + lexer(), "--against", "a=" + lexer("tab-column"), corpus}
        << "two lexers are named a: give each its own, NAME=COMMAND";
    // Without NAME= a lexer is called by the first word of its command, without the quotes. Both
    // commands start with the Python program, so the two names clash.
    QTest::newRow("one first word twice")
        << QStringList{"--test", "--against", lexer(), "--against", lexer("tab-column"), corpus}
        << QStringLiteral("two lexers are named %1: give each its own, NAME=COMMAND").arg(PYTHON);
    QTest::newRow("the reference's NAME")
        << QStringList{"--test", "--reference", "a=" + lexer(), "--against", "a=" + lexer("tab-column"), corpus}
        << "the reference and a lexer are both named a: give each its own, NAME=COMMAND";
    QTest::newRow("--reference without --against")
        << QStringList{"--test", "--reference", "a=" + lexer(), corpus} << "--reference goes with --against";
    QTest::newRow("empty NAME") << QStringList{"--test", "--against", "=" + lexer(), corpus}
                                << "--against: the NAME before '=' is empty";
    QTest::newRow("NAME and no COMMAND") << QStringList{"--test", "--against", "a=", corpus}
                                         << "--against: the command is empty";
    const QString oneField = manifest("one-field", "# a class\n\nana\n");
    QTest::newRow("a line of one field")
        << QStringList{"--test", "--lexers", oneField, corpus}
        << QStringLiteral("--lexers: %1: line 3: NAME, a tab and COMMAND, or NAME, FOLDER and COMMAND, expected")
               .arg(oneField);
    const QString badName = manifest("bad-name", "ana b\t./lex\n");
    QTest::newRow("a NAME with a blank")
        << QStringList{"--test", "--lexers", badName, corpus}
        << QStringLiteral("--lexers: %1: line 1: the NAME 'ana b' is not letters, digits, '-', '_' and '.'")
               .arg(badName);
    // The message must show gone inside the manifest's own folder: a relative FOLDER is taken from
    // there and not from where the program was started.
    const QString noFolder = manifest("no-folder", "ana\tgone\t./lex {}\n");
    QTest::newRow("a FOLDER that is none")
        << QStringList{"--test", "--lexers", noFolder, corpus}
        << QStringLiteral("--lexers: %1: line 1: %2 is no folder").arg(noFolder, dir->filePath("gone"));
    const QString twice = manifest("twice", "ana\techo\nana\techo\n");
    QTest::newRow("a NAME twice in the manifest") << QStringList{"--test", "--lexers", twice, corpus}
                                                  << "two lexers are named ana: give each its own, NAME=COMMAND";
    const QString empty = manifest("empty", "# nobody yet\n");
    QTest::newRow("a manifest of none") << QStringList{"--test", "--lexers", empty, corpus}
                                        << QStringLiteral("--lexers: %1 names no lexer").arg(empty);
    const QString weights = manifest("weights", "corpus\tmany\n");
    QTest::newRow("a weight that is no number")
        << QStringList{"--test", "--against", lexer(), "--weights", weights, corpus}
        << QStringLiteral("--weights: %1: line 1: 'many' is no weight: a number, 0 or more").arg(weights);
    QTest::newRow("--lexers without --test")
        << QStringList{"--lexers", oneField} << QStringLiteral("--lexers goes with --test");
    QTest::newRow("--html with two lexers")
        << QStringList{"--test",       "--against", "a=" + lexer(),          "--against",
                       "b=" + lexer(), "--html",    dir->filePath("p.html"), corpus}
        << "--html goes with one lexer: with 2, each lexer's page would replace the one before";
    QTest::newRow("--ignore-status without --against")
        << QStringList{"--test", "--ignore-status", corpus} << QStringLiteral("--ignore-status goes with --against");
}

// Status 2 sets a wrong command line apart from the 1 of failing lexers. The empty output shows
// that no report was begun, and the error text is compared whole, so a second message would fail
// too.
void LexersTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const Run run = tokendump(arguments);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(QString::fromUtf8(run.err),
             QStringLiteral("tokendump: %1\nTry 'tokendump --help' for more information.\n").arg(error));
}

// Two lexers alike get the same random inputs, from one seed drawn once.
void LexersTest::sameInputsForEach()
{
    const Run run = tokendump({"--test", "--against", "a=" + lexer("tab-column"), "--against",
                               "b=" + lexer("tab-column"), "--random", "60", "--shrink", "1"});
    QCOMPARE(run.status, 1);
    // The seed line must open the output, and the count of zero after a line feed shows that it is
    // not printed again for the second lexer.
    QVERIFY(run.out.startsWith("seed "));
    QCOMPARE(run.out.count("\nseed "), 0);
    const QByteArray a = blockOf(run.out, "a");
    QVERIFY(a.contains("FAIL random #"));
    // The same failures of the same inputs, shrunk alike: the lines that
    // name no lexer are the same.
    const auto unnamed = [](const QByteArray &pBlock) {
        // Keeps the failing inputs, what they shrank to and the totals. Lines that name a or b,
        // such as the differences, would make the two blocks unequal though the inputs were the
        // same.
        QList<QByteArray> kept;
        for (const QByteArray &line : pBlock.split('\n')) {
            if (line.startsWith("FAIL ") || line.contains("shrunk to") || line.contains(" passed, "))
                kept << line;
        }
        return kept;
    };
    QCOMPARE(unnamed(blockOf(run.out, "b")), unnamed(a));
    // section() from field 1 drops the name, the one field in which the two rows may differ.
    QCOMPARE(tableRow(run.out, "a").section(u' ', 1), tableRow(run.out, "b").section(u' ', 1));
}

// A lexer whose command cannot start is its row; the others still run.
void LexersTest::oneCannotStart()
{
    const QString corpus = CLASS + QStringLiteral("/corpus");
    QTemporaryDir dir;
    const Run run = tokendump({"--test", "--against", "gone=/nonexistent/lex {}", "--against", "ok=" + lexer(),
                               "--gradescope", dir.path(), corpus});
    // A lexer that cannot start counts as a failed one, status 1, and not as a usage error, status
    // 2.
    QCOMPARE(run.status, 1);
    // Its results file fails every case, for the reason.
    RunOptions check;
    check.arguments = QStringList{QStringLiteral(GRADESCOPE_CHECK), dir.filePath("gone.json")};
    const Run valid = runProgram(PYTHON, check);
    QVERIFY2(valid.status == 0, valid.err.constData());
    const QByteArray gone = readFile(dir.filePath("gone.json"));
    QVERIFY(gone.contains("\"score\": 0,"));
    // The corpus has four cases, so each must be marked failed and each must carry the reason.
    QCOMPARE(gone.count("\"status\": \"failed\""), 4);
    QCOMPARE(gone.count("could not start: "), 4);
    QVERIFY2(run.err.startsWith("tokendump: cannot start gone: "), run.err.constData());
    // The row still counts the four cases as not passed, but neither as crashed nor as timed out:
    // not starting is told apart by the words at its end.
    QCOMPARE(tableRow(run.out, "gone"),
             "gone corpus 0/4 random 0/0 distinct 0 crashed 0 timed out 0 score 0.00 could not start");
    QCOMPARE(tableRow(run.out, "ok"), "ok corpus 4/4 random 0/0 distinct 0 crashed 0 timed out 0 score 1.00");
}

// With colour, a row's name and score say at a glance how it went.
void LexersTest::tableColours()
{
    const QString corpus = CLASS + QStringLiteral("/corpus");
    // The output goes to the test and not to a terminal, so colour has to be asked for.
    const Run run = tokendump(
        {"--test", "--color=always", "--against", "ok=" + lexer(), "--against", "bug=" + lexer("tab-column"), corpus});
    QCOMPARE(run.status, 1);
    // Picks the last two lines, the table's rows. With 10 line feeds split() gives 11 pieces, the
    // last one empty, and mid(8, 2) takes the ninth and tenth.
    const QList<QByteArray> rows = run.out.split('\n').mid(run.out.count('\n') - 2, 2);
    // The 13 bytes are 5 for the colour, 2 for ok, 4 for the reset and 2 blanks.
    QCOMPARE(rows.value(0).left(13), QByteArray("\x1b[32mok\x1b[0m  "));
    QVERIFY(rows.value(0).endsWith("\x1b[32mscore 1.00\x1b[0m"));
    // One letter more makes 14 bytes. The shorter name gets an extra blank after its reset, so
    // corpus starts at the same byte in both rows, which the last check compares.
    QCOMPARE(rows.value(1).left(14), QByteArray("\x1b[31mbug\x1b[0m  "));
    QVERIFY(rows.value(1).endsWith("\x1b[31mscore 0.75\x1b[0m"));
    // The columns line up as they do without colour.
    QCOMPARE(rows.value(0).indexOf("corpus"), rows.value(1).indexOf("corpus"));
}

// The score is the weight passed over the whole: a case's by the longest
// PATH that holds it, the random inputs' as one.
void LexersTest::weights_data()
{
    QTest::addColumn<QByteArray>("weights");
    QTest::addColumn<QString>("score");
    // The lexer fails tab.txt alone, of four cases, and every random input.
    QTest::newRow("none") << QByteArray() << "0.75";
    // The three cases passed weigh 1 each and the failing one 3, so the score is 3 / (3 + 3) =
    // 0.50.
    QTest::newRow("the failing case heavier") << QByteArray("corpus/tab.txt\t3\n") << "0.50";
    // The longer path wins for tab.txt, whose weight is then 0; the others weigh 2 each, giving 6
    // / 6 = 1.00.
    QTest::newRow("the folder, the case within it")
        << QByteArray("# weights\ncorpus\t2\ncorpus/tab.txt\t0\n") << "1.00";
    // Scored from the row's own count of random inputs passed.
    QTest::newRow("the random inputs as one") << QByteArray("random\t4\n") << "random";
}

void LexersTest::weights()
{
    QFETCH(QByteArray, weights);
    QFETCH(QString, score);
    QTemporaryDir dir;
    // The corpus is copied beside the weights file, so that paths such as corpus/tab.txt in it
    // name the copies.
    QVERIFY(QDir().mkpath(dir.filePath("corpus")));
    QStringList arguments{"--test", "--against", "bug=" + lexer("tab-column"), dir.filePath("corpus")};
    for (const char *name : {"sum", "product", "tab", "formfeed"})
        QVERIFY(QFile::copy(CLASS + "/corpus/" + name + ".txt", dir.filePath(QString("corpus/%1.txt").arg(name))));
    if (!weights.isEmpty())
        arguments << "--weights" << writeFixture(dir, weights, QStringLiteral("weights"));
    // Just the row that weighs random inputs draws any; in the others they would alter the score
    // expected. The fixed seed gives the same 20 inputs on each run.
    if (weights.contains("random"))
        arguments << "--random"
                  << "20"
                  << "--seed"
                  << "1"
                  << "--shrink"
                  << "0";
    const Run run = tokendump(arguments);
    // The status does not follow the score: where tab.txt weighs 0 the score is 1.00, yet the
    // failed case still makes the run end with 1.
    QCOMPARE(run.status, 1);
    const QString row = tableRow(run.out, "bug");
    if (score == QLatin1String("random")) {
        // The row reads "bug corpus 3/4 random 5/20 ...", so counting from 0, field 4 holds the
        // random inputs passed and drawn.
        const QStringList random = row.section(u' ', 4, 4).split(u'/');
        QCOMPARE(random.value(1), QStringLiteral("20"));
        // Three cases of weight 1 passed, plus the share of the random inputs' weight of 4, over 4
        // + 4 = 8. With 5 of 20 passed that is (3 + 1) / 8 = 0.50.
        score = QString::number((3 + 4 * random.value(0).toDouble() / 20) / 8, 'f', 2);
    }
    QCOMPARE(row.section(u' ', -1), score);
}

// A lexer that returns its count of tokens: with --ignore-status its
// output is all that counts, and the status a note.
void LexersTest::ignoreStatus_data()
{
    QTest::addColumn<bool>("ignore");
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("status counted") << false
                                    << QByteArray("FAIL %1\n    count exited with status 5\n    count stderr: nothing\n"
                                                  "0 passed, 1 failed\n");
    QTest::newRow("status ignored") << true
                                    << QByteArray("PASS %1\n    stdout matched; exit status 5\n1 passed, 0 failed\n");
}

void LexersTest::ignoreStatus()
{
    QFETCH(bool, ignore);
    QFETCH(QByteArray, report);
    const QString input = CLASS + QStringLiteral("/corpus/sum.txt");
    // The shell takes the words after its script as $0, $1 and $2: Python, the second lexer and
    // the input. It runs them, so the output is right, and then exits with 5 whatever the lexer
    // returned.
    QStringList arguments{"--test", "--against",
                          QStringLiteral("sh -c '\"$0\" \"$1\" \"$2\"; exit 5' '%1' '%2' {}").arg(PYTHON, REFLEXER),
                          input};
    // Element 2 is the command. The name put before it is the one the expected reports use;
    // without it the lexer would be named after the first word, sh.
    arguments[2].prepend(QStringLiteral("count="));
    if (ignore)
        arguments << "--ignore-status";
    const Run run = tokendump(arguments);
    QCOMPARE(run.status, ignore ? 0 : 1);
    // The input's path is known only here, so it replaces the %1 left in the row's report.
    QVERIFY2(run.out.contains(report.replace("%1", input.toUtf8())), run.out.constData());
}

// A new build against the last: the old one's dump is the expected side,
// in the report and in what --save writes.
void LexersTest::regression()
{
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved"));
    // The reference takes the place of the program's own lexer as the expected side. The seed is
    // fixed so that the random inputs, and so the failures, are the same on each run.
    const Run run =
        tokendump({"--test", "--reference", "old=" + lexer(), "--against", "new=" + lexer("tab-column"), "--random",
                   "30", "--seed", "5", "--shrink", "1", "--save", saved, CLASS + QStringLiteral("/corpus")});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains("token 2 differs: new at line 1, column 5, old at line 1, column 2"),
             run.out.constData());
    // Only the replay lines name tokendump: the expected side is old's.
    for (const QString &line : QString::fromUtf8(run.out).split(u'\n'))
        QVERIFY2(!line.contains(QLatin1String("tokendump")) || line.startsWith(QLatin1String("    replay: tokendump ")),
                 qPrintable(line));
    QVERIFY2(run.out.contains(", its .expected old's dump"), run.out.constData());
    const QStringList cases = QDir(saved).entryList({QStringLiteral("*.txt")}, QDir::Files);
    // Checking the count first also keeps front() from being called on an empty list.
    QCOMPARE(cases.size(), 1);
    const QString input = QDir(saved).filePath(cases.front());
    RunOptions old;
    old.arguments = QStringList{REFLEXER, input};
    // chopped(4) takes off ".txt", so x.txt leads to x.expected. That file must equal, byte for
    // byte, what the old lexer prints when run directly on the saved input.
    QCOMPARE(readFile(input.chopped(4) + QStringLiteral(".expected")), runProgram(PYTHON, old).out);
    QCOMPARE(tableRow(run.out, "new").section(u' ', 1, 2), QStringLiteral("corpus 3/4"));
}

// Many lexers share one results file of each kind: every case's object
// names its lexer, and each lexer has its summary; the JUnit XML has a
// testsuite a lexer, with its own counts.
void LexersTest::resultFiles()
{
    QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("r.jsonl"));
    const QString xml = dir.filePath(QStringLiteral("j.xml"));
    const Run run =
        tokendump({"--test", "--against", "right=" + lexer(), "--against", "tab=" + lexer("tab-column"), "--random",
                   "10", "--seed", "3", "--results", json, "--junit", xml, CLASS + QStringLiteral("/corpus")});
    QCOMPARE(run.status, 1);
    QMap<QString, int> cases;
    QMap<QString, QJsonObject> summaries;
    for (const QByteArray &line : readFile(json).split('\n')) {
        // A file that ends with a line feed splits into one empty piece more than it has lines.
        if (line.isEmpty())
            continue;
        // A line that is not a JSON object gives an empty QJsonObject here, and the next check
        // then fails and shows the line.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        QVERIFY2(!object.isEmpty(), line.constData());
        if (object.contains(QLatin1String("summary"))) {
            const QJsonObject summary = object.value(QLatin1String("summary")).toObject();
            summaries.insert(summary.value(QLatin1String("lexer")).toString(), summary);
        } else {
            ++cases[object.value(QLatin1String("lexer")).toString()];
        }
    }
    // QMap returns its keys sorted, so the comparison does not depend on the order of the lines.
    QCOMPARE(cases.keys(), (QStringList{"right", "tab"}));
    // Four cases of the corpus and ten random inputs make 14 objects for each lexer.
    QCOMPARE(cases.value("right"), 14);
    QCOMPARE(cases.value("tab"), 14);
    QCOMPARE(summaries.keys(), (QStringList{"right", "tab"}));
    QCOMPARE(summaries.value("right").value(QLatin1String("failed")).toInt(), 0);
    // Each summary has its lexer's own status: 0 for right, although the whole run ended with 1
    // because of tab.
    QCOMPARE(summaries.value("right").value(QLatin1String("status")).toInt(), 0);
    QVERIFY(summaries.value("tab").value(QLatin1String("failed")).toInt() > 0);
    QCOMPARE(summaries.value("tab").value(QLatin1String("status")).toInt(), 1);
    const JunitResults junit = readJunit(readFile(xml));
    QVERIFY2(junit.error.isEmpty(), qPrintable(junit.error));
    // The count is checked before suites[0] and suites[1] are read. The suites come in the order
    // of the --against options.
    QCOMPARE(junit.suites.size(), 2);
    QCOMPARE(junit.suites[0].name, QStringLiteral("right"));
    QCOMPARE(junit.suites[0].tests, 14);
    QCOMPARE(junit.suites[0].failures, 0);
    QCOMPARE(junit.suites[1].name, QStringLiteral("tab"));
    // How many random inputs tab fails is not written down here; the XML has to agree with the
    // JSON summary instead.
    QCOMPARE(junit.suites[1].failures, summaries.value("tab").value(QLatin1String("failed")).toInt());
}

// The guiless main makes a QCoreApplication, so the tests need no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(LexersTest)
#include "lexerstest.moc"
