// A run's results for other programs: one record a case, gathered as the
// cases are told and written when the run ends, as JSON Lines (--results)
// and as JUnit XML (--junit).

#ifndef RESULTS_H
#define RESULTS_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

struct Verdict;

// ResultFiles is where the command line asks the results to go.
struct ResultFiles
{
    QString results; // --results FILE: JSON Lines; empty for none
    QString junit;   // --junit FILE, else XML_OUTPUT_FILE: JUnit XML; empty for none
};

// CaseRecord is one case as the results tell it.
struct CaseRecord
{
    enum class Origin { Corpus, Random };
    enum class Status {
        Pass,
        Fail,
        Updated,
        Created,
        Skipped, // not run: the run ended first
    };

    QString name; // as the report names it
    Origin origin = Origin::Corpus;
    quint64 index = 0; // a random input's number
    Status status = Status::Pass;
    QString signature;                  // the kind of failure, empty when none is known
    qint64 token = 0;                   // the first differing line's number, 0 for none
    QString field;                      // what differs in it (signature.h), empty for none
    std::optional<QByteArray> expected; // the first differing lines, as far as the report keeps them
    std::optional<QByteArray> actual;
    std::optional<QString> input; // a shrunk random input, escaped as the report shows it
    qint64 ms = 0;                // wall time spent on the case
    QList<QByteArray> lines;      // the report's lines for it, without line feeds
    QString lexer;                // the lexer it was checked on, in a run of many; else empty
};

// recordOf is the record of the corpus case the report names pName, told
// by pVerdict with pLines, after pMs milliseconds.
CaseRecord recordOf(const QString &pName, const Verdict &pVerdict, const QList<QByteArray> &pLines, qint64 pMs);

// verdictLines is the report's lines for a verdict: the verdict line, then
// its details.
QList<QByteArray> verdictLines(const QString &pName, const Verdict &pVerdict);

// RunEnd is how the run ended, for the summary.
struct RunEnd
{
    int status = 0;              // the exit status, before the results are written
    bool complete = true;        // every case ran
    std::optional<quint64> seed; // the random inputs' seed, when there were any
    qint64 ms = 0;               // the run's wall time
};

// Results gathers the records of a run, when files are asked for, and
// writes them.
class Results
{
public:
    explicit Results(const ResultFiles &pFiles);

    // wanted is true when a file is asked for: otherwise nothing is kept.
    bool wanted() const;
    // add keeps pRecord, in the order cases are told; it returns its place.
    qsizetype add(CaseRecord pRecord);
    // addSkipped keeps the record of the case named pName that the run
    // ended before.
    void addSkipped(const QString &pName);
    // record is the record at pAt, as add returned it.
    CaseRecord &record(qsizetype pAt);
    // setSeed is the random inputs' seed, for their records.
    void setSeed(quint64 pSeed);
    // setLexer names the lexer the records added from now on are of, in a
    // run of many lexers, which share one set of files.
    void setLexer(const QString &pName);
    // endLexer ends the current lexer's records, pEnd its summary; the
    // files, written once every lexer has run, tell each apart.
    void endLexer(const RunEnd &pEnd);

    // write writes every file asked for, each whole or not at all, with
    // pEnd's summary. A file that cannot be written is said on stderr,
    // "cannot write FILE: reason"; then it is false.
    bool write(const RunEnd &pEnd) const;

    // Put takes the next bytes of a file.
    using Put = std::function<void(const QByteArray &)>;
    // jsonLines puts the JSON Lines file: a line a record, then the summary.
    void jsonLines(const RunEnd &pEnd, const Put &pPut) const;
    // junit puts the JUnit XML file.
    void junit(const RunEnd &pEnd, const Put &pPut) const;

private:
    // Part is one lexer's records, from and to a place, with its summary;
    // a run of one lexer is one part, its name empty.
    struct Part
    {
        QString lexer;
        qsizetype from = 0;
        qsizetype to = 0;
        RunEnd end;
    };

    // parts is the run's parts, the whole run as one with pEnd when no
    // lexer has been named.
    QList<Part> parts(const RunEnd &pEnd) const;
    // failures is every failure's signature among pPart's records with how
    // many cases show it, in the order they were first met.
    QList<std::pair<QString, qint64>> failures(const Part &pPart) const;

    // The most bytes of the report's lines kept for all the cases.
    static constexpr qsizetype LINES_MOST = qsizetype(8) << 20;

    ResultFiles mFiles;
    QList<CaseRecord> mRecords;
    std::optional<quint64> mSeed;
    qsizetype mLineBytes; // bytes of the report's lines kept so far
    QString mLexer;       // the lexer of the records being added
    QList<Part> mParts;   // the lexers ended, in a run of many
};

// resultStatus is the exit status once the results are written: pStatus,
// or 1 in place of 0 when a file could not be written.
int resultStatus(int pStatus, bool pWritten);

// jsonText is pText as a JSON string, quotes included, escaped as the
// dump's JSON escapes a name, and besides with DEL, U+0080..U+009F, the
// bidirectional controls and the line and paragraph separators as \uXXXX:
// no line of the file can drive a terminal or read backwards.
QByteArray jsonText(QStringView pText);

// xmlText is pText as XML 1.0 text (with pAttribute, an attribute's value
// between double quotes): the markup's characters as entities, and each
// character that XML cannot carry or that could drive a terminal shown as
// the report shows it, \x1B or \u202E.
QByteArray xmlText(QStringView pText, bool pAttribute);

#endif // RESULTS_H
