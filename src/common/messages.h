// The program's error lines on stderr and the exit statuses they go with.

#ifndef MESSAGES_H
#define MESSAGES_H

#include <QString>

// The program's name, as every message begins with it.
inline constexpr char PROGRAM[] = "tokendump";

// fail says what went wrong on one line of stderr, "tokendump: " first,
// and gives the exit status of a failure, 1.
int fail(const QString &pWhat);

// failUsage says what is wrong with the command line, then where the help
// is, and gives the status of a usage error, 2.
int failUsage(const QString &pWhat);

// failOutput says that stdout cannot be written, and the system's reason.
int failOutput(const QString &pReason);

#endif // MESSAGES_H
