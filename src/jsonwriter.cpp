#include "jsonwriter.h"

#include <QJsonDocument>
#include <QJsonObject>

JsonWriter::JsonWriter(QTextStream &pOut)
    : mOut(pOut)
{
}

void JsonWriter::begin(const QString &)
{
}

void JsonWriter::token(const Token &pToken)
{
    const TokenEnd end = endOf(pToken);
    const QJsonObject object{
        {QLatin1String("code"), pToken.code},
        {QLatin1String("name"), pToken.name},
        {QLatin1String("line"), pToken.line},
        {QLatin1String("column"), pToken.column},
        {QLatin1String("endLine"), end.line},
        {QLatin1String("endColumn"), end.column},
        {QLatin1String("lexeme"), pToken.lexeme},
    };
    // Compact JSON escapes every line feed, so the object stays on one line.
    mOut << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
    mOut.flush();
}

void JsonWriter::end()
{
}
