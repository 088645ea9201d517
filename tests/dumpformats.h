// Reading the program's dumps back, so tests can check one format by another.

#ifndef DUMPFORMATS_H
#define DUMPFORMATS_H

// Reading the program's output back: the text dump, and the JSON Lines
// checked against it.

#include <tokendump/lexer.h>
#include "oracle.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One token line of a dump, as read back.
struct DumpedToken
{
    int code = 0;
    int line = 0;
    int column = 0;
    QByteArray lexeme;
};

// parseDump reads a dump back into its tokens. It fails on anything that
// is not a well-formed token line with a known code and its own name; a
// lexeme may hold line feeds and even "]", so it ends only at a "]" and
// line feed before the next token line or the end.
inline bool parseDump(const QByteArray &pDump, QList<DumpedToken> &pTokens, QString &pError)
{
    const QByteArray nextLine("]\nTOKEN [");
    qsizetype at = 0;
    while (at < pDump.size()) {
        auto expect = [&](const char *pText) {
            if (!QByteArrayView(pDump).sliced(at).startsWith(pText))
                return false;
            at += qstrlen(pText);
            return true;
        };
        auto number = [&](int &pValue) {
            const qsizetype end = pDump.indexOf(']', at);
            bool ok = false;
            pValue = end < 0 ? 0 : pDump.mid(at, end - at).toInt(&ok);
            at = end;
            return ok;
        };
        DumpedToken token;
        // The end of the input is never printed, and every other code has a name.
        auto named = [&] {
            const QByteArray name = tokenName(token.code).toLatin1();
            return token.code != LEX_EOF && !name.isEmpty() && expect(name.constData());
        };
        if (!expect("TOKEN [") || !number(token.code) || !expect("]\t NAME[") || !named() || !expect("]\tLINE NUMBER[")
            || !number(token.line) || !expect("]\tCHAR NUMBER [") || !number(token.column) || !expect("]\t Lexeme[")) {
            pError = QStringLiteral("bad token line at byte %1: %2").arg(at).arg(escaped(pDump.mid(at, 60)));
            return false;
        }
        qsizetype end = pDump.indexOf(nextLine, at);
        if (end < 0) {
            end = pDump.size() - 2;
            if (end < at || !pDump.endsWith("]\n")) {
                pError = QStringLiteral("unterminated lexeme at byte %1").arg(at);
                return false;
            }
        }
        token.lexeme = pDump.mid(at, end - at);
        at = end + 2;
        pTokens << token;
    }
    return true;
}

// checkJsonLines compares the JSON Lines of an input with the tokens of
// its text dump: one object a line, with exactly the members code, name,
// line, column, endLine, endColumn and lexeme; the values the text dump
// shows; and each end where the next token starts (the last one's where
// its lexeme leads). Empty while they agree; otherwise what differs.
inline QString checkJsonLines(const QByteArray &pJson, const QList<DumpedToken> &pTokens)
{
    if (!pJson.isEmpty() && !pJson.endsWith('\n'))
        return QStringLiteral("the last object has no line feed");
    QList<QByteArray> lines = pJson.split('\n');
    lines.removeLast();
    if (lines.size() != pTokens.size())
        return QStringLiteral("%1 objects for %2 tokens").arg(lines.size()).arg(pTokens.size());

    static const QStringList MEMBERS{"code", "column", "endColumn", "endLine", "lexeme", "line", "name"};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString where = QStringLiteral("object %1: ").arg(i + 1);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(lines[i], &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return where + QStringLiteral("not an object: ") + error.errorString();
        const QJsonObject object = document.object();
        QStringList keys = object.keys();
        keys.sort();
        if (keys != MEMBERS)
            return where + QStringLiteral("members ") + keys.join(u',');
        for (const char *number : {"code", "line", "column", "endLine", "endColumn"}) {
            const QJsonValue value = object.value(QLatin1String(number));
            if (!value.isDouble() || value.toDouble() != value.toInt())
                return where + QLatin1String(number) + QStringLiteral(" is not an int");
        }
        if (!object.value(QLatin1String("name")).isString() || !object.value(QLatin1String("lexeme")).isString())
            return where + QStringLiteral("name or lexeme is not a string");

        const DumpedToken &token = pTokens[i];
        const QString lexeme = QString::fromUtf8(token.lexeme);
        if (object.value(QLatin1String("code")).toInt() != token.code
            || object.value(QLatin1String("name")).toString() != tokenName(token.code)
            || object.value(QLatin1String("line")).toInt() != token.line
            || object.value(QLatin1String("column")).toInt() != token.column
            || object.value(QLatin1String("lexeme")).toString() != lexeme)
            return where + QStringLiteral("differs from the text dump: ") + QString::fromUtf8(lines[i].left(200));

        int endLine = token.line;
        int endColumn = token.column;
        if (i + 1 < pTokens.size()) {
            endLine = pTokens[i + 1].line;
            endColumn = pTokens[i + 1].column;
        } else {
            for (const QChar c : lexeme) {
                if (c == u'\n') {
                    ++endLine;
                    endColumn = 1;
                } else {
                    ++endColumn;
                }
            }
        }
        if (object.value(QLatin1String("endLine")).toInt() != endLine
            || object.value(QLatin1String("endColumn")).toInt() != endColumn)
            return where
                   + QStringLiteral("ends at %1:%2, not at %3:%4")
                         .arg(object.value(QLatin1String("endLine")).toInt())
                         .arg(object.value(QLatin1String("endColumn")).toInt())
                         .arg(endLine)
                         .arg(endColumn);
    }
    return QString();
}

#endif // DUMPFORMATS_H
