// The program's error lines and the exit statuses they go with.

#include "messages.h"

#include "names.h"

#include <cstdio>

int fail(const QString &pWhat)
{
    // Escaped here, at the one way out, rather than where each value goes
    // in: the toolkit's own messages echo an option as it was given.
    std::fprintf(stderr, "%s: %s\n", PROGRAM, shownText(pWhat).toLocal8Bit().constData());
    return 1;
}

int failUsage(const QString &pWhat)
{
    fail(pWhat);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", PROGRAM);
    return 2;
}

int failOutput(const QString &pReason)
{
    return fail(QStringLiteral("cannot write to standard output: %1").arg(pReason));
}
