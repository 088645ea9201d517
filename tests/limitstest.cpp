// The program past the largest column: a slow test.

#include "testutil.h"

#include <QProcess>
#include <QTest>

// The program on a line longer than the largest int: in every format the
// dump stops before the token that would end past column 2147483647, with
// the Lexer's message and status 1, and never a wrong column. Two GiB go
// through the program for each format: a slow test, labelled so.
class LimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void lineBeyondTheLastColumn_data();
    void lineBeyondTheLastColumn();
};

void LimitsTest::lineBeyondTheLastColumn_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("text") << QStringList{"-"};
    QTest::newRow("json") << QStringList{"-f", "json", "-"};
    QTest::newRow("html") << QStringList{"-f", "html", "-"};
}

void LimitsTest::lineBeyondTheLastColumn()
{
    QFETCH(QStringList, arguments);

    constexpr int HANG_MS = 300000;
    QProcess process;
    process.setProcessEnvironment(bareEnvironment());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral(TOKENDUMP_BIN), arguments);
    QVERIFY(process.waitForStarted(HANG_MS));

    // Runs of 65535 spaces, each ended by a '+', and no line feed: no token
    // is long, and the 2^31st character, a '+', is the first past the last
    // column. The whitespace before it would end there: it never comes out.
    const QByteArray piece = (QByteArray(65535, ' ') + '+').repeated(16);
    const qint64 total = qint64(1) << 31;
    for (qint64 sent = 0; sent < total && process.state() == QProcess::Running; sent += piece.size()) {
        process.write(piece);
        while (process.bytesToWrite() > 4 * piece.size() && process.waitForBytesWritten(HANG_MS)) {}
    }
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(HANG_MS));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.readAllStandardError(),
             QByteArray("tokendump: standard input: line or column beyond 2147483647\n"));
    QCOMPARE(process.exitCode(), 1);
}

QTEST_GUILESS_MAIN(LimitsTest)
#include "limitstest.moc"
