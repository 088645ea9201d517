// The results files: JSON Lines and JUnit XML, put together by hand as the
// dump's JSON is, each written whole when the run ends.

#include "results.h"

#include "hexescape.h"
#include "jsonwriter.h"
#include "messages.h"
#include "names.h"
#include "safefile.h"
#include "signature.h"
#include "testrunner.h"

#include <QHash>

namespace {

// isBidiControl is true for the characters that change the direction of
// the text after them.
bool isBidiControl(char16_t pUnit)
{
    // The first range holds the embeddings and overrides with the character that ends them, the
    // second the isolates with theirs; both ends count.
    return (pUnit >= 0x202A && pUnit <= 0x202E) || (pUnit >= 0x2066 && pUnit <= 0x2069);
}

// uEscape is pUnit as \uXXXX, in lower case as JSON's other escapes here.
QByteArray uEscape(char16_t pUnit)
{
    // QByteArray::number gives no leading zeros and the escape needs four digits: 0x85 becomes
    // "85", then "0085".
    return "\\u" + QByteArray::number(pUnit, 16).rightJustified(4, '0');
}

const char *originName(CaseRecord::Origin pOrigin)
{
    return pOrigin == CaseRecord::Origin::Random ? "random" : "corpus";
}

// The switch has no default, so a compiler can warn when a status is added and not named here; a
// value outside the list reads as a failure.
const char *statusName(CaseRecord::Status pStatus)
{
    switch (pStatus) {
    case CaseRecord::Status::Pass: return "pass";
    case CaseRecord::Status::Fail: return "fail";
    case CaseRecord::Status::Updated: return "updated";
    case CaseRecord::Status::Created: return "created";
    case CaseRecord::Status::Skipped: return "skipped";
    }
    return "fail";
}

// A case whose expected file was updated or created counts as passed, so passed, failed and
// skipped together add up to the cases of a part.
bool passed(const CaseRecord &pRecord)
{
    return pRecord.status != CaseRecord::Status::Fail && pRecord.status != CaseRecord::Status::Skipped;
}

// bytesText is a line's bytes as JSON text: a byte that is no part of a
// UTF-8 character as \\xHH, as the dump's JSON writes a name.
QByteArray bytesText(const std::optional<QByteArray> &pBytes)
{
    // No line at all is null; a line that is there but empty is an empty JSON string, so a reader
    // can tell the two apart.
    return pBytes ? jsonText(decodeName(*pBytes)) : QByteArray("null");
}

QByteArray optionalText(const QString &pText)
{
    return pText.isEmpty() ? QByteArray("null") : jsonText(pText);
}

// seconds is pMs as JUnit's times are: seconds, to the millisecond.
QByteArray seconds(qint64 pMs)
{
    // 1234 ms gives "1.234", and 5 ms gives "0.005".
    return QByteArray::number(double(pMs) / 1000.0, 'f', 3);
}

// The lines are put together as bytes and decoded once. Every line gets a line feed, the last one
// too; no lines give an empty text.
QString joined(const QList<QByteArray> &pLines)
{
    QByteArray text;
    for (const QByteArray &line : pLines)
        text += line + '\n';
    return decodeName(text);
}

// writeFile writes what pMake puts as pPath, whole or not at all, in
// blocks: a run's file is never held whole.
template <typename Make>
bool writeFile(const QString &pPath, Make pMake)
{
    constexpr qsizetype BLOCK = 64 * 1024;
    SafeFile file(pPath);
    // written holds the result of every step so far. Once it is false nothing more goes to the
    // file, though pMake still runs to its end.
    bool written = file.open();
    QByteArray block;
    // put holds references to block, written and file, so pMake may call it while it runs but must
    // not keep it.
    const std::function<void(const QByteArray &)> put = [&](const QByteArray &pBytes) {
        block += pBytes;
        if (block.size() >= BLOCK) {
            written = written && file.write(block);
            block.clear();
        }
    };
    pMake(put);
    // What is left in block, less than BLOCK bytes, is written here. The commit comes last and is
    // reached after every write succeeded, so a failed run of writes is never committed.
    if (written && file.write(block) && file.commit())
        return true;
    fail(QStringLiteral("cannot write %1: %2").arg(shownName(pPath), file.errorString()));
    return false;
}

} // namespace

QByteArray jsonText(QStringView pText)
{
    QByteArray out = "\"";
    qsizetype from = 0;
    // Adds the text from the end of the last escape up to pTo. jsonString puts quotes around its
    // result, and they are taken off because the run is only a piece of the whole string.
    const auto plain = [&](qsizetype pTo) {
        if (pTo > from)
            out += jsonString(pText.sliced(from, pTo - from)).chopped(1).sliced(1);
    };
    for (qsizetype i = 0; i < pText.size(); ++i) {
        const char16_t unit = pText[i].unicode();
        // JSON allows all of these unescaped, but a control or direction character can upset a
        // display, and some readers take U+2028 and U+2029 for line ends, which would split a
        // record of JSON Lines.
        if (unit == 0x7F || (unit >= 0x80 && unit <= 0x9F) || isBidiControl(unit) || unit == 0x2028 || unit == 0x2029) {
            plain(i);
            out += uEscape(unit);
            from = i + 1;
        }
    }
    // The run after the last escape, or the whole text when nothing needed one.
    plain(pText.size());
    return out + '"';
}

// With pAttribute the quotes are part of the result, so a caller writes name= and adds none.
// Characters XML cannot hold come out as visible escapes, which keeps the document well formed
// whatever bytes a case contains.
QByteArray xmlText(QStringView pText, bool pAttribute)
{
    QByteArray out;
    if (pAttribute)
        out += '"';
    for (qsizetype i = 0; i < pText.size(); ++i) {
        const char16_t unit = pText[i].unicode();
        // A pair of surrogates is one character beyond U+FFFF.
        if (QChar::isHighSurrogate(unit) && i + 1 < pText.size() && QChar::isLowSurrogate(pText[i + 1].unicode())) {
            out += pText.sliced(i, 2).toUtf8();
            ++i;
            continue;
        }
        // A continue in this switch goes on with the for loop, so a character handled here never
        // reaches the tests below it.
        switch (unit) {
        case u'&': out += "&amp;"; continue;
        case u'<': out += "&lt;"; continue;
        // XML needs this one escaped in content where it would end "]]>"; escaping it everywhere
        // saves looking back.
        case u'>': out += "&gt;"; continue;
        case u'"': out += pAttribute ? "&quot;" : "\""; continue;
        // A reader turns these into blanks in an attribute, and a CR into
        // a line feed anywhere: as references they come back as they were.
        case u'\t': out += pAttribute ? "&#9;" : "\t"; continue;
        case u'\n': out += pAttribute ? "&#10;" : "\n"; continue;
        case u'\r': out += "&#13;"; continue;
        default: break;
        }
        // XML 1.0 forbids most characters below 0x20 even as references, so they are written as
        // text; tab, line feed and CR were taken by the switch. The order matters: 0xDC80 to
        // 0xDCFF are surrogates too and must be turned back into their byte, 0xDCFF into 0xFF,
        // before the general surrogate test.
        if (unit < 0x20 || unit == 0x7F)
            out += hexEscape(uchar(unit));
        else if (unit >= 0xDC80 && unit <= 0xDCFF) // a byte that is no UTF-8, as names.h keeps it
            out += hexEscape(uchar(unit - 0xDC00));
        else if (unit >= 0x80 && unit <= 0x9F)
            out += hexEscape(uchar(unit), "\\u00");
        else if (isBidiControl(unit) || QChar::isSurrogate(unit) || unit == 0xFFFE || unit == 0xFFFF)
            out += "\\u" + QByteArray::number(unit, 16).toUpper().rightJustified(4, '0');
        else
            out += QString(QChar(unit)).toUtf8();
    }
    if (pAttribute)
        out += '"';
    return out;
}

// The first line is the word and the path, the details follow. Differs and Fail both keep the word
// FAIL.
QList<QByteArray> verdictLines(const QString &pName, const Verdict &pVerdict)
{
    const char *word = "FAIL";
    switch (pVerdict.kind) {
    case Verdict::Kind::Pass: word = "PASS"; break;
    case Verdict::Kind::Updated: word = "UPDATED"; break;
    case Verdict::Kind::Created: word = "CREATED"; break;
    case Verdict::Kind::Differs:
    case Verdict::Kind::Fail: break;
    }
    return QList<QByteArray>{QByteArray(word) + ' ' + shownPath(pName)} + pVerdict.details;
}

// Makes the record of a case from its verdict. Origin, index and input stay at their defaults
// here, for the caller to set.
CaseRecord recordOf(const QString &pName, const Verdict &pVerdict, const QList<QByteArray> &pLines, qint64 pMs)
{
    CaseRecord record;
    record.name = shownName(pName);
    switch (pVerdict.kind) {
    case Verdict::Kind::Pass: record.status = CaseRecord::Status::Pass; break;
    case Verdict::Kind::Updated: record.status = CaseRecord::Status::Updated; break;
    case Verdict::Kind::Created: record.status = CaseRecord::Status::Created; break;
    case Verdict::Kind::Differs:
    case Verdict::Kind::Fail: record.status = CaseRecord::Status::Fail; break;
    }
    // Only a difference at a known token has a signature; any other failure leaves it empty, and
    // failures() then passes over it. Where one side has no token, its field stays unset and
    // becomes null in the JSON.
    if (pVerdict.kind == Verdict::Kind::Differs && pVerdict.token > 0) {
        record.signature = differenceSignature(pVerdict.first);
        record.field = differenceField(pVerdict.first);
        record.token = pVerdict.token;
        if (pVerdict.first.hasExpected)
            record.expected = pVerdict.first.expected;
        if (pVerdict.first.hasActual)
            record.actual = pVerdict.first.actual;
    }
    record.ms = pMs;
    // The report's lines are kept for failures alone, as the JUnit failure element is what uses
    // them.
    if (record.status == CaseRecord::Status::Fail)
        record.lines = pLines;
    return record;
}

// A results file that could not be written turns a status of 0 into 1; a status that already tells
// of trouble is kept, so 2 stays 2.
int resultStatus(int pStatus, bool pWritten)
{
    return pStatus == 0 && !pWritten ? 1 : pStatus;
}

Results::Results(const ResultFiles &pFiles) : mFiles(pFiles), mLineBytes(0)
{}

bool Results::wanted() const
{
    return !mFiles.results.isEmpty() || !mFiles.junit.isEmpty();
}

// Returns the record's place for record(), or -1 when no results file was asked for and nothing is
// kept.
qsizetype Results::add(CaseRecord pRecord)
{
    if (!wanted())
        return -1;
    // Each case's lines are bounded, but not their sum over a run: past
    // the budget a failure keeps its first line, the message.
    const auto size = [](const QList<QByteArray> &pLines) {
        qsizetype bytes = 0;
        for (const QByteArray &line : pLines)
            bytes += line.size();
        return bytes;
    };
    // A record of one line is never cut, so the sum can still pass LINES_MOST, by the first lines
    // and the note that replaces the rest.
    if (mLineBytes + size(pRecord.lines) > LINES_MOST && pRecord.lines.size() > 1)
        pRecord.lines = {pRecord.lines.constFirst(),
                         QByteArray(DETAIL_INDENT) + "(the rest is in the report: the results keep "
                             + QByteArray::number(LINES_MOST >> 20) + " MiB of the report's lines)"};
    mLineBytes += size(pRecord.lines);
    // The record takes the lexer set at this moment, so setLexer has to come before the lexer's
    // first case.
    pRecord.lexer = mLexer;
    mRecords.append(std::move(pRecord));
    return mRecords.size() - 1;
}

void Results::addSkipped(const QString &pName)
{
    CaseRecord skipped;
    skipped.name = pName;
    skipped.status = CaseRecord::Status::Skipped;
    add(std::move(skipped));
}

// pAt must be a place that add returned, not its -1. A later add may move the list's storage, so
// the reference should not be kept across one.
CaseRecord &Results::record(qsizetype pAt)
{
    return mRecords[pAt];
}

void Results::setSeed(quint64 pSeed)
{
    mSeed = pSeed;
}

void Results::setLexer(const QString &pName)
{
    mLexer = pName;
}

// A part starts where the one before it ended: ends after 3 and then 5 records give the ranges 0
// to 3 and 3 to 5, the end not included. Call it after the lexer's last case and before the next
// setLexer, or cases land in the wrong part.
void Results::endLexer(const RunEnd &pEnd)
{
    const qsizetype from = mParts.isEmpty() ? 0 : mParts.constLast().to;
    mParts.append({mLexer, from, mRecords.size(), pEnd});
}

// When no lexer was ended, the whole run is one part without a name, and pEnd is its end;
// otherwise each part has its own end and pEnd is not used.
QList<Results::Part> Results::parts(const RunEnd &pEnd) const
{
    if (!mParts.isEmpty())
        return mParts;
    return {Part{QString(), 0, mRecords.size(), pEnd}};
}

// Counts the signatures of a part in the order they were first met: A, B, A gives A with 2, then B
// with 1.
QList<std::pair<QString, qint64>> Results::failures(const Part &pPart) const
{
    QList<std::pair<QString, qint64>> found;
    QHash<QString, qsizetype> at;
    for (qsizetype i = pPart.from; i < pPart.to; ++i) {
        const CaseRecord &record = mRecords[i];
        if (record.status != CaseRecord::Status::Fail || record.signature.isEmpty())
            continue;
        const auto known = at.constFind(record.signature);
        if (known != at.constEnd()) {
            ++found[*known].second;
            continue;
        }
        // The size before the append is the place the new entry is about to take.
        at.insert(record.signature, found.size());
        found.append({record.signature, 1});
    }
    return found;
}

void Results::jsonLines(const RunEnd &pEnd, const Put &pPut) const
{
    // A seed is a string: a reader that holds numbers as doubles would
    // round one past 2^53, and the run could not be repeated.
    const QByteArray seed = mSeed ? '"' + QByteArray::number(*mSeed) + '"' : QByteArray("null");
    // In a run of many lexers, every object names its lexer first.
    const auto lexerMember = [](const QString &pLexer) {
        return pLexer.isEmpty() ? QByteArray() : "\"lexer\":" + jsonText(pLexer) + ',';
    };
    for (const CaseRecord &record : mRecords) {
        // Seed and index say how to make a random input again, so a corpus case has null for both.
        const bool random = record.origin == CaseRecord::Origin::Random;
        pPut("{" + lexerMember(record.lexer) + "\"case\":" + jsonText(record.name) + ",\"origin\":\""
             + originName(record.origin) + "\",\"seed\":" + (random ? seed : QByteArray("null"))
             + ",\"index\":" + (random ? QByteArray::number(record.index) : QByteArray("null")) + ",\"status\":\""
             + statusName(record.status) + "\",\"signature\":" + optionalText(record.signature) + ",\"token\":"
             + (record.token > 0 ? QByteArray::number(record.token) : QByteArray("null")) + ",\"field\":"
             + optionalText(record.field) + ",\"expected\":" + bytesText(record.expected) + ",\"actual\":"
             + bytesText(record.actual) + ",\"input\":" + (record.input ? jsonText(*record.input) : QByteArray("null"))
             + ",\"ms\":" + QByteArray::number(record.ms) + "}\n");
    }
    for (const Part &part : parts(pEnd)) {
        qint64 passedCount = 0;
        qint64 failedCount = 0;
        qint64 skippedCount = 0;
        for (qsizetype i = part.from; i < part.to; ++i) {
            const CaseRecord &record = mRecords[i];
            passedCount += passed(record) ? 1 : 0;
            failedCount += record.status == CaseRecord::Status::Fail ? 1 : 0;
            skippedCount += record.status == CaseRecord::Status::Skipped ? 1 : 0;
        }
        QByteArray failureList;
        // Failures without a signature are in failedCount but not in this list, so its counts can
        // add up to less than "failed".
        for (const auto &[signature, count] : failures(part))
            failureList += QByteArray(failureList.isEmpty() ? "" : ",") + "{\"signature\":" + jsonText(signature)
                           + ",\"count\":" + QByteArray::number(count) + '}';
        pPut("{\"summary\":{" + lexerMember(part.lexer) + "\"passed\":" + QByteArray::number(passedCount)
             + ",\"failed\":" + QByteArray::number(failedCount) + ",\"skipped\":" + QByteArray::number(skippedCount)
             + ",\"failures\":[" + failureList + "],\"seed\":" + seed + ",\"status\":"
             + QByteArray::number(part.end.status) + ",\"complete\":" + (part.end.complete ? "true" : "false")
             + ",\"ms\":" + QByteArray::number(part.end.ms) + "}}\n");
    }
}

void Results::junit(const RunEnd &pEnd, const Put &pPut) const
{
    struct Suite
    {
        QByteArray name;
        qsizetype from = 0;
        qsizetype to = 0;
        int origin = -1; // the origin its cases are of, -1 for both
        qint64 tests = 0;
        qint64 failures = 0;
        qint64 skipped = 0;
        qint64 ms = 0;
    };
    // A suite for the corpus and one for the random inputs; in a run of
    // many lexers, a suite a lexer instead.
    QList<Suite> suites;
    // Both suites span all records, since corpus and random cases may be mixed in the list;
    // inSuite picks those of the suite's origin. A lexer's suite has its own range and takes both
    // origins.
    if (mParts.isEmpty()) {
        suites.append({"\"corpus\"", 0, mRecords.size(), int(CaseRecord::Origin::Corpus)});
        suites.append({"\"random\"", 0, mRecords.size(), int(CaseRecord::Origin::Random)});
    } else {
        for (const Part &part : mParts)
            suites.append({xmlText(part.lexer, true), part.from, part.to, -1});
    }
    // The counts first, as the start tags hold them.
    const auto inSuite = [](const Suite &pSuite, const CaseRecord &pRecord) {
        return pSuite.origin < 0 || int(pRecord.origin) == pSuite.origin;
    };
    Suite all;
    for (Suite &suite : suites) {
        for (qsizetype i = suite.from; i < suite.to; ++i) {
            const CaseRecord &record = mRecords[i];
            if (!inSuite(suite, record))
                continue;
            ++suite.tests;
            suite.ms += record.ms;
            suite.failures += record.status == CaseRecord::Status::Fail ? 1 : 0;
            suite.skipped += record.status == CaseRecord::Status::Skipped ? 1 : 0;
        }
        all.tests += suite.tests;
        all.failures += suite.failures;
        all.skipped += suite.skipped;
    }
    // A run's time is its wall time; each suite's, its cases' own.
    const auto counts = [](qint64 pTests, qint64 pFailures, qint64 pSkipped, qint64 pMs) {
        return " tests=\"" + QByteArray::number(pTests) + "\" failures=\"" + QByteArray::number(pFailures)
               + "\" errors=\"0\" skipped=\"" + QByteArray::number(pSkipped) + "\" time=\"" + seconds(pMs) + '"';
    };
    pPut("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"tokendump\""
         + counts(all.tests, all.failures, all.skipped, pEnd.ms) + ">\n");
    for (const Suite &suite : std::as_const(suites)) {
        // An empty corpus or random suite is left out, but a lexer without cases keeps its suite,
        // so that it still shows in the results.
        if (suite.tests == 0 && suite.origin >= 0)
            continue;
        pPut("  <testsuite name=" + suite.name + counts(suite.tests, suite.failures, suite.skipped, suite.ms) + ">\n");
        for (qsizetype i = suite.from; i < suite.to; ++i) {
            const CaseRecord &record = mRecords[i];
            if (!inSuite(suite, record))
                continue;
            // A case of lexer "abc" from the corpus has the classname "abc.corpus"; without a
            // lexer it is just "corpus".
            const QString classname =
                (record.lexer.isEmpty() ? QString() : record.lexer + u'.') + QLatin1String(originName(record.origin));
            QByteArray testCase = "    <testcase name=" + xmlText(record.name, true)
                                  + " classname=" + xmlText(classname, true) + " time=\"" + seconds(record.ms) + '"';
            if (record.status == CaseRecord::Status::Skipped) {
                testCase += ">\n      <skipped message=\"not run: the run ended first\"/>\n    </testcase>\n";
            } else if (record.status == CaseRecord::Status::Fail) {
                // The first line serves as the message and is repeated in the element's text with
                // the others; a failure without lines is told by its name.
                const QString first = record.lines.isEmpty() ? record.name : decodeName(record.lines.constFirst());
                testCase += ">\n      <failure message=" + xmlText(first, true);
                if (!record.signature.isEmpty())
                    testCase += " type=" + xmlText(record.signature, true);
                testCase += '>' + xmlText(joined(record.lines), false) + "</failure>\n    </testcase>\n";
            } else {
                testCase += "/>\n";
            }
            pPut(testCase);
        }
        pPut("  </testsuite>\n");
    }
    pPut("</testsuites>\n");
}

bool Results::write(const RunEnd &pEnd) const
{
    bool written = true;
    // writeFile stands before the && so that the second file is still tried when the first one
    // failed; the result is true when every file asked for was written.
    if (!mFiles.results.isEmpty())
        written = writeFile(mFiles.results, [&](const Put &pPut) { jsonLines(pEnd, pPut); }) && written;
    if (!mFiles.junit.isEmpty())
        written = writeFile(mFiles.junit, [&](const Put &pPut) { junit(pEnd, pPut); }) && written;
    return written;
}
