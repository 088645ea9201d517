#include "testrunner.h"

#include "messages.h"
#include "names.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

namespace {

const QString EXPECTED_SUFFIX = QStringLiteral(".expected");
const QString CASE_SUFFIX = QStringLiteral(".txt");

// findInFolder adds to pFound every *.txt file under pFolder, which ends in
// a slash, its name kept as its exact bytes. Links to folders are not
// followed, so that a loop of links ends and a case is found once; a link
// to a file is a case like the file, and a dangling one a case that cannot
// be read.
void findInFolder(const QString &pFolder, QStringList &pFound, QStringList &pProblems)
{
    const QByteArray folder = encodeName(pFolder);
    DIR *const entries = opendir(folder.constData());
    if (!entries) {
        pProblems << QStringLiteral("%1: %2").arg(shownName(pFolder.chopped(1)), qt_error_string(errno));
        return;
    }
    while (const dirent *entry = readdir(entries)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + name.toByteArray();
        struct stat status;
        if (lstat(path.constData(), &status) != 0)
            continue;
        const bool named = name.endsWith(".txt");
        if (S_ISLNK(status.st_mode)) {
            struct stat target;
            const bool found = stat(path.constData(), &target) == 0;
            if (named && (!found || S_ISREG(target.st_mode)))
                pFound << decodeName(path);
        } else if (S_ISDIR(status.st_mode)) {
            findInFolder(decodeName(path + '/'), pFound, pProblems);
        } else if (named && S_ISREG(status.st_mode)) {
            pFound << decodeName(path);
        }
    }
    closedir(entries);
}

// isMissing is true when nothing is at pPath, through links; a dangling
// link is missing, where QFile::exists would call it there.
bool isMissing(const QString &pPath)
{
    struct stat status;
    return ::stat(encodeName(pPath).constData(), &status) != 0 && errno == ENOENT;
}

// dumpInto writes tokendump's dump of pInput to pFile, the dump's bytes as
// the comparison reads them; empty when done, otherwise the detail line.
QByteArray dumpInto(const QString &pInput, QSaveFile &pFile)
{
    DumpSource dump;
    dump.openInput(pInput);
    for (QByteArrayView held = dump.heldLines(); !held.isEmpty(); held = dump.heldLines()) {
        if (pFile.write(held.data(), held.size()) != held.size())
            return "cannot write " + shownPath(pFile.fileName()) + ": " + pFile.errorString().toUtf8();
        dump.takeHeld();
    }
    if (!dump.errorString().isEmpty())
        return reasonLine(pInput, dump.errorString());
    return QByteArray();
}

// update writes pCase's expected dump. It goes to a new file that then
// takes the old one's place, so that the expected dump is always whole,
// the old or the new.
Verdict update(const TestCase &pCase)
{
    // The toolkit's file classes take a name as UTF-8: one that is not
    // would be written under another name.
    if (QFile::encodeName(pCase.expected) != encodeName(pCase.expected))
        return failure("cannot write " + shownPath(pCase.expected) + ": its name is not UTF-8");
    QSaveFile file(pCase.expected);
    if (!file.open(QIODevice::WriteOnly))
        return failure("cannot write " + shownPath(pCase.expected) + ": " + file.errorString().toUtf8());
    const QByteArray problem = dumpInto(pCase.input, file);
    if (!problem.isEmpty()) {
        file.cancelWriting();
        return failure(problem);
    }
    if (!file.commit())
        return failure("cannot write " + shownPath(pCase.expected) + ": " + file.errorString().toUtf8());
    Verdict verdict;
    verdict.kind = Verdict::Kind::Updated;
    return verdict;
}

// checkCase runs one case of the test mode: the input's dump against the
// expected dump beside it.
Verdict checkCase(const TestCase &pCase, bool pUpdate)
{
    // Only a PATH named NAME.expected comes to this, and updating it would
    // overwrite the input.
    if (pCase.input == pCase.expected)
        return failure(shownPath(pCase.input) + " is its own expected dump: name the input instead");
    DumpSource actual;
    actual.openInput(pCase.input);
    if (!actual.errorString().isEmpty())
        return failure(reasonLine(pCase.input, actual.errorString()));
    if (isMissing(pCase.expected)) {
        if (pUpdate)
            return update(pCase);
        return failure("no expected dump: " + shownPath(pCase.expected) + " (--update writes it)");
    }
    QFile file;
    QString error;
    if (!openNamed(file, pCase.expected, error))
        return failure(reasonLine(pCase.expected, error));
    DumpSource expected;
    expected.openDump(&file);
    const Verdict verdict = compareSides({expected, pCase.expected, QStringLiteral("expected")},
                                         {actual, pCase.input, QStringLiteral("actual")});
    if (verdict.kind == Verdict::Kind::Differs && pUpdate) {
        file.close();
        return update(pCase);
    }
    return verdict;
}

} // namespace

QByteArray shownPath(const QString &pPath)
{
    return shownName(pPath).toUtf8();
}

QByteArray reasonLine(const QString &pName, const QString &pReason)
{
    return shownPath(pName) + ": " + pReason.toUtf8();
}

Verdict failure(const QByteArray &pDetail)
{
    Verdict verdict;
    verdict.kind = Verdict::Kind::Fail;
    verdict.details << QByteArray(DETAIL_INDENT) + pDetail;
    return verdict;
}

Verdict compareSides(const Side &pExpected, const Side &pActual)
{
    const DumpComparison comparison = compareDumps(pExpected.source, pActual.source, pExpected.label,
                                                   pActual.label);
    for (const Side *side : {&pActual, &pExpected}) {
        if (!side->source.errorString().isEmpty())
            return failure(reasonLine(side->name, side->source.errorString()));
    }
    Verdict verdict;
    if (!comparison.equal) {
        verdict.kind = Verdict::Kind::Differs;
        verdict.details = comparison.details;
    }
    return verdict;
}

QString expectedPathOf(const QString &pInput)
{
    // A name's leading dot starts no extension.
    const qsizetype slash = pInput.lastIndexOf(u'/');
    const qsizetype dot = pInput.lastIndexOf(u'.');
    if (dot > slash + 1)
        return pInput.left(dot) + EXPECTED_SUFFIX;
    return pInput + EXPECTED_SUFFIX;
}

CaseList findCases(const QStringList &pPaths)
{
    CaseList list;
    for (const QString &path : pPaths) {
        struct stat status;
        if (::stat(encodeName(path).constData(), &status) != 0) {
            list.problems << QStringLiteral("%1: %2").arg(shownName(path), qt_error_string(errno));
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            list.cases << TestCase{path, expectedPathOf(path)};
            continue;
        }
        QStringList found;
        findInFolder(path.endsWith(u'/') ? path : path + u'/', found, list.problems);
        if (found.isEmpty()) {
            list.problems << QStringLiteral("no test cases under %1").arg(shownName(path));
            continue;
        }
        // In the byte order of the path, as the file system names them.
        QList<std::pair<QByteArray, QString>> ordered;
        for (const QString &file : std::as_const(found))
            ordered.append({encodeName(file), file});
        std::sort(ordered.begin(), ordered.end(),
                  [](const auto &pA, const auto &pB) { return pA.first < pB.first; });
        for (const auto &[bytes, file] : std::as_const(ordered))
            list.cases << TestCase{file, expectedPathOf(file)};
    }
    return list;
}

Report::Report(Output &pOut)
    : mOut(pOut)
    , mPassed(0)
    , mFailed(0)
{
}

bool Report::verdict(const QString &pCase, const Verdict &pVerdict)
{
    switch (pVerdict.kind) {
    case Verdict::Kind::Pass:
        mOut.write("PASS ");
        ++mPassed;
        break;
    case Verdict::Kind::Updated:
        mOut.write("UPDATED ");
        ++mPassed;
        break;
    case Verdict::Kind::Differs:
    case Verdict::Kind::Fail:
        mOut.write("FAIL ");
        ++mFailed;
        break;
    }
    mOut.write(shownPath(pCase));
    mOut.write("\n");
    for (const QByteArray &line : pVerdict.details) {
        mOut.write(line);
        mOut.write("\n");
    }
    // A case's lines go out as it ends, so that a long run shows how far
    // it has come.
    return mOut.flush();
}

void Report::quietPass()
{
    ++mPassed;
}

bool Report::note(QByteArrayView pLine)
{
    mOut.write(pLine);
    mOut.write("\n");
    return mOut.flush();
}

bool Report::finish()
{
    mOut.write(QByteArray::number(mPassed) + " passed, " + QByteArray::number(mFailed) + " failed\n");
    return mOut.flush();
}

int Report::passed() const
{
    return mPassed;
}

int Report::failed() const
{
    return mFailed;
}

int runTests(const Options &pOptions, Output &pOut)
{
    const CaseList list = findCases(pOptions.testPaths);
    Report report(pOut);
    bool written = true;
    for (const TestCase &testCase : list.cases) {
        written = report.verdict(testCase.input, checkCase(testCase, pOptions.update));
        if (!written)
            break;
    }
    written = written && report.finish();
    // A PATH that names no case is told once the cases have run.
    for (const QString &problem : list.problems)
        fail(problem);
    if (!written)
        return failOutput(pOut.errorString());
    return report.failed() == 0 && list.problems.isEmpty() ? 0 : 1;
}
