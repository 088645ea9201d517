#include "reader.h"
#include "testutil.h"

#include <QRandomGenerator>
#include <QTest>

#include <memory>

class ReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void transitions_data();
    void transitions();
    void missingFile();
    void readError();

    void decoding_data();
    void decoding();
    void matchesWholeFileDecode_data();
    void matchesWholeFileDecode();
    void shortStringsAtEveryBoundary();

private:
    // drain reads every character the Reader hands out until listo() drops.
    static QByteArray drain(Reader &pReader);
    // drainedText is what drain must give for a file of pBytes: its whole
    // text, or one NUL when there is none, since read() then hands out NUL.
    static QByteArray drainedText(const QByteArray &pBytes);
    QByteArray readThrough(const QByteArray &pBytes, qsizetype pBlockSize);
    static QByteArray readThrough(const QString &pPath, qsizetype pBlockSize);

    std::unique_ptr<QTemporaryDir> mDir;
};

void ReaderTest::init()
{
    mDir = std::make_unique<QTemporaryDir>();
    QVERIFY(mDir->isValid());
}

QByteArray ReaderTest::drain(Reader &pReader)
{
    QByteArray out;
    while (pReader.listo())
        out += pReader.read();
    return out;
}

QByteArray ReaderTest::drainedText(const QByteArray &pBytes)
{
    const QByteArray text = wholeFileText(pBytes);
    return text.isEmpty() ? QByteArray(1, '\0') : text;
}

QByteArray ReaderTest::readThrough(const QByteArray &pBytes, qsizetype pBlockSize)
{
    return readThrough(writeFixture(*mDir, pBytes), pBlockSize);
}

QByteArray ReaderTest::readThrough(const QString &pPath, qsizetype pBlockSize)
{
    Reader reader(pBlockSize);
    reader.init(pPath);
    return drain(reader);
}

// Each step is p (peek), r (read) or m (init again, on a missing file);
// after each, the character it gave ('-' for m) and whether listo() holds.
// '@' stands for NUL.
void ReaderTest::transitions_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("two characters, peek then read")
        << QByteArray("ab") << QByteArray("prprpr")
        << QStringList{"a1", "a1", "b1", "b0", "@1", "@0"};
    QTest::newRow("two peeks in a row take one character")
        << QByteArray("ab") << QByteArray("pprr")
        << QStringList{"a1", "a1", "a1", "b0"};
    QTest::newRow("read with nothing held fetches at once")
        << QByteArray("ab") << QByteArray("rrr")
        << QStringList{"a1", "b0", "@0"};
    QTest::newRow("empty file holds NUL after a peek")
        << QByteArray() << QByteArray("pprp")
        << QStringList{"@1", "@1", "@0", "@1"};
    QTest::newRow("empty file read")
        << QByteArray() << QByteArray("rr")
        << QStringList{"@0", "@0"};
    QTest::newRow("NUL inside arrives as NUL")
        << QByteArray("a\0b", 3) << QByteArray("rrr")
        << QStringList{"a1", "@1", "b0"};
    QTest::newRow("only carriage returns is empty")
        << QByteArray("\r\r") << QByteArray("pr")
        << QStringList{"@1", "@0"};
    QTest::newRow("init on a missing file drops the held character")
        << QByteArray("ab") << QByteArray("pmrp")
        << QStringList{"a1", "-0", "@0", "@1"};
}

void ReaderTest::transitions()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, steps);
    QFETCH(QStringList, expected);

    Reader reader;
    reader.init(writeFixture(*mDir, content));
    QVERIFY(reader.listo());
    QStringList actual;
    for (const char step : steps) {
        char c = '-';
        if (step == 'm')
            reader.init(mDir->filePath(QStringLiteral("absent.txt")));
        else
            c = step == 'p' ? reader.peek() : reader.read();
        actual << QString(QChar::fromLatin1(c == '\0' ? '@' : c)) + (reader.listo() ? u'1' : u'0');
    }
    QCOMPARE(actual, expected);
    QCOMPARE(reader.getError().isEmpty(), !steps.contains('m'));
}

void ReaderTest::missingFile()
{
    Reader reader;
    reader.init(mDir->filePath(QStringLiteral("absent.txt")));
    QVERIFY(!reader.listo());
    QVERIFY(reader.getError().contains(QLatin1String("No such file")));
    QCOMPARE(reader.read(), '\0');
    QVERIFY(!reader.listo());
    QCOMPARE(reader.peek(), '\0');
    QVERIFY(reader.listo());
    QCOMPARE(reader.read(), '\0');
    QVERIFY(!reader.listo());
}

// A file that opens but cannot be read ends like an empty one, and the
// reason stays for the caller to report.
void ReaderTest::readError()
{
    // Reading this file from offset 0 always fails with EIO.
    Reader reader;
    reader.init(QStringLiteral("/proc/self/mem"));
    QVERIFY(reader.listo());
    QCOMPARE(reader.read(), '\0');
    QVERIFY(!reader.listo());
    QCOMPARE(reader.getError(), QStringLiteral("Input/output error"));
}

// Small blocks put the boundary where each row wants it.
void ReaderTest::decoding_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<QByteArray>("expected");

    const int big = int(Reader::BLOCK_SIZE);
    QTest::newRow("invalid sequence across a full-size boundary")
        << QByteArray(big - 2, '1') + "\xE2\x88" "2" << big << QByteArray(big - 2, '1') + "??2";
    QTest::newRow("invalid sequence across a boundary") << QByteArray("1\xE2\x88" "2") << 2 << QByteArray("1??2");
    QTest::newRow("latin-1 byte across a boundary") << QByteArray("1\xE9" "2") << 2 << QByteArray("1?2");
    QTest::newRow("incomplete sequence at the end") << QByteArray("1\xE2\x88") << 2 << QByteArray("1??");
    QTest::newRow("latin-1 byte at the end") << QByteArray("1\xE9") << 4 << QByteArray("1?");
    QTest::newRow("lone lead byte") << QByteArray("\xC3") << 4 << QByteArray("?");
    QTest::newRow("2-byte character split") << QByteArray("a\xC3\xA9" "b") << 2 << QByteArray("a\xE9" "b");
    QTest::newRow("3-byte character split") << QByteArray("a\xE2\x88\x92" "b") << 2 << QByteArray("a?b");
    QTest::newRow("4-byte character split") << QByteArray("a\xF0\x9F\x98\x80" "b") << 3 << QByteArray("a??b");
    QTest::newRow("CRLF split") << QByteArray("1\r\n2") << 2 << QByteArray("1\n2");
    QTest::newRow("lone CR joins") << QByteArray("1\r2") << 1 << QByteArray("12");
    QTest::newRow("latin-1 range kept") << QByteArray("\xC2\x85\xC2\xA0\xC3\xBF") << 64
                                       << QByteArray("\x85\xA0\xFF");
    QTest::newRow("UTF-8 mark skipped") << QByteArray("\xEF\xBB\xBF" "1") << 64 << QByteArray("1");
    QTest::newRow("UTF-8 mark split") << QByteArray("\xEF\xBB\xBF" "1") << 1 << QByteArray("1");
    QTest::newRow("U+FEFF after the start") << QByteArray("1\xEF\xBB\xBF") << 64 << QByteArray("1?");
    QTest::newRow("U+FEFF at a block start") << QByteArray("12\xEF\xBB\xBF") << 2 << QByteArray("12?");
    QTest::newRow("UTF-16LE larger than a block")
        << QByteArray("\xFF\xFE" "1\0\r\0\n\0\xE9\0\x22\x21" "2\0", 14) << 5 << QByteArray("1\n\xE9?2");
    QTest::newRow("UTF-16BE") << QByteArray("\xFE\xFF\0" "1\0+\0" "2", 8) << 3 << QByteArray("1+2");
    QTest::newRow("UTF-16 odd last byte") << QByteArray("\xFF\xFE" "1\0" "2", 5) << 64 << QByteArray("1?");
    QTest::newRow("UTF-32 partial last unit") << QByteArray("\xFF\xFE\0\0" "1\0\0\0" "2\0", 10) << 64
                                              << QByteArray("1?");
    QTest::newRow("UTF-32 value beyond U+10FFFF")
        << QByteArray("\xFF\xFE\0\0" "\0\0\xA1\0" "1\0\0\0" "\0\0\0\x7F" "2\0\0\0", 20) << 64
        << QByteArray("?1?2");
    QTest::newRow("UTF-32LE") << QByteArray("\xFF\xFE\0\0" "1\0\0\0" "\x00\xF6\x01\0", 12) << 3
                              << QByteArray("1??");
    QTest::newRow("NUL kept for the lexer") << QByteArray("1\0" "2", 3) << 64 << QByteArray("1\0" "2", 3);
}

void ReaderTest::decoding()
{
    QFETCH(QByteArray, content);
    QFETCH(int, blockSize);
    QFETCH(QByteArray, expected);

    QCOMPARE(escaped(readThrough(content, blockSize)), escaped(expected));
    QCOMPARE(escaped(wholeFileText(content)), escaped(expected));
}

void ReaderTest::matchesWholeFileDecode_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("blockSize");

    // Bytes that make trouble for a decoder weigh more than others.
    static const char tricky[] = "\x80\xBF\xC0\xC2\xC3\xE2\xED\xEF\xF0\xF4\xF8\xFF\xBB\x88\x9F\r\n 1+\xFE";
    QRandomGenerator random(20261220);
    for (int i = 0; i < 300; ++i) {
        const int blockSize = i < 10 ? int(Reader::BLOCK_SIZE) : 1 + random.bounded(64);
        const int length = random.bounded(3 * blockSize + 1);
        QByteArray content(length, Qt::Uninitialized);
        for (char &c : content)
            c = random.bounded(2) ? tricky[random.bounded(int(sizeof tricky) - 1)] : char(random.bounded(256));
        if (i % 7 == 0)
            content.prepend(i % 14 ? "\xEF\xBB\xBF" : "\xFF\xFE");
        QTest::addRow("seed row %d", i) << content << blockSize;
    }
}

void ReaderTest::matchesWholeFileDecode()
{
    QFETCH(QByteArray, content);
    QFETCH(int, blockSize);

    const QByteArray expected = drainedText(content);
    QCOMPARE(escaped(readThrough(content, blockSize)), escaped(expected));
}

// Every string of up to four bytes from a set that covers each class of
// UTF-8 byte, read with blocks of one to four bytes.
void ReaderTest::shortStringsAtEveryBoundary()
{
    static const QByteArray alphabet("1\x80\xA0\xC2\xC3\xE2\xED\xF0\xF4\xFF", 10);
    QList<QByteArray> strings{QByteArray()};
    for (qsizetype start = 0; start < strings.size(); ++start) {
        if (strings[start].size() == 4)
            continue;
        for (const char c : alphabet)
            strings.append(strings[start] + c);
    }
    for (const QByteArray &content : std::as_const(strings)) {
        const QByteArray expected = drainedText(content);
        const QString path = writeFixture(*mDir, content);
        for (int blockSize = 1; blockSize <= 4; ++blockSize) {
            const QByteArray actual = readThrough(path, blockSize);
            if (actual != expected)
                QFAIL(qPrintable(QStringLiteral("%1 with blocks of %2: %3, expected %4")
                                     .arg(QString::fromLatin1(content.toHex(' ')))
                                     .arg(blockSize)
                                     .arg(escaped(actual), escaped(expected))));
        }
    }
}

QTEST_GUILESS_MAIN(ReaderTest)
#include "readertest.moc"
