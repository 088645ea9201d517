// The test mode: finds the cases, dumps each and reports its verdict.

#include "testrunner.h"

#include "messages.h"
#include "names.h"
#include "reportpage.h"
#include "safefile.h"
#include "stopsignal.h"
#include "tablewriter.h"
#include "textwriter.h"
#include "token.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString EXPECTED_SUFFIX = QStringLiteral(".expected");
const QString ACTUAL_SUFFIX = QStringLiteral(".actual");
const QString CASE_SUFFIX = QStringLiteral(".txt");

// The review's question; an answer is its word or the word's first letter.
constexpr char QUESTION[] = "accept? [y]es [n]o [s]kip all [q]uit ";

// withSuffix is pInput with its last extension replaced by pSuffix, or
// with pSuffix appended when it has none.
QString withSuffix(const QString &pInput, const QString &pSuffix)
{
    // A name's leading dot starts no extension.
    const qsizetype slash = pInput.lastIndexOf(u'/');
    const qsizetype dot = pInput.lastIndexOf(u'.');
    if (dot > slash + 1)
        return pInput.left(dot) + pSuffix;
    return pInput + pSuffix;
}

// findInFolder adds to pFound every *.txt file under pFolder, which ends in
// a slash, its name kept as its exact bytes. Links to folders are not
// followed, so that a loop of links ends and a case is found once; a link
// to a file is a case like the file, and a dangling one a case that cannot
// be read. An entry that cannot be looked at is a problem, never passed
// over in silence. Every *.expected file or link goes to pExpected, for the
// look for those that no case has.
void findInFolder(const QString &pFolder, QStringList &pFound, QStringList &pExpected, QStringList &pProblems)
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
        // An expected dump, a link too, that perhaps no case has.
        if (name.endsWith(".expected") && (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)))
            pExpected << decodeName(path);
        if (S_ISLNK(status.st_mode)) {
            struct stat target;
            const bool found = stat(path.constData(), &target) == 0;
            if (named && (!found || S_ISREG(target.st_mode)))
                pFound << decodeName(path);
        } else if (S_ISDIR(status.st_mode)) {
            findInFolder(decodeName(path + '/'), pFound, pExpected, pProblems);
        } else if (named && S_ISREG(status.st_mode)) {
            pFound << decodeName(path);
        }
    }
    closedir(entries);
}

// Tokens taken from the Lexer at a time; long ones come in pieces, which
// both writers write as they come.
constexpr int BATCH = 64;

// dumpBatch hands pWriter the next batch of the Lexer's tokens; false once
// there are none.
template <typename Writer>
bool dumpBatch(Lexer &pLexer, Writer &pWriter)
{
    Token tokens[BATCH];
    const int got = pLexer.nextTokens(tokens, BATCH, Lexer::Lexemes::Pieces);
    for (const Token *each = tokens; each != tokens + got; ++each)
        pWriter.token(*each);
    return got > 0;
}

// writeDump is the dump mode's loop, pWriter's blocks going straight to
// pOut: nothing of the dump is held but the writer's block, however long a
// token is. It returns the input's reason when it cannot be read.
template <typename Writer>
QString writeDump(const QString &pInput, QFile &pFile, Writer &pWriter, Output &pOut)
{
    Lexer lexer;
    lexer.init(&pFile);
    pWriter.begin();
    pWriter.beginFile(pInput, pInput);
    while (!pOut.failed() && dumpBatch(lexer, pWriter)) {}
    if (!lexer.getInputError().isEmpty())
        return lexer.getInputError();
    pWriter.endFile();
    pWriter.end();
    return QString();
}

// TableDump is tokendump's table of an input, made a batch of tokens at a
// time: only the batch's lines are held, however long the input.
class TableDump
{
public:
    explicit TableDump(QFile &pInput, const QString &pName)
        : mSink(), mOut(&mSink), mWriter(mOut), mLexer(), mEnded(false)
    {
        mSink.open(QIODevice::WriteOnly);
        mLexer.init(&pInput);
        mWriter.begin();
        mWriter.beginFile(pName, pName);
    }

    // next is the table's next bytes, empty once it has ended.
    QByteArray next()
    {
        mSink.buffer().clear();
        mSink.seek(0);
        while (!mEnded && mSink.buffer().isEmpty()) {
            if (!dumpBatch(mLexer, mWriter)) {
                if (mLexer.getInputError().isEmpty()) {
                    mWriter.endFile();
                    mWriter.end();
                }
                mEnded = true;
            }
            mOut.flush();
        }
        return mSink.buffer();
    }

    // inputError is why the input could not be read to its end; empty when it was.
    QString inputError() const { return mLexer.getInputError(); }

private:
    QBuffer mSink;       // the last batch's lines
    Output mOut;         // over mSink
    TableWriter mWriter; // the one definition of the table
    Lexer mLexer;        // the input's tokens
    bool mEnded;         // the table is whole
};

// restOfLine appends to pLine the bytes of pBytes from pAt up to its line
// feed, reading more through pMore until it comes, the line reaches the
// report's cut or the bytes end.
// The most of a line that a report shows.
constexpr qsizetype SHOWN_BYTES = 1000;

template <typename More>
void restOfLine(QByteArray &pLine, QByteArray pBytes, qsizetype pAt, More pMore)
{
    for (;;) {
        const qsizetype end = pBytes.indexOf('\n', pAt);
        pLine += pBytes.mid(pAt, end < 0 ? -1 : end - pAt);
        if (end >= 0 || pLine.size() >= SHOWN_BYTES)
            break;
        pBytes = pMore();
        pAt = 0;
        if (pBytes.isEmpty())
            break;
    }
    pLine.truncate(SHOWN_BYTES);
}

// compareTables compares the table of pInput with the expected one that
// pExpected holds, in blocks, and names the first line that differs.
Verdict compareTables(const TestCase &pCase, QFile &pInput, QFile &pExpected)
{
    TableDump table(pInput, pCase.input);
    QByteArray actual;
    QByteArray expected;
    qsizetype actualAt = 0;
    qsizetype expectedAt = 0;
    qint64 line = 1;
    QByteArray shared; // the current line's bytes so far, both sides'
    const auto readExpected = [&]() { return pExpected.read(DumpSource::BLOCK_SIZE); };
    for (;;) {
        if (actualAt == actual.size()) {
            actual = table.next();
            actualAt = 0;
        }
        if (expectedAt == expected.size()) {
            expected = readExpected();
            expectedAt = 0;
        }
        if (!table.inputError().isEmpty())
            return failure(reasonLine(pCase.input, table.inputError()));
        if (pExpected.error() != QFileDevice::NoError)
            return failure(reasonLine(pCase.expected, pExpected.errorString()));
        const qsizetype count = qMin(actual.size() - actualAt, expected.size() - expectedAt);
        const char *const actualStart = actual.constData() + actualAt;
        const char *const expectedStart = expected.constData() + expectedAt;
        const qsizetype same = std::mismatch(actualStart, actualStart + count, expectedStart).first - actualStart;
        const QByteArrayView agreed(actualStart, same);
        // Only the report's cut of the current line is kept.
        const qsizetype lastFeed = agreed.lastIndexOf('\n');
        if (lastFeed >= 0) {
            line += agreed.count('\n');
            shared = agreed.sliced(lastFeed + 1).toByteArray();
        } else {
            shared += agreed.first(qMin(agreed.size(), SHOWN_BYTES));
        }
        shared.truncate(SHOWN_BYTES);
        actualAt += same;
        expectedAt += same;
        const bool actualEnded = actualAt == actual.size();
        const bool expectedEnded = expectedAt == expected.size();
        if (actualEnded && expectedEnded && actual.isEmpty() && expected.isEmpty())
            return Verdict();
        if (same == count && (actualEnded || expectedEnded) && !(actual.isEmpty() || expected.isEmpty()))
            continue;
        // They differ here, or one has ended.
        const auto side = [&](const char *pLabel, const QByteArray &pBytes, qsizetype pAt, auto pMore) {
            QByteArray shown = QByteArray(DETAIL_INDENT) + pLabel;
            if (pBytes.isEmpty() && shared.isEmpty())
                return shown + "(none: the table has ended)";
            QByteArray whole = shared;
            restOfLine(whole, pBytes, pAt, pMore);
            return shown + escapeForReport(whole);
        };
        Verdict verdict;
        verdict.kind = Verdict::Kind::Differs;
        verdict.details << QByteArray(DETAIL_INDENT) + "line " + QByteArray::number(line) + " differs"
                        << side("expected: ", expected, expectedAt, readExpected)
                        << side("actual:   ", actual, actualAt, [&]() { return table.next(); });
        return verdict;
    }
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
Verdict update(const TestCase &pCase, bool pCreated)
{
    bool replacedLink = false;
    const QByteArray problem = writeExpected(pCase.input, pCase.expected, &replacedLink, pCase.table);
    if (!problem.isEmpty())
        return failure(problem);
    Verdict verdict;
    verdict.kind = pCreated ? Verdict::Kind::Created : Verdict::Kind::Updated;
    verdict.replacedLink = replacedLink;
    return verdict;
}

// hasCrLfEnds is true when pFile's first token line ends in CR LF, as a
// checkout that turns line feeds into CR LF leaves it. tokendump's own
// dump holds no CR at all, since the Reader drops them.
bool hasCrLfEnds(QFile &pFile, bool pTable)
{
    if (!pFile.seek(0))
        return false;
    const QByteArray start = pFile.read(64 * 1024);
    // A table escapes every CR of a lexeme.
    if (pTable)
        return start.contains("\r\n");
    const qsizetype crLf = start.indexOf("]\r\n");
    const qsizetype lf = start.indexOf("]\n");
    return crLf >= 0 && (lf < 0 || crLf < lf);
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
Verdict checkCase(const TestCase &pCase, TestSettings::Update pUpdate)
{
    // Only a PATH named NAME.expected comes to this, and updating it would
    // overwrite the input.
    if (pCase.input == pCase.expected)
        return failure(shownPath(pCase.input) + " is its own expected dump: name the input instead");
    // A failing case's own dump would be written over it.
    if (pCase.input == actualPathOf(pCase.input))
        return failure(shownPath(pCase.input) + " is a failing case's own dump: name the input instead");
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
        if (pUpdate == TestSettings::Update::Missing || pUpdate == TestSettings::Update::All)
            return update(pCase, true);
        Verdict verdict = failure("no expected dump: " + shownPath(pCase.expected) + " (--update writes it)");
        verdict.acceptable = true;
        return verdict;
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
    Verdict verdict;
    if (pCase.table) {
        QFile inputFile;
        if (!openNamed(inputFile, pCase.input, error))
            return failure(reasonLine(pCase.input, error));
        verdict = compareTables(pCase, inputFile, file);
    } else {
        // Most cases pass: compared in blocks first, and only a difference
        // read again a line at a time for its report.
        DumpSource expected;
        expected.openDump(&file);
        if (!actual.agreesWith(file))
            verdict = compareSides({expected, pCase.expected, QStringLiteral("expected")},
                                   {actual, pCase.input, QStringLiteral("actual")});
    }
    if (verdict.kind != Verdict::Kind::Differs)
        return verdict;
    if (pUpdate == TestSettings::Update::Changed || pUpdate == TestSettings::Update::All) {
        file.close();
        return update(pCase, false);
    }
    // Every line would differ by its CR: one line says why instead.
    if (hasCrLfEnds(file, pCase.table))
        verdict.details = {QByteArray(DETAIL_INDENT) + shownPath(pCase.expected)
                           + " has CR LF line ends: mark *.expected -text in .gitattributes"};
    verdict.acceptable = true;
    return verdict;
}

// failed is true for a FAIL, whatever its reason.
bool failed(const Verdict &pVerdict)
{
    return pVerdict.kind == Verdict::Kind::Differs || pVerdict.kind == Verdict::Kind::Fail;
}

// keepActual writes a failing case's own dump beside it, as NAME.actual,
// for a diff tool or an editor to show; a detail says when it cannot. A
// case that passes has its stale one removed.
void keepActual(const TestCase &pCase, Verdict &pVerdict, QStringList &pProblems)
{
    const QString actual = actualPathOf(pCase.input);
    if (!failed(pVerdict)) {
        if (::unlink(encodeName(actual).constData()) != 0 && errno != ENOENT)
            pProblems << QStringLiteral("cannot remove %1: %2").arg(shownName(actual), qt_error_string(errno));
        return;
    }
    // Only a dump that an accepted expected dump would hold.
    if (!pVerdict.acceptable)
        return;
    const QByteArray problem = writeExpected(pCase.input, actual, nullptr, pCase.table);
    if (!problem.isEmpty())
        pVerdict.details << QByteArray(DETAIL_INDENT) + problem;
}

// shownCase is the case as its line names it: the link, not what it
// pointed to, is what changed.
QString shownCase(const TestCase &pCase, const Verdict &pVerdict)
{
    if (!pVerdict.replacedLink)
        return pCase.input;
    return pCase.input + QStringLiteral(" (replaced the link ") + pCase.expected + u')';
}

// Answer is what the reviewer said of a case.
enum class Answer { Yes, No, SkipAll, Quit };

// ask puts the question until it gets an answer from standard input; the
// input's end is a quit.
Answer ask(Report &pReport)
{
    for (;;) {
        if (!pReport.prompt(QUESTION))
            return Answer::Quit;
        QByteArray line;
        char byte = 0;
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
            if (got < 0 && errno == EINTR && StopSignal::caught() == 0)
                continue;
            if (got <= 0)
                return Answer::Quit;
            if (byte == '\n')
                break;
            // A line has no reason to be long: the rest is not kept.
            if (line.size() < 64)
                line += byte;
        }
        const QByteArray answer = line.trimmed().toLower();
        if (answer == "y" || answer == "yes")
            return Answer::Yes;
        if (answer == "n" || answer == "no")
            return Answer::No;
        if (answer == "s" || answer == "skip all")
            return Answer::SkipAll;
        if (answer == "q" || answer == "quit")
            return Answer::Quit;
    }
}

} // namespace

QByteArray writeExpected(const QString &pInput, const QString &pExpected, bool *pReplacedLink, bool pTable)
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
    QFile device;
    if (!device.open(file.handle(), QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return "cannot write " + shownPath(pExpected) + ": " + device.errorString().toUtf8();
    Output out(&device);
    QString reason;
    if (pTable) {
        TableWriter writer(out);
        reason = writeDump(pInput, input, writer, out);
    } else {
        TextWriter writer(out);
        reason = writeDump(pInput, input, writer, out);
    }
    if (!reason.isEmpty())
        return reasonLine(pInput, reason);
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
    const DumpComparison comparison = compareDumps(pExpected.source, pActual.source, pExpected.label, pActual.label);
    for (const Side *side : {&pActual, &pExpected}) {
        if (!side->source.errorString().isEmpty())
            return failure(reasonLine(side->name, side->source.errorString()));
    }
    Verdict verdict;
    if (!comparison.equal) {
        verdict.kind = Verdict::Kind::Differs;
        verdict.details = comparison.details;
        verdict.token = comparison.number;
        verdict.first = firstDifferenceOf(comparison);
    }
    return verdict;
}

FirstDifference firstDifferenceOf(const DumpComparison &pComparison)
{
    return {pComparison.hasExpected, pComparison.hasActual,  pComparison.expectedLine,
            pComparison.actualLine,  pComparison.lineBefore, pComparison.actualLast};
}

QString expectedPathOf(const QString &pInput)
{
    return withSuffix(pInput, EXPECTED_SUFFIX);
}

QString actualPathOf(const QString &pInput)
{
    return withSuffix(pInput, ACTUAL_SUFFIX);
}

CaseList findCases(const QStringList &pPaths)
{
    CaseList list;
    QStringList expected;
    // A file named twice, or named and inside a folder named, is one case,
    // where it is named first: its path made whole, "." and ".." taken out.
    QSet<QString> named;
    const QDir here = QDir::current();
    const auto add = [&](const QString &pInput, qsizetype pFrom) {
        const QString whole = QDir::cleanPath(here.absoluteFilePath(pInput));
        if (named.contains(whole))
            return;
        named.insert(whole);
        list.cases << TestCase{pInput, expectedPathOf(pInput), false, pFrom};
    };
    for (qsizetype from = 0; from < pPaths.size(); ++from) {
        const QString &path = pPaths[from];
        struct stat status;
        if (::stat(encodeName(path).constData(), &status) != 0) {
            list.problems << QStringLiteral("%1: %2").arg(shownName(path), qt_error_string(errno));
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            add(path, from);
            continue;
        }
        QStringList found;
        findInFolder(path.endsWith(u'/') ? path : path + u'/', found, expected, list.problems);
        if (found.isEmpty()) {
            list.problems << QStringLiteral("no test cases under %1").arg(shownName(path));
            continue;
        }
        // In the byte order of the path, as the file system names them.
        QList<std::pair<QByteArray, QString>> ordered;
        for (const QString &file : std::as_const(found))
            ordered.append({encodeName(file), file});
        std::sort(ordered.begin(), ordered.end(), [](const auto &pA, const auto &pB) { return pA.first < pB.first; });
        for (const auto &[bytes, file] : std::as_const(ordered))
            add(file, from);
    }
    // A case named apart from its folder, whatever its extension, uses its
    // expected dump too.
    // A folder named twice walks its expected dumps twice, by two names.
    QSet<QString> used;
    for (const TestCase &testCase : std::as_const(list.cases))
        used.insert(QDir::cleanPath(here.absoluteFilePath(testCase.expected)));
    QList<QByteArray> unused;
    for (const QString &file : std::as_const(expected)) {
        const QString whole = QDir::cleanPath(here.absoluteFilePath(file));
        if (!used.contains(whole))
            unused << encodeName(file);
        used.insert(whole);
    }
    std::sort(unused.begin(), unused.end());
    unused.erase(std::unique(unused.begin(), unused.end()), unused.end());
    for (const QByteArray &file : std::as_const(unused))
        list.unused << decodeName(file);
    return list;
}

QString corpusFormat(const QStringList &pPaths, TestSettings::Format pFormat, QList<TestCase> &pCases)
{
    // Each PATH's corpus: the folder named, or the folder of a file named.
    QList<bool> tableOf;
    for (const QString &path : pPaths) {
        struct stat status;
        const bool folder = ::stat(encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString top = folder ? path : slash < 0 ? QStringLiteral(".") : path.left(slash + 1);
        const QString file = (top.endsWith(u'/') ? top : top + u'/') + QLatin1String(CORPUS_FILE);
        TestSettings::Format format = TestSettings::Format::Unset;
        if (!isMissing(file)) {
            QFile corpus;
            QString error;
            if (!openRegularNamed(corpus, file, error))
                return QStringLiteral("%1: %2").arg(shownName(file), error);
            // A line of a few words; a file of anything else is no corpus file.
            for (const QByteArray &line : corpus.read(4096).split('\n')) {
                const QByteArray words = line.simplified();
                if (words.isEmpty() || words.startsWith('#'))
                    continue;
                if (words == "format table")
                    format = TestSettings::Format::Table;
                else if (words == "format text")
                    format = TestSettings::Format::Text;
                else
                    return QStringLiteral("%1: '%2' is neither 'format table' nor 'format text'")
                        .arg(shownName(file), shownName(decodeName(words)));
            }
            if (corpus.error() != QFileDevice::NoError)
                return QStringLiteral("%1: %2").arg(shownName(file), corpus.errorString());
        }
        // Read in the wrong format, every case would fail, and --update
        // would write them all over.
        if (pFormat != TestSettings::Format::Unset && format != TestSettings::Format::Unset && format != pFormat)
            return QStringLiteral("%1 says the expected dumps are %2, --expected-format says %3")
                .arg(shownName(file), QLatin1String(format == TestSettings::Format::Table ? "table" : "text"),
                     QLatin1String(pFormat == TestSettings::Format::Table ? "table" : "text"));
        if (format == TestSettings::Format::Unset)
            format = pFormat;
        tableOf << (format == TestSettings::Format::Table);
    }
    for (TestCase &testCase : pCases)
        testCase.table = tableOf.value(testCase.from);
    return QString();
}

Report::Report(Output &pOut) : mOut(pOut), mPassed(0), mFailed(0), mColour(false)
{}

void Report::setColour(bool pColour)
{
    mColour = pColour;
}

void Report::word(QByteArrayView pWord, const char *pColour)
{
    if (mColour)
        mOut.write(pColour);
    mOut.write(pWord);
    if (mColour)
        mOut.write("\x1b[0m");
    mOut.write(" ");
}

bool Report::verdict(const QString &pCase, const Verdict &pVerdict)
{
    switch (pVerdict.kind) {
    case Verdict::Kind::Pass:
        word("PASS", GREEN);
        ++mPassed;
        break;
    case Verdict::Kind::Updated:
        word("UPDATED", YELLOW);
        ++mPassed;
        break;
    case Verdict::Kind::Created:
        word("CREATED", YELLOW);
        ++mPassed;
        break;
    case Verdict::Kind::Differs:
    case Verdict::Kind::Fail:
        word("FAIL", RED);
        ++mFailed;
        break;
    }
    mOut.write(shownPath(pCase));
    mOut.write("\n");
    // The diff's removed and added lines, in colour, and nothing else:
    // its headers start with three of the sign.
    const QByteArray removed = QByteArray(DETAIL_INDENT) + '-';
    const QByteArray added = QByteArray(DETAIL_INDENT) + '+';
    for (const QByteArray &line : pVerdict.details) {
        const bool header = line.startsWith(removed + "--") || line.startsWith(added + "++");
        const char *colour = !mColour || header         ? nullptr
                             : line.startsWith(removed) ? RED
                             : line.startsWith(added)   ? GREEN
                                                        : nullptr;
        if (colour)
            mOut.write(colour);
        mOut.write(line);
        if (colour)
            mOut.write("\x1b[0m");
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

bool Report::prompt(QByteArrayView pQuestion)
{
    mOut.write(pQuestion);
    return mOut.flush();
}

void Report::accepted()
{
    --mFailed;
    ++mPassed;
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

int listCases(const QList<TestCase> &pCases, quint64 pFirst, quint64 pStep, quint64 pLast, Output &pOut,
              const QStringList &pProblems)
{
    for (const TestCase &testCase : pCases) {
        pOut.write(shownPath(testCase.input));
        pOut.write("\n");
    }
    for (quint64 number = pFirst; number <= pLast && !pOut.failed(); number += pStep) {
        pOut.write("random #" + QByteArray::number(number) + '\n');
        // The last one of the range: the next step would wrap.
        if (pLast - number < pStep)
            break;
    }
    const bool written = pOut.flush();
    for (const QString &problem : pProblems)
        fail(problem);
    if (!written)
        return failOutput(pOut.errorString());
    return pProblems.isEmpty() ? 0 : 1;
}

int runTests(const TestSettings &pSettings, Output &pOut)
{
    CaseList list = findCases(pSettings.paths);
    const QString wrongFormat = corpusFormat(pSettings.paths, pSettings.format, list.cases);
    if (!wrongFormat.isEmpty())
        return failUsage(wrongFormat);
    QStringList problems = list.problems;
    const Selection &selection = pSettings.selection;
    // This shard's cases, by their place among all of them.
    QList<TestCase> cases;
    for (qsizetype i = 0; i < list.cases.size(); ++i) {
        if (inShard(selection, quint64(i)))
            cases << list.cases[i];
    }
    Report report(pOut);
    if (selection.list)
        return listCases(cases, 1, 1, 0, pOut, problems);
    const QString shardProblem = touchShardStatus(selection);
    if (!shardProblem.isEmpty())
        return failBench(shardProblem);
    report.setColour(pSettings.colour);
    bool written = true;
    bool asking = pSettings.review;
    int accepted = 0;
    // With results or a page to write, a signal stops the run between
    // cases, and what was run is written before the run ends.
    Results results(pSettings.files);
    ReportPage page;
    QElapsedTimer runTime;
    runTime.start();
    if (results.wanted() || !pSettings.html.isEmpty())
        StopSignal::install();
    qsizetype told = 0;
    const auto finishResults = [&](int pStatus) {
        if (!results.wanted())
            return pStatus;
        for (qsizetype i = told; i < cases.size(); ++i)
            results.addSkipped(shownName(cases[i].input));
        return resultStatus(pStatus, results.write({pStatus, told == cases.size(), std::nullopt, runTime.elapsed()}));
    };
    int failures = 0;
    qsizetype checked = 0;
    Progress progress(selection, quint64(cases.size()));
    for (const TestCase &testCase : std::as_const(cases)) {
        if (StopSignal::caught() != 0)
            break;
        QElapsedTimer caseTime;
        caseTime.start();
        Verdict verdict = checkCase(testCase, pSettings.update);
        if (pSettings.actual)
            keepActual(testCase, verdict, problems);
        if (!pSettings.html.isEmpty() && failed(verdict))
            addCase(page, testCase, verdict);
        const QString shown = shownCase(testCase, verdict);
        const qsizetype record =
            results.add(recordOf(shown, verdict, verdictLines(shown, verdict), caseTime.elapsed()));
        ++told;
        progress.clear();
        written = report.verdict(shown, verdict);
        if (!written)
            break;
        ++checked;
        failures += failed(verdict) ? 1 : 0;
        progress.update(quint64(checked), QStringLiteral("%1 failed").arg(failures));
        if (selection.maxFailures > 0 && failures >= selection.maxFailures)
            break;
        if (!asking || !failed(verdict) || !verdict.acceptable)
            continue;
        const Answer answer = ask(report);
        if (answer == Answer::Quit)
            break;
        if (answer == Answer::SkipAll)
            asking = false;
        if (answer != Answer::Yes)
            continue;
        // Accepted: written as --update writes it, said on a line of its own.
        const bool created = isMissing(testCase.expected);
        const Verdict done = update(testCase, created);
        if (failed(done)) {
            written = report.note(done.details.value(0));
            if (!written)
                break;
            continue;
        }
        report.accepted();
        ++accepted;
        if (record >= 0)
            results.record(record).status = created ? CaseRecord::Status::Created : CaseRecord::Status::Updated;
        if (pSettings.actual)
            ::unlink(encodeName(actualPathOf(testCase.input)).constData());
        written = report.note((created ? "CREATED " : "UPDATED ") + shownPath(shownCase(testCase, done)));
        if (!written)
            break;
    }
    progress.clear();
    // The page holds what ran, however the run ended.
    const auto writePage = [&]() {
        if (pSettings.html.isEmpty())
            return;
        const QString pageProblem = writeTestPage(pSettings, report.passed(), report.failed(), page);
        if (!pageProblem.isEmpty())
            problems << pageProblem;
    };
    if (const int signalled = StopSignal::caught(); signalled != 0) {
        writePage();
        for (const QString &problem : std::as_const(problems))
            fail(problem);
        return finishResults(128 + signalled);
    }
    const bool stopped =
        checked < cases.size() && written && selection.maxFailures > 0 && failures >= selection.maxFailures;
    if (stopped)
        written = report.note(stoppedLine(failures, quint64(cases.size() - checked)));
    // The expected dumps that no case has: removed on request, else named.
    bool unusedLeft = false;
    for (const QString &file : list.unused) {
        if (!written)
            break;
        if (pSettings.prune && pSettings.update != TestSettings::Update::None) {
            if (::unlink(encodeName(file).constData()) != 0 && errno != ENOENT) {
                problems << QStringLiteral("cannot remove %1: %2").arg(shownName(file), qt_error_string(errno));
                continue;
            }
            written = report.note("REMOVED " + shownPath(file));
        } else {
            unusedLeft = true;
            written = report.note("UNUSED " + shownPath(file));
        }
    }
    if (pSettings.review)
        written = written
                  && report.note(QByteArray::number(accepted) + " accepted, " + QByteArray::number(report.failed())
                                 + " left failing");
    else
        written = written && report.finish();
    writePage();
    // A PATH that names no case is told once the cases have run.
    for (const QString &problem : std::as_const(problems))
        fail(problem);
    if (!written)
        return finishResults(failOutput(pOut.errorString()));
    const bool sound = report.failed() == 0 && problems.isEmpty() && !(pSettings.strict && unusedLeft);
    return finishResults(sound ? 0 : 1);
}
