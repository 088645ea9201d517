// The line diff on its own: runs of lines against the hunks they must give,
// and the digest that stands for a line however it comes in pieces.
#include "linediff.h"

#include <QList>
#include <QTest>

namespace {

using Lines = QList<QByteArray>;

// Takes the whole line in a single add(). digest() holds these results up against lines added in
// pieces, and diff() feeds them to LineDiff.
Line lineOf(const QByteArray &pBytes)
{
    LineDigest digest;
    digest.add(pBytes);
    return digest.line();
}

// Hands back the head as it stands. The head leaves out the line feed, so the hunk lines that
// diff() expects have none either.
QByteArray render(const Line &pLine)
{
    return pLine.head;
}

// numbered is pCount lines "PREFIXn\n", n from pFirst.
Lines numbered(const char *pPrefix, int pFirst, int pCount)
{
    Lines lines;
    for (int i = pFirst; i < pFirst + pCount; ++i)
        lines << pPrefix + QByteArray::number(i) + '\n';
    return lines;
}

// marked is each line of pLines, without its line feed, after pMark.
Lines marked(char pMark, const Lines &pLines)
{
    Lines out;
    for (const QByteArray &line : pLines)
        out << pMark + line.chopped(line.endsWith('\n') ? 1 : 0);
    return out;
}

} // namespace

// Qt Test runs diff() and digest() once for each row of the _data slot of the same name. Each run
// builds its own LineDiff or LineDigest, so rows share no state.
class LineDiffTest : public QObject
{
    Q_OBJECT

private slots:
    void diff_data();
    void diff();
    void digest_data();
    void digest();
};

// The hunks column omits the two file headers, which diff() puts in front, but they count towards
// the 40 lines. In the realigned row the hunk has 95 lines: its header, c, 90 removals and 3 of
// context. Two file headers and 38 hunk lines make 40, which leaves 57 for the closing note. The
// counts in a hunk header still cover the whole hunk when its lines are cut.
void LineDiffTest::diff_data()
{
    QTest::addColumn<Lines>("expected");
    QTest::addColumn<Lines>("actual");
    QTest::addColumn<Lines>("hunks");

    const Lines ten = numbered("l", 1, 10);
    Lines changed = ten;
    changed[4] = "L5\n";
    Lines inserted = ten;
    inserted.insert(2, "new\n");
    Lines deleted = ten;
    deleted.removeAt(7);
    const Lines tail = numbered("t", 1, 10);

    QTest::newRow("equal") << ten << ten << Lines();
    QTest::newRow("one changed") << ten << changed
                                 << Lines{"@@ -2,7 +2,7 @@", " l2", " l3", " l4", "-l5", "+L5", " l6", " l7", " l8"};
    QTest::newRow("an insertion") << ten << inserted
                                  << Lines{"@@ -1,5 +1,6 @@", " l1", " l2", "+new", " l3", " l4", " l5"};
    // Only l9 and l10 follow the removed l8, so the context ends early: six old lines from 5, five
    // new ones.
    QTest::newRow("a deletion") << ten << deleted
                                << Lines{"@@ -5,6 +5,5 @@", " l5", " l6", " l7", "-l8", " l9", " l10"};
    // An empty side is written 0,0, and a count of one is left out, hence +1 alone.
    QTest::newRow("into an empty dump") << Lines() << Lines{"x\n"} << Lines{"@@ -0,0 +1 @@", "+x"};
    QTest::newRow("two hunks") << numbered("l", 1, 20)
                               << Lines{"l1\n", "X\n"} + numbered("l", 3, 15) + Lines{"Y\n"} + numbered("l", 19, 2)
                               << Lines{"@@ -1,5 +1,5 @@",
                                        " l1",
                                        "-l2",
                                        "+X",
                                        " l3",
                                        " l4",
                                        " l5",
                                        "@@ -15,6 +15,6 @@",
                                        " l15",
                                        " l16",
                                        " l17",
                                        "-l18",
                                        "+Y",
                                        " l19",
                                        " l20"};
    QTest::newRow("no newline at end") << Lines{"x\n", "y"} << Lines{"x\n", "y\n"}
                                       << Lines{"@@ -1,2 +1,2 @@", " x", "-y", "\\ No newline at end of file", "+y"};
    // A run of changes within the window realigns after it...
    QTest::newRow("realigned within the window")
        << Lines{"c\n"} + numbered("x", 1, 90) + tail << Lines{"c\n"} + tail
        << Lines{"@@ -1,94 +1,4 @@", " c"} + marked('-', numbered("x", 1, 36)) + Lines{"... 57 more lines of the diff"};
    // ...a longer one shows as lines removed, then added.
    QTest::newRow("past the window") << Lines{"c\n"} + numbered("x", 1, 150) + tail << Lines{"c\n"} + tail
                                     << Lines{"@@ -1,161 +1,11 @@", " c"} + marked('-', numbered("x", 1, 36))
                                            + Lines{"... 134 more lines of the diff"};
    // The diff is cut at 40 lines, its headers included.
    QTest::newRow("cut at 40 lines") << numbered("a", 1, 50) << numbered("b", 1, 50)
                                     << Lines{"@@ -1,50 +1,50 @@"} + marked('-', numbered("a", 1, 37))
                                            + Lines{"... 63 more lines of the diff"};
}

void LineDiffTest::diff()
{
    QFETCH(Lines, expected);
    QFETCH(Lines, actual);
    QFETCH(Lines, hunks);

    LineDiff diff("expected", "actual", 1, render);
    qsizetype nextA = 0;
    qsizetype nextB = 0;
    // The reader it returns keeps references to the list and the counter, so both must outlive
    // run(). At the end of the list it returns false and leaves pLine alone.
    const auto next = [](const Lines &pLines, qsizetype &pAt) {
        return [&pLines, &pAt](Line &pLine) {
            if (pAt == pLines.size())
                return false;
            pLine = lineOf(pLines[pAt++]);
            return true;
        };
    };
    diff.run(next(expected, nextA), next(actual, nextB));
    const Lines headers{"--- expected", "+++ actual"};
    // The headers come even when the inputs are equal and there are no hunks.
    QCOMPARE(diff.finish(), headers + hunks);
    // Both inputs must be read to their end, also in the rows whose diff is cut.
    QCOMPARE(nextA, expected.size());
    QCOMPARE(nextB, actual.size());
}

// A line is the same Line whatever pieces it comes in, and is cut for
// showing after 1,000 bytes.
void LineDiffTest::digest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Rising offsets into bytes where one piece ends and the next begins; digest() adds what
    // follows the last cut as a final piece.
    QTest::addColumn<QList<int>>("cuts");

    const QByteArray token = "TOKEN [105]\t NAME[WHITE SPACE]\tLINE NUMBER[1]\tCHAR NUMBER [1]\t Lexeme[ \n \n]\n";
    QTest::newRow("a short line, byte by byte") << token << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    QTest::newRow("no line feed") << QByteArray("abc") << QList<int>{1};
    const QByteArray lineOf1000 = QByteArray(1000, 'a') + '\n';
    // The last piece is the line feed alone, arriving when the head is already full; nothing of
    // the text is cut.
    QTest::newRow("1,000 bytes and a line feed") << lineOf1000 << QList<int>{999, 1000};
    // The b at offset 5000 lies far past the head. Of the 8,002 bytes, 1,000 are kept in the head
    // and one is the line feed, so cut must be 7,001.
    const QByteArray longLine = QByteArray(5000, 'a') + 'b' + QByteArray(3000, 'a') + '\n';
    QTest::newRow("a long line across the head") << longLine << QList<int>{3, 997, 1001, 1002, 4999, 5001, 8001};
}

void LineDiffTest::digest()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, cuts);

    const Line whole = lineOf(bytes);
    LineDigest pieces;
    int from = 0;
    for (const int cut : cuts) {
        pieces.add(QByteArrayView(bytes).sliced(from, cut - from));
        from = cut;
    }
    pieces.add(QByteArrayView(bytes).sliced(from));
    const Line line = pieces.line();
    QVERIFY(line == whole);
    QCOMPARE(line.hash, whole.hash);
    const bool ended = bytes.endsWith('\n');
    QCOMPARE(line.ended, ended);
    QCOMPARE(line.size, bytes.size());
    QCOMPARE(line.head, bytes.left(std::min<qsizetype>(bytes.size() - ended, Line::HEAD_MOST)));
    QCOMPARE(line.cut, bytes.size() - ended - line.head.size());
    // One byte more or less, or another, is another line.
    QVERIFY(!(lineOf(bytes.chopped(1)) == whole));
    QByteArray other = bytes;
    // In the long line this is offset 4002, past the head: head, size and ending stay the same, so
    // the hash has to tell the two apart. The index needs at least three bytes; for abc it is 2,
    // the last one.
    other[other.size() / 2 + 1] = 'z';
    QVERIFY(!(lineOf(other) == whole));
}

QTEST_GUILESS_MAIN(LineDiffTest)
#include "linedifftest.moc"
