#ifndef TESTRUNNER_H
#define TESTRUNNER_H

#include "dumpcompare.h"
#include "output.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// TestSettings is what the command line asks of the test mode.
struct TestSettings
{
    QStringList paths;                          // the PATHs, as given
    bool update = false;                        // --update: write the expected dumps that are missing or differ
};

// TestCase is one input and where its expected dump is.
struct TestCase
{
    QString input;                              // the input, as given or as found under the folder named
    QString expected;                           // its expected dump: the input's path, last extension .expected
};

// CaseList is what a command line's PATHs name: the cases in order, and
// what is wrong with the PATHs that name none.
struct CaseList
{
    QList<TestCase> cases;
    QStringList problems;                       // one message each, for stderr once the cases have run
};

// expectedPathOf is pInput with its last extension replaced by .expected,
// or with .expected appended when it has none.
QString expectedPathOf(const QString &pInput);

// findCases turns each PATH into cases: a file is one case, whatever its
// extension; a folder stands for every *.txt file under it, in the byte
// order of the path, without following links to folders.
CaseList findCases(const QStringList &pPaths);

// Verdict is how one case came out, with the indented lines that say why.
struct Verdict
{
    enum class Kind {
        Pass,
        Differs,                                // a FAIL: both dumps were read, and they differ
        Fail,                                   // a FAIL for another reason: something could not be read or written
        Updated,
        ReplacedLink,                           // updated, a regular file now where a link was
    };

    Kind kind = Kind::Pass;
    QList<QByteArray> details;                  // indented, without line feeds; only after a FAIL
};

// Side is one of the two dumps of a case.
struct Side
{
    DumpSource &source;                         // the dump, open
    QString name;                               // what to call it in a reason: a file's path, a program
    QString label;                              // what to call it beside its token line and in the diff
};

// compareSides reads both dumps through and says whether they are the
// same. A side that cannot be read fails the case with "NAME: reason",
// the reason the dump mode gives for an input; the actual side's first.
Verdict compareSides(const Side &pExpected, const Side &pActual);

// writeExpected writes tokendump's dump of pInput as pExpected, whole or
// not at all (safefile.h). It is empty when done, otherwise the detail
// line: "cannot write EXPECTED: reason", or the input's reason. With
// pReplacedLink it says whether a link at pExpected was replaced.
QByteArray writeExpected(const QString &pInput, const QString &pExpected, bool *pReplacedLink = nullptr);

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

    int passed() const;
    int failed() const;

private:
    Output &mOut;                               // where the report goes
    int mPassed;                                // cases passed, updated ones among them
    int mFailed;                                // cases failed
};

// runTests is the test mode: every case pSettings' PATHs name, checked
// against its expected dump (and with update, written), the report on
// pOut, and what is wrong with a PATH on stderr. It returns the exit
// status: 0 when every case passed, 1 otherwise.
int runTests(const TestSettings &pSettings, Output &pOut);

#endif // TESTRUNNER_H
