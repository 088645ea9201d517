// The run's report as one self-contained page (--html FILE): the model, a
// struct of plain data filled where the report is made, and its writer.

#ifndef REPORTPAGE_H
#define REPORTPAGE_H

#include "testrunner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class DumpSource;

// A page holds the whole input of a failure up to PAGE_INPUT_MOST bytes;
// past that, a window of that many around the first difference.
inline constexpr qsizetype PAGE_INPUT_MOST = 4096;
// Token lines kept on each side before the first difference, and after it.
inline constexpr int PAGE_TOKENS_AROUND = 16;
// Bytes of a token line kept; the rest is counted.
inline constexpr qsizetype PAGE_LINE_MOST = 1000;
// Bytes of a lexeme shown in the cuts and the streams; the rest is counted.
inline constexpr qsizetype PAGE_LEXEME_SHOWN = 128;
// Failures told in full; past them only the counts and the text report.
inline constexpr int PAGE_FAILURES_MOST = 50;

// PageToken is one line of a text dump, read back: a token line's fields,
// or, for a line that is no token line, its bytes as lexeme.
struct PageToken
{
    bool tokenLine = false;
    int code = 0;
    QByteArray name;
    qint64 line = 0;
    qint64 column = 0;
    QByteArray lexeme;  // the kept part of it
    qint64 leftOut = 0; // bytes of the line past what was kept
};

// PageSide is one dump's tokens around the first difference; both sides
// start at the same token, and the lines before it are equal.
struct PageSide
{
    QString label;           // "expected", the command's label, "tokendump"
    QList<PageToken> tokens; // from token number first on
    bool more = false;       // lines follow that are not kept
};

// PageFailure is one failing case as the page shows it.
struct PageFailure
{
    QString title;             // the case as the report names it: a path, "random #4"
    QString signature;         // the kind of failure in words
    QByteArray input;          // the input's bytes, or the window of them
    qint64 inputSize = 0;      // the whole input's
    qint64 inputFrom = 0;      // where input starts in it
    bool compared = false;     // both dumps were read: the sides hold tokens
    qint64 first = 0;          // number of the sides' first token, from 1
    qint64 difference = 0;     // number of the first token that differs, from 1
    PageSide expected;         // the other side: the expected dump, or the command's
    PageSide actual;           // tokendump's
    QList<QByteArray> details; // the report's lines under the case, the diff among them
};

// PageSignature is one kind of failure: how many cases show it, and the
// first of them.
struct PageSignature
{
    QString signature;
    quint64 count = 0;
    QString first;
};

// ReportPage is everything the page shows.
struct ReportPage
{
    QString heading;                 // what ran: "tokendump --test", with the command
    QStringList summary;             // the closing lines: counts, seed, how the run ended
    QList<PageSignature> signatures; // in the order they were met
    QList<PageFailure> failures;     // at most PAGE_FAILURES_MOST
    quint64 untold = 0;              // failing cases past them
};

// compareForPage reads both dumps, the expected and tokendump's, to their
// first difference and keeps the tokens around it in pFailure's sides,
// whose labels it leaves alone. It is false when the dumps are equal or a
// side cannot be read. pLexemeBytes is set to the bytes of the lexemes
// before the first difference, about where it is in the input.
bool compareForPage(DumpSource &pExpected, DumpSource &pActual, PageFailure &pFailure, qint64 &pLexemeBytes);

// windowStart is where the window of an input of pSize bytes starts that
// shows the byte at pAround: 0 for an input small enough to show whole.
// The difference is placed a quarter in, so that what follows it shows.
qint64 windowStart(qint64 pSize, qint64 pAround);

// inputWindow fills pFailure's input from pBytes, the whole input: all of
// it when small, otherwise the window around pAround.
void inputWindow(PageFailure &pFailure, const QByteArray &pBytes, qint64 pAround);

// pageSignature is the kind of a failure that compareForPage read, in
// words ("column of a NUMBER", "token missing"), for a run that names
// none of its own.
QString pageSignature(const PageFailure &pFailure);

// addCase adds a failing corpus case of the test mode to pPage, counted
// under its kind: its dumps read once more, the expected one from its file.
void addCase(ReportPage &pPage, const TestCase &pCase, const Verdict &pVerdict);

// full is true once pPage tells PAGE_FAILURES_MOST failures in full.
bool full(const ReportPage &pPage);

// addFailure adds pFailure; past PAGE_FAILURES_MOST only its count is
// kept.
void addFailure(ReportPage &pPage, PageFailure pFailure);

// pageHtml is the page, whole.
QByteArray pageHtml(const ReportPage &pPage);

// writePage writes the page to pPath whole or not at all (safefile.h);
// empty when done, otherwise the message.
QString writePage(const QString &pPath, const ReportPage &pPage);

// writeTestPage writes the test mode's page to pSettings' html, its
// summary made from the counts and from how the run ended; empty when
// done, otherwise the message.
QString writeTestPage(const TestSettings &pSettings, int pPassed, int pFailed, ReportPage &pPage);

#endif // REPORTPAGE_H
