#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <unistd.h>

class DumpTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void golden_data();
    void golden();
    void failures_data();
    void failures();
    void userPlatformHonoured();
    void largeInputs_data();
    void largeInputs();

private:
    // run starts the program in the fixture folder; see runProgram.
    Run run(const QString &pShell = QString(), const QProcessEnvironment &pEnv = bareEnvironment())
    {
        RunOptions options;
        options.workingDirectory = mDir->path();
        options.environment = pEnv;
        options.shell = pShell;
        return runProgram(QStringLiteral(TOKENDUMP_BIN), options);
    }

    std::unique_ptr<QTemporaryDir> mDir;
};

void DumpTest::init()
{
    mDir = std::make_unique<QTemporaryDir>();
    QVERIFY(mDir->isValid());
}

// Each tests/golden/NAME.txt is the input; NAME.expected is the dump,
// byte for byte. On a mismatch the dump is left in NAME.actual.
void DumpTest::golden_data()
{
    QTest::addColumn<QString>("input");

    const QDir golden(QStringLiteral(GOLDEN_DIR));
    const QStringList inputs = golden.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
    QVERIFY(!inputs.isEmpty());
    for (const QString &name : inputs)
        QTest::newRow(qPrintable(name)) << golden.filePath(name);
}

void DumpTest::golden()
{
    QFETCH(QString, input);

    QFile in(input);
    QVERIFY(in.open(QIODevice::ReadOnly));
    writeFixture(*mDir, in.readAll());
    const QString stem = input.chopped(4);
    QFile expectedFile(stem + QStringLiteral(".expected"));
    QVERIFY2(expectedFile.open(QIODevice::ReadOnly), qPrintable(expectedFile.fileName()));
    const QByteArray expected = expectedFile.readAll();

    const Run result = run();
    QCOMPARE(result.err, QByteArray());
    QVERIFY(!result.crashed);
    QCOMPARE(result.status, 0);
    QFile actualFile(stem + QStringLiteral(".actual"));
    if (result.out != expected) {
        if (actualFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            actualFile.write(result.out);
        QFAIL(qPrintable(QStringLiteral("dump differs; see %1").arg(actualFile.fileName())));
    }
    actualFile.remove();
}

// Every failure: nothing on stdout, one line on stderr, status 1.
void DumpTest::failures_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing file") << "none" << QString() << "prueba.txt: No such file or directory";
    QTest::newRow("a directory") << "directory" << QString() << "prueba.txt: .*directory";
    QTest::newRow("link to a missing file") << "dangling link" << QString()
                                            << "prueba.txt: No such file or directory";
    if (geteuid() != 0)
        QTest::newRow("unreadable") << "unreadable" << QString() << "prueba.txt: Permission denied";
    QTest::newRow("stdout full") << "file" << stdoutOnDevFull()
                                 << "cannot write to standard output: No space left on device";
    QTest::newRow("stdout closed") << "file" << stdoutClosed() << "standard output is closed";
}

void DumpTest::failures()
{
    QFETCH(QString, setup);
    QFETCH(QString, shell);
    QFETCH(QString, message);

    const QString path = mDir->filePath(QStringLiteral("prueba.txt"));
    if (setup == QLatin1String("directory")) {
        QVERIFY(QDir(mDir->path()).mkdir(QStringLiteral("prueba.txt")));
    } else if (setup == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(mDir->filePath(QStringLiteral("gone.txt")), path));
    } else if (setup == QLatin1String("unreadable")) {
        writeFixture(*mDir, "1+2\n");
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    } else if (setup == QLatin1String("file")) {
        writeFixture(*mDir, "1+2\n");
    }

    // With stdout redirected by the shell, only stderr comes back here.
    const Run result = run(shell);
    QVERIFY(!result.crashed);
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    const QRegularExpression line(QStringLiteral("\\Atokendump: %1\\n\\z").arg(message));
    QVERIFY2(line.match(QString::fromLocal8Bit(result.err)).hasMatch(), result.err.constData());
}

void DumpTest::userPlatformHonoured()
{
    writeFixture(*mDir, "1\n");
    QProcessEnvironment env = bareEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const Run chosen = run(QString(), env);
    QCOMPARE(chosen.status, 0);
    QVERIFY(chosen.out.startsWith("TOKEN [100]"));

    // A platform that cannot start is the user's choice too: no fallback.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    const Run refused = run(QString(), env);
    QVERIFY(refused.crashed || refused.status != 0);
    QCOMPARE(refused.out, QByteArray());
}

// Runs that once took quadratic time: they must simply finish (the test's
// timeout catches a hang) with the whole run in one token.
void DumpTest::largeInputs_data()
{
    QTest::addColumn<QByteArray>("run");
    QTest::addColumn<QByteArray>("numberAt");

    const int size = 4 * 1024 * 1024;
    QTest::newRow("spaces") << QByteArray(size, ' ') << QByteArray("[1]\tCHAR NUMBER [4194305]");
    QTest::newRow("blank lines") << QByteArray(size, '\n') << QByteArray("[4194305]\tCHAR NUMBER [1]");
}

void DumpTest::largeInputs()
{
    QFETCH(QByteArray, run);
    QFETCH(QByteArray, numberAt);

    writeFixture(*mDir, run + "1");
    const Run result = this->run();
    QCOMPARE(result.status, 0);
    const QByteArray expected = "TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme[" + run
        + "]\nTOKEN [100]\t NAME[NUMBER]\tLINE NUMBER" + numberAt + "\t Lexeme[1]\n";
    QVERIFY(result.out == expected);
}

QTEST_GUILESS_MAIN(DumpTest)
#include "dumptest.moc"
