#ifndef SIGNATURE_H
#define SIGNATURE_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A failure's signature says what kind of difference it is, not where:
// two inputs that fail on the same bug share it, so that a run reports
// each bug once, and a shrink that keeps it does not slide to another bug.
// It is said in words, as the report shows it.

// FirstDifference is what the first differing token lines of two dumps
// hold: the command's (expected) and tokendump's (actual), each its first
// bytes, or none when that dump had ended; the first bytes of the line
// both share before them; and whether tokendump's line is its dump's last.
struct FirstDifference
{
    bool hasExpected = false;
    bool hasActual = false;
    QByteArray expected;
    QByteArray actual;
    QByteArray before; // empty when the difference is in the first line
    bool actualLast = false;
};

// differenceSignature names the difference, as "column after a tab" or
// "lexeme of a NUMBER at a digit".
QString differenceSignature(const FirstDifference &pDifference);

// differenceField names the part of the first differing token line that
// differs, as the results name it: "code", "name", "line", "column",
// "lexeme", "missing" (tokendump has a token the other side lacks),
// "extra" (the other side has one more), or "other" (a line that is no
// token line).
QString differenceField(const FirstDifference &pDifference);

// characterClass names the class of the character that starts pText, as
// the signature does ("a tab", "a Latin-1 space"); "end of input" when
// pText is empty.
QString characterClass(QByteArrayView pText);

#endif // SIGNATURE_H
