// File names as the command line gives them, byte for byte.

#ifndef NAMES_H
#define NAMES_H

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringView>

#include <sys/stat.h>

// File names as the command line gives them. To the system a name is any
// bytes but NUL; the toolkit decodes the arguments as UTF-8 and so loses
// every byte that is no part of a UTF-8 character, and opens a QString
// path as UTF-8 again: another name. Here a name stays a QString that its
// exact bytes come back from.

// DEFAULT_FILE is what is dumped when no FILE is named.
inline constexpr char DEFAULT_FILE[] = "prueba.txt";

// STANDARD_INPUT is the FILE that names standard input.
inline constexpr char STANDARD_INPUT[] = "-";

// decodeName is pBytes as a name: UTF-8 decoded, and each byte that is no
// part of a well-formed UTF-8 character kept as the lone low surrogate
// U+DC00 plus the byte. No well-formed UTF-8 decodes to a lone surrogate,
// so encodeName gives back exactly pBytes.
QString decodeName(QByteArrayView pBytes);

// encodeName is the bytes that pName stands for.
QByteArray encodeName(QStringView pName);

// shownName is pName as a message or a page shows it: as given, except
// that a byte that is not printable UTF-8, and every byte of a character
// that is not printable (a control character such as an escape or a line
// feed, a format character such as a change of direction), is written as
// \xHH, so that a name cannot drive the terminal. An empty name shows as ''.
QString shownName(QStringView pName);

// shownText is pText as an error line shows it: every value in it escaped
// as shownName escapes a name, whatever the message took it from, so that
// no line can drive the terminal or break in two. Empty stays empty.
QString shownText(QStringView pText);

// openNamed opens the file of pName's exact bytes for reading into pFile,
// which owns the descriptor from then on, and refuses a folder as the
// toolkit's open of a path does. On failure it is false and pError says why.
bool openNamed(QFile &pFile, QStringView pName, QString &pError);

// NOT_REGULAR is openRegularNamed's reason for a file that is not a
// regular one.
inline constexpr char NOT_REGULAR[] = "not a regular file";

// openRegularNamed is openNamed for a file of a corpus: a FIFO, device or
// socket is refused with NOT_REGULAR, never waited for nor read. pStatus,
// when given, gets the open file's status.
bool openRegularNamed(QFile &pFile, QStringView pName, QString &pError, struct stat *pStatus = nullptr);

#endif // NAMES_H
