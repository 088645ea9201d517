// The command line as the program's modes read it.

#ifndef OPTIONS_H
#define OPTIONS_H

#include "differential.h"
#include "dump.h"
#include "testrunner.h"

#include <QString>
#include <QStringList>

// What the command line asks for.
struct Options
{
    using Format = DumpSettings::Format;
    enum class Action { Dump, Help, Version, UsageError, Test };
    using Colour = DumpSettings::Colour;

    Action action = Action::Dump;
    DumpSettings dump; // the dump: its FILEs, format and filters
    QString text;      // help, version or what is wrong

    // Test mode (--test): the PATHs name test cases rather than a file.
    TestSettings test; // the PATHs and --update
    // The differential bench (--test --against): COMMAND gives the expected dumps.
    bool against = false;            // --against was given
    AgainstSettings againstSettings; // COMMAND and the options that go with it
};

// parseOptions reads the program's own arguments (the toolkit has taken
// its own out already), pArguments[0] being the program.
Options parseOptions(const QStringList &pArguments);

#endif // OPTIONS_H
