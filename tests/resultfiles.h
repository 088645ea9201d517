// The results files read back as a CI system reads them: the JSON Lines
// a line at a time, the JUnit XML with a parser that refuses what is not
// well-formed XML 1.0.

#ifndef RESULTFILES_H
#define RESULTFILES_H

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

// rawControl names the first byte sequence of pBytes that could drive a
// terminal or turn text around: a control character other than a line
// feed, DEL, a C1 control in UTF-8, or a bidirectional control. Empty when
// there is none.
inline QString rawControl(const QByteArray &pBytes)
{
    for (qsizetype i = 0; i < pBytes.size(); ++i) {
        const auto c = uchar(pBytes[i]);
        const auto next = i + 1 < pBytes.size() ? uchar(pBytes[i + 1]) : 0;
        const auto third = i + 2 < pBytes.size() ? uchar(pBytes[i + 2]) : 0;
        const bool bidi =
            c == 0xE2
            && ((next == 0x80 && third >= 0xAA && third <= 0xAE) || (next == 0x81 && third >= 0xA6 && third <= 0xA9));
        if ((c < 0x20 && c != '\n') || c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F) || bidi)
            return QStringLiteral("byte %1 at %2").arg(c, 2, 16, QLatin1Char('0')).arg(i);
    }
    return QString();
}

// JsonResults is a --results file: the case objects, then the summary's.
struct JsonResults
{
    QList<QJsonObject> cases;
    QJsonObject summary;
    QString error; // what is wrong with the file, empty when nothing is
};

// The members of a case's object, in their order.
inline const QStringList CASE_MEMBERS = {"case",  "origin", "seed",     "index",  "status", "signature",
                                         "token", "field",  "expected", "actual", "input",  "ms"};

inline JsonResults readJsonLines(const QByteArray &pBytes)
{
    JsonResults results;
    if (const QString raw = rawControl(pBytes); !raw.isEmpty()) {
        results.error = QStringLiteral("raw %1").arg(raw);
        return results;
    }
    if (!pBytes.endsWith('\n')) {
        results.error = QStringLiteral("no line feed at the end");
        return results;
    }
    const QList<QByteArray> lines = pBytes.chopped(1).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QJsonParseError parsed;
        const QJsonDocument document = QJsonDocument::fromJson(lines[i], &parsed);
        if (parsed.error != QJsonParseError::NoError || !document.isObject()) {
            results.error = QStringLiteral("line %1: %2").arg(i + 1).arg(parsed.errorString());
            return results;
        }
        const QJsonObject object = document.object();
        if (i + 1 == lines.size()) {
            if (object.keys() != QStringList{"summary"})
                results.error = QStringLiteral("the last line is no summary");
            results.summary = object.value(QLatin1String("summary")).toObject();
            break;
        }
        // Every member in its order: the line's text, as the object's keys are sorted.
        qsizetype at = 0;
        for (const QString &member : CASE_MEMBERS) {
            at = lines[i].indexOf("\"" + member.toUtf8() + "\":", at);
            if (at < 0) {
                results.error = QStringLiteral("line %1 lacks %2 or has it out of order").arg(i + 1).arg(member);
                return results;
            }
        }
        if (object.size() != CASE_MEMBERS.size()) {
            results.error = QStringLiteral("line %1 has %2 members").arg(i + 1).arg(object.size());
            return results;
        }
        results.cases << object;
    }
    return results;
}

// JunitSuite is one testsuite: its attributes, and what its testcases hold.
struct JunitSuite
{
    QString name;
    int tests = 0;
    int failures = 0;
    int skipped = 0;
    QStringList names;    // each testcase's name, in order
    QStringList messages; // each failure's message, in order
    QStringList texts;    // each failure's text, in order
    int skippedCases = 0; // testcases with <skipped/>
};

struct JunitResults
{
    QList<JunitSuite> suites;
    int tests = 0; // the testsuites' own counts
    int failures = 0;
    QString error; // what is wrong, empty when nothing is: not well-formed, or counts that disagree
};

inline JunitResults readJunit(const QByteArray &pBytes)
{
    JunitResults results;
    if (const QString raw = rawControl(QByteArray(pBytes).replace('\t', ' ')); !raw.isEmpty()) {
        results.error = QStringLiteral("raw %1").arg(raw);
        return results;
    }
    QXmlStreamReader xml(pBytes);
    const auto number = [&](const char *pName) { return xml.attributes().value(QLatin1String(pName)).toInt(); };
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == QLatin1String("testsuites")) {
            results.tests = number("tests");
            results.failures = number("failures");
        } else if (name == QLatin1String("testsuite")) {
            JunitSuite suite;
            suite.name = xml.attributes().value(QLatin1String("name")).toString();
            suite.tests = number("tests");
            suite.failures = number("failures");
            suite.skipped = number("skipped");
            results.suites << suite;
        } else if (name == QLatin1String("testcase") && !results.suites.isEmpty()) {
            results.suites.last().names << xml.attributes().value(QLatin1String("name")).toString();
        } else if (name == QLatin1String("failure") && !results.suites.isEmpty()) {
            results.suites.last().messages << xml.attributes().value(QLatin1String("message")).toString();
            results.suites.last().texts << xml.readElementText();
        } else if (name == QLatin1String("skipped") && !results.suites.isEmpty()) {
            ++results.suites.last().skippedCases;
        }
    }
    if (xml.hasError()) {
        results.error = xml.errorString();
        return results;
    }
    int tests = 0;
    int failures = 0;
    for (const JunitSuite &suite : std::as_const(results.suites)) {
        if (suite.tests != suite.names.size() || suite.failures != suite.messages.size()
            || suite.skipped != suite.skippedCases)
            results.error = QStringLiteral("the counts of %1 are not its testcases'").arg(suite.name);
        tests += suite.tests;
        failures += suite.failures;
    }
    if (tests != results.tests || failures != results.failures)
        results.error = QStringLiteral("the counts of testsuites are not its suites'");
    return results;
}

#endif // RESULTFILES_H
