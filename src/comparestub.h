/*
 * Checks a dump against one made afresh from the same input, and gathers the input paths to check.
 * stubDump runs the Lexer and TextWriter into memory; compareWithDump holds those bytes against
 * the device's and details only the first differing line. collectCases works apart from both,
 * sorting paths into cases and errors.
 */
#ifndef COMPARESTUB_H
#define COMPARESTUB_H
// Stand-in for the test mode's comparer and case collection, until it lands.

#include "textwriter.h"
#include <tokendump/lexer.h>

#include <QBuffer>
#include <QDirIterator>
#include <QFileInfo>
#include <QIODevice>
#include <QStringList>
#include <QTextStream>

#include <algorithm>

struct DumpComparison
{
    bool equal = true;
    QStringList details;
};

inline QByteArray stubDump(const QString &pInputPath)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Output out(&buffer);
    Lexer l;
    l.init(pInputPath);
    TextWriter writer(out);
    for (int t = l.getNextToken(); !endsInput(t); t = l.getNextToken())
        writer.token(lastToken(l, t));
    // Moves what the stream may still hold into bytes; without it the returned dump could lack its
    // tail.
    out.flush();
    return bytes;
}

inline DumpComparison compareWithDump(const QString &pInputPath, QIODevice *pActual, const QString &,
                                      const QString &pActualLabel)
{
    const QByteArray expected = stubDump(pInputPath);
    const QByteArray actual = pActual->readAll();
    DumpComparison result;
    result.equal = expected == actual;
    if (!result.equal) {
        const QList<QByteArray> e = expected.split('\n'), a = actual.split('\n');
        for (qsizetype i = 0; i < qMax(e.size(), a.size()); ++i) {
            if (e.value(i) != a.value(i)) {
                result.details << QStringLiteral("line %1 differs").arg(i + 1)
                               << QStringLiteral("tokendump: %1").arg(QString::fromUtf8(e.value(i)))
                               << QStringLiteral("%1: %2").arg(pActualLabel, QString::fromUtf8(a.value(i)));
                break;
            }
        }
    }
    return result;
}

struct CaseList
{
    QStringList cases;
    QStringList errors;
};

inline CaseList collectCases(const QStringList &pPaths)
{
    CaseList list;
    for (const QString &path : pPaths) {
        QFileInfo info(path);
        if (!info.exists()) {
            list.errors << QStringLiteral("%1: No such file or directory").arg(path);
        } else if (info.isDir()) {
            QStringList found;
            QDirIterator it(path, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                found << it.next();
            // The iterator promises no order; sorting within each folder makes runs repeatable,
            // while the arguments keep their own order.
            std::sort(found.begin(), found.end());
            list.cases << found;
        } else {
            // A file named outright is a case whatever its extension.
            list.cases << path;
        }
    }
    return list;
}

#endif
