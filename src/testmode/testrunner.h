// The test mode: cases with expected dumps, run and reported.

#ifndef TESTRUNNER_H
#define TESTRUNNER_H

#include "dumpcompare.h"
#include "output.h"
#include "results.h"
#include "signature.h"
#include "selection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// TestSettings is what the command line asks of the test mode.
struct TestSettings
{
    // Which expected dumps --update writes.
    enum class Update {
        None,
        Missing, // only those that are missing
        Changed, // only those that differ
        All,     // both
    };

    // How expected dumps are written: the text dump, or the table (-f
    // table), whose lines show every control character escaped.
    enum class Format {
        Unset, // as each corpus's tokendump-corpus says; text without one
        Text,
        Table,
    };

    QStringList paths;             // the PATHs, as given
    Update update = Update::None;  // --update[=WHICH]
    Format format = Format::Unset; // --expected-format
    bool actual = true;            // write NAME.actual beside a failing case, remove a stale one
    bool strict = false;           // --strict: an unused expected dump fails the run
    bool prune = false;            // --prune: remove the unused expected dumps
    bool review = false;           // --review: ask, case by case, whether to accept its dump
    bool colour = false;           // colour the review
    QString html;                  // --html: where the report goes as a page, empty for nowhere
    ResultFiles files;             // --results, --junit
    Selection selection;           // which cases, and when to stop
};

// TestCase is one input and where its expected dump is.
struct TestCase
{
    QString input;      // the input, as given or as found under the folder named
    QString expected;   // its expected dump: the input's path, last extension .expected
    bool table = false; // its expected dump is a table
    qsizetype from = 0; // the PATH that names it, by its place
};

// CORPUS_FILE is the file in a corpus's top folder that says how its
// expected dumps are written: a line "format table" or "format text".
inline constexpr char CORPUS_FILE[] = "tokendump-corpus";

// CaseList is what a command line's PATHs name: the cases in order, and
// what is wrong with the PATHs that name none.
struct CaseList
{
    QList<TestCase> cases;
    QStringList problems; // one message each, for stderr once the cases have run
    QStringList unused;   // expected dumps in the folders walked that no case has
};

// expectedPathOf is pInput with its last extension replaced by .expected,
// or with .expected appended when it has none.
QString expectedPathOf(const QString &pInput);

// actualPathOf is where a failing case's own dump goes: pInput with its
// last extension replaced by .actual.
QString actualPathOf(const QString &pInput);

// findCases turns each PATH into cases: a file is one case, whatever its
// extension; a folder stands for every *.txt file under it, in the byte
// order of the path, without following links to folders. A file named
// twice, or inside a folder also named, is one case, where it is named
// first. Every *.expected
// file of a folder walked that no case has is unused, in byte order.
CaseList findCases(const QStringList &pPaths);

// corpusFormat reads the tokendump-corpus file of each PATH's corpus (a
// folder's own, a file's folder's) and sets each case's format: the file's,
// else pFormat's, else text. It returns what is wrong, empty when nothing
// is: a file that cannot be read or says something else, or that names
// another format than pFormat, when pFormat is set.
QString corpusFormat(const QStringList &pPaths, TestSettings::Format pFormat, QList<TestCase> &pCases);

// Verdict is how one case came out, with the indented lines that say why.
struct Verdict
{
    enum class Kind {
        Pass,
        Differs, // a FAIL: both dumps were read, and they differ
        Fail,    // a FAIL for another reason: something could not be read or written
        Updated,
        Created, // an expected dump written where there was none
    };

    Kind kind = Kind::Pass;
    QList<QByteArray> details; // indented, without line feeds; only after a FAIL
    bool replacedLink = false; // written, a regular file now where a link was
    bool acceptable = false;   // a FAIL that writing the expected dump mends
    // Where the dumps first differ, for the results: the line's number (0
    // when no text dumps were compared) and both sides' lines.
    qint64 token = 0;
    FirstDifference first = {};
};

// firstDifferenceOf is what pComparison found at the first differing lines.
FirstDifference firstDifferenceOf(const DumpComparison &pComparison);

// Side is one of the two dumps of a case.
struct Side
{
    DumpSource &source; // the dump, open
    QString name;       // what to call it in a reason: a file's path, a program
    QString label;      // what to call it beside its token line and in the diff
};

// compareSides reads both dumps through and says whether they are the
// same. A side that cannot be read fails the case with "NAME: reason",
// the reason the dump mode gives for an input; the actual side's first.
Verdict compareSides(const Side &pExpected, const Side &pActual);

// writeExpected writes tokendump's dump of pInput, with pTable its table,
// as pExpected (or as any other file: a case's .actual), whole or not at
// all (safefile.h). It is empty when done, otherwise the detail line:
// "cannot write EXPECTED: reason", or the input's reason. With
// pReplacedLink it says whether a link at pExpected was replaced.
QByteArray writeExpected(const QString &pInput, const QString &pExpected, bool *pReplacedLink = nullptr,
                         bool pTable = false);

// failure is a FAIL for one reason.
Verdict failure(const QByteArray &pDetail);

// reasonLine is the detail "NAME: REASON".
QByteArray reasonLine(const QString &pName, const QString &pReason);

// shownPath is a path as the report shows it, on one line whatever it holds.
QByteArray shownPath(const QString &pPath);

// Report writes the test report on pOut: one verdict line a case, in the
// order they are given, the details indented under it, and the closing
// count. Each case's lines go out as soon as it is told.
class Report
{
public:
    explicit Report(Output &pOut);

    // verdict writes pCase's lines; false once the output cannot be
    // written.
    bool verdict(const QString &pCase, const Verdict &pVerdict);
    // quietPass counts a case that passed without a line of its own.
    void quietPass();
    // quietFail counts a case that failed without a line of its own.
    void quietFail();
    // note writes a line of its own, pLine without its line feed; false
    // once the output cannot be written.
    bool note(QByteArrayView pLine);
    // finish writes the closing line, "N passed, M failed"; false when the
    // report could not be written.
    bool finish();
    // setColour colours the verdicts and the diff's lines.
    void setColour(bool pColour);
    // prompt writes pQuestion with no line feed, for an answer after it;
    // false once the output cannot be written.
    bool prompt(QByteArrayView pQuestion);
    // accepted counts a failed case as passed, its expected dump written.
    void accepted();

    int passed() const;
    int failed() const;

private:
    // The verdicts' colours.
    static constexpr char RED[] = "\x1b[31m";
    static constexpr char GREEN[] = "\x1b[32m";
    static constexpr char YELLOW[] = "\x1b[33m";

    // word writes a verdict's word and the blank after it, coloured.
    void word(QByteArrayView pWord, const char *pColour);

    Output &mOut; // where the report goes
    int mPassed;  // cases passed, updated ones among them
    int mFailed;  // cases failed
    bool mColour; // verdicts and diff lines coloured
};

// listCases is --list: a line for each of pCases, its path as the report
// shows it, then "random #K" for K from pFirst to pLast, pStep apart; then
// what is wrong with the PATHs, pProblems, on stderr. Nothing is run. It
// returns the exit status: 0, or 1 for a problem or a list not written.
int listCases(const QList<TestCase> &pCases, quint64 pFirst, quint64 pStep, quint64 pLast, Output &pOut,
              const QStringList &pProblems);

// runTests is the test mode: every case pSettings' PATHs name, checked
// against its expected dump (and with update, written), the report on
// pOut, and what is wrong with a PATH on stderr. It returns the exit
// status: 0 when every case passed, 1 otherwise. With review, each failing
// case that an expected dump would mend is asked about on standard input.
int runTests(const TestSettings &pSettings, Output &pOut);

#endif // TESTRUNNER_H
