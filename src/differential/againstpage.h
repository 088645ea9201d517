// The report page of a differential run: each failure with both dumps of
// its input, the command's got by one more run of it.

#ifndef AGAINSTPAGE_H
#define AGAINSTPAGE_H

#include "against.h"
#include "differential.h"
#include "reportpage.h"

#include <QString>
#include <QStringList>

// AgainstPage gathers the page of a run of --against as it goes, and
// writes it at the end. Without --html it does nothing.
class AgainstPage
{
public:
    AgainstPage(const AgainstSettings &pSettings, const QString &pScratch);

    // failure adds a failing case: pInput the input's bytes, pPath its
    // file (a corpus case) or empty (a random one, whose bytes are all
    // there is). When the dumps differed (pDiffers), the command runs on it
    // once more for its dump; a run that failed has none to show.
    void failure(const QString &pTitle, const QString &pSignature, const Verdict &pVerdict, const QString &pPath,
                 const QByteArray &pInput, bool pDiffers);
    // signature counts a kind of failure of the random inputs; pFirst the
    // first case of it.
    void signature(const QString &pSignature, quint64 pCount, quint64 pFirst);
    // write writes the page, with pSummary as its closing lines; it says
    // on stderr why it cannot and is then false.
    bool write(const QStringList &pSummary);

private:
    // count adds pCount cases to pSignature's, pFirst the first of them
    // when it is new.
    void count(const QString &pSignature, quint64 pCount, const QString &pFirst);

    const AgainstSettings &mSettings; // the run's
    CommandRunner mRunner;            // COMMAND, run apart from the jobs' runs
    QString mScratch;                 // the run's scratch folder
    QString mLabel;                   // COMMAND's side, named as the report names it
    ReportPage mPage;                 // what the page will show
};

#endif // AGAINSTPAGE_H
