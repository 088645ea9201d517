// What the report calls the other lexer.

#ifndef LABEL_H
#define LABEL_H

#include <QString>
#include <QStringList>

// commandLabel is the name of COMMAND's side in a report, from its words
// pWords: the program, or the script an interpreter runs (python3
// mylex.py is mylex.py; env and its settings are looked through), as
// given. It never reads as pOwn, tokendump's own side, so that the two
// sides of a difference cannot be told apart only by their order.
QString commandLabel(const QStringList &pWords, const QString &pOwn);

// distinctLabel is pLabel, or pLabel with " (command)" after it when it
// reads as pOwn: for a label the user chose too.
QString distinctLabel(const QString &pLabel, const QString &pOwn);

#endif // LABEL_H
