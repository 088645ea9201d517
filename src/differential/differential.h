// The differential run of another lexer against tokendump.

#ifndef DIFFERENTIAL_H
#define DIFFERENTIAL_H

#include "generator.h"
#include "results.h"
#include "selection.h"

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
int runAgainst(const AgainstSettings &pSettings, const QStringList &pPaths, Output &pOut);

#endif // DIFFERENTIAL_H
