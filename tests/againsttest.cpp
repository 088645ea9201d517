// The differential bench's parts that stand alone: the command's words,
// the runner, the shrinker and the random inputs.
#include "against.h"
#include "generator.h"
#include "label.h"
#include "shrink.h"
#include "signature.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <QThread>

#include <csignal>
#include <sys/resource.h>
#include <algorithm>
#include <functional>
#include <optional>

using Predicate = std::function<bool(const QByteArray &)>;
// Makes the predicate known to Qt's meta-type system, so that a data table can have a column of it
// and a test can fetch it.
Q_DECLARE_METATYPE(Predicate)

namespace {

// collect keeps all the command prints in pOutput, read in small pieces
// so that a piece never holds a whole line.
OutputUse collect(QByteArray &pOutput)
{
    // The array is captured by reference and must outlive the run that calls the lambda. The read
    // loop stops at zero and at a negative count alike, so a failed read looks like the end of the
    // output.
    return [&pOutput](const OutputRead &pRead) {
        char piece[1000];
        for (qint64 got; (got = pRead(piece, sizeof piece)) > 0;)
            pOutput.append(piece, got);
    };
}

// scrambledLetters is pSize letters from b to z in no order, so that no
// two deletions from it give the same input.
QByteArray scrambledLetters(qsizetype pSize)
{
    // The start state is fixed, so the letters are the same in each run. Leaving out 'a' matters
    // to shrinkLargeInput: an 'a' in its result can only have come from a character made simpler.
    QByteArray letters;
    quint32 state = 1;
    while (letters.size() < pSize) {
        // The unsigned product wraps modulo 2^32, as the sequence needs. The upper half is used
        // because the low bits of such a sequence repeat after short periods. From 1 the state
        // becomes 1103527590, its upper half is 16838, the remainder by 25 is 13, and the first
        // letter is 'o'.
        state = state * 1103515245u + 12345u;
        letters += char('b' + (state >> 16) % 25);
    }
    return letters;
}

} // namespace

// Qt Test finds the tests through the private slots and runs them in the order declared here. A
// slot whose name ends in _data fills the table for the slot named without it, which then runs
// once for each row and fetches the columns by name. A column name and its QFETCH must therefore
// agree in spelling and type.
class AgainstTest : public QObject
{
    Q_OBJECT

private slots:
    void splitCommand_data();
    void splitCommand();
    void label_data();
    void label();
    void run_data();
    void run();
    void scriptWithoutInterpreterLine();
    void killsAllItStarted_data();
    void killsAllItStarted();
    void signatures_data();
    void signatures();
    void shrink_data();
    void shrink();
    void shrinkAnswersInOrder();
    void shrinkRuns_data();
    void shrinkRuns();
    void shrinkLargeInput();
    void shrinkStopsAtItsDeadline();
    void generatorRepeats();
    void generatorCovers();
    void generatorAlphabets_data();
    void generatorAlphabets();
};

// Rows that expect an error leave the words empty, since splitCommand compares words only when no
// error is expected.
void AgainstTest::splitCommand_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("error");

    const QStringList none;
    QTest::newRow("one word") << "lexer" << QStringList{"lexer"} << "";
    QTest::newRow("blanks between and around") << " \ta  b\t\nc " << QStringList{"a", "b", "c"} << "";
    QTest::newRow("single quotes keep all") << R"('a b' 'c\d' '"')" << QStringList{"a b", R"(c\d)", "\""} << "";
    // Inside double quotes a backslash escapes the quote, itself, the dollar sign and the
    // backquote, and disappears. Before another character it stays, so \n\x remains four
    // characters and does not become a line feed.
    QTest::newRow("double quotes and their escapes")
        << R"("a b" "\"\\\$\`" "\n\x")" << QStringList{"a b", R"("\$`)", R"(\n\x)"} << "";
    // Outside quotes a backslash makes the next character plain: the blank no longer separates
    // words, and the quote opens nothing.
    QTest::newRow("backslash outside quotes") << R"(a\ b \'c \\)" << QStringList{"a b", "'c", "\\"} << "";
    // A word ends at a blank outside quotes, not at a closing quote. The pieces a, 'b c', "d", an
    // escaped blank and e thus join into one word, ab cd e.
    QTest::newRow("pieces joined into one word") << R"(a'b c'"d"\ e)" << QStringList{"ab cd e"} << "";
    // Quotes with nothing between them still start a word, so the command has three words and not
    // one.
    QTest::newRow("empty quotes make an empty word") << "a '' \"\"" << QStringList{"a", "", ""} << "";
    // The pair is removed both outside quotes and inside double quotes, and leaves no blank
    // behind: ab and cd become one word.
    QTest::newRow("backslash and line feed join") << "ab\\\ncd \"e\\\nf\"" << QStringList{"abcd", "ef"} << "";
    // Splitting leaves {} as it stands, alone or within a word. The input's path takes its place
    // later, when a CommandRunner runs the words.
    QTest::newRow("{} is a word like another")
        << "lexer --in {} x{}" << QStringList{"lexer", "--in", "{}", "x{}"} << "";
    QTest::newRow("nothing expanded") << "$HOME ~ *.txt" << QStringList{"$HOME", "~", "*.txt"} << "";
    QTest::newRow("open single quote") << "a 'b" << none << "a single quote is not closed";
    // The last quote of this command is escaped, so it counts as a character of the word and the
    // opening quote stays open.
    QTest::newRow("open double quote") << "a \"b\\\"" << none << "a double quote is not closed";
    QTest::newRow("backslash at the end") << "a \\" << none << "a backslash ends the command";
    QTest::newRow("empty") << "" << none << "the command is empty";
    QTest::newRow("blanks only") << " \t " << none << "the command is empty";
}

void AgainstTest::splitCommand()
{
    QFETCH(QString, command);
    QFETCH(QStringList, words);
    QFETCH(QString, error);
    // The leading colons are needed: inside the class the plain name means the test slot, which
    // hides the free function.
    const CommandWords split = ::splitCommand(command);
    QCOMPARE(split.error, error);
    if (error.isEmpty())
        QCOMPARE(split.words, words);
}

// The other side's name in a report: the program, or an interpreter's
// script, and never tokendump's own.
void AgainstTest::label_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("label");

    QTest::newRow("a program") << "./mylex {}"
                               << "./mylex";
    QTest::newRow("a program by its path") << "/opt/lex/bin/lex --fast"
                                           << "/opt/lex/bin/lex";
    // For an interpreter the label is its first word that is not an option, because every Python
    // lexer would otherwise be reported under the same name.
    QTest::newRow("python3 and its script") << "python3 mylex.py"
                                            << "mylex.py";
    // The interpreter is recognised by the last part of its path, with a version number after the
    // name allowed. The options -u and -B are passed over to reach the script.
    QTest::newRow("an interpreter by its path, options first") << "/usr/bin/python3.11 -u -B lex/mylex.py {}"
                                                               << "lex/mylex.py";
    // The word after -m is a module, and it names the other side as a script would.
    QTest::newRow("python -m") << "python3 -m mylex {}"
                               << "mylex";
    // What follows -c is program text and no file, so the label falls back to the interpreter. The
    // -e of node below is treated the same way.
    QTest::newRow("sh -c has no script") << "sh -c 'cat prueba.txt'"
                                         << "sh";
    QTest::newRow("bash") << "bash run.sh"
                          << "run.sh";
    QTest::newRow("perl") << "perl -w lex.pl"
                          << "lex.pl";
    QTest::newRow("node -e has no script") << "node -e 1"
                                           << "node";
    QTest::newRow("ruby") << "ruby lex.rb"
                          << "lex.rb";
    // The options and NAME=VALUE settings of env are passed over, and what remains is labelled as
    // if it stood alone: python3 mylex.py gives mylex.py.
    QTest::newRow("env, settings and an interpreter") << "env -i LANG=C python3 mylex.py"
                                                      << "mylex.py";
    QTest::newRow("env and a program") << "/usr/bin/env X=1 ./mylex"
                                       << "./mylex";
    QTest::newRow("env alone") << "env"
                               << "env";
    // The program's name begins with "sh" but is not sh, so a test of the beginning alone would
    // wrongly give the label x.
    QTest::newRow("a program named like an interpreter's script") << "shellcheck x"
                                                                  << "shellcheck";
    // The label would equal tokendump's own, which is passed in as the second argument, and the
    // two sides of a report could not be told apart. The suffix keeps them different, for a script
    // of that name as well.
    QTest::newRow("tokendump against itself") << "tokendump {}"
                                              << "tokendump (command)";
    QTest::newRow("a script named tokendump") << "python3 tokendump"
                                              << "tokendump (command)";
}

void AgainstTest::label()
{
    QFETCH(QString, command);
    QFETCH(QString, label);
    QCOMPARE(commandLabel(::splitCommand(command).words, QStringLiteral("tokendump")), label);
}

// One run of a shell command on an input holding "12+3".
void AgainstTest::run_data()
{
    // The meaning of exitCode depends on end: it is the exit status for Exited and the signal's
    // number for Signalled. An out of "*" stands for output that is checked by its size alone. The
    // described lines are what a report shows of the run, and an empty list means there is nothing
    // to tell.
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("namesInput");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QStringList>("described");

    using End = CommandRun::End;
    // The case statement exits with status 9 when the path does not start with a slash. Since run
    // passes the relative path in.txt, the row holds only if the runner makes the path absolute.
    QTest::newRow("{} is the absolute path") << R"(cat "$1"; case $1 in /*) ;; *) exit 9;; esac)" << true
                                             << int(End::Exited) << 0 << QByteArray("12+3") << QStringList();
    // The folder against-probe is made by run in the runner's starting folder and nowhere else, so
    // test -d succeeds only if the command was started there.
    QTest::newRow("{} runs in the starting folder") << "test -d against-probe && cat \"$1\"" << true << int(End::Exited)
                                                    << 0 << QByteArray("12+3") << QStringList();
    // With no {} among the words the command runs in a folder of its own, where the input waits
    // under the name prueba.txt. The ls -A would also show hidden entries, so the exact output
    // proves that nothing else is there.
    QTest::newRow("a fresh folder holding prueba.txt only")
        << "ls -A; cat prueba.txt" << false << int(End::Exited) << 0 << QByteArray("prueba.txt\n12+3") << QStringList();
    // A cat without arguments reads its standard input. It ends at once with no output; an
    // inherited terminal or open pipe would keep it waiting until the timeout.
    QTest::newRow("stdin is the null device")
        << "cat" << false << int(End::Exited) << 0 << QByteArray() << QStringList();
    // Five lines are shown without a count line. The tab comes out as the two characters \t, and
    // the last line counts although no line feed ends it.
    QTest::newRow("a non-zero status and a few lines of stderr")
        << "printf 'out'; printf 'a\\tb\\n2\\n3\\n4\\n5' >&2; exit 3" << false << int(End::Exited) << 3
        << QByteArray("out")
        << QStringList{"exited with status 3", "stderr: a\\tb", "stderr: 2", "stderr: 3", "stderr: 4", "stderr: 5"};
    // A traceback ends with its cause.
    QTest::newRow("more lines of stderr than are shown: the last ones")
        << "printf 'a\\tb\\n2\\n3\\n4\\n5\\n6' >&2; exit 3" << false << int(End::Exited) << 3 << QByteArray()
        << QStringList{"exited with status 3",
                       "stderr: 6 lines, the last 5:",
                       "stderr: 2",
                       "stderr: 3",
                       "stderr: 4",
                       "stderr: 5",
                       "stderr: 6"};
    // The numbers 1 to 100000 with their line feeds take 588,895 bytes. With 567.1 KiB reported as
    // not kept, about 8 KiB of them are held. The line count still covers everything, so lines
    // must be counted as the bytes pass and not from what is held.
    QTest::newRow("a long stderr: its last lines, the middle counted")
        << "seq 1 100000 >&2; exit 1" << false << int(End::Exited) << 1 << QByteArray()
        << QStringList{"exited with status 1", "stderr: 100000 lines, the last 5:",
                       "stderr: 99996",        "stderr: 99997",
                       "stderr: 99998",        "stderr: 99999",
                       "stderr: 100000",       "stderr: 567.1 KiB more, not kept"};
    // The shell sends the signal to itself, so the process the runner started is the one that
    // dies. An empty stderr is said outright here, where the run ended badly.
    QTest::newRow("a signal") << "kill -SEGV $$" << false << int(End::Signalled) << int(SIGSEGV) << QByteArray()
                              << QStringList{"killed by signal 11 (Segmentation fault)", "stderr: nothing"};
    // Well under the timeout: the output's size stops it.
    QTest::newRow("endless output") << "echo looping >&2; yes" << false << int(End::Overflowed) << 0 << QByteArray("*")
                                    << QStringList{"printed more than a dump of the input can hold: killed",
                                                   "stderr: looping"};
    // Only the head is kept; the rest is counted.
    QTest::newRow("endless stderr") << "head -c 20000000 /dev/zero | tr '\\0' x >&2; exit 1" << false
                                    << int(End::Exited) << 1 << QByteArray()
                                    << QStringList{"exited with status 1", "stderr: " + QString(4096, u'x'),
                                                   "stderr: ...", "stderr: 19.1 MiB more, not kept"};
    // The boundary of the row above: 4,096 bytes are kept whole, with neither the "..." line nor a
    // count of bytes left out.
    QTest::newRow("stderr of exactly the head")
        << "head -c 4096 /dev/zero | tr '\\0' y >&2; exit 2" << false << int(End::Exited) << 2 << QByteArray()
        << QStringList{"exited with status 2", "stderr: " + QString(4096, u'y')};
    // The shell starts and then fails to exec, so the run counts as Exited, with the status 127 a
    // shell gives for a command not found. The message is the shell's own, and the row depends on
    // its exact wording.
    QTest::newRow("a program that cannot run")
        << "exec /nonexistent/lexer" << false << int(End::Exited) << 127 << QByteArray()
        << QStringList{"exited with status 127", "stderr: sh: 1: exec: /nonexistent/lexer: not found"};
}

void AgainstTest::run()
{
    QFETCH(QString, script);
    QFETCH(bool, namesInput);
    QFETCH(int, end);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QStringList, described);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("against-probe")));
    QFile input(dir.filePath(QStringLiteral("in.txt")));
    QVERIFY(input.open(QIODevice::WriteOnly) && input.write("12+3") == 4);
    // Closing flushes the four bytes to the file. The command reads it from another process and
    // would otherwise find it empty.
    input.close();

    // With sh -c the word after the script becomes $0 and the next one $1. The second "sh" fills
    // $0, so that an added {} reaches the script as $1.
    QStringList words{QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh")};
    if (namesInput)
        words << QStringLiteral("{}");
    const CommandRunner runner(words, dir.path(), 60);
    // A relative input path: {} must still be absolute.
    QVERIFY(QDir::setCurrent(dir.path()));
    QByteArray output;
    // The limit is 1 MiB, far above what the ordinary rows print, so that only the endless output
    // meets it.
    const CommandRun run = runner.run(QStringLiteral("in.txt"), 1 << 20, collect(output));
    QCOMPARE(int(run.end), end);
    QCOMPARE(run.exitCode, exitCode);
    // The limit holds as the output comes: one read past it at the most.
    if (out == "*")
        QVERIFY(output.size() > 1 << 20 && output.size() <= (1 << 20) + 64 * 1024);
    else
        QCOMPARE(output, out);
    QCOMPARE(CommandRunner::describe(run, 60), described);
}

// A script with no #! line runs under the shell, as a shell's own search
// of a command runs it, rather than failing to start.
void AgainstTest::scriptWithoutInterpreterLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile script(dir.filePath(QStringLiteral("lex")));
    QVERIFY(script.open(QIODevice::WriteOnly) && script.write("cat \"$1\"\n") > 0);
    // The file must be closed before the run: its text has to be on disk, and Linux refuses to
    // execute a file that is still open for writing.
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile input(dir.filePath(QStringLiteral("in.txt")));
    QVERIFY(input.open(QIODevice::WriteOnly) && input.write("12+3") == 4);
    input.close();

    // The path ./lex is relative and is found because the runner starts the command in dir. The
    // words hold {}, so the command is not moved to a fresh folder.
    const CommandRunner runner({QStringLiteral("./lex"), QStringLiteral("{}")}, dir.path(), 60);
    QByteArray output;
    const CommandRun run = runner.run(input.fileName(), 1 << 20, collect(output));
    // An empty description means status 0 with nothing on stderr. Comparing it first shows the
    // reason for a failed start before the output is looked at.
    QCOMPARE(CommandRunner::describe(run, 60), QStringList());
    QCOMPARE(output, QByteArray("12+3"));
}

// Whatever the command started, in its group or out of it, is dead and
// reaped once the run is over: on a timeout and on a plain exit alike.
void AgainstTest::killsAllItStarted_data()
{
    // Each script writes the process id of its long sleep to the file named by $1. Whether the run
    // times out depends on the shell: one that waits is still there after a second, while one that
    // does not wait exits and leaves the sleep behind.
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("end");

    using End = CommandRun::End;
    QTest::newRow("a child, waited for") << "sleep 60 & echo $! > \"$1\"; wait" << int(End::TimedOut);
    // The setsid takes the sleep out of the command's process group, so a signal to that group
    // misses it. A background job is no group leader here, so setsid need not fork and $! is still
    // the id of the sleep.
    QTest::newRow("a child in a session of its own, waited for")
        << "setsid sleep 60 & echo $! > \"$1\"; wait" << int(End::TimedOut);
    QTest::newRow("a child left behind") << "sleep 60 & echo $! > \"$1\"" << int(End::Exited);
    QTest::newRow("a child in a session of its own, left behind")
        << "setsid sleep 60 & echo $! > \"$1\"" << int(End::Exited);
    // The subshell ends at once, so the sleep loses its parent before the main shell exits. It can
    // no longer be found as a child of the command.
    QTest::newRow("an orphan") << "(sleep 60 & echo $! > \"$1\")" << int(End::Exited);
    // An ignored signal stays ignored across exec, so the sleep inherits the deafness to SIGTERM.
    // The exec also keeps the process id, which makes the $$ written before it the id of the sleep
    // itself.
    QTest::newRow("an orphan that moved its group, deaf to SIGTERM")
        << "(trap '' TERM; setsid sh -c 'echo $$ > \"$1\"; exec sleep 60' sh \"$1\" &); sleep 60" << int(End::TimedOut);
}

void AgainstTest::killsAllItStarted()
{
    QFETCH(QString, script);
    QFETCH(int, end);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(QStringLiteral("pid"));
    QFile input(dir.filePath(QStringLiteral("in.txt")));
    QVERIFY(input.open(QIODevice::WriteOnly));
    input.close();
    // The words hold no {}, so the command runs in a folder of its own. The file for the process
    // id is therefore given by its full path, which the test can read afterwards. The timeout is
    // one second.
    const CommandRunner runner({QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), pidFile},
                               dir.path(), 1);
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    const CommandRun run = runner.run(input.fileName(), 1 << 20, collect(output));
    // The sleeps last 60 seconds. Staying under 10 shows that the run ended by killing them and
    // did not wait for them, and leaves a slow machine time beyond the timeout.
    QVERIFY(timer.elapsed() < 10000);
    QCOMPARE(int(run.end), end);
    if (end == int(CommandRun::End::TimedOut))
        QCOMPARE(CommandRunner::describe(run, 1).value(0), QStringLiteral("still running after 1 s: killed"));
    QFile pid(pidFile);
    QVERIFY(pid.open(QIODevice::ReadOnly));
    // The echo ends the number with a line feed, which is trimmed first. Text that is no number
    // gives 0.
    const pid_t child = pid_t(pid.readAll().trimmed().toInt());
    // This check must come before the kill: an id of 0 would ask about the test's own process
    // group, which exists, and the result would say nothing about the child.
    QVERIFY(child > 0);
    // Not even a zombie: reaped before the run returned.
    QVERIFY(::kill(child, 0) != 0);
}

namespace {

// tokenLine is a token line of the text dump.
QByteArray tokenLine(int pCode, const char *pName, int pLine, int pColumn, const QByteArray &pLexeme)
{
    // The spacing repeats that of the text dump exactly, the blank after CHAR NUMBER and the one
    // before Lexeme included. The signatures are read out of such lines, and a line laid out
    // otherwise falls under "a line that is no token line".
    return "TOKEN [" + QByteArray::number(pCode) + "]\t NAME[" + pName + "]\tLINE NUMBER[" + QByteArray::number(pLine)
           + "]\tCHAR NUMBER [" + QByteArray::number(pColumn) + "]\t Lexeme[" + pLexeme + "]\n";
}

} // namespace

// The kind of a difference comes from what differs first and the
// character it comes down to, whatever the positions and lexemes are.
void AgainstTest::signatures_data()
{
    // The columns expected and actual are the first lines that differ, and before is the last line
    // the two sides share. The flag actualLast says that no line follows actual.
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("actualLast");
    QTest::addColumn<QString>("signature");

    // An empty line stands for a side that has ended, or for a difference with nothing before it.
    const QByteArray none;
    const QByteArray tab = tokenLine(105, "WHITE SPACE", 1, 1, "\t");
    // The lexemes agree for ten digits, and then only the actual side goes on, with a 1. The
    // character the difference comes down to is that digit.
    QTest::newRow("a number cut short") << tokenLine(100, "NUMBER", 1, 1, "1234567890")
                                        << tokenLine(100, "NUMBER", 1, 1, "12345678901") << none << true
                                        << "lexeme of a NUMBER at a digit";
    // The lexemes part at their first character, a CR against a line feed, and the CR is the one
    // named. The position 3, 7 leaves no trace in the signature.
    QTest::newRow("a CR kept in a blank")
        << tokenLine(105, "WHITE SPACE", 3, 7, "\r\n") << tokenLine(105, "WHITE SPACE", 3, 7, "\n") << none << false
        << "lexeme of a WHITE SPACE at a CR";
    // The actual lexeme goes on with the two UTF-8 bytes of U+0085. They must be read as one
    // character to be named a Latin-1 space.
    QTest::newRow("a Latin-1 space not taken")
        << tokenLine(105, "WHITE SPACE", 1, 1, " ") << tokenLine(105, "WHITE SPACE", 1, 1, " \xC2\x85") << none << false
        << "lexeme of a WHITE SPACE at a Latin-1 space";
    // Code and name both differ, and the code is reported because it comes first in the line. The
    // name in the signature is that of the actual token, WHITE SPACE and not LEX ERROR.
    QTest::newRow("a no-break space as an error")
        << tokenLine(0, "LEX ERROR", 1, 1, "\xC2\xA0") << tokenLine(105, "WHITE SPACE", 1, 1, "\xC2\xA0") << none
        << false << "code of a WHITE SPACE at a Latin-1 space";
    QTest::newRow("another name") << tokenLine(101, "PLUS", 1, 1, "+") << tokenLine(101, "ADD", 1, 1, "+") << none
                                  << false << "name of a ADD at an operator";
    // A wrong position is explained by the token before it, not by the token that shows it. The
    // tab at column 1 leads to column 9 on one side and to column 2 on the other.
    QTest::newRow("the column after a tab")
        << tokenLine(100, "NUMBER", 1, 9, "7") << tokenLine(100, "NUMBER", 1, 2, "7") << tab << false
        << "column after a tab";
    // Line and column both differ, and the line wins as the earlier field. The CR is found
    // although a blank follows it in the lexeme, so looking at the last character alone would not
    // do.
    QTest::newRow("the line after a CR") << tokenLine(100, "NUMBER", 2, 1, "7") << tokenLine(100, "NUMBER", 1, 3, "7")
                                         << tokenLine(105, "WHITE SPACE", 1, 1, "\r ") << false << "line after a CR";
    QTest::newRow("the first token's column")
        << tokenLine(100, "NUMBER", 1, 0, "7") << tokenLine(100, "NUMBER", 1, 1, "7") << none << false
        << "column at the start";
    // The expected side has ended, so the actual token is one it lacks. It is also the last, which
    // makes its place, the end of the input, the telling part and not its digit.
    QTest::newRow("the last number lost")
        << none << tokenLine(100, "NUMBER", 1, 3, "2") << tab << true << "NUMBER missing at end of input";
    // More tokens follow this one, so the signature names the character of the lost token itself.
    QTest::newRow("a blank lost") << none << tokenLine(105, "WHITE SPACE", 1, 3, "\t") << tab << false
                                  << "WHITE SPACE missing at a tab";
    // With nothing on the actual side the name has to come from the expected token.
    QTest::newRow("a token past the end")
        << tokenLine(105, "WHITE SPACE", 1, 1, "\r") << none << none << false << "WHITE SPACE extra after end of input";
    // One line outside the token format is enough for this signature, and the good line on the
    // other side adds nothing to it.
    QTest::newRow("a line of its own") << QByteArray("saw a tab\n") << tokenLine(100, "NUMBER", 1, 2, "7") << tab
                                       << false << "a line that is no token line";
    QTest::newRow("above U+00FF") << tokenLine(0, "LEX ERROR", 1, 1, "\xE2\x82\xAC")
                                  << tokenLine(0, "LEX ERROR", 1, 1, "?") << none << false
                                  << "lexeme of a LEX ERROR at a character above U+00FF";
    QTest::newRow("a byte that is not UTF-8")
        << tokenLine(0, "LEX ERROR", 1, 1, "\xFF") << tokenLine(0, "LEX ERROR", 1, 1, "?") << none << false
        << "lexeme of a LEX ERROR at a byte that is not UTF-8";
}

void AgainstTest::signatures()
{
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, actual);
    QFETCH(QByteArray, before);
    QFETCH(bool, actualLast);
    QFETCH(QString, signature);

    // The two flags say whether a side has a line at all, and are derived from the empty lines of
    // the table.
    const FirstDifference difference{!expected.isEmpty(), !actual.isEmpty(), expected, actual, before, actualLast};
    QCOMPARE(differenceSignature(difference), signature);
}

void AgainstTest::shrink_data()
{
    // The predicate says whether an input still shows the failure, and shrunk is the smallest
    // result it allows.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Predicate>("fails");
    QTest::addColumn<QByteArray>("shrunk");

    const QByteArray text("12 + 34\r\n56 / 7\r\n\t8 * 9 - 10\n");
    QTest::newRow("one byte") << text << Predicate([](const QByteArray &b) { return b.contains('/'); })
                              << QByteArray("/");
    // Deleting keeps the order of what stays, and both CRs of the text stand before the asterisk,
    // so the result is the same whichever CR survives.
    QTest::newRow("two bytes far apart") << text << Predicate([](const QByteArray &b) {
        return b.contains('\r') && b.contains('*');
    }) << QByteArray("\r*");
    QTest::newRow("a run") << text << Predicate([](const QByteArray &b) { return b.contains("\r\n"); })
                           << QByteArray("\r\n");
    // The shrinker must go on to the empty input and not stop at a last byte.
    QTest::newRow("any input fails") << text << Predicate([](const QByteArray &) { return true; }) << QByteArray();
    // The text is captured by value, because the predicate is called after this function has
    // returned.
    QTest::newRow("only the whole fails")
        << text << Predicate([text](const QByteArray &b) { return b == text; }) << text;
    QTest::newRow("one byte in") << QByteArray("x") << Predicate([](const QByteArray &b) { return b == "x"; })
                                 << QByteArray("x");
}

void AgainstTest::shrink()
{
    QFETCH(QByteArray, input);
    QFETCH(Predicate, fails);
    QFETCH(QByteArray, shrunk);
    // The callback answers with the index of the first candidate that still fails, or -1 when none
    // does. A candidate is built when it is asked for by index, so stopping early also saves the
    // work of building the rest.
    const QByteArray result = ::shrink(input, [&](qsizetype pCount, const Candidate &pCandidate) -> qsizetype {
                                  for (qsizetype i = 0; i < pCount; ++i) {
                                      if (fails(pCandidate(i)))
                                          return i;
                                  }
                                  return -1;
                              }).input;
    QCOMPARE(result, shrunk);
    // No single byte can go.
    for (qsizetype i = 0; i < result.size(); ++i)
        QVERIFY2(!fails(QByteArray(result).remove(i, 1)), qPrintable(QString::number(i)));
}

// An answer that tries the candidates side by side gives what one that
// tries them in order gives, and no candidate is asked about twice.
void AgainstTest::shrinkAnswersInOrder()
{
    // The input holds two CRs and one form feed, three bytes where two are enough to fail.
    // Different pairs can therefore survive, and the result shows which candidate was chosen
    // first.
    const QByteArray input("1\r2 34 5\f6 7\r\n");
    const auto fails = [](const QByteArray &b) { return b.count('\r') + b.count('\f') >= 2; };
    QSet<QByteArray> asked;
    int askedTwice = 0;
    const FirstFailing inOrder = [&](qsizetype pCount, const Candidate &pCandidate) -> qsizetype {
        for (qsizetype i = 0; i < pCount; ++i) {
            const QByteArray candidate = pCandidate(i);
            // A candidate counts as asked twice only if it does not fail. One that fails is taken
            // as the new input, and meeting it again is not a wasted question.
            askedTwice += asked.contains(candidate) && !fails(candidate);
            asked.insert(candidate);
            if (fails(candidate))
                return i;
        }
        return -1;
    };
    // Going from the last candidate to the first tries them all and leaves the lowest failing
    // index in first, as a parallel answer would after waiting for every run.
    const FirstFailing allAtOnce = [&](qsizetype pCount, const Candidate &pCandidate) -> qsizetype {
        qsizetype first = -1;
        for (qsizetype i = pCount - 1; i >= 0; --i) {
            if (fails(pCandidate(i)))
                first = i;
        }
        return first;
    };
    const QByteArray one = ::shrink(input, inOrder).input;
    QCOMPARE(askedTwice, 0);
    QCOMPARE(::shrink(input, allAtOnce).input, one);
    QCOMPARE(one.size(), 2);
}

// A shrink takes about a run a piece of each pass, not a run a piece for
// each deletion kept: the shrinker that went back to the first piece after
// each took hundreds of thousands of runs where bytes that must stay come
// before bytes that can go.
void AgainstTest::shrinkRuns_data()
{
    // The column most is the limit on the candidates tried. A shrinker that slips back to
    // restarting after each deletion still gives the right result, and only this number shows it.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<Predicate>("fails");
    QTest::addColumn<qsizetype>("shrunk");
    QTest::addColumn<qint64>("most");

    QByteArray lines;
    for (int i = 0; lines.size() < 100000; ++i) {
        lines += QByteArray::number(i) + " + " + QByteArray::number(i * 7 % 1000) + " * 3\n";
        // This line holds 150 times 10 characters, 1,500 in all, and is the only one over 1,000.
        // The shrinker has to remove the short lines around it and then cut it down.
        if (i == 1300)
            lines += QByteArray("1 + 2 * 3 ").repeated(150) + '\n';
    }
    // The length leaves out the line feed, and a last line without one counts as well. The
    // smallest input that fails is thus 1,001 characters with no line feed, the size the row
    // expects.
    const Predicate lineOver1000 = [](const QByteArray &b) {
        qsizetype start = 0;
        for (qsizetype end = b.indexOf('\n'); end >= 0; end = b.indexOf('\n', start)) {
            if (end - start > 1000)
                return true;
            start = end + 1;
        }
        return b.size() - start > 1000;
    };
    QTest::newRow("a line over 1,000 in 100 KB") << lines << lineOver1000 << qsizetype(1001) << qint64(20000);
    // Of 2,000 x and 2,000 y, half the x must stay and no y need do so. Once 1,000 x are left they
    // can no longer go, while y behind them still can.
    QTest::newRow("bytes that stay before bytes that go")
        << QByteArray("xy").repeated(2000) << Predicate([](const QByteArray &b) { return b.count('x') >= 1000; })
        << qsizetype(1000) << qint64(20000);
    // The number stands among 28,000 bytes of other lines. A limit of 200 can be met only by
    // dropping large pieces first, since trying each byte would take thousands of runs. The number
    // ends in the eight digits the predicate looks for.
    QTest::newRow("a long number among lines")
        << QByteArray("12 + 34\n").repeated(2000) + "5678901234567\n" + QByteArray("9 / 8\n").repeated(2000)
        << Predicate([](const QByteArray &b) { return b.contains("01234567"); }) << qsizetype(8) << qint64(200);
}

void AgainstTest::shrinkRuns()
{
    QFETCH(QByteArray, input);
    QFETCH(Predicate, fails);
    QFETCH(qsizetype, shrunk);
    QFETCH(qint64, most);
    qint64 asked = 0;
    const ShrinkResult result = ::shrink(input, [&](qsizetype pCount, const Candidate &pCandidate) -> qsizetype {
        for (qsizetype i = 0; i < pCount; ++i) {
            ++asked;
            if (fails(pCandidate(i)))
                return i;
        }
        return -1;
    });
    QCOMPARE(result.input.size(), shrunk);
    QVERIFY(!result.stopped);
    // Each phase counts the candidates it was answered on, in order.
    QCOMPARE(result.deletionRuns + result.simplificationRuns, asked);
    QVERIFY2(
        asked <= most,
        qPrintable(
            QStringLiteral("%1 deleting, %2 simplifying").arg(result.deletionRuns).arg(result.simplificationRuns)));
    // Making characters simpler is an extra after deletion, so it may take no more runs than
    // deletion did. The floor of 64 leaves it some room where deletion was very short.
    QVERIFY(result.simplificationRuns <= qMax<qint64>(64, result.deletionRuns));
}

// A shrink of an input that only fails whole keeps no candidate whole:
// one of 14,000 bytes tried 14,000 single-byte deletions, each kept, and
// took hundreds of megabytes.
void AgainstTest::shrinkLargeInput()
{
    // Kept whole, 14,000 candidates of 13,999 bytes would take about 196 MB, well over the memory
    // limit checked below.
    const QByteArray input = scrambledLetters(14000);
    qsizetype asked = 0;
    const ShrinkResult result = ::shrink(input, [&](qsizetype pCount, const Candidate &pCandidate) -> qsizetype {
        for (qsizetype i = 0; i < pCount; ++i) {
            ++asked;
            // A candidate fails as long as it keeps the full length. Every deletion is thus turned
            // down, while replacing a character is accepted.
            if (pCandidate(i).size() >= 14000)
                return i;
        }
        return -1;
    });
    // Nothing can be deleted; characters are made simpler, as far as the
    // runs simplifying may take allow.
    QCOMPARE(result.input.size(), input.size());
    // The input has no 'a', so these 4,096 were put there by the simplifying phase, working from
    // the front.
    QVERIFY(result.input.startsWith(QByteArray(4096, 'a')));
    QVERIFY(!result.stopped);
    // Each byte has to be tried alone before it is known that none can go, which takes at least
    // one run a byte.
    QVERIFY(asked >= 14000);
    // A sanitizer's own allocator and shadow memory swamp the figure.
#ifndef TOKENDUMP_SANITIZED
    rusage usage;
    // Linux gives the figure in KiB, so the limit is 100 MiB. It is the highest use of the whole
    // process so far, which includes the tests that ran before.
    QCOMPARE(::getrusage(RUSAGE_SELF, &usage), 0);
    QVERIFY2(usage.ru_maxrss < 100 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(usage.ru_maxrss)));
#endif
}

void AgainstTest::shrinkStopsAtItsDeadline()
{
    const QByteArray input = scrambledLetters(2000);
    QElapsedTimer timer;
    timer.start();
    // Every deletion that leaves a byte is kept, slowly.
    const ShrinkResult result = ::shrink(
        input,
        [](qsizetype pCount, const Candidate &pCandidate) -> qsizetype {
            // The sleep of 50 ms for each question leaves time for about four of them before the
            // deadline of 200 ms, far too few to finish with 2,000 bytes.
            QThread::msleep(50);
            for (qsizetype i = 0; i < pCount; ++i) {
                if (!pCandidate(i).isEmpty())
                    return i;
            }
            return -1;
        },
        QDeadlineTimer(200));
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(result.stopped);
    // Stopping early still gives a usable result: smaller than the input, and not empty, since the
    // callback turns the empty candidate down.
    QVERIFY(result.input.size() > 0 && result.input.size() < input.size());
    // A give-up ends it at once, where it is.
    const ShrinkResult given = ::shrink(input, [](qsizetype, const Candidate &) { return SHRINK_GIVE_UP; });
    // The answer SHRINK_GIVE_UP is told apart from -1: no candidate is taken, the input comes back
    // unchanged, and the result is marked as stopped.
    QVERIFY(given.stopped);
    QCOMPARE(given.input, input);
}

void AgainstTest::generatorRepeats()
{
    const Generator generator(20261221);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QSet<QByteArray> distinct;
    for (quint64 k = 1; k <= 200; ++k) {
        const QByteArray input = generator.input(k);
        hash.addData(input);
        // The zero byte marks where an input ends. Without it "ab" then "c" would give the same
        // digest as "a" then "bc".
        hash.addData(QByteArray(1, '\0'));
        distinct.insert(input);
        // A generator made anew gives input K directly, which shows that it depends on the seed
        // and K and not on the inputs asked for before.
        QCOMPARE(Generator(20261221).input(k), input);
    }
    // Asked out of order, input K is the same.
    QCOMPARE(generator.input(7), Generator(20261221).input(7));
    // Some of the 200 inputs may be alike, as short ones easily are, so the test asks for variety
    // and not for 200 different ones.
    QVERIFY(distinct.size() > 150);
    // Two seeds may give the same short input by chance, so a difference in either of the first
    // two is enough.
    QVERIFY(Generator(20261222).input(1) != generator.input(1) || Generator(20261222).input(2) != generator.input(2));
    // The inputs of a seed are the same on every machine and library; a
    // change to the generator shows here, and must be meant.
    QCOMPARE(hash.result().toHex(), QByteArray("e899b248c98c4248ea38c683f4efcc9af54e0675489ad3ff480f6e8909f83feb"));
    // The same of more inputs, asked with the default alphabet and no cap
    // named: their digest from before either could be named.
    QCryptographicHash more(QCryptographicHash::Sha256);
    const Generator named(1, Alphabet::Bytes, NO_MAX_SIZE);
    for (quint64 k = 1; k <= 5000; ++k) {
        const QByteArray input = named.input(k);
        // The size goes in before the bytes because an input may itself hold zero bytes, which
        // would blur a boundary marked by them alone.
        more.addData(QByteArray::number(input.size()));
        more.addData(QByteArray(1, '\0'));
        more.addData(input);
    }
    QCOMPARE(more.result().toHex(), QByteArray("58bd9e75031c8721ec29b7959da0cdea803d09d7fc3050ad153813e3a8c6688f"));
}

void AgainstTest::generatorCovers()
{
    // What the issue's list asks for turns up within a few hundred inputs.
    struct Wanted
    {
        const char *what;
        std::function<bool(const QByteArray &)> found;
    };
    // The lambda keeps a view and not a copy. That holds because the callers pass string literals,
    // which last as long as the program.
    const auto has = [](QByteArrayView pBytes) { return [pBytes](const QByteArray &b) { return b.contains(pBytes); }; };
    // Looks for a run of exactly pCount digits. The loop goes one step past the last byte, so that
    // a run at the very end is closed and checked like the others.
    const auto digits = [](qsizetype pCount) {
        return [pCount](const QByteArray &b) {
            qsizetype run = 0;
            for (qsizetype i = 0; i <= b.size(); ++i) {
                if (i < b.size() && b[i] >= '0' && b[i] <= '9') {
                    ++run;
                } else {
                    // A run right after a CR is passed over. In "12\r3" the run 12 starts the
                    // input and counts for digits(2), while the 3 has a CR before it and does not
                    // count for digits(1).
                    if (run == pCount && (i == run || b[i - run - 1] != '\r'))
                        return true;
                    run = 0;
                }
            }
            return false;
        };
    };
    const std::vector<Wanted> wanted = {
        {"the empty input", [](const QByteArray &b) { return b.isEmpty(); }},
        {"a final line feed", [](const QByteArray &b) { return b.endsWith('\n'); }},
        {"no final line feed", [](const QByteArray &b) { return !b.isEmpty() && !b.endsWith('\n'); }},
        {"over 300 bytes", [](const QByteArray &b) { return b.size() > 300; }},
        {"a one-digit number", digits(1)},
        {"a 25-digit number", digits(25)},
        {"each operator",
         [](const QByteArray &b) { return b.contains('+') && b.contains('-') && b.contains('*') && b.contains('/'); }},
        {"spaces and tabs", has(" \t")},
        {"CR LF", has("\r\n")},
        {"a lone CR", [](const QByteArray &b) { return QByteArray(b).replace("\r\n", "").contains('\r'); }},
        {"a vertical tab", has("\v")},
        {"a form feed", has("\f")},
        {"U+0085", has("\xC2\x85")},
        {"U+00A0", has("\xC2\xA0")},
        {"NUL", has(QByteArrayView("\0", 1))},
        {"a character of three bytes", [](const QByteArray &b) { return b.contains('\xE2') || b.contains('\xE3'); }},
        {"a character of four bytes", [](const QByteArray &b) { return b.contains('\xF0') || b.contains('\xF3'); }},
        {"a stray continuation byte",
         [](const QByteArray &b) { return b.startsWith('\x80') || b.contains(" \x80") || b.contains("\n\xBF"); }},
        {"a leading UTF-8 mark", [](const QByteArray &b) { return b.startsWith("\xEF\xBB\xBF"); }},
        {"a mark elsewhere", [](const QByteArray &b) { return b.indexOf("\xEF\xBB\xBF", 1) > 0; }},
        {"UTF-16",
         [](const QByteArray &b) {
             // The little-endian UTF-32 mark starts with the same two bytes as the UTF-16 one, so
             // an input that goes on with two zero bytes is left out here.
             return b.startsWith("\xFF\xFE") && !b.startsWith(QByteArrayView("\xFF\xFE\0\0", 4));
         }},
        {"UTF-32", [](const QByteArray &b) { return b.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)); }},
    };
    QList<int> counts(qsizetype(wanted.size()), 0);
    const Generator generator(1);
    // Seed and count are fixed, so the check gives the same answer on each run and does not fail
    // now and then by bad luck.
    for (quint64 k = 1; k <= 1000; ++k) {
        const QByteArray input = generator.input(k);
        for (std::size_t i = 0; i < wanted.size(); ++i)
            counts[qsizetype(i)] += wanted[i].found(input);
    }
    for (std::size_t i = 0; i < wanted.size(); ++i)
        QVERIFY2(counts[qsizetype(i)] > 0, wanted[i].what);
}

namespace {

// codePoints is pBytes decoded by the mark they start with (UTF-8 when
// none), or none when they hold an error.
std::optional<QList<uint>> codePoints(const QByteArray &pBytes)
{
    // The encoding is told from the data's first bytes, and UTF-8 is assumed when they show no
    // other.
    QStringDecoder decoder(QStringConverter::encodingForData(pBytes).value_or(QStringConverter::Utf8));
    const QString text = decoder.decode(pBytes);
    // The decoder puts replacement characters where it meets an error and goes on, so the text
    // alone would not tell. The error flag has to be asked after decoding.
    if (decoder.hasError())
        return std::nullopt;
    return text.toUcs4();
}

bool asciiOnly(const QByteArray &pBytes)
{
    return std::all_of(pBytes.begin(), pBytes.end(), [](char pByte) {
        // Where char is signed, a byte from 0x80 up is negative and fails the first comparison;
        // where it is unsigned it fails the second. Of the control characters just tab, line feed
        // and CR pass, so a vertical tab or a form feed does not.
        return (pByte >= 0x20 && pByte < 0x7F) || pByte == '\t' || pByte == '\n' || pByte == '\r';
    });
}

} // namespace

// Each alphabet's inputs hold only what it allows, over many seeds and
// indexes, and still reach past the alphabet below it; a cap on the size
// holds and is reached.
void AgainstTest::generatorAlphabets_data()
{
    // The predicate holds must be true of every input, and beyondBelow of at least one in the row.
    // The second keeps a generator that stays within a smaller alphabet from passing. An empty
    // beyondBelow means that the row checks nothing of the kind.
    QTest::addColumn<int>("alphabet");
    QTest::addColumn<qlonglong>("maxSize");
    QTest::addColumn<Predicate>("holds");
    QTest::addColumn<Predicate>("beyondBelow");

    const Predicate ascii = asciiOnly;
    // Latin-1 here means the characters and not the encoding: the bytes must be valid UTF-8
    // without a leading mark, and decode to nothing above U+00FF. Characters below 0x80 are held
    // to the same rule as the ASCII alphabet.
    const Predicate latin1 = [](const QByteArray &b) {
        if (!QUtf8StringView(b).isValidUtf8() || b.startsWith("\xEF\xBB\xBF"))
            return false;
        const QList<uint> points = QString::fromUtf8(b).toUcs4();
        return std::all_of(points.begin(), points.end(),
                           [](uint c) { return c <= 0xFF && (c >= 0x80 || asciiOnly(QByteArray(1, char(c)))); });
    };
    const Predicate unicode = [](const QByteArray &b) { return codePoints(b).has_value(); };
    const Predicate any = [](const QByteArray &) { return true; };
    const Predicate aboveLatin1 = [](const QByteArray &b) {
        const std::optional<QList<uint>> points = codePoints(b);
        return points && std::any_of(points->begin(), points->end(), [](uint c) { return c > 0xFF; });
    };
    // The first test covers both little-endian marks, as UTF-16 and UTF-32 share their first two
    // bytes.
    const Predicate wideOrMark = [](const QByteArray &b) {
        return b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF") || b.startsWith(QByteArrayView("\0\0\xFE\xFF", 4))
               || b.startsWith("\xEF\xBB\xBF");
    };

    QTest::newRow("ascii") << int(Alphabet::Ascii) << qlonglong(NO_MAX_SIZE) << ascii
                           << Predicate([](const QByteArray &b) { return b.contains('\r') && b.contains('\t'); });
    QTest::newRow("latin1") << int(Alphabet::Latin1) << qlonglong(NO_MAX_SIZE) << latin1
                            << Predicate([](const QByteArray &b) { return b.contains("\xC2\xA0"); });
    QTest::newRow("unicode, characters above U+00FF")
        << int(Alphabet::Unicode) << qlonglong(NO_MAX_SIZE) << unicode << aboveLatin1;
    QTest::newRow("unicode, marks and wide encodings")
        << int(Alphabet::Unicode) << qlonglong(NO_MAX_SIZE) << unicode << wideOrMark;
    // An input counts as beyond Unicode when it does not decode, so this row asks for at least one
    // that holds an encoding error.
    QTest::newRow("bytes") << int(Alphabet::Bytes) << qlonglong(NO_MAX_SIZE) << any
                           << Predicate([](const QByteArray &b) { return !codePoints(b); });
    QTest::newRow("ascii, at most 40 bytes") << int(Alphabet::Ascii) << qlonglong(40) << ascii << Predicate();
    // The cap is small, and yet marks and wide encodings must still turn up within it and stay
    // decodable. Cutting a longer input at nine bytes could split a character.
    QTest::newRow("unicode, at most 9 bytes") << int(Alphabet::Unicode) << qlonglong(9) << unicode << wideOrMark;
    QTest::newRow("bytes, at most 100 bytes") << int(Alphabet::Bytes) << qlonglong(100) << any << Predicate();
    // The smallest cap in the table, where an input is either empty or a single byte.
    QTest::newRow("bytes, at most 1 byte") << int(Alphabet::Bytes) << qlonglong(1) << any << Predicate();
}

void AgainstTest::generatorAlphabets()
{
    QFETCH(int, alphabet);
    QFETCH(qlonglong, maxSize);
    QFETCH(Predicate, holds);
    QFETCH(Predicate, beyondBelow);
    int beyond = 0;
    int atMost = 0;
    for (const quint64 seed : {1ull, 2ull, 3ull}) {
        const Generator generator(seed, Alphabet(alphabet), qsizetype(maxSize));
        for (quint64 k = 1; k <= 1000; ++k) {
            const QByteArray input = generator.input(k);
            QVERIFY2(holds(input), qPrintable(QStringLiteral("seed %1, input %2: %3")
                                                  .arg(seed)
                                                  .arg(k)
                                                  .arg(QString::fromLatin1(input.toHex(' ')))));
            QVERIFY2(input.size() <= maxSize,
                     qPrintable(QStringLiteral("input %1: %2 bytes").arg(k).arg(input.size())));
            // The predicate is tested before the call, because calling an empty std::function
            // throws.
            beyond += beyondBelow && beyondBelow(input);
            // Inputs of exactly the cap are counted over the three seeds. The check below wants
            // more than 300 of the 3,000, over one in ten.
            atMost += input.size() == maxSize;
        }
    }
    if (beyondBelow)
        QVERIFY(beyond > 0);
    // A cap is the generator's choice of length, not a rare cut.
    if (maxSize != NO_MAX_SIZE)
        QVERIFY2(atMost > 300, qPrintable(QString::number(atMost)));
}

// Supplies a main without a graphical application, as nothing here needs a display. The moc
// include that follows is needed because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(AgainstTest)
#include "againsttest.moc"
