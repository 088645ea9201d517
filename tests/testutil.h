#ifndef TESTUTIL_H
#define TESTUTIL_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

// writeFixture puts pBytes into a file of pDir and returns its path.
inline QString writeFixture(const QTemporaryDir &pDir, const QByteArray &pBytes,
                            const QString &pName = QStringLiteral("prueba.txt"))
{
    const QString path = pDir.filePath(pName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pBytes) != pBytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// escaped makes control and non-ASCII characters visible, so that a
// failing comparison shows where two texts differ.
inline QString escaped(const QString &pText)
{
    QString out;
    for (const QChar c : pText) {
        switch (c.unicode()) {
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        case u'\\': out += QLatin1String("\\\\"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

inline QString escaped(const QByteArray &pLatin1)
{
    return escaped(QString::fromLatin1(pLatin1));
}

#endif // TESTUTIL_H
