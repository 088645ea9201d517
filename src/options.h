#ifndef OPTIONS_H
#define OPTIONS_H

#include "differential.h"

#include <QString>
#include <QStringList>

// What the command line asks for.
struct Options
{
    enum class Format { Text, Json, Html };
    enum class Action { Dump, Help, Version, UsageError };

    Action action = Action::Dump;
    Format format = Format::Text;
    bool standardInput = false;                 // FILE was "-"
    QString file;                               // the file to dump, as named
    QString text;                               // help, version or what is wrong

    bool test = false;                          // --test: check cases rather than dump
    QStringList paths;                          // the cases' PATHs
    bool against = false;                       // --against: COMMAND gives the expected dumps
    AgainstSettings againstSettings;            // what --against and the options with it ask
};

// DEFAULT_FILE is what is dumped when no FILE is named.
inline constexpr char DEFAULT_FILE[] = "prueba.txt";

// parseOptions reads the program's own arguments (the toolkit has taken
// its own out already), pArguments[0] being the program.
Options parseOptions(const QStringList &pArguments);

#endif // OPTIONS_H
