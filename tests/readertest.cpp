// The Reader on its own: decodes, byte-order marks, line ends and pipes.

#include <tokendump/lexer.h>
#include <tokendump/reader.h>
#include <tokendump/utf8.h>
#include "testutil.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// PipeWriter sends pieces of input down a pipe from a thread of its own,
// then closes it. With a gate, each piece after the first waits for next():
// the test first takes what the pieces so far must give. Should the Reader
// wait for bytes it does not need, the writer goes on after a long while
// anyway and notes the stall, so that the fault fails the test rather than
// hanging it. Without a gate, each piece waits until the pipe is empty, so
// that every read finds one piece.
class PipeWriter
{
public:
    enum Gate { Gated, WhenDrained };

    // pFd is the pipe's write end, which the writer closes; -1 opens pFifo.
    PipeWriter(QList<QByteArray> pPieces, Gate pGate, int pFd, const QString &pFifo = QString())
        : mPieces(std::move(pPieces))
        , mGate(pGate)
        , mFd(pFd)
        , mFifo(QFile::encodeName(pFifo))
        , mNext()
        , mDone(false)
        , mStalled(false)
        , mThread([this] { run(); })
    {}

    ~PipeWriter()
    {
        mDone = true;
        mNext.release(int(mPieces.size()));
        mThread.join();
    }

    void next() { mNext.release(); }
    bool stalled() const { return mStalled; }

private:
    // Generous: only a Reader that waits for what it does not need meets it.
    static constexpr int STALL_MS = 30000;

    void run()
    {
        if (mFd < 0)
            mFd = open(mFifo.constData(), O_WRONLY);
        for (qsizetype i = 0; i < mPieces.size() && mFd >= 0; ++i) {
            if (i > 0 && mGate == Gated && !mNext.tryAcquire(1, STALL_MS) && !mDone)
                mStalled = true;
            if (!writeAll(mPieces[i]))
                break;
            int queued = 0;
            while (mGate == WhenDrained && !mDone && ioctl(mFd, FIONREAD, &queued) == 0 && queued > 0)
                usleep(50);
        }
        if (mFd >= 0)
            close(mFd);
    }

    bool writeAll(const QByteArray &pBytes)
    {
        for (qsizetype done = 0; done < pBytes.size();) {
            const ssize_t wrote = write(mFd, pBytes.constData() + done, size_t(pBytes.size() - done));
            if (wrote < 0 && errno != EINTR)
                return false;
            done += qMax<ssize_t>(0, wrote);
        }
        return true;
    }

    const QList<QByteArray> mPieces; // what to send, in order
    const Gate mGate;                // what each piece after the first waits for
    int mFd;                         // the pipe's write end
    const QByteArray mFifo;          // the FIFO to open when no end was given
    QSemaphore mNext;                // one permit a piece the test lets go
    std::atomic<bool> mDone;         // the test has ended: no more waiting
    std::atomic<bool> mStalled;      // a piece went for want of next()
    std::thread mThread;             // last: it starts once the rest is set
};

// StandardInput puts the read end of a fresh pipe on descriptor 0 for the
// life of the object, then gives the old standard input back.
class StandardInput
{
public:
    StandardInput() : mSaved(dup(STDIN_FILENO)), mWriteEnd(-1)
    {
        int ends[2];
        if (mSaved < 0 || pipe(ends) != 0 || dup2(ends[0], STDIN_FILENO) < 0)
            qFatal("cannot put a pipe on standard input");
        close(ends[0]);
        mWriteEnd = ends[1];
    }

    ~StandardInput()
    {
        dup2(mSaved, STDIN_FILENO);
        close(mSaved);
    }

    // writeEnd is the pipe's write end, for a PipeWriter to close.
    int writeEnd() const { return mWriteEnd; }

private:
    int mSaved;    // the standard input to give back
    int mWriteEnd; // the pipe's write end
};

} // namespace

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
    void utf8Sequences_data();
    void utf8Sequences();

    void readsAsItArrives_data();
    void readsAsItArrives();
    void lexesAsItArrives_data();
    void lexesAsItArrives();
    void pipedMatchesWholeFileDecode_data();
    void pipedMatchesWholeFileDecode();
    void waitHook_data();
    void waitHook();

private:
    // Where a piped test reads from: a FIFO by its path, or standard input.
    enum Source { Fifo, Stdin };
    // addPipedColumns declares the columns of a piped test: the source, the
    // pieces the writer sends, and what each must give before the next.
    static void addPipedColumns();
    // writeThrough starts a writer of pPieces on pSource. pPath gets the
    // FIFO's path, or none for standard input, which pStdin then holds.
    std::unique_ptr<PipeWriter> writeThrough(Source pSource, const QList<QByteArray> &pPieces, PipeWriter::Gate pGate,
                                             QString &pPath, std::unique_ptr<StandardInput> &pStdin);
    // initOn starts a Reader or a Lexer on what writeThrough set up: the
    // FIFO at pPath, or standard input when there is none.
    template <typename Input>
    static void initOn(Input &pInput, const QString &pPath)
    {
        if (pPath.isEmpty())
            pInput.initStandardInput();
        else
            pInput.init(pPath);
    }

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
    // A writer whose reader has gone gets an error, not the end of the test.
    std::signal(SIGPIPE, SIG_IGN);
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
    // From memory: a random-access device is read as a file is, with no
    // file written a case.
    QByteArray bytes = pBytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    Reader reader(pBlockSize);
    reader.init(&buffer);
    return drain(reader);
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
        << QByteArray("ab") << QByteArray("prprpr") << QStringList{"a1", "a1", "b1", "b0", "@1", "@0"};
    QTest::newRow("two peeks in a row take one character")
        << QByteArray("ab") << QByteArray("pprr") << QStringList{"a1", "a1", "a1", "b0"};
    QTest::newRow("read with nothing held fetches at once")
        << QByteArray("ab") << QByteArray("rrr") << QStringList{"a1", "b0", "@0"};
    QTest::newRow("empty file holds NUL after a peek")
        << QByteArray() << QByteArray("pprp") << QStringList{"@1", "@1", "@0", "@1"};
    QTest::newRow("empty file read") << QByteArray() << QByteArray("rr") << QStringList{"@0", "@0"};
    QTest::newRow("NUL inside arrives as NUL")
        << QByteArray("a\0b", 3) << QByteArray("rrr") << QStringList{"a1", "@1", "b0"};
    QTest::newRow("only carriage returns is empty")
        << QByteArray("\r\r") << QByteArray("pr") << QStringList{"@1", "@0"};
    QTest::newRow("init on a missing file drops the held character")
        << QByteArray("ab") << QByteArray("pmrp") << QStringList{"a1", "-0", "@0", "@1"};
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
    QTest::newRow("invalid sequence across a full-size boundary") << QByteArray(big - 2, '1')
                                                                         + "\xE2\x88"
                                                                           "2"
                                                                  << big << QByteArray(big - 2, '1') + "??2";
    QTest::newRow("invalid sequence across a boundary") << QByteArray("1\xE2\x88"
                                                                      "2")
                                                        << 2 << QByteArray("1??2");
    QTest::newRow("latin-1 byte across a boundary") << QByteArray("1\xE9"
                                                                  "2")
                                                    << 2 << QByteArray("1?2");
    QTest::newRow("incomplete sequence at the end") << QByteArray("1\xE2\x88") << 2 << QByteArray("1??");
    QTest::newRow("latin-1 byte at the end") << QByteArray("1\xE9") << 4 << QByteArray("1?");
    QTest::newRow("lone lead byte") << QByteArray("\xC3") << 4 << QByteArray("?");
    QTest::newRow("2-byte character split") << QByteArray("a\xC3\xA9"
                                                          "b")
                                            << 2
                                            << QByteArray("a\xE9"
                                                          "b");
    QTest::newRow("3-byte character split") << QByteArray("a\xE2\x88\x92"
                                                          "b")
                                            << 2 << QByteArray("a?b");
    QTest::newRow("4-byte character split") << QByteArray("a\xF0\x9F\x98\x80"
                                                          "b")
                                            << 3 << QByteArray("a??b");
    QTest::newRow("CRLF split") << QByteArray("1\r\n2") << 2 << QByteArray("1\n2");
    QTest::newRow("lone CR joins") << QByteArray("1\r2") << 1 << QByteArray("12");
    QTest::newRow("latin-1 range kept") << QByteArray("\xC2\x85\xC2\xA0\xC3\xBF") << 64 << QByteArray("\x85\xA0\xFF");
    QTest::newRow("UTF-8 mark skipped") << QByteArray("\xEF\xBB\xBF"
                                                      "1")
                                        << 64 << QByteArray("1");
    QTest::newRow("UTF-8 mark split") << QByteArray("\xEF\xBB\xBF"
                                                    "1")
                                      << 1 << QByteArray("1");
    QTest::newRow("U+FEFF after the start") << QByteArray("1\xEF\xBB\xBF") << 64 << QByteArray("1?");
    QTest::newRow("U+FEFF at a block start") << QByteArray("12\xEF\xBB\xBF") << 2 << QByteArray("12?");
    QTest::newRow("UTF-16LE larger than a block") << QByteArray("\xFF\xFE"
                                                                "1\0\r\0\n\0\xE9\0\x22\x21"
                                                                "2\0",
                                                                14)
                                                  << 5 << QByteArray("1\n\xE9?2");
    QTest::newRow("UTF-16BE") << QByteArray("\xFE\xFF\0"
                                            "1\0+\0"
                                            "2",
                                            8)
                              << 3 << QByteArray("1+2");
    QTest::newRow("UTF-16 odd last byte") << QByteArray("\xFF\xFE"
                                                        "1\0"
                                                        "2",
                                                        5)
                                          << 64 << QByteArray("1?");
    QTest::newRow("UTF-32 partial last unit") << QByteArray("\xFF\xFE\0\0"
                                                            "1\0\0\0"
                                                            "2\0",
                                                            10)
                                              << 64 << QByteArray("1?");
    QTest::newRow("UTF-32 value beyond U+10FFFF") << QByteArray("\xFF\xFE\0\0"
                                                                "\0\0\xA1\0"
                                                                "1\0\0\0"
                                                                "\0\0\0\x7F"
                                                                "2\0\0\0",
                                                                20)
                                                  << 64 << QByteArray("?1?2");
    QTest::newRow("UTF-32LE") << QByteArray("\xFF\xFE\0\0"
                                            "1\0\0\0"
                                            "\x00\xF6\x01\0",
                                            12)
                              << 3 << QByteArray("1??");
    QTest::newRow("NUL kept for the lexer") << QByteArray("1\0"
                                                          "2",
                                                          3)
                                            << 64
                                            << QByteArray("1\0"
                                                          "2",
                                                          3);
}

void ReaderTest::decoding()
{
    QFETCH(QByteArray, content);
    QFETCH(int, blockSize);
    QFETCH(QByteArray, expected);

    QCOMPARE(escaped(readThrough(content, blockSize)), escaped(expected));
    QCOMPARE(escaped(readThrough(writeFixture(*mDir, content), blockSize)), escaped(expected));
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
    static const QByteArray alphabet("1\x80\xA0\xC0\xC2\xC3\xE0\xE2\xED\xF0\xF4\xF5\xFF", 13);
    QList<QByteArray> strings{QByteArray()};
    for (qsizetype start = 0; start < strings.size(); ++start) {
        if (strings[start].size() == 4)
            continue;
        for (const char c : alphabet)
            strings.append(strings[start] + c);
    }
    for (const QByteArray &content : std::as_const(strings)) {
        const QByteArray expected = drainedText(content);
        for (int blockSize = 1; blockSize <= 4; ++blockSize) {
            const QByteArray actual = readThrough(content, blockSize);
            if (actual != expected)
                QFAIL(qPrintable(QStringLiteral("%1 with blocks of %2: %3, expected %4")
                                     .arg(QString::fromLatin1(content.toHex(' ')))
                                     .arg(blockSize)
                                     .arg(escaped(actual), escaped(expected))));
        }
    }
}

void ReaderTest::addPipedColumns()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QStringList>("expected");
}

std::unique_ptr<PipeWriter> ReaderTest::writeThrough(Source pSource, const QList<QByteArray> &pPieces,
                                                     PipeWriter::Gate pGate, QString &pPath,
                                                     std::unique_ptr<StandardInput> &pStdin)
{
    if (pSource == Stdin) {
        pStdin = std::make_unique<StandardInput>();
        pPath.clear();
        return std::make_unique<PipeWriter>(pPieces, pGate, pStdin->writeEnd());
    }
    pPath = mDir->filePath(QStringLiteral("fifo"));
    if (mkfifo(QFile::encodeName(pPath).constData(), 0600) != 0)
        qFatal("cannot make a FIFO");
    return std::make_unique<PipeWriter>(pPieces, pGate, -1, pPath);
}

// After each piece, the characters that must come out before the next one
// is sent; after the last, the writer closes and the rest comes out, up to
// the NUL that a pipe's end gives.
void ReaderTest::readsAsItArrives_data()
{
    addPipedColumns();
    const QByteArray nul(1, '\0');

    QTest::newRow("number and operator, then the rest")
        << int(Fifo) << QList<QByteArray>{"12+", "3\n"} << QStringList{"12+", "3\\n\\x00"};
    QTest::newRow("standard input") << int(Stdin) << QList<QByteArray>{"12+", "3\n"} << QStringList{"12+", "3\\n\\x00"};
    QTest::newRow("two bytes need not wait for a mark")
        << int(Fifo) << QList<QByteArray>{"7\n", ""} << QStringList{"7\\n", "\\x00"};
    QTest::newRow("UTF-8 mark in pieces") << int(Fifo)
                                          << QList<QByteArray>{"\xEF\xBB",
                                                               "\xBF"
                                                               "5\n",
                                                               ""}
                                          << QStringList{"", "5\\n", "\\x00"};
    QTest::newRow("UTF-16LE decided by its third byte") << int(Fifo)
                                                        << QList<QByteArray>{"\xFF\xFE"
                                                                             "1",
                                                                             nul, ""}
                                                        << QStringList{"", "1", "\\x00"};
    QTest::newRow("FF FE 00 waits for a UTF-32LE mark") << int(Fifo)
                                                        << QList<QByteArray>{QByteArray("\xFF\xFE\0", 3),
                                                                             QByteArray("\0"
                                                                                        "1\0\0\0",
                                                                                        5),
                                                                             ""}
                                                        << QStringList{"", "1", "\\x00"};
    QTest::newRow("character split between pieces") << int(Fifo)
                                                    << QList<QByteArray>{"1\xC3",
                                                                         "\xA9"
                                                                         "2",
                                                                         ""}
                                                    << QStringList{"1", "\\xe92", "\\x00"};
    QTest::newRow("lone CR held for nothing")
        << int(Fifo) << QList<QByteArray>{"1\r", "2\r\n", ""} << QStringList{"1", "2\\n", "\\x00"};
    // Bytes that no later byte can make a character of are decoded at
    // once, each a U+FFFD, as the whole-file decode has them.
    for (const char *never : {"\xFF", "\xC0", "\xF5", "\xE0\x80", "\xED\xA0", "\xF4\x90", "\xC3\xA9\x80"}) {
        const QByteArray bytes(never);
        const QByteArray text = wholeFileText(bytes);
        QTest::addRow("%s never becomes a character", bytes.toHex(' ').constData())
            << int(Fifo) << QList<QByteArray>{"1" + bytes, "2", ""} << QStringList{"1" + escaped(text), "2", "\\x00"};
    }
    QTest::newRow("a true prefix waits for the rest") << int(Fifo)
                                                      << QList<QByteArray>{"1\xE0\xA0",
                                                                           "\x80"
                                                                           "2",
                                                                           ""}
                                                      << QStringList{"1", "?2", "\\x00"};
}

void ReaderTest::readsAsItArrives()
{
    QFETCH(int, source);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, expected);

    QString path;
    std::unique_ptr<StandardInput> stdinPipe;
    const auto writer = writeThrough(Source(source), pieces, PipeWriter::Gated, path, stdinPipe);
    Reader reader;
    initOn(reader, path);
    QVERIFY(reader.listo());
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QByteArray got;
        if (i + 1 < pieces.size()) {
            while (escaped(got).size() < expected[i].size())
                got += reader.read();
            writer->next();
        } else {
            got = drain(reader);
        }
        QCOMPARE(escaped(got), expected[i]);
    }
    QVERIFY2(!writer->stalled(), "the Reader waited for bytes it did not need");
    QVERIFY(reader.getError().isEmpty());
}

// After each piece, the tokens that must come out before the next one is
// sent: each token needs the character after it, the last one the close.
void ReaderTest::lexesAsItArrives_data()
{
    addPipedColumns();

    const QStringList worked[] = {{"100 1:1 12"}, {"101 1:3 +", "100 1:4 3"}, {"105 1:5 \\n", "1 2:1 "}};
    QTest::newRow("worked example") << int(Fifo) << QList<QByteArray>{"12+", "3\n", ""}
                                    << QStringList{worked[0].join('|'), worked[1].join('|'), worked[2].join('|')};
    QTest::newRow("standard input") << int(Stdin) << QList<QByteArray>{"12+", "3\n", ""}
                                    << QStringList{worked[0].join('|'), worked[1].join('|'), worked[2].join('|')};
    QTest::newRow("number and line feed before the close")
        << int(Fifo) << QList<QByteArray>{"7\n", ""} << QStringList{"100 1:1 7", "105 1:2 \\n|1 2:1 "};
    // A pipe cannot tell its last character: the end is LEX_EOF, not -1.
    QTest::newRow("error on the last character")
        << int(Fifo) << QList<QByteArray>{"1x", ""} << QStringList{"100 1:1 1", "0 1:2 x|1 1:3 "};
    QTest::newRow("a byte that is never a character ends a number at once")
        << int(Fifo) << QList<QByteArray>{"1\xFF", ""} << QStringList{"100 1:1 1", "0 1:2 ?|1 1:3 "};
}

void ReaderTest::lexesAsItArrives()
{
    QFETCH(int, source);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, expected);

    QString path;
    std::unique_ptr<StandardInput> stdinPipe;
    const auto writer = writeThrough(Source(source), pieces, PipeWriter::Gated, path, stdinPipe);
    Lexer lexer;
    initOn(lexer, path);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QStringList tokens;
        for (qsizetype n = expected[i].count(u'|') + 1; n > 0; --n) {
            const int code = lexer.getNextToken();
            tokens << QStringLiteral("%1 %2:%3 %4")
                          .arg(code)
                          .arg(lexer.getLastTokenFirtsLine())
                          .arg(lexer.getLastTokenFirstChar())
                          .arg(escaped(lexer.getLastTokenLexeme()));
        }
        QCOMPARE(tokens.join(u'|'), expected[i]);
        writer->next();
    }
    QCOMPARE(lexer.getNextToken(), LEX_EOF);
    QVERIFY2(!writer->stalled(), "the Lexer waited for bytes it did not need");
    QVERIFY(lexer.getInputError().isEmpty());
}

// The random inputs of matchesWholeFileDecode, cut into pieces of at most
// the row's block size, each read on its own.
void ReaderTest::pipedMatchesWholeFileDecode_data()
{
    matchesWholeFileDecode_data();
}

void ReaderTest::pipedMatchesWholeFileDecode()
{
    QFETCH(QByteArray, content);
    QFETCH(int, blockSize);

    QRandomGenerator random(quint32(content.size()) * 31u + quint32(blockSize));
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < content.size();) {
        const qsizetype size = 1 + random.bounded(blockSize);
        pieces << content.mid(at, size);
        at += size;
    }
    QString path;
    std::unique_ptr<StandardInput> stdinPipe;
    const auto writer = writeThrough(Fifo, pieces, PipeWriter::WhenDrained, path, stdinPipe);
    Reader reader;
    reader.init(path);
    QCOMPARE(escaped(drain(reader)), escaped(wholeFileText(content) + '\0'));
}

// The wait hook comes before every read that would wait, and only then.
// On a pipe it lets the writer send the next piece: a Lexer that waited
// without calling it first would stall the writer. A file never waits.
void ReaderTest::waitHook_data()
{
    addPipedColumns();
    QTest::newRow("FIFO") << int(Fifo) << QList<QByteArray>{"12+", "3\n", ""}
                          << QStringList{"100 12|101 +|100 3|105 \\n|1 "};
    QTest::newRow("standard input") << int(Stdin) << QList<QByteArray>{"1", "2", "+", ""}
                                    << QStringList{"100 12|101 +|1 "};
    QTest::newRow("file") << -1 << QList<QByteArray>{"12+3\n"} << QStringList{"100 12|101 +|100 3|105 \\n|1 "};
}

void ReaderTest::waitHook()
{
    QFETCH(int, source);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, expected);

    struct Waits
    {
        PipeWriter *writer = nullptr;
        int calls = 0;
    } waits;
    QString path;
    std::unique_ptr<StandardInput> stdinPipe;
    std::unique_ptr<PipeWriter> writer;
    if (source < 0)
        path = writeFixture(*mDir, pieces.join());
    else
        writer = writeThrough(Source(source), pieces, PipeWriter::Gated, path, stdinPipe);
    waits.writer = writer.get();
    Lexer lexer;
    lexer.setWaitHook(
        [](void *pWaits) {
            auto *const counted = static_cast<Waits *>(pWaits);
            ++counted->calls;
            if (counted->writer)
                counted->writer->next();
        },
        &waits);
    initOn(lexer, path);
    QStringList tokens;
    for (int code = 0; !endsInput(code);) {
        code = lexer.getNextToken();
        tokens << QStringLiteral("%1 %2").arg(code).arg(escaped(lexer.getLastTokenLexeme()));
    }
    QCOMPARE(tokens.join(u'|'), expected[0]);
    if (writer) {
        QVERIFY2(!writer->stalled(), "the Lexer waited without calling its hook");
        // Each piece after the first came only after a call.
        QVERIFY(waits.calls >= pieces.size() - 1);
    } else {
        QCOMPARE(waits.calls, 0);
    }
}

// The edges of the table of well-formed UTF-8 sequences that file names and
// reports read by (the length) and a block's end by (may it complete?).
void ReaderTest::utf8Sequences_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("mayComplete");

    QTest::newRow("ASCII") << QByteArray("a\x80") << 1 << false;
    QTest::newRow("a continuation leads nothing") << QByteArray("\x80") << 0 << false;
    QTest::newRow("C1 is overlong") << QByteArray("\xC1\xBF") << 0 << false;
    QTest::newRow("C2 80") << QByteArray("\xC2\x80") << 2 << false;
    QTest::newRow("C3 alone") << QByteArray("\xC3") << 0 << true;
    QTest::newRow("C3 then no continuation") << QByteArray("\xC3"
                                                           "a")
                                             << 0 << false;
    QTest::newRow("E0 9F is overlong") << QByteArray("\xE0\x9F\x80") << 0 << false;
    QTest::newRow("E0 A0 80") << QByteArray("\xE0\xA0\x80") << 3 << false;
    QTest::newRow("E0 A0, cut") << QByteArray("\xE0\xA0") << 0 << true;
    QTest::newRow("ED 9F BF, the last before the surrogates") << QByteArray("\xED\x9F\xBF") << 3 << false;
    QTest::newRow("ED A0 is a surrogate") << QByteArray("\xED\xA0") << 0 << false;
    QTest::newRow("E2 82 then no continuation") << QByteArray("\xE2\x82"
                                                              "a")
                                                << 0 << false;
    QTest::newRow("F0 8F is overlong") << QByteArray("\xF0\x8F") << 0 << false;
    QTest::newRow("F0 90 80 80") << QByteArray("\xF0\x90\x80\x80") << 4 << false;
    QTest::newRow("F4 8F BF, cut") << QByteArray("\xF4\x8F\xBF") << 0 << true;
    QTest::newRow("F4 8F BF BF, the last character") << QByteArray("\xF4\x8F\xBF\xBF") << 4 << false;
    QTest::newRow("F4 90 is beyond U+10FFFF") << QByteArray("\xF4\x90") << 0 << false;
    QTest::newRow("F5 leads nothing") << QByteArray("\xF5") << 0 << false;
}

void ReaderTest::utf8Sequences()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, length);
    QFETCH(bool, mayComplete);
    QCOMPARE(utf8Length(bytes), qsizetype(length));
    QCOMPARE(utf8MayComplete(bytes), mayComplete);
}

QTEST_GUILESS_MAIN(ReaderTest)
#include "readertest.moc"
