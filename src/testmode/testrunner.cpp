#include "testrunner.h"

#include "messages.h"
#include "names.h"
#include "safefile.h"
#include "textwriter.h"
#include "token.h"

#include <QFile>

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
// be read. An entry that cannot be looked at is a problem, never passed
// over in silence.
void findInFolder(const QString &pFolder, QStringList &pFound, QStringList &pProblems)
{
    const QByteArray folder = encodeName(pFolder);
    DIR *const entries = opendir(folder.constData());
    if (!entries) {
        pProblems << QStringLiteral("%1: %2").arg(shownName(pFolder.chopped(1)), qt_error_string(errno));
        return;
    }
    for (;;) {
        errno = 0;
        const dirent *entry = readdir(entries);
        if (!entry) {
            if (errno != 0)
                pProblems << QStringLiteral("%1: %2").arg(shownName(pFolder.chopped(1)), qt_error_string(errno));
            break;
        }
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + name.toByteArray();
        struct stat status;
        if (lstat(path.constData(), &status) != 0) {
            pProblems << QStringLiteral("%1: %2").arg(shownName(decodeName(path)), qt_error_string(errno));
            continue;
        }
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

// update writes pCase's expected dump. It goes to a new file that then
// takes the old one's place, so that the expected dump is always whole,
// the old or the new.
Verdict update(const TestCase &pCase)
{
    bool replacedLink = false;
    const QByteArray problem = writeExpected(pCase.input, pCase.expected, &replacedLink);
    if (!problem.isEmpty())
        return failure(problem);
    Verdict verdict;
    verdict.kind = replacedLink ? Verdict::Kind::ReplacedLink : Verdict::Kind::Updated;
    return verdict;
}

// notRegular is the FAIL of a file that is not a regular one.
Verdict notRegular(const QString &pPath)
{
    return failure(shownPath(pPath) + " is not a regular file");
}

// sameFile is true when pA and pB are one file, under any names.
bool sameFile(const struct stat &pA, const struct stat &pB)
{
    return pA.st_dev == pB.st_dev && pA.st_ino == pB.st_ino;
}

// checkCase runs one case of the test mode: the input's dump against the
// expected dump beside it.
Verdict checkCase(const TestCase &pCase, bool pUpdate)
{
    // Only a PATH named NAME.expected comes to this, and updating it would
    // overwrite the input.
    if (pCase.input == pCase.expected)
        return failure(shownPath(pCase.input) + " is its own expected dump: name the input instead");
    // A FIFO, device or socket would be waited on or read for ever: only
    // regular files are cases.
    struct stat input;
    DumpSource actual;
    actual.openInput(pCase.input, &input);
    if (actual.errorString() == QLatin1String(NOT_REGULAR))
        return notRegular(pCase.input);
    if (!actual.errorString().isEmpty())
        return failure(reasonLine(pCase.input, actual.errorString()));
    if (isMissing(pCase.expected)) {
        if (pUpdate)
            return update(pCase);
        return failure("no expected dump: " + shownPath(pCase.expected) + " (--update writes it)");
    }
    QFile file;
    QString error;
    struct stat status;
    if (!openRegularNamed(file, pCase.expected, error, &status)) {
        if (error == QLatin1String(NOT_REGULAR))
            return notRegular(pCase.expected);
        return failure(reasonLine(pCase.expected, error));
    }
    // One file under two names, by a link or a hard link: an update would
    // write the input over.
    if (sameFile(input, status))
        return failure(shownPath(pCase.expected) + " is the input itself: nothing is written");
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

QByteArray writeExpected(const QString &pInput, const QString &pExpected, bool *pReplacedLink)
{
    SafeFile file(pExpected);
    const auto cannotWrite = [&]() {
        return "cannot write " + shownPath(pExpected) + ": " + file.errorString().toUtf8();
    };
    if (!file.open())
        return cannotWrite();
    QFile input;
    QString error;
    if (!openNamed(input, pInput, error))
        return reasonLine(pInput, error);
    // The dump mode's loop, its writer's blocks going straight to the file:
    // nothing of the dump is held but the writer's block, however long a
    // token is.
    QFile device;
    if (!device.open(file.handle(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return "cannot write " + shownPath(pExpected) + ": " + device.errorString().toUtf8();
    Output out(&device);
    TextWriter writer(out);
    Lexer lexer;
    lexer.init(&input);
    writer.begin();
    writer.beginFile(pInput, pInput);
    // Long tokens come in pieces, which the text format writes as they come.
    constexpr int BATCH = 64;
    Token tokens[BATCH];
    for (int got = lexer.nextTokens(tokens, BATCH, Lexer::Lexemes::Pieces); got > 0 && !out.failed();
         got = lexer.nextTokens(tokens, BATCH, Lexer::Lexemes::Pieces)) {
        for (const Token *each = tokens; each != tokens + got; ++each)
            writer.token(*each);
    }
    if (!lexer.getInputError().isEmpty())
        return reasonLine(pInput, lexer.getInputError());
    writer.endFile();
    writer.end();
    if (!out.flush())
        return "cannot write " + shownPath(pExpected) + ": " + out.errorString().toUtf8();
    device.close();
    if (!file.commit())
        return cannotWrite();
    if (pReplacedLink)
        *pReplacedLink = file.replacedLink();
    return QByteArray();
}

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
    case Verdict::Kind::ReplacedLink:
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

void Report::quietFail()
{
    ++mFailed;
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

int runTests(const TestSettings &pSettings, Output &pOut)
{
    const CaseList list = findCases(pSettings.paths);
    Report report(pOut);
    bool written = true;
    for (const TestCase &testCase : list.cases) {
        const Verdict verdict = checkCase(testCase, pSettings.update);
        // The link, not what it pointed to, is what changed: said on the
        // case's line.
        const QString shown = verdict.kind == Verdict::Kind::ReplacedLink
            ? testCase.input + QStringLiteral(" (replaced the link ") + testCase.expected + u')'
            : testCase.input;
        written = report.verdict(shown, verdict);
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
