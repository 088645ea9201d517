// The comparison of two text dumps, and the report of how they differ.

#ifndef DUMPCOMPARE_H
#define DUMPCOMPARE_H

#include "linesource.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Every detail line under a verdict starts with this.
inline constexpr char DETAIL_INDENT[] = "    ";

// DumpComparison is what compareDumps found.
struct DumpComparison
{
    bool equal = true;
    // Why they differ, one line each, indented and without a line feed:
    // the first differing token, both sides of it, then a unified diff.
    QList<QByteArray> details;
    // The first differing lines, for a caller that tells kinds of
    // difference apart: each side's first bytes (none when its dump had
    // ended), the first bytes of the line both share before them (none
    // when they differ at the first), and whether the actual line is the
    // last of its dump.
    bool hasExpected = false;
    bool hasActual = false;
    QByteArray expectedLine;
    QByteArray actualLine;
    QByteArray lineBefore;
    bool actualLast = false;
    qint64 number = 0; // the first differing line's number, as the report says it
};

// compareDumps reads both dumps to their ends, side by side and in pieces,
// and says whether they are equal, naming the sides by the labels. A source
// that fails ends early, as if its dump ended there: its errorString says
// so.
DumpComparison compareDumps(DumpSource &pExpected, DumpSource &pActual, const QString &pExpectedLabel,
                            const QString &pActualLabel);

// escapeForReport shows pText on one line: control characters escaped (a
// line feed as \n, a tab as \t, others as \xHH or \u00HH), the controls
// of the text's direction as \u202E, a backslash as \\, a byte that is no
// UTF-8 as \xHH; everything else as it is.
QByteArray escapeForReport(QByteArrayView pText);

#endif // DUMPCOMPARE_H
