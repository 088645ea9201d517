// The differential run of another lexer against tokendump.

#ifndef DIFFERENTIAL_H
#define DIFFERENTIAL_H

#include "generator.h"
#include "lexers.h"
#include "results.h"
#include "selection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// AgainstSettings is what the command line asks of a differential run.
struct AgainstSettings
{
    QString command;                     // COMMAND as given
    QStringList words;                   // COMMAND split into words
    QString label;                       // COMMAND's side in the report; empty for one made from its words
    int timeoutSeconds = 10;             // how long one run of COMMAND may take
    quint64 randomCount = 0;             // random inputs besides the cases
    std::optional<quint64> seed;         // the generator's seed, when given
    int shrinkCount = 5;                 // kinds of random failure to shrink, the first input of each
    int shrinkSeconds = 60;              // how long one shrink may take
    QString saveFolder;                  // where shrunk inputs go as cases, empty for nowhere
    int jobs = 1;                        // cases run side by side
    bool verbose = false;                // a line for every failing random input, not each kind once
    Alphabet alphabet = Alphabet::Bytes; // what random inputs may hold
    qsizetype maxSize = NO_MAX_SIZE;     // the longest a random input may be
    QString htmlPage;                    // --html: where the report goes as a page, empty for nowhere
    ResultFiles files;                   // --results, --junit
    std::optional<quint64> onlyCase;     // --case: the one random input to check
    Selection selection;                 // which cases, and when to stop
    QString folder;                      // where it runs from; empty: the current folder
    QList<LexerCommand> lexers;          // every lexer of the run, in order; command and words are the one running
    LexerCommand reference;              // the expected side when its command is set; else tokendump
    bool ignoreStatus = false;           // compare only the output: a non-zero status is a note
    bool colour = false;                 // colour the verdicts, the diffs and the table
    bool pathProblems = true;            // tell what is wrong with the PATHs (once a run, not once a lexer)
    Weights weights;                     // what each case counts toward a score
    bool weighted = false;               // --weights was given
    QString gradescope;                  // --gradescope, empty for none
};

// CaseTally is how one corpus case came out for one lexer.
struct CaseTally
{
    QString path;
    bool passed = false;
    QList<QByteArray> details; // what the report said of a failure
};

// LexerTally is what one lexer's run counts, for the table and the files
// of results that follow the reports.
struct LexerTally
{
    int status = 0;             // runAgainst's exit status
    QString notStarted;         // why the command could not start; empty when it did
    QList<CaseTally> corpus;    // the corpus cases, in order
    quint64 randomPassed = 0;   // random inputs that passed
    quint64 randomCount = 0;    // random inputs run
    int distinct = 0;           // kinds of failure seen, corpus and random
    quint64 crashed = 0;        // cases ended by a signal
    quint64 timedOut = 0;       // cases killed at the timeout
    QList<QByteArray> failures; // the random failures' summary, one line a kind
};

// replayCommand is the command line that checks random input pCase of
// pSettings alone, each word quoted for a POSIX shell.
QString replayCommand(const AgainstSettings &pSettings, quint64 pSeed, quint64 pCase);

class Output;

// runAgainst checks COMMAND against tokendump on every case of pPaths and
// on the random inputs, writing the report to pOut and problems with the
// paths to stderr. It returns the exit status: 0 when every case passed,
// 3 when tokendump itself could not carry on, 128 and the signal's number
// when a signal stopped the run.
// The status is in the tally, with what the run counted.
// With pShared, the run's results of many lexers, its records and summary
// go there, to be written once every lexer has run.
LexerTally runAgainst(const AgainstSettings &pSettings, const QStringList &pPaths, Output &pOut,
                      Results *pShared = nullptr);

#endif // DIFFERENTIAL_H
