// Many lexers in one run: a block of report a lexer, then one table.

#include "lexers.h"

#include "against.h"
#include "differential.h"
#include "messages.h"
#include "names.h"
#include "output.h"
#include "safefile.h"
#include "testrunner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <functional>

namespace {

const QRegularExpression NAME_PATTERN(QStringLiteral("^[A-Za-z0-9._-]+$"));

// readLines is the lines of the file pPath, or null with the reason.
std::optional<QStringList> readLines(const QString &pPath, QString &pError)
{
    QFile file;
    QString reason;
    if (!openRegularNamed(file, pPath, reason)) {
        pError = QStringLiteral("%1: %2").arg(pPath, reason);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        pError = QStringLiteral("%1: %2").arg(pPath, file.errorString());
        return std::nullopt;
    }
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    for (QString &line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

// folderOf is the absolute folder of the file pPath.
QString folderOf(const QString &pPath)
{
    return QFileInfo(pPath).absoluteDir().path();
}

// forEachLine hands pLine the fields of each line of the manifest or
// weights file pPath that says something (not blank, not a # comment),
// split at tabs, with "PATH: line N: " to head a complaint about it. It
// returns the first complaint, or why the file cannot be read; empty when
// there is none.
QString forEachLine(const QString &pPath,
                    const std::function<QString(const QStringList &pFields, const QString &pWhere)> &pLine)
{
    QString error;
    const std::optional<QStringList> lines = readLines(pPath, error);
    if (!lines)
        return error;
    for (qsizetype i = 0; i < lines->size(); ++i) {
        const QString &line = lines->at(i);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(u'#'))
            continue;
        const QString problem = pLine(line.split(u'\t'), QStringLiteral("%1: line %2: ").arg(pPath).arg(i + 1));
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

// scoreOf is the lexer's share of the weight of the cases it passed.
double scoreOf(const LexerTally &pTally, const AgainstSettings &pSettings)
{
    double earned = 0;
    double whole = 0;
    for (const CaseTally &one : pTally.corpus) {
        const double weight = pSettings.weighted ? weightOf(pSettings.weights, one.path) : 1;
        whole += weight;
        earned += one.passed ? weight : 0;
    }
    if (pTally.randomCount > 0) {
        const double weight = pSettings.weights.random.value_or(double(pTally.randomCount));
        whole += weight;
        earned += weight * double(pTally.randomPassed) / double(pTally.randomCount);
    }
    return whole > 0 ? earned / whole : 0;
}

quint64 corpusPassed(const LexerTally &pTally)
{
    quint64 passed = 0;
    for (const CaseTally &one : pTally.corpus)
        passed += one.passed ? 1 : 0;
    return passed;
}

// failedAny says whether the lexer failed a case or could not start.
bool failedAny(const LexerTally &pTally)
{
    return pTally.status != 0 || !pTally.notStarted.isEmpty();
}

// writeTable writes the table, a row a lexer, each column as wide as its
// widest cell.
bool writeTable(const QList<LexerCommand> &pLexers, const QList<LexerTally> &pTallies, quint64 pCorpusCount,
                const AgainstSettings &pSettings, Output &pOut)
{
    QList<QStringList> rows;
    for (qsizetype i = 0; i < pTallies.size(); ++i) {
        const LexerTally &tally = pTallies[i];
        rows << QStringList{shownName(pLexers[i].name),
                            QStringLiteral("corpus %1/%2").arg(corpusPassed(tally)).arg(pCorpusCount),
                            QStringLiteral("random %1/%2").arg(tally.randomPassed).arg(pSettings.randomCount),
                            QStringLiteral("distinct %1").arg(tally.distinct),
                            QStringLiteral("crashed %1").arg(tally.crashed),
                            QStringLiteral("timed out %1").arg(tally.timedOut),
                            QStringLiteral("score %1").arg(scoreOf(tally, pSettings), 0, 'f', 2)};
    }
    QList<qsizetype> widths;
    for (const QStringList &row : std::as_const(rows)) {
        for (qsizetype column = 0; column < row.size(); ++column) {
            if (widths.size() <= column)
                widths << 0;
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    pOut.write("\n");
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const bool bad = failedAny(pTallies[i]);
        QString line;
        for (qsizetype column = 0; column < rows[i].size(); ++column) {
            const QString &cell = rows[i][column];
            const bool last = column + 1 == rows[i].size();
            // The name and the score say it at a glance.
            const bool coloured = pSettings.colour && (column == 0 || last);
            if (coloured)
                line += bad ? QLatin1String("\x1b[31m") : QLatin1String("\x1b[32m");
            line += cell;
            if (coloured)
                line += QLatin1String("\x1b[0m");
            if (!last)
                line += QString(widths[column] - cell.size() + 2, u' ');
        }
        if (!pTallies[i].notStarted.isEmpty())
            line += QStringLiteral("  could not start");
        pOut.writeText(line);
        pOut.write("\n");
    }
    return pOut.flush();
}

// gradescopeFile is the results file of one lexer in the autograder's
// format: a test a corpus case and one for the random inputs, each worth
// its weight.
QByteArray gradescopeFile(const LexerTally &pTally, const AgainstSettings &pSettings)
{
    QJsonArray tests;
    double total = 0;
    const auto add = [&](const QString &pName, double pScore, double pMost, bool pPassed, const QString &pOutput) {
        tests.append(QJsonObject{{QStringLiteral("name"), pName},
                                 {QStringLiteral("score"), pScore},
                                 {QStringLiteral("max_score"), pMost},
                                 {QStringLiteral("status"), pPassed ? "passed" : "failed"},
                                 {QStringLiteral("output"), pOutput}});
        total += pScore;
    };
    for (const CaseTally &one : pTally.corpus) {
        const double weight = pSettings.weighted ? weightOf(pSettings.weights, one.path) : 1;
        QStringList output;
        for (const QByteArray &line : one.details)
            output << QString::fromUtf8(line.trimmed());
        add(shownName(one.path), one.passed ? weight : 0, weight, one.passed, output.join(u'\n'));
    }
    if (pTally.randomCount > 0) {
        const double weight = pSettings.weights.random.value_or(double(pTally.randomCount));
        QStringList output{QStringLiteral("%1 of %2 passed").arg(pTally.randomPassed).arg(pTally.randomCount)};
        for (const QByteArray &line : pTally.failures)
            output << QString::fromUtf8(line);
        add(QStringLiteral("random inputs"), weight * double(pTally.randomPassed) / double(pTally.randomCount), weight,
            pTally.randomPassed == pTally.randomCount, output.join(u'\n'));
    }
    const QJsonObject top{{QStringLiteral("score"), total}, {QStringLiteral("tests"), tests}};
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

// writeGradescope writes each lexer's results file: pPath itself for one
// lexer, unless it is a folder; else NAME.json in the folder pPath. It
// returns what went wrong, empty when nothing did.
QString writeGradescope(const QString &pPath, const QList<LexerCommand> &pLexers, const QList<LexerTally> &pTallies,
                        const AgainstSettings &pSettings)
{
    const bool folder = pLexers.size() > 1 || pPath.endsWith(u'/') || QFileInfo(pPath).isDir();
    QString reason;
    if (folder && !makeFolders(pPath, reason))
        return QStringLiteral("cannot make the folder %1: %2").arg(pPath, reason);
    for (qsizetype i = 0; i < pTallies.size(); ++i) {
        const QString path = folder ? QDir(pPath).filePath(pLexers[i].name + QStringLiteral(".json")) : pPath;
        SafeFile file(path);
        if (!file.open() || !file.write(gradescopeFile(pTallies[i], pSettings)) || !file.commit())
            return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    }
    return QString();
}

} // namespace

QString parseLexer(const QString &pArgument, LexerCommand &pLexer)
{
    const qsizetype equals = pArgument.indexOf(u'=');
    QString command = pArgument;
    if (equals == 0)
        return QStringLiteral("the NAME before '=' is empty");
    if (equals > 0 && NAME_PATTERN.match(pArgument.left(equals)).hasMatch()) {
        pLexer.name = pArgument.left(equals);
        pLexer.named = true;
        command = pArgument.mid(equals + 1);
    }
    const CommandWords words = splitCommand(command);
    if (!words.error.isEmpty())
        return words.error;
    pLexer.command = command;
    pLexer.words = words.words;
    if (!pLexer.named)
        pLexer.name = pLexer.words.value(0);
    return QString();
}

QString readManifest(const QString &pPath, QList<LexerCommand> &pLexers)
{
    return forEachLine(pPath, [&](const QStringList &pFields, const QString &pWhere) {
        if (pFields.size() < 2 || pFields.size() > 3)
            return pWhere + QStringLiteral("NAME, a tab and COMMAND, or NAME, FOLDER and COMMAND, expected");
        LexerCommand lexer;
        if (!NAME_PATTERN.match(pFields[0]).hasMatch())
            return pWhere + QStringLiteral("the NAME '%1' is not letters, digits, '-', '_' and '.'").arg(pFields[0]);
        lexer.name = pFields[0];
        lexer.named = true;
        lexer.command = pFields.constLast();
        const CommandWords words = splitCommand(lexer.command);
        if (!words.error.isEmpty())
            return pWhere + words.error;
        lexer.words = words.words;
        if (pFields.size() == 3) {
            if (pFields[1].isEmpty())
                return pWhere + QStringLiteral("the FOLDER is empty");
            lexer.folder = QDir::cleanPath(QDir(folderOf(pPath)).filePath(pFields[1]));
            if (!QFileInfo(lexer.folder).isDir())
                return pWhere + QStringLiteral("%1 is no folder").arg(lexer.folder);
        }
        pLexers << lexer;
        return QString();
    });
}

QString sameName(const QList<LexerCommand> &pLexers)
{
    QSet<QString> seen;
    for (const LexerCommand &lexer : pLexers) {
        if (seen.contains(lexer.name))
            return lexer.name;
        seen.insert(lexer.name);
    }
    return QString();
}

QString readWeights(const QString &pPath, Weights &pWeights)
{
    return forEachLine(pPath, [&](const QStringList &pFields, const QString &pWhere) {
        if (pFields.size() != 2 || pFields[0].isEmpty())
            return pWhere + QStringLiteral("PATH, a tab and WEIGHT expected");
        bool ok = false;
        const double weight = pFields[1].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(weight) || weight < 0)
            return pWhere + QStringLiteral("'%1' is no weight: a number, 0 or more").arg(pFields[1]);
        if (pFields[0] == QLatin1String("random"))
            pWeights.random = weight;
        else
            pWeights.paths << qMakePair(QDir::cleanPath(QDir(folderOf(pPath)).filePath(pFields[0])), weight);
        return QString();
    });
}

double weightOf(const Weights &pWeights, const QString &pPath)
{
    const QString path = QDir::cleanPath(QFileInfo(pPath).absoluteFilePath());
    qsizetype longest = -1;
    double weight = 1;
    for (const auto &[named, value] : pWeights.paths) {
        const bool holds = path == named || path.startsWith(named + u'/') || named == QLatin1String("/");
        if (holds && named.size() > longest) {
            longest = named.size();
            weight = value;
        }
    }
    return weight;
}

int runLexers(const AgainstSettings &pSettings, const QStringList &pPaths, Output &pOut)
{
    // One lexer by its command alone is the run as it always was, its
    // report alone.
    const bool plain = pSettings.lexers.size() == 1 && !pSettings.lexers.front().named;
    AgainstSettings each = pSettings;
    // One seed for every lexer, so that each gets the same inputs.
    if (!plain && pSettings.randomCount > 0 && !pSettings.seed) {
        each.seed = QRandomGenerator::system()->generate64();
        pOut.write("seed " + QByteArray::number(*each.seed) + "\n");
    }
    const QList<TestCase> cases = findCases(pPaths).cases;
    const quint64 corpusCount = quint64(cases.size());
    QList<LexerTally> tallies;
    // Many lexers share one set of results files, a part a lexer.
    Results shared(plain ? ResultFiles() : pSettings.files);
    QElapsedTimer runTime;
    runTime.start();
    for (qsizetype i = 0; i < pSettings.lexers.size(); ++i) {
        const LexerCommand &lexer = pSettings.lexers[i];
        each.command = lexer.command;
        each.words = lexer.words;
        // Unnamed, its side of a diff is named from its words, as alone.
        each.label = lexer.named ? lexer.name : QString();
        each.folder = lexer.folder;
        each.pathProblems = i == 0;
        if (!plain) {
            pOut.write((i > 0 ? "\n==> " : "==> ") + encodeName(shownName(lexer.name)) + " <==\n");
            if (!pOut.flush())
                return failOutput(pOut.errorString());
        }
        shared.setLexer(lexer.name);
        LexerTally tally = runAgainst(each, pPaths, pOut, shared.wanted() ? &shared : nullptr);
        // The results hold what ran, however the run ended.
        const auto ended = [&](int pStatus) {
            if (!shared.wanted())
                return pStatus;
            const std::optional<quint64> seed = pSettings.randomCount > 0 ? each.seed : std::nullopt;
            return resultStatus(pStatus, shared.write({pStatus, false, seed, runTime.elapsed()}));
        };
        if (pOut.failed())
            return ended(tally.status);
        // A lexer that cannot start is its own row, unless it is the only
        // one; anything else that stops a run stops them all.
        if (tally.status > 1 && (pSettings.lexers.size() == 1 || tally.notStarted.isEmpty()))
            return ended(tally.status);
        // It failed every case, each with the reason.
        if (!tally.notStarted.isEmpty()) {
            pOut.write("could not start\n");
            const QByteArray why = "could not start: " + tally.notStarted.toUtf8();
            for (const TestCase &one : cases)
                tally.corpus << CaseTally{one.input, false, {why}};
            tally.randomCount = pSettings.randomCount;
            tally.failures = {why};
        }
        tallies << tally;
    }
    if (!plain && !writeTable(pSettings.lexers, tallies, corpusCount, pSettings, pOut))
        return failOutput(pOut.errorString());
    int status = plain ? tallies.front().status : 0;
    for (const LexerTally &tally : std::as_const(tallies))
        status = std::max(status, failedAny(tally) ? 1 : 0);
    if (!pSettings.gradescope.isEmpty()) {
        const QString problem = writeGradescope(pSettings.gradescope, pSettings.lexers, tallies, pSettings);
        if (!problem.isEmpty())
            status = std::max(status, fail(problem));
    }
    if (shared.wanted()) {
        const std::optional<quint64> seed = pSettings.randomCount > 0 ? each.seed : std::nullopt;
        status = resultStatus(status, shared.write({status, true, seed, runTime.elapsed()}));
    }
    return status;
}
