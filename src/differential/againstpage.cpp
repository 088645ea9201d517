// The report page of a differential run.

#include "againstpage.h"

#include "label.h"
#include "linesource.h"
#include "messages.h"
#include "names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// writeInput writes pBytes as the file pPath, for both sides to read.
bool writeInput(const QString &pPath, const QByteArray &pBytes)
{
    QFile file(pPath);
    return file.open(QIODevice::WriteOnly) && file.write(pBytes) == pBytes.size() && file.flush();
}

} // namespace

AgainstPage::AgainstPage(const AgainstSettings &pSettings, const QString &pScratch)
    : mSettings(pSettings)
    , mRunner(pSettings.words, QDir::currentPath(), pSettings.timeoutSeconds)
    , mScratch(pScratch)
    , mLabel(pSettings.label.isEmpty() ? commandLabel(pSettings.words, QStringLiteral("tokendump"))
                                       : distinctLabel(pSettings.label, QStringLiteral("tokendump")))
    , mPage()
{
    mPage.heading = QStringLiteral("tokendump --test --against ") + pSettings.command;
}

void AgainstPage::failure(const QString &pTitle, const QString &pSignature, const Verdict &pVerdict,
                          const QString &pPath, const QByteArray &pInput, bool pDiffers)
{
    if (mSettings.htmlPage.isEmpty())
        return;
    // Past the page's room a failure is only counted: no more runs for it.
    if (full(mPage)) {
        if (!pPath.isEmpty())
            count(pSignature, 1, pTitle);
        ++mPage.untold;
        return;
    }
    PageFailure failure;
    failure.title = pTitle;
    failure.signature = pSignature;
    failure.details = pVerdict.details;
    failure.expected.label = mLabel;
    failure.actual.label = QStringLiteral("tokendump");
    // A random input is written out for both sides; a corpus case is read
    // where it is.
    const QString inputPath = pPath.isEmpty() ? mScratch + QStringLiteral("/page.txt") : pPath;
    qint64 lexemes = 0;
    // A run that failed has no dump to show: its lines in the report say how.
    if (pDiffers && (!pPath.isEmpty() || writeInput(inputPath, pInput))) {
        // Compared as the command's output comes, kept only if it succeeds.
        PageFailure compared = failure;
        qint64 comparedLexemes = 0;
        DumpSource actual;
        actual.openInput(inputPath);
        const CommandRun run = mRunner.run(inputPath, CommandRunner::outputLimit(QFileInfo(inputPath).size()),
                                           [&](const OutputRead &pRead) {
                                               DumpSource expected;
                                               expected.openStream(pRead);
                                               compareForPage(expected, actual, compared, comparedLexemes);
                                           });
        if (run.succeeded()) {
            failure = std::move(compared);
            lexemes = comparedLexemes;
        }
    }
    if (pPath.isEmpty()) {
        inputWindow(failure, pInput, lexemes);
    } else {
        QFile file;
        QString error;
        if (openRegularNamed(file, pPath, error)) {
            failure.inputSize = file.size();
            failure.inputFrom = windowStart(failure.inputSize, lexemes);
            if (file.seek(failure.inputFrom))
                failure.input = file.read(PAGE_INPUT_MOST);
        }
    }
    if (pPath.isEmpty())
        QFile::remove(inputPath);
    else
        count(pSignature, 1, pTitle);
    addFailure(mPage, std::move(failure));
}

void AgainstPage::count(const QString &pSignature, quint64 pCount, const QString &pFirst)
{
    for (PageSignature &kind : mPage.signatures) {
        if (kind.signature == pSignature) {
            kind.count += pCount;
            return;
        }
    }
    mPage.signatures << PageSignature{pSignature, pCount, pFirst};
}

void AgainstPage::signature(const QString &pSignature, quint64 pCount, quint64 pFirst)
{
    count(pSignature, pCount, QStringLiteral("random #%1").arg(pFirst));
}

bool AgainstPage::write(const QStringList &pSummary)
{
    if (mSettings.htmlPage.isEmpty())
        return true;
    mPage.summary = pSummary;
    const QString problem = writePage(mSettings.htmlPage, mPage);
    if (problem.isEmpty())
        return true;
    fail(problem);
    return false;
}
