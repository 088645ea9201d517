// The differential bench end to end: tokendump --test --against a second
// lexer, right or wrong on one thing, on the golden corpus and on random
// inputs.
#include "resultfiles.h"
#include "testutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString PYTHON = QStringLiteral(PYTHON_BIN);
const QString REFLEXER = QStringLiteral(REFLEXER_PY);
const QString TRY_HELP = QStringLiteral("Try 'tokendump --help' for more information.\n");

// The command line of the second lexer, wrong on pBug unless it is empty.
QString lexerCommand(const QString &pBug, bool pNamesInput)
{
    QString command = QStringLiteral("'%1' '%2'").arg(PYTHON, REFLEXER);
    if (!pBug.isEmpty())
        command += QStringLiteral(" --bug ") + pBug;
    if (pNamesInput)
        command += QStringLiteral(" {}");
    return command;
}

Run tokendump(const QStringList &pArguments, const QString &pFolder = QString())
{
    RunOptions options;
    options.arguments = pArguments;
    options.workingDirectory = pFolder;
    return runProgram(QStringLiteral(TOKENDUMP_BIN), options);
}

QStringList lines(const QByteArray &pOut)
{
    QStringList result = QString::fromUtf8(pOut).split(u'\n');
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// files maps each file under pFolder to its bytes.
QMap<QString, QByteArray> files(const QString &pFolder)
{
    QMap<QString, QByteArray> found;
    QDirIterator it(pFolder, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            found.insert(it.fileName(), file.readAll());
    }
    return found;
}

// Sandbox is a run's own temporary folder (its TMPDIR) and a folder where
// the hostile commands write the ids of the processes they start.
struct Sandbox
{
    QTemporaryDir root;
    QString tmp;
    QString pids;

    Sandbox() : tmp(root.filePath(QStringLiteral("tmp"))), pids(root.filePath(QStringLiteral("pids")))
    {
        QDir().mkpath(tmp);
        QDir().mkpath(pids);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = bareEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp);
        return env;
    }

    // hostile is the command that misbehaves in pWay, then runs tokendump.
    QString hostile(const QString &pWay) const
    {
        return QStringLiteral("'%1' %2 '%3' '%4'")
            .arg(QStringLiteral(HOSTILE_SH), pWay, pids, QStringLiteral(TOKENDUMP_BIN));
    }

    // startedPids is every process id the commands wrote down.
    QList<pid_t> startedPids() const
    {
        QList<pid_t> found;
        QFile file(pids + QStringLiteral("/pids"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.toInt() > 0)
                    found << pid_t(line.toInt());
            }
        }
        return found;
    }

    // alive is the processes still running of those written down.
    QStringList alive() const
    {
        QStringList running;
        for (const pid_t pid : startedPids()) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (::kill(pid, 0) == 0 && stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z "))
                running << QString::number(pid);
        }
        return running;
    }

    // leftovers is what is left in the run's temporary folder.
    QStringList leftovers() const
    {
        return QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
};

Run tokendumpIn(const Sandbox &pBox, const QStringList &pArguments, const QString &pShell = QString())
{
    RunOptions options;
    options.arguments = pArguments;
    options.environment = pBox.environment();
    options.shell = pShell;
    return runProgram(QStringLiteral(TOKENDUMP_BIN), options);
}

int goldenCount()
{
    return int(QDir(QStringLiteral(GOLDEN_DIR)).entryList({QStringLiteral("*.txt")}, QDir::Files).size());
}

} // namespace

class DifferentialTest : public QObject
{
    Q_OBJECT

private slots:
    void correctLexerPasses_data();
    void correctLexerPasses();
    void buggyLexers_data();
    void buggyLexers();
    void simplestInputs_data();
    void simplestInputs();
    void flakyCommand();
    void verboseListsEveryFailure();
    void corpusCaseFails();
    void labelNeverOwn();
    void saveWritesNoLink();
    void saveByBytes();
    void saveErrorEscaped();
    void sameSeedSameRun();
    void drawnSeedIsPrinted_data();
    void drawnSeedIsPrinted();
    void generatorOptions_data();
    void generatorOptions();
    void usageErrors_data();
    void usageErrors();
    void readmeWorkedExample();
    void readmeSession();
    void hostileCommands_data();
    void hostileCommands();
    void waitsWithoutSpinning();
    void stoppedRun_data();
    void stoppedRun();
    void killedRun();
    void closedReport_data();
    void closedReport();
    void benchFailures_data();
    void benchFailures();
    void commandGetsACopy_data();
    void commandGetsACopy();
    void shrinkTime();
    void results_data();
    void results();
    void stopEarly_data();
    void stopEarly();
    void replay_data();
    void replay();
    void savedCasesFirst();
    void shards();
    void list_data();
    void list();
};

void DifferentialTest::correctLexerPasses_data()
{
    QTest::addColumn<bool>("namesInput");
    QTest::newRow("{} for the input") << true;
    QTest::newRow("prueba.txt in a fresh folder") << false;
}

void DifferentialTest::correctLexerPasses()
{
    QFETCH(bool, namesInput);
    const Run run = tokendump({"--test", "--against", lexerCommand(QString(), namesInput), "--random", "300", "--seed",
                               "19", QStringLiteral(GOLDEN_DIR)});
    QVERIFY2(run.status == 0, run.out.right(3000).constData());
    QCOMPARE(run.err, QByteArray());
    const QStringList report = lines(run.out);
    QCOMPARE(report.size(), goldenCount() + 1);
    for (qsizetype i = 0; i + 1 < report.size(); ++i)
        QVERIFY2(report[i].startsWith(QLatin1String("PASS ")), qPrintable(report[i]));
    QCOMPARE(report.last(), QStringLiteral("%1 passed, 0 failed").arg(goldenCount() + 300));
}

// Each buggy lexer is found on random inputs of a fixed seed, shrunk to
// the few bytes that show its bug, and saved as a case whose expected dump
// is tokendump's.
void DifferentialTest::buggyLexers_data()
{
    QTest::addColumn<QString>("bug");
    QTest::addColumn<QString>("random");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("shrunk");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("timeout");

    // The first failure's kind, and its shrunk input as the report shows
    // it, as a pattern.
    QTest::newRow("keeps CR") << "keep-cr"
                              << "100"
                              << "lexeme of a WHITE SPACE at a CR"
                              << R"re("\\r\\t")re"
                              << ""
                              << "10";
    QTest::newRow("no Latin-1 whitespace") << "no-latin1-space"
                                           << "100"
                                           << "lexeme of a WHITE SPACE at a Latin-1 space"
                                           << R"re("(\\t| )\\xC2\\x(85|A0)")re"
                                           << ""
                                           << "10";
    QTest::newRow("cuts long numbers") << "cut-numbers"
                                       << "100"
                                       << "lexeme of a NUMBER at a digit"
                                       << R"re("\d{11}")re"
                                       << ""
                                       << "10";
    QTest::newRow("miscounts the column after a tab") << "tab-column"
                                                      << "100"
                                                      << "column after a tab"
                                                      << R"re("\\t[^"]")re"
                                                      << ""
                                                      << "10";
    QTest::newRow("exits non-zero on an operator")
        << "exit-on-operator"
        << "100"
        << "exited with status 3"
        << R"re("/")re"
        << QStringLiteral("    %1 exited with status 3\n    %1 stderr: reflexer.py: line 1: cannot divide yet\n")
               .arg(REFLEXER)
        << "10";
    // Each candidate that still hangs costs the timeout; one that does not
    // must never reach it.
    QTest::newRow("hangs") << "hang"
                           << "40"
                           << "ran past the timeout"
                           << R"re("\\x0C")re"
                           << QStringLiteral("    %1 still running after 2 s: killed\n").arg(REFLEXER) << "2";
    QTest::newRow("prints a stray line") << "stray-line"
                                         << "100"
                                         << "a line that is no token line"
                                         << R"re("\\t")re"
                                         << ""
                                         << "10";
}

void DifferentialTest::buggyLexers()
{
    QFETCH(QString, bug);
    QFETCH(QString, random);
    QFETCH(QString, signature);
    QFETCH(QString, shrunk);
    QFETCH(QString, detail);
    QFETCH(QString, timeout);

    QTemporaryDir saved;
    QVERIFY(saved.isValid());
    const Run run = tokendump({"--test", "--against", lexerCommand(bug, true), "--random", random, "--seed", "1",
                               "--shrink", "1", "--timeout", timeout, "--save", saved.path(), "-j", "4"});
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, QByteArray());
    const QString report = QString::fromUtf8(run.out);
    const QRegularExpression shrunkLine(
        QStringLiteral("^FAIL random #(\\d+): %1 \\((\\d+) of %2 inputs\\)\n    shrunk to (\\d+) bytes?: (%3)\n")
            .arg(QRegularExpression::escape(signature), random, shrunk),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = shrunkLine.match(report);
    QVERIFY2(match.hasMatch(), qPrintable(report.left(3000)));
    QVERIFY2(report.mid(match.capturedEnd()).startsWith(detail), qPrintable(report.mid(match.capturedEnd(), 500)));
    QVERIFY(!report.contains(QLatin1String("flaky")));

    // Saved: the shrunk input, named by its bytes, with tokendump's dump as
    // its expected dump.
    const QMap<QString, QByteArray> written = files(saved.path());
    QCOMPARE(written.size(), 2);
    const QString name = written.lastKey().chopped(4);
    const QByteArray input = written.value(name + ".txt");
    QCOMPARE(name, QString::fromLatin1("random-"
                                       + QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex().left(12)));
    QCOMPARE(written.keys(), QStringList({name + ".expected", name + ".txt"}));
    QCOMPARE(input.size(), match.captured(3).toInt());
    QVERIFY(report.contains(QStringLiteral("    saved as %1/%2.txt\n").arg(saved.path(), name)));
    const Run dump = tokendump({saved.filePath(name + ".txt")});
    QCOMPARE(dump.status, 0);
    QCOMPARE(written.value(name + ".expected"), dump.out);
    const Run replay = tokendump({"--test", saved.path()});
    QCOMPARE(replay.status, 0);
    QCOMPARE(lines(replay.out), QStringList({"PASS " + saved.filePath(name + ".txt"), "1 passed, 0 failed"}));

    // Each kind of failure has one line, the first shrunk and the others
    // not; the summary counts every failing case once.
    const QStringList reportLines = lines(run.out);
    const QStringList heads = reportLines.filter(QRegularExpression(QStringLiteral("^FAIL random #")));
    QCOMPARE(reportLines.filter(QRegularExpression(QStringLiteral("^    not shrunk$"))).size(), heads.size() - 1);
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("^(\\d+) passed, (\\d+) failed$")).match(reportLines.last());
    QVERIFY(counts.hasMatch());
    QCOMPARE(counts.captured(1).toInt() + counts.captured(2).toInt(), random.toInt());
    const QString summary = reportLines.value(reportLines.size() - 2);
    QVERIFY2(summary.startsWith(QStringLiteral("%1 distinct failure%2: %3 (")
                                    .arg(heads.size())
                                    .arg(heads.size() == 1 ? "" : "s", signature)),
             qPrintable(summary));
    int counted = 0;
    QRegularExpressionMatchIterator each = QRegularExpression(QStringLiteral("\\((\\d+)\\)")).globalMatch(summary);
    while (each.hasNext())
        counted += each.next().captured(1).toInt();
    QCOMPARE(counted, counts.captured(2).toInt());
}

// Each bug shrinks to the bytes that show it, whatever the seed: after the
// deletions, the input re-encoded as UTF-8, characters replaced by the
// simplest of their class, bytes lowered.
void DifferentialTest::simplestInputs_data()
{
    QTest::addColumn<QString>("bug");
    QTest::addColumn<int>("most");

    QTest::newRow("keeps CR") << "keep-cr" << 3;
    // A Latin-1 space that ends a run of blanks takes a blank before it.
    QTest::newRow("no Latin-1 whitespace") << "no-latin1-space" << 3;
    QTest::newRow("cuts long numbers") << "cut-numbers" << 11;
    QTest::newRow("miscounts the column after a tab") << "tab-column" << 2;
}

// Twenty seeds of four lexers take minutes: a test of its own in CTest
// (shrinkgoal, labelled slow), which sets TOKENDUMP_SHRINK_GOAL.
void DifferentialTest::simplestInputs()
{
    if (qEnvironmentVariableIsEmpty("TOKENDUMP_SHRINK_GOAL"))
        QSKIP("run by the test shrinkgoal");
    QFETCH(QString, bug);
    QFETCH(int, most);

    const QRegularExpression shrunkLine(QStringLiteral("^    shrunk to (\\d+) bytes?: (.*)$"),
                                        QRegularExpression::MultilineOption);
    for (int seed = 1; seed <= 20; ++seed) {
        const Run run = tokendump({"--test", "--against", lexerCommand(bug, true), "--random", "60", "--seed",
                                   QString::number(seed), "--shrink", "1", "-j", "8"});
        QCOMPARE(run.status, 1);
        const QRegularExpressionMatch match = shrunkLine.match(QString::fromUtf8(run.out));
        QVERIFY2(match.hasMatch(), qPrintable(QString::fromUtf8(run.out.left(2000))));
        QVERIFY2(match.captured(1).toInt() <= most,
                 qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(match.captured(2))));
    }
}

// A command that fails only on every other run is told as flaky beside
// its shrunk input.
void DifferentialTest::flakyCommand()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString counter = folder.filePath(QStringLiteral("runs"));
    const QString command =
        QStringLiteral("sh -c 'n=$(cat \"$1\" 2>/dev/null | wc -c); printf x >>\"$1\"; "
                       "if [ $((n % 2)) = 0 ] && [ -s \"$2\" ]; then exit 4; fi; exec \"$3\" \"$4\" \"$2\"' "
                       "sh '%1' {} '%2' '%3'")
            .arg(counter, PYTHON, REFLEXER);
    const Run run = tokendump({"--test", "--against", command, "--random", "1", "--seed", "2", "-j", "1"});
    QCOMPARE(run.status, 1);
    const QString report = QString::fromUtf8(run.out);
    QVERIFY2(report.startsWith(QLatin1String("FAIL random #1: exited with status 4 (1 of 1 inputs)\n")),
             qPrintable(report));
    QVERIFY2(QRegularExpression(QStringLiteral("\n    flaky: failed the same way [123] of 4 runs\n"))
                 .match(report)
                 .hasMatch(),
             qPrintable(report));
}

// --verbose gives every failing random input a line, each with its kind.
void DifferentialTest::verboseListsEveryFailure()
{
    const Run run = tokendump({"--test", "--against", lexerCommand(QStringLiteral("tab-column"), true), "--random",
                               "30", "--seed", "1", "--shrink", "0", "--verbose", "-j", "4"});
    QCOMPARE(run.status, 1);
    const QStringList reportLines = lines(run.out);
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("^(\\d+) passed, (\\d+) failed$")).match(reportLines.last());
    QVERIFY(counts.hasMatch());
    QVERIFY(counts.captured(2).toInt() > 1);
    // The first of a kind heads its report; every other has a line of its own.
    const QStringList others =
        reportLines.filter(QRegularExpression(QStringLiteral("^FAIL random #\\d+: column after a tab$")));
    const QStringList firsts = reportLines.filter(
        QRegularExpression(QStringLiteral("^FAIL random #\\d+: column after a tab \\(\\d+ of 30 inputs\\)$")));
    QCOMPARE(firsts.size(), 1);
    QCOMPARE(others.size() + firsts.size(), counts.captured(2).toInt());
}

// tokendump checked against itself: its two sides never read the same.
void DifferentialTest::labelNeverOwn()
{
    RunOptions options;
    options.shell = QStringLiteral("PATH=\"${0%/*}:$PATH\" exec \"$0\" \"$@\"");
    options.arguments =
        QStringList{"--test", "--against", "tokendump --skip space {}", QStringLiteral(GOLDEN_DIR "/every-kind.txt")};
    const Run run = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.contains("\n    tokendump (command): TOKEN [0]"), run.out.constData());
    QVERIFY2(run.out.contains("\n    --- tokendump (command)\n    +++ tokendump\n"), run.out.constData());
}

// A case of the corpus that the command fails on says how, and the run
// goes on.
void DifferentialTest::corpusCaseFails()
{
    const QString golden = QStringLiteral(GOLDEN_DIR);
    const Run run = tokendump({"--test", "--against", lexerCommand("exit-on-operator", true),
                               golden + "/every-kind.txt", golden + "/empty.txt"});
    QCOMPARE(run.status, 1);
    QCOMPARE(lines(run.out),
             QStringList({"FAIL " + golden + "/every-kind.txt", "    " + REFLEXER + " exited with status 3",
                          "    " + REFLEXER + " stderr: reflexer.py: line 1: cannot divide yet",
                          "PASS " + golden + "/empty.txt", "1 passed, 1 failed"}));
}

// The same seed gives the same inputs, the same report and the same saved
// cases, whatever the number of jobs.
// saveRun finds keep-cr's bug on a fixed seed and saves it into pFolder,
// which the shell names pFolder gives, as a pattern: "$d" stands for it.
Run saveRun(const QString &pFolder, const QString &pWorkingFolder)
{
    RunOptions options;
    options.workingDirectory = pWorkingFolder;
    options.shell = QStringLiteral("d=%1; exec \"$0\" \"$@\" \"$d\"").arg(pFolder);
    options.arguments = QStringList{"--test",    "--against", lexerCommand(QStringLiteral("keep-cr"), true),
                                    "--random",  "100",       "--seed",
                                    "1",         "--shrink",  "1",
                                    "--timeout", "10",        "--save"};
    return runProgram(QStringLiteral(TOKENDUMP_BIN), options);
}

// A saved case whose files are links already: each link is replaced by a
// regular file, and what it pointed to stays as it was.
void DifferentialTest::saveWritesNoLink()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const Run first = saveRun(QStringLiteral("first"), root.path());
    QCOMPARE(first.status, 1);
    const QStringList saved = files(root.filePath(QStringLiteral("first"))).keys();
    QCOMPARE(saved.size(), 2);
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("again")));
    for (const QString &name : saved) {
        writeFixture(root, "keep", name);
        QVERIFY(QFile::link(QStringLiteral("../") + name, root.filePath(QStringLiteral("again/") + name)));
    }
    const Run again = saveRun(QStringLiteral("again"), root.path());
    QCOMPARE(again.status, 1);
    QCOMPARE(again.err, QByteArray());
    for (const QString &name : saved) {
        QCOMPARE(readFile(root.filePath(name)), QByteArray("keep"));
        const QFileInfo file(root.filePath(QStringLiteral("again/") + name));
        QVERIFY(!file.isSymLink());
        QCOMPARE(readFile(file.filePath()), readFile(root.filePath(QStringLiteral("first/") + name)));
    }
}

// A FOLDER named by bytes that are no UTF-8 is made and written by those
// bytes, and the report shows them as \xHH.
void DifferentialTest::saveByBytes()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray folder = QFile::encodeName(root.path()) + "/lat\xe9";
    const auto removeFolder = qScopeGuard([&] {
        if (DIR *const entries = opendir(folder.constData())) {
            while (const dirent *entry = readdir(entries))
                unlink((folder + '/' + entry->d_name).constData());
            closedir(entries);
        }
        rmdir(folder.constData());
    });
    const Run run = saveRun(QStringLiteral("\"lat$(printf '\\351')\""), root.path());
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, QByteArray());
    const QRegularExpression savedLine(QStringLiteral("^    saved as lat\\\\xE9/(random-[0-9a-f]{12})\\.txt$"),
                                       QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = savedLine.match(QString::fromUtf8(run.out));
    QVERIFY2(match.hasMatch(), run.out.constData());
    const QByteArray name = folder + '/' + match.captured(1).toUtf8();
    struct stat status;
    QVERIFY(stat((name + ".txt").constData(), &status) == 0 && status.st_size > 0);
    QVERIFY(stat((name + ".expected").constData(), &status) == 0 && S_ISREG(status.st_mode));
}

// A --save FOLDER that cannot be made is named in the error as names are
// shown, whatever bytes it holds.
void DifferentialTest::saveErrorEscaped()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    writeFixture(root, "a file", QStringLiteral("f\x1b[2J"));
    const Run run = saveRun(QStringLiteral("\"f$(printf '\\033')[2J/x\""), root.path());
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, QByteArray("tokendump: cannot make the folder f\\x1B[2J/x: not a folder\n"));
}

void DifferentialTest::sameSeedSameRun()
{
    QByteArray firstReport;
    QMap<QString, QByteArray> firstSaved;
    for (const char *jobs : {"1", "8", "8"}) {
        QTemporaryDir saved;
        QVERIFY(saved.isValid());
        const Run run =
            tokendump({"--test", "--against", lexerCommand("keep-cr", false), "--random", "60", "--seed", "77",
                       "--shrink", "3", "--jobs", jobs, "--save", saved.path(), QStringLiteral(GOLDEN_DIR)});
        QCOMPARE(run.status, 1);
        // The report names the folder it saved into; the rest is the same.
        const QByteArray report = QByteArray(run.out).replace(saved.path().toUtf8(), "SAVED");
        const QMap<QString, QByteArray> savedFiles = files(saved.path());
        QVERIFY(savedFiles.size() >= 2);
        if (firstReport.isEmpty()) {
            firstReport = report;
            firstSaved = savedFiles;
            continue;
        }
        QCOMPARE(report, firstReport);
        QCOMPARE(savedFiles, firstSaved);
    }
}

// The seed line says all that decides the inputs: what --seed, and the
// generator's options where they are not the defaults, repeat.
void DifferentialTest::drawnSeedIsPrinted_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("said");
    QTest::newRow("the defaults") << QStringList() << "";
    QTest::newRow("an alphabet and a cap")
        << QStringList{"--alphabet", "LATIN1", "--max-size", "200"} << ", alphabet latin1, max-size 200";
}

void DifferentialTest::drawnSeedIsPrinted()
{
    QFETCH(QStringList, options);
    QFETCH(QString, said);
    const QStringList arguments =
        QStringList{"--test", "--against", lexerCommand("cut-numbers", true), "--random", "40", "--shrink", "1"}
        + options;
    const Run drawn = tokendump(arguments);
    QCOMPARE(drawn.status, 1);
    const QStringList report = lines(drawn.out);
    const QRegularExpressionMatch seed =
        QRegularExpression(QStringLiteral("^seed (\\d+)%1$").arg(QRegularExpression::escape(said)))
            .match(report.value(0));
    QVERIFY2(seed.hasMatch(), qPrintable(report.value(0)));
    const Run again = tokendump(arguments + QStringList{"--seed", seed.captured(1)});
    QCOMPARE(lines(again.out), report.mid(1));
}

// --alphabet and --max-size reach the inputs the command is given: a
// command that fails on any input they rule out passes them all.
void DifferentialTest::generatorOptions_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("status");

    const QString ascii = QStringLiteral("! LC_ALL=C grep -q \"$(printf '[^\\t\\r -~]')\" \"$1\"");
    const QString small = QStringLiteral("[ \"$(wc -c < \"$1\")\" -le 40 ]");
    QTest::newRow("bytes hold more than ASCII") << ascii << QStringList() << 1;
    QTest::newRow("--alphabet ascii") << ascii << QStringList{"--alphabet", "ascii"} << 0;
    QTest::newRow("inputs run past 40 bytes") << small << QStringList() << 1;
    QTest::newRow("--max-size 40") << small << QStringList{"--max-size", "40"} << 0;
}

void DifferentialTest::generatorOptions()
{
    QFETCH(QString, check);
    QFETCH(QStringList, options);
    QFETCH(int, status);
    const QString script = QStringLiteral("%1 || exit 7; exec '%2' \"$1\"").arg(check, QStringLiteral(TOKENDUMP_BIN));
    const QString command = QStringLiteral("/bin/sh -c '%1' sh {}").arg(QString(script).replace("'", "'\\''"));
    const Run run = tokendump(
        QStringList{"--test", "--against", command, "--random", "300", "--seed", "4", "--shrink", "0", "-j", "4"}
        + options);
    QVERIFY2(run.status == status, run.out.right(2000).constData());
    QCOMPARE(run.err, QByteArray());
    if (status != 0)
        QVERIFY2(run.out.contains("exited with status 7"), run.out.right(2000).constData());
}

void DifferentialTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    const QString command = lexerCommand(QString(), true);
    const QString golden = QStringLiteral(GOLDEN_DIR);
    for (const char *option : {"--against", "--random", "--seed", "--shrink", "--save", "--timeout", "--jobs",
                               "--shrink-time", "--alphabet", "--max-size"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 without --test").arg(option)))
            << QStringList{option, "1", golden + "/empty.txt"} << QStringLiteral("%1 goes with --test").arg(option);
        if (qstrcmp(option, "--against") != 0) {
            QTest::newRow(qPrintable(QStringLiteral("%1 without --against").arg(option)))
                << QStringList{"--test", option, "1", golden} << QStringLiteral("%1 goes with --against").arg(option);
        }
    }
    QTest::newRow("-j without --test") << QStringList{"-j", "2", golden + "/empty.txt"} << "--jobs goes with --test";
    QTest::newRow("--update with --against") << QStringList{"--test", "--update", "--against", command, golden}
                                             << "--update does not go with --against: COMMAND gives the expected dumps";
    QTest::newRow("empty COMMAND") << QStringList{"--test", "--against", "", golden}
                                   << "--against: the command is empty";
    QTest::newRow("blank COMMAND") << QStringList{"--test", "--against", "  ", golden}
                                   << "--against: the command is empty";
    QTest::newRow("open quote in COMMAND")
        << QStringList{"--test", "--against", "lexer 'x", golden} << "--against: a single quote is not closed";
    QTest::newRow("unknown --alphabet")
        << QStringList{"--test", "--against", command, "--random", "1", "--alphabet", "utf8"}
        << "unknown SET 'utf8' for --alphabet: use one of ascii, latin1, unicode, bytes";
    QTest::newRow("no PATH and no --random") << QStringList{"--test", "--against", command} << "--test needs a PATH";
    QTest::newRow("--case without --seed")
        << QStringList{"--test", "--against", command, "--random", "5", "--case", "2"}
        << "--case goes with --random and --seed: they decide its input";
    QTest::newRow("--case without --random")
        << QStringList{"--test", "--against", command, "--seed", "5", "--case", "2", golden}
        << "--case goes with --random and --seed: they decide its input";
    QTest::newRow("--case past --random")
        << QStringList{"--test", "--against", command, "--random", "5", "--seed", "1", "--case", "6"}
        << "--case: 6 is past the 5 random inputs of --random";
    QTest::newRow("--case 0") << QStringList{"--test", "--against", command,  "--random", "5",
                                             "--seed", "1",         "--case", "0"}
                              << "--case: '0' is not a whole number above 0";
    QTest::newRow("--case with a PATH") << QStringList{"--test", "--against", command,  "--random", "5",
                                                       "--seed", "1",         "--case", "2",        golden}
                                        << "--case checks one random input alone: no PATH goes with it";
    QTest::newRow("--case without --against")
        << QStringList{"--test", "--case", "2", golden} << "--case goes with --against";
    const struct
    {
        const char *option;
        const char *value;
        const char *error;
    } NUMBERS[] = {
        {"--random", "ten", "'ten' is not a whole number"},
        {"--random", "-1", "'-1' is not a whole number"},
        {"--random", "+3", "'\\+3' is not a whole number"},
        {"--seed", "1.5", "'1\\.5' is not a whole number"},
        // Too large for the option, whatever the digits: the limit, not "no number".
        {"--seed", "99999999999999999999", "99999999999999999999 is too large: at most 18446744073709551615"},
        {"--random", "1000000001", "1000000001 is too large: at most 1000000000"},
        {"--shrink", "99999999999999999999", "99999999999999999999 is too large: at most 2147483647"},
        {"--timeout", "2147484", "2147484 is too large: at most 2147483"},
        {"--jobs", "99999999999999999999", "99999999999999999999 is too large: at most 256"},
        {"--jobs", "257", "257 is too large: at most 256"},
        {"--shrink-time", "99999999999999999999", "99999999999999999999 is too large: at most 2147483"},
        {"--jobs", "\xd9\xa1", "'\xd9\xa1' is not a whole number above 0"},
        {"--shrink", " 2", "' 2' is not a whole number"},
        {"--timeout", "0", "'0' is not a whole number above 0"},
        {"--timeout", "0.5", "'0\\.5' is not a whole number above 0"},
        {"--jobs", "0", "'0' is not a whole number above 0"},
        {"--shrink-time", "0", "'0' is not a whole number above 0"},
        {"--jobs", "", "'' is not a whole number above 0"},
        {"--max-size", "0", "'0' is not a whole number above 0"},
        {"--max-size", "1k", "'1k' is not a whole number above 0"},
        {"--max-size", "1000000001", "1000000001 is too large: at most 1000000000"},
    };
    for (const auto &row : NUMBERS) {
        QTest::newRow(qPrintable(QStringLiteral("%1 '%2'").arg(row.option, row.value)))
            << QStringList{"--test", "--against", command, "--random", "1", row.option, row.value}
            << QStringLiteral("%1: %2").arg(row.option, row.error);
    }
}

void DifferentialTest::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const Run run = tokendump(arguments);
    QCOMPARE(run.status, 2);
    QCOMPARE(run.out, QByteArray());
    const QRegularExpression pattern(
        QStringLiteral("\\Atokendump: %1\n%2\\z").arg(error, QRegularExpression::escape(TRY_HELP)));
    QVERIFY2(pattern.match(QString::fromLocal8Bit(run.err)).hasMatch(), run.err.constData());
}

// The README's worked example is what the program prints: each "$ "
// line of its block is run in a folder that sees the project's examples,
// and its output must be the lines after it.
void DifferentialTest::readmeWorkedExample()
{
    QFile readme(QStringLiteral(README_MD));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype heading = text.indexOf(QLatin1String("### A worked example"));
    QVERIFY(heading >= 0);
    const qsizetype open = text.indexOf(QLatin1String("```\n"), heading) + 4;
    const qsizetype close = text.indexOf(QLatin1String("```\n"), open);
    QVERIFY(open >= 4 && close > open);
    const QStringList block = text.sliced(open, close - open).split(u'\n', Qt::SkipEmptyParts);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QFile::link(QStringLiteral(EXAMPLES_DIR), folder.filePath(QStringLiteral("examples"))));
    int commands = 0;
    for (qsizetype i = 0; i < block.size();) {
        QVERIFY2(block[i].startsWith(QLatin1String("$ tokendump ")), qPrintable(block[i]));
        const QStringList arguments = block[i].mid(12).split(u' ');
        QStringList expected;
        for (++i; i < block.size() && !block[i].startsWith(QLatin1String("$ ")); ++i)
            expected << block[i];
        const Run run = tokendump(arguments, folder.path());
        QCOMPARE(lines(run.out), expected);
        ++commands;
    }
    QCOMPARE(commands, 2);
}

// The README's session with a lexer of three bugs is what a shell prints:
// each "$ " line of its blocks runs under /bin/sh in one folder, with
// tokendump and python3 first on the path, and its output must be the
// lines after it. The lexer is mended as the session mends it, by the
// commands in the blocks.
void DifferentialTest::readmeSession()
{
    if (qEnvironmentVariableIsEmpty("TOKENDUMP_README_SESSION"))
        QSKIP("run by the test readmesession");
    QFile readme(QStringLiteral(README_MD));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype heading = text.indexOf(QLatin1String("\n## Finding the bugs of your own lexer\n"));
    QVERIFY(heading >= 0);
    const qsizetype end = text.indexOf(QLatin1String("\n## "), heading + 1);
    QStringList block;
    for (qsizetype at = text.indexOf(QLatin1String("```\n$ "), heading); at >= 0 && at < end;) {
        const qsizetype open = at + 4;
        const qsizetype close = text.indexOf(QLatin1String("```\n"), open);
        QVERIFY(close > open);
        block << text.sliced(open, close - open).split(u'\n', Qt::SkipEmptyParts);
        at = text.indexOf(QLatin1String("```\n$ "), close + 4);
    }

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString work = folder.filePath(QStringLiteral("work"));
    const QString bin = folder.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(work) && QDir().mkpath(bin));
    QVERIFY(QFile::link(QStringLiteral(EXAMPLES_DIR), work + QStringLiteral("/examples")));
    QVERIFY(QFile::link(QStringLiteral(TOKENDUMP_BIN), bin + QStringLiteral("/tokendump")));
    QVERIFY(QFile::link(QStringLiteral(PYTHON_BIN), bin + QStringLiteral("/python3")));
    RunOptions options;
    options.workingDirectory = work;
    options.environment.insert(QStringLiteral("PATH"), bin + u':' + options.environment.value(QStringLiteral("PATH")));
    options.timeoutMs = 600000;
    int commands = 0;
    for (qsizetype i = 0; i < block.size();) {
        QVERIFY2(block[i].startsWith(QLatin1String("$ ")), qPrintable(block[i]));
        options.shell = block[i].mid(2);
        QStringList expected;
        for (++i; i < block.size() && !block[i].startsWith(QLatin1String("$ ")); ++i)
            expected << block[i];
        const Run run = runProgram(QStringLiteral("sh"), options);
        QCOMPARE(lines(run.err), QStringList());
        QCOMPARE(lines(run.out), expected);
        ++commands;
    }
    QVERIFY(commands >= 5);
}

// Whatever a command does with its processes and its output, the run ends
// within its timeouts, and nothing it started is left running, nor any
// temporary folder.
void DifferentialTest::hostileCommands_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    QTest::newRow("a child in the background") << "background" << 0 << "3 passed, 0 failed";
    QTest::newRow("a child in a session of its own") << "setsid" << 0 << "3 passed, 0 failed";
    QTest::newRow("an orphan at once") << "doublefork" << 0 << "3 passed, 0 failed";
    QTest::newRow("out of its group, past the timeout") << "groupjump" << 1 << "still running after 1 s: killed";
    QTest::newRow("stdout for ever, from a session of its own")
        << "stdoutflood" << 1 << "printed more than a dump of the input can hold: killed";
    QTest::newRow("stderr for ever") << "stderrflood" << 1 << "more, not kept";
    QTest::newRow("deaf to SIGTERM") << "ignoreterm" << 1 << "still running after 1 s: killed";
    QTest::newRow("leaves a folder it cannot write") << "readonly" << 0 << "3 passed, 0 failed";
    QTest::newRow("gets tokendump's environment") << "environment" << 0 << "3 passed, 0 failed";
}

void DifferentialTest::hostileCommands()
{
    QFETCH(QString, way);
    QFETCH(int, status);
    QFETCH(QString, said);
    const Sandbox box;
    const QString golden = QStringLiteral(GOLDEN_DIR);
    QElapsedTimer timer;
    timer.start();
    const Run run =
        tokendumpIn(box, {"--test", "--against", box.hostile(way), "--timeout", "1", "--jobs", "3",
                          golden + "/every-kind.txt", golden + "/empty.txt", golden + "/worked-example.txt"});
    // Three cases side by side, each within its timeout and the cleanup.
    QVERIFY2(timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(run.status, status);
#if defined(TOKENDUMP_SANITIZED)
    // A sanitized build reads a flood ten times slower: on a busy machine
    // its timeout may kill the flood before the output limit does. Either
    // way it is killed, which is what the row is for.
    if (way == QLatin1String("stdoutflood") && run.out.contains("still running after 1 s: killed"))
        said = QStringLiteral("still running after 1 s: killed");
#endif
    QVERIFY2(run.out.contains(said.toUtf8()), run.out.constData());
    QCOMPARE(run.err, QByteArray());
    QVERIFY(!box.startedPids().isEmpty());
    QCOMPARE(box.alive(), QStringList());
    QCOMPARE(box.leftovers(), QStringList());
}

// Between a command's last output and its exit the run sleeps: it must
// not spin on the closed pipes while it waits for the exit.
void DifferentialTest::waitsWithoutSpinning()
{
    const Sandbox box;
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const Run run = tokendumpIn(box, {"--test", "--against", box.hostile(QStringLiteral("lingers")), "--timeout", "10",
                                      QStringLiteral(GOLDEN_DIR) + "/every-kind.txt"});
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.contains("1 passed, 0 failed"), run.out.constData());
    const auto ms = [](const timeval &pTime) { return qint64(pTime.tv_sec) * 1000 + pTime.tv_usec / 1000; };
    const qint64 cpu = ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
    // The command sleeps 2 s; a spinning run would spend them all.
    QVERIFY2(cpu < 1000, qPrintable(QStringLiteral("%1 ms of processor time").arg(cpu)));
    QCOMPARE(box.alive(), QStringList());
    QCOMPARE(box.leftovers(), QStringList());
}

// A run stopped from outside with cases in flight kills them all, leaves
// no temporary folder, and ends with the signal's status.
void DifferentialTest::stoppedRun_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void DifferentialTest::stoppedRun()
{
    QFETCH(int, signal);
    const Sandbox box;
    QProcess process;
    process.setProcessEnvironment(box.environment());
    const QString results = box.root.filePath(QStringLiteral("r.jsonl"));
    const QString junit = box.root.filePath(QStringLiteral("j.xml"));
    process.start(QStringLiteral(TOKENDUMP_BIN),
                  {"--test", "--against", box.hostile("sleep"), "--timeout", "60", "--jobs", "4", "--results", results,
                   "--junit", junit, QStringLiteral(GOLDEN_DIR)});
    QVERIFY(process.waitForStarted());
    // Four cases running, each with a child of its own.
    QTRY_VERIFY_WITH_TIMEOUT(box.startedPids().size() >= 8, 10000);
    QElapsedTimer timer;
    timer.start();
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(10000));
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 128 + signal);
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(box.alive(), QStringList());
    QCOMPARE(box.leftovers(), QStringList());
    // No case was told: the results hold every one, skipped.
    const JsonResults json = readJsonLines(readFile(results));
    QVERIFY2(json.error.isEmpty(), qPrintable(json.error));
    QCOMPARE(json.cases.size(), goldenCount());
    QCOMPARE(json.summary.value(QLatin1String("skipped")).toInt(), goldenCount());
    QCOMPARE(json.summary.value(QLatin1String("status")).toInt(), 128 + signal);
    QCOMPARE(json.summary.value(QLatin1String("complete")).toBool(), false);
    const JunitResults xml = readJunit(readFile(junit));
    QVERIFY2(xml.error.isEmpty(), qPrintable(xml.error));
    QCOMPARE(xml.suites.value(0).skipped, goldenCount());
}

namespace {

// descendants is every process descended from pPid, children first.
QList<pid_t> descendants(pid_t pPid)
{
    QList<pid_t> found;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pPid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A task that ends while it is looked at has no children left.
        QFile children(tasks.filePath(task) + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &word : children.readAll().split(' ')) {
            const pid_t child = pid_t(word.trimmed().toInt());
            if (child > 0)
                found << child << descendants(child);
        }
    }
    return found;
}

// living is those of pPids that are still running.
QStringList living(const QList<pid_t> &pPids)
{
    QStringList running;
    for (const pid_t pid : pPids) {
        // One that ends between the two checks has no stat left to read.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (::kill(pid, 0) == 0 && stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z "))
            running << QString::number(pid);
    }
    return running;
}

} // namespace

// tokendump killed with cases in flight, beyond any handler: what it
// started to run them, and all they started, goes with it.
void DifferentialTest::killedRun()
{
    const Sandbox box;
    QProcess process;
    process.setProcessEnvironment(box.environment());
    process.start(QStringLiteral(TOKENDUMP_BIN), {"--test", "--against", box.hostile("sleep"), "--timeout", "60",
                                                  "--jobs", "4", QStringLiteral(GOLDEN_DIR)});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(box.startedPids().size() >= 8, 10000);
    const QList<pid_t> started = descendants(pid_t(process.processId()));
    QVERIFY(!started.isEmpty());
    ::kill(pid_t(process.processId()), SIGKILL);
    QVERIFY(process.waitForFinished(10000));
    QTRY_COMPARE_WITH_TIMEOUT(living(started), QStringList(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(box.alive(), QStringList(), 10000);
}

// A report that can no longer be written ends the run at once, with the
// reason, the cases in flight killed; in the plain test mode too.
void DifferentialTest::closedReport_data()
{
    QTest::addColumn<bool>("against");
    QTest::newRow("--against") << true;
    QTest::newRow("the test mode") << false;
}

void DifferentialTest::closedReport()
{
    QFETCH(bool, against);
    const Sandbox box;
    const QString statusFile = box.root.filePath(QStringLiteral("status"));
    QStringList arguments{"--test", QStringLiteral(GOLDEN_DIR)};
    if (against)
        arguments << QStringList{"--against", box.hostile("background"), "--timeout", "60", "--jobs", "4"};
    QElapsedTimer timer;
    timer.start();
    // The reader is gone before the first line is written.
    const Run run = tokendumpIn(box, arguments,
                                QStringLiteral("{ sleep 0.3; \"$0\" \"$@\"; echo $? >'%1'; } | true").arg(statusFile));
    QVERIFY(timer.elapsed() < 30000);
    QCOMPARE(run.err, QByteArray("tokendump: cannot write to standard output: Broken pipe\n"));
    QCOMPARE(readFile(statusFile), QByteArray("1\n"));
    QCOMPARE(box.alive(), QStringList());
    QCOMPARE(box.leftovers(), QStringList());
}

// What tokendump itself cannot do ends the run with status 3 and one line,
// never a case's failure: a command that cannot be started, a temporary
// folder that cannot be made, a temporary file that cannot be written.
void DifferentialTest::benchFailures_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("tmp");
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("error");

    const QString lexer = lexerCommand(QString(), true);
    const QString notExecutable = QStringLiteral(REFLEXER_PY) + QStringLiteral(".nonexistent");
    QTest::newRow("no such program") << "nosuchlexer {}"
                                     << ""
                                     << ""
                                     << "cannot start nosuchlexer: No such file or directory";
    QTest::newRow("no such file") << "./nosuchlexer"
                                  << ""
                                  << ""
                                  << "cannot start ./nosuchlexer: No such file or directory";
    QTest::newRow("a folder") << "/tmp {}"
                              << ""
                              << ""
                              << "cannot start /tmp: it is a folder";
    QTest::newRow("not executable") << QStringLiteral(README_MD) << ""
                                    << ""
                                    << QStringLiteral("cannot start %1: Permission denied")
                                           .arg(QRegularExpression::escape(QStringLiteral(README_MD)));
    QTest::newRow("no temporary folder") << lexer << "/nonexistent/tmp"
                                         << ""
                                         << "cannot make temporary folder /nonexistent/tmp/tokendump-XXXXXX: .+";
    QTest::newRow("temporary files over a size limit") << lexer << ""
                                                       << "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\""
                                                       << "cannot write temporary file \\S+: File too large";
}

void DifferentialTest::benchFailures()
{
    QFETCH(QString, command);
    QFETCH(QString, tmp);
    QFETCH(QString, shell);
    QFETCH(QString, error);
    const Sandbox box;
    const QString saved = box.root.filePath(QStringLiteral("saved"));
    RunOptions options;
    options.arguments =
        QStringList{"--test", "--against", command,  "--random", "4",
                    "--seed", "5",         "--save", saved,      QStringLiteral(GOLDEN_DIR) + "/every-kind.txt"};
    options.environment = box.environment();
    if (!tmp.isEmpty())
        options.environment.insert(QStringLiteral("TMPDIR"), tmp);
    options.shell = shell;
    options.workingDirectory = box.root.path();
    const Run run = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    QCOMPARE(run.status, 3);
    QCOMPARE(run.out, QByteArray());
    const QRegularExpression pattern(
        QStringLiteral("\\Atokendump: %1\ntokendump: the run could not be completed: status 3\n\\z").arg(error));
    QVERIFY2(pattern.match(QString::fromLocal8Bit(run.err)).hasMatch(), run.err.constData());
    QVERIFY(!QFileInfo::exists(saved));
    QCOMPARE(box.leftovers(), QStringList());
}

// The command gets a copy of the input, never the corpus file: one that
// empties or rewrites it leaves the corpus as it was, and fails.
void DifferentialTest::commandGetsACopy_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("truncates {}") << ": > \"$1\"";
    QTest::newRow("rewrites {}, then dumps it") << QStringLiteral("printf 9 > \"$1\"; '%1' \"$1\"").arg(TOKENDUMP_BIN);
    QTest::newRow("works in prueba.txt") << QStringLiteral("printf 9 > prueba.txt; '%1'").arg(TOKENDUMP_BIN);
}

void DifferentialTest::commandGetsACopy()
{
    QFETCH(QString, script);
    const Sandbox box;
    const QByteArray bytes = readFile(QStringLiteral(GOLDEN_DIR) + "/every-kind.txt");
    const QString corpus = box.root.filePath(QStringLiteral("corpus"));
    QVERIFY(QDir().mkpath(corpus));
    QFile input(corpus + "/a.txt");
    QVERIFY(input.open(QIODevice::WriteOnly) && input.write(bytes) == bytes.size());
    input.close();
    const QString command = QStringLiteral("/bin/sh -c '%1' sh").arg(QString(script).replace("'", "'\\''"))
                            + (script.contains("$1") ? QStringLiteral(" {}") : QString());
    const Run run = tokendumpIn(box, {"--test", "--against", command, corpus});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.out.startsWith("FAIL " + corpus.toUtf8() + "/a.txt\n"), run.out.constData());
    QCOMPARE(files(corpus), (QMap<QString, QByteArray>{{"a.txt", bytes}}));
    QCOMPARE(box.leftovers(), QStringList());
}

// A shrink that cannot finish in its time stops, and says how far it got.
void DifferentialTest::shrinkTime()
{
    const Sandbox box;
    // Every input but the empty one fails the same way, slowly: each
    // deletion that leaves a byte is kept.
    const Run run =
        tokendumpIn(box, {"--test", "--against", "/bin/sh -c 'sleep 0.4; [ -s \"$1\" ] && exit 1; exit 0' sh {}",
                          "--random", "1", "--seed", "3", "--shrink-time", "1", "--jobs", "2"});
    QCOMPARE(run.status, 1);
    const QRegularExpression line(QStringLiteral("\n    shrinking stopped after 1 s: ([1-9]\\d*) bytes? left\n"));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(run.out));
    QVERIFY2(match.hasMatch(), run.out.constData());
    QVERIFY(run.out.contains("shrunk to " + match.captured(1).toUtf8() + " byte"));
    QCOMPARE(box.leftovers(), QStringList());
}

// The results of a differential run: every case, random passes too, in
// the report's order; a random failure's signature, and for the first of
// its kind the shrunk input and the report's lines; the summary's kinds
// with their counts. A run the bench cannot carry out still writes them,
// with no case and its status. Each row says the status, the random
// failures' signature and the first one's shrunk input (empty for none).
void DifferentialTest::results_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("input");

    QTest::newRow("a correct lexer") << lexerCommand(QString(), true) << 0 << QString() << QString();
    QTest::newRow("a lexer that miscounts after a tab")
        << lexerCommand(QStringLiteral("tab-column"), true) << 1 << "column after a tab"
        << "\\t0";
    QTest::newRow("a command that cannot be started") << "nosuchlexer {}" << 3 << QString() << QString();
}

void DifferentialTest::results()
{
    QFETCH(QString, command);
    QFETCH(int, status);
    QFETCH(QString, signature);
    QFETCH(QString, input);

    const Sandbox box;
    const QString results = box.root.filePath(QStringLiteral("r.jsonl"));
    const QString junit = box.root.filePath(QStringLiteral("j.xml"));
    constexpr int RANDOM = 60;
    const QStringList corpus{QStringLiteral(GOLDEN_DIR) + "/every-kind.txt",
                             QStringLiteral(GOLDEN_DIR) + "/blank-lines.txt"};
    const Run run = tokendumpIn(box, QStringList{"--test", "--against", command, "--random", QString::number(RANDOM),
                                                 "--seed", "5", "--results", results, "--junit", junit}
                                         + corpus);
    QCOMPARE(run.status, status);
    const bool ran = status != 3;
    // As many failures as the report's closing line counts.
    static const QRegularExpression closing(QStringLiteral("(\\d+) failed\n\\z"));
    const int randomFailures = closing.match(QString::fromUtf8(run.out)).captured(1).toInt();
    QCOMPARE(randomFailures > 0, !signature.isEmpty());

    const JsonResults json = readJsonLines(readFile(results));
    QVERIFY2(json.error.isEmpty(), qPrintable(json.error));
    QCOMPARE(json.cases.size(), ran ? corpus.size() + RANDOM : 0);
    QCOMPARE(json.summary.value(QLatin1String("status")).toInt(), status);
    QCOMPARE(json.summary.value(QLatin1String("complete")).toBool(), ran);
    QCOMPARE(json.summary.value(QLatin1String("failed")).toInt(), randomFailures);
    QStringList failedNames;
    for (qsizetype i = 0; i < json.cases.size(); ++i) {
        const QJsonObject &object = json.cases[i];
        const bool random = i >= corpus.size();
        QCOMPARE(object.value(QLatin1String("origin")).toString(), random ? "random" : "corpus");
        QCOMPARE(object.value(QLatin1String("case")).toString(),
                 random ? QStringLiteral("random #%1").arg(i - corpus.size() + 1) : corpus[i]);
        QCOMPARE(object.value(QLatin1String("seed")).toString(), random ? "5" : "");
        QCOMPARE(object.value(QLatin1String("index")).toInt(), random ? int(i - corpus.size() + 1) : 0);
        if (object.value(QLatin1String("status")).toString() != QLatin1String("fail"))
            continue;
        QVERIFY(random);
        QCOMPARE(object.value(QLatin1String("signature")).toString(), signature);
        QVERIFY(object.value(QLatin1String("token")).toInt() > 0);
        // Only the first of its kind is shrunk.
        QCOMPARE(object.value(QLatin1String("input")).toString(), failedNames.isEmpty() ? input : QString());
        failedNames << object.value(QLatin1String("case")).toString();
    }
    QCOMPARE(failedNames.size(), randomFailures);
    const QJsonArray kinds = json.summary.value(QLatin1String("failures")).toArray();
    QCOMPARE(kinds.size(), randomFailures > 0 ? 1 : 0);
    if (randomFailures > 0) {
        QCOMPARE(kinds[0].toObject().value(QLatin1String("signature")).toString(), signature);
        QCOMPARE(kinds[0].toObject().value(QLatin1String("count")).toInt(), randomFailures);
    }

    const JunitResults xml = readJunit(readFile(junit));
    QVERIFY2(xml.error.isEmpty(), qPrintable(xml.error));
    QCOMPARE(xml.suites.size(), ran ? 2 : 0);
    if (!ran)
        return;
    QCOMPARE(xml.suites[0].name, QStringLiteral("corpus"));
    QCOMPARE(xml.suites[1].name, QStringLiteral("random"));
    QCOMPARE(xml.suites[1].tests, RANDOM);
    QCOMPARE(xml.suites[1].failures, randomFailures);
    // The first failure of a kind is headed as the report heads it, with
    // the whole of its report; the others by their name and kind.
    for (qsizetype i = 0; i < failedNames.size(); ++i) {
        const QString message = xml.suites[1].messages[i];
        if (i == 0) {
            QCOMPARE(message, QStringLiteral("FAIL %1: %2 (%3 of %4 inputs)")
                                  .arg(failedNames[i], signature)
                                  .arg(randomFailures)
                                  .arg(RANDOM));
            QVERIFY2(run.out.contains(xml.suites[1].texts[i].toUtf8()), qPrintable(xml.suites[1].texts[i]));
        } else {
            QCOMPARE(message, QStringLiteral("FAIL %1: %2").arg(failedNames[i], signature));
        }
    }
}

// -x and --max-failures stop at the Nth failing case in report order,
// each random input counted once, with the closing lines and how many
// cases were not run; what was in flight is killed.
void DifferentialTest::stopEarly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("first"); // the first FAIL line, a pattern

    const QString golden = QStringLiteral(GOLDEN_DIR);
    QTest::newRow("-x on random inputs") << QStringList{"-x"} << 1 << "FAIL random #\\d+: column after a tab .*";
    QTest::newRow("--max-failures 3 on random inputs")
        << QStringList{"--max-failures", "3"} << 3 << "FAIL random #\\d+: column after a tab .*";
    QTest::newRow("--exitfirst on the corpus")
        << QStringList{"--exitfirst", golden} << 1 << QRegularExpression::escape("FAIL " + golden + "/crlf-tab.txt");
}

void DifferentialTest::stopEarly()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, failures);
    QFETCH(QString, first);
    const Sandbox box;
    const Run run = tokendumpIn(box, QStringList{"--test", "--against", lexerCommand("tab-column", true), "--random",
                                                 "200", "--seed", "1", "--shrink", "1", "-j", "4"}
                                         + arguments);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, QByteArray());
    const QStringList report = lines(run.out);
    QVERIFY2(QRegularExpression(QStringLiteral("\\A%1\\z").arg(first))
                 .match(report.filter(QRegularExpression(QStringLiteral("^FAIL "))).value(0))
                 .hasMatch(),
             run.out.constData());
    const QRegularExpressionMatch stopped =
        QRegularExpression(QStringLiteral("\\Astopped after %1 failures?: (\\d+) cases? not run\\z").arg(failures))
            .match(report.value(report.size() - 2));
    QVERIFY2(stopped.hasMatch(), run.out.constData());
    const QRegularExpressionMatch counts =
        QRegularExpression(QStringLiteral("\\A(\\d+) passed, %1 failed\\z").arg(failures)).match(report.last());
    QVERIFY2(counts.hasMatch(), qPrintable(report.last()));
    const int total = 200 + (arguments.contains(QStringLiteral(GOLDEN_DIR)) ? goldenCount() : 0);
    QCOMPARE(counts.captured(1).toInt() + failures + stopped.captured(1).toInt(), total);
    QCOMPARE(box.leftovers(), QStringList());
}

// The replay line of a random failure, pasted into a shell, checks that
// input alone: its bytes, then the same report of it.
void DifferentialTest::replay_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("words in quotes") << lexerCommand("keep-cr", true);
    QTest::newRow("quotes, a dollar and a quote inside")
        << QStringLiteral("/bin/sh -c 'exec \"$0\" \"$@\" # it'\\''s $HOME' '%1' '%2' --bug keep-cr {}")
               .arg(PYTHON, REFLEXER);
}

void DifferentialTest::replay()
{
    QFETCH(QString, command);
    const Run run =
        tokendump({"--test", "--against", command, "--random", "30", "--seed", "1", "--shrink", "1", "-j", "4"});
    QCOMPARE(run.status, 1);
    const QStringList report = lines(run.out);
    const qsizetype head = report.indexOf(QRegularExpression(QStringLiteral("FAIL random #\\d+: .* \\(.*")));
    QVERIFY2(head >= 0, run.out.constData());
    const QStringList replays = report.filter(QRegularExpression(QStringLiteral("^    replay: tokendump ")));
    QVERIFY(!replays.isEmpty());
    const QString number = report[head].section(u'#', 1).section(u':', 0, 0);
    QVERIFY2(replays[0].endsWith(" --random 30 --seed 1 --case " + number), qPrintable(replays[0]));

    RunOptions options;
    options.arguments = {"-c", QStringLiteral("'%1'").arg(TOKENDUMP_BIN) + replays[0].mid(21)};
    const Run again = runProgram(QStringLiteral("/bin/sh"), options);
    QCOMPARE(again.status, 1);
    QCOMPARE(again.err, QByteArray());
    const QStringList replayed = lines(again.out);
    QVERIFY2(QRegularExpression(QStringLiteral("\\Arandom #%1, \\d+ bytes?: \".*\"\\z").arg(number))
                 .match(replayed.value(0))
                 .hasMatch(),
             again.out.constData());
    // The same failure, the same shrunk input and the same replay line.
    QCOMPARE(
        replayed.value(1),
        QString(report[head]).replace(QRegularExpression(QStringLiteral("\\(\\d+ of 30")), QStringLiteral("(1 of 1")));
    QCOMPARE(replayed.value(2), report.value(head + 1));
    QVERIFY(replayed.contains(replays[0]));
    QCOMPARE(replayed.last(), QStringLiteral("0 passed, 1 failed"));
}

// Saved cases are named by their bytes, so the same input saved again is
// one case; with --save, what FOLDER holds runs first, still failing or
// fixed.
void DifferentialTest::savedCasesFirst()
{
    QTemporaryDir saved;
    QVERIFY(saved.isValid());
    const QStringList arguments{"--random", "60", "--seed", "1", "--shrink", "1", "-j", "4", "--save", saved.path()};
    const Run first = tokendump(QStringList{"--test", "--against", lexerCommand("keep-cr", true)} + arguments);
    QCOMPARE(first.status, 1);
    const QMap<QString, QByteArray> written = files(saved.path());
    QCOMPARE(written.size(), 2);
    const QString name = saved.filePath(written.lastKey());
    QVERIFY(!lines(first.out).value(0).startsWith("FAIL " + name));

    const Run again = tokendump(QStringList{"--test", "--against", lexerCommand("keep-cr", true)} + arguments);
    QCOMPARE(again.status, 1);
    QCOMPARE(lines(again.out).value(0), "FAIL " + name + ": still failing");
    QVERIFY(again.out.contains("\n    saved as " + name.toUtf8() + "\n"));
    QCOMPARE(files(saved.path()), written);

    const Run fixed = tokendump(QStringList{"--test", "--against", lexerCommand(QString(), true)} + arguments);
    QCOMPARE(fixed.status, 0);
    QCOMPARE(lines(fixed.out), QStringList({"PASS " + name + ": fixed", "61 passed, 0 failed"}));
}

// caseLines is what a report says of each case, one entry a case, sorted:
// its verdict line for a file, "FAIL random #K" for a failing random input
// (every one of them with --verbose). A file of one record a case would
// serve the same, read here instead of the report.
QStringList caseLines(const QByteArray &pOut)
{
    QStringList found;
    for (const QString &line : lines(pOut)) {
        if (line.startsWith(QLatin1String("PASS ")) || (line.startsWith(QLatin1String("FAIL /"))))
            found << line;
        else if (line.startsWith(QLatin1String("FAIL random #")))
            found << line.section(u':', 0, 0);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Four shards together check each case of the whole run once, with the
// same verdict: the last through the environment a test runner sets.
void DifferentialTest::shards()
{
    const Sandbox box;
    const QStringList arguments{"--test",
                                "--against",
                                lexerCommand("tab-column", true),
                                "--random",
                                "50",
                                "--seed",
                                "1",
                                "--shrink",
                                "0",
                                "--verbose",
                                "-j",
                                "4",
                                QStringLiteral(GOLDEN_DIR)};
    // resultCases is each case's object of a results file but its time,
    // one compact line each, sorted.
    const auto resultCases = [](const QString &pFile) {
        const JsonResults results = readJsonLines(readFile(pFile));
        QStringList found;
        for (QJsonObject object : results.cases) {
            object.remove(QStringLiteral("ms"));
            found << QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    const QString wholeResults = box.root.filePath(QStringLiteral("whole.jsonl"));
    const Run whole = tokendumpIn(box, arguments + QStringList{"--results", wholeResults});
    QCOMPARE(whole.status, 1);
    QStringList resultsTogether;
    const Run wholeList = tokendumpIn(box, arguments + QStringList{"--list"});
    QCOMPARE(wholeList.status, 0);
    QStringList together;
    QStringList listed;
    int passed = 0;
    int failed = 0;
    const QString statusFile = box.root.filePath(QStringLiteral("shard-status"));
    for (int shard = 1; shard <= 4; ++shard) {
        RunOptions options;
        options.arguments = arguments;
        options.environment = box.environment();
        if (shard < 4) {
            options.arguments << QStringLiteral("--shard") << QStringLiteral("%1/4").arg(shard);
        } else {
            options.environment.insert(QStringLiteral("TEST_TOTAL_SHARDS"), QStringLiteral("4"));
            options.environment.insert(QStringLiteral("TEST_SHARD_INDEX"), QStringLiteral("3"));
            options.environment.insert(QStringLiteral("TEST_SHARD_STATUS_FILE"), statusFile);
        }
        const QString shardResults = box.root.filePath(QStringLiteral("shard-%1.jsonl").arg(shard));
        options.arguments << QStringLiteral("--results") << shardResults;
        const Run run = runProgram(QStringLiteral(TOKENDUMP_BIN), options);
        QVERIFY(run.status == 0 || run.status == 1);
        together << caseLines(run.out);
        resultsTogether << resultCases(shardResults);
        const QRegularExpressionMatch counts =
            QRegularExpression(QStringLiteral("^(\\d+) passed, (\\d+) failed$")).match(lines(run.out).last());
        QVERIFY(counts.hasMatch());
        passed += counts.captured(1).toInt();
        failed += counts.captured(2).toInt();
        options.arguments << QStringLiteral("--list");
        listed << lines(runProgram(QStringLiteral(TOKENDUMP_BIN), options).out);
    }
    std::sort(together.begin(), together.end());
    QCOMPARE(together, caseLines(whole.out));
    std::sort(resultsTogether.begin(), resultsTogether.end());
    QVERIFY(resultsTogether.size() > 50);
    QCOMPARE(resultsTogether, resultCases(wholeResults));
    QCOMPARE(QStringLiteral("%1 passed, %2 failed").arg(passed).arg(failed), lines(whole.out).last());
    std::sort(listed.begin(), listed.end());
    QStringList wholeListed = lines(wholeList.out);
    std::sort(wholeListed.begin(), wholeListed.end());
    QCOMPARE(listed, wholeListed);
    QVERIFY(QFileInfo(statusFile).isFile());
    QCOMPARE(box.leftovers(), QStringList());
}

// --list names the cases and runs none: not even a COMMAND that cannot
// start is tried, and no temporary folder is made.
void DifferentialTest::list_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("listed");

    const QString golden = QStringLiteral(GOLDEN_DIR);
    QTest::newRow("files, then random inputs")
        << QStringList{"--random", "3", golden + "/every-kind.txt", golden + "/empty.txt"}
        << QStringList{golden + "/every-kind.txt", golden + "/empty.txt", "random #1", "random #2", "random #3"};
    QTest::newRow("a shard") << QStringList{"--random",           "5", "--shard", "2/2", golden + "/every-kind.txt",
                                            golden + "/empty.txt"}
                             << QStringList{golden + "/empty.txt", "random #2", "random #4"};
    QTest::newRow("--case") << QStringList{"--random", "5", "--seed", "9", "--case", "4"} << QStringList{"random #4"};
    QTest::newRow("no random input") << QStringList{golden + "/empty.txt"} << QStringList{golden + "/empty.txt"};
    QTest::newRow("a shard with no random input")
        << QStringList{"--random", "2", "--shard", "3/3", golden + "/empty.txt"} << QStringList();
}

void DifferentialTest::list()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, listed);
    const Sandbox box;
    const Run run = tokendumpIn(box, QStringList{"--test", "--against", "nosuchlexer {}", "--list"} + arguments);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 0);
    QCOMPARE(lines(run.out), listed);
    QCOMPARE(box.leftovers(), QStringList());
}

QTEST_GUILESS_MAIN(DifferentialTest)
#include "differentialtest.moc"
