// The reference decode the fuzz target and the tests check the Reader against.

#ifndef ORACLE_H
#define ORACLE_H

// The decode of a whole file that the fuzz target and the tests compare the
// Reader with, and a way to show texts that differ. Qt Core only, so that
// the fuzz target needs no test framework.

#include <QByteArray>
#include <QChar>
#include <QLatin1String>
#include <QString>
#include <QStringConverter>
#include <QStringDecoder>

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

// wholeFileText is what the Reader must hand out for a file: decoded whole,
// in the encoding its byte-order mark names (else UTF-8), the mark dropped,
// carriage returns dropped, and each code unit above U+00FF narrowed to
// '?'; a partial UTF-16 or UTF-32 code unit at the end is one U+FFFD. Built
// apart from the Reader's block-by-block path, so that the two can be
// compared.
inline QByteArray wholeFileText(QByteArray pBytes)
{
    const auto bom = QStringConverter::encodingForData(pBytes);
    const auto encoding = bom.value_or(QStringConverter::Utf8);
    const int unit = encoding == QStringConverter::Utf8                                     ? 1
                     : bom == QStringConverter::Utf16LE || bom == QStringConverter::Utf16BE ? 2
                                                                                            : 4;
    const bool partial = pBytes.size() % unit != 0;
    pBytes.chop(pBytes.size() % unit);
    // A UTF-32 value beyond U+10FFFF is one U+FFFD.
    if (unit == 4) {
        const bool little = encoding == QStringConverter::Utf32LE;
        for (qsizetype i = 0; i < pBytes.size(); i += 4) {
            const auto b = [&](int k) { return quint32(uchar(pBytes[i + (little ? k : 3 - k)])) << (8 * k); };
            if ((b(0) | b(1) | b(2) | b(3)) > 0x10FFFF)
                pBytes.replace(i, 4, little ? QByteArray("\xFD\xFF\0\0", 4) : QByteArray("\0\0\xFF\xFD", 4));
        }
    }
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(pBytes);
    if (partial)
        text += QChar::ReplacementCharacter;
    QByteArray out;
    for (const QChar c : text) {
        if (c != u'\r')
            out += c.unicode() <= 0xFF ? char(c.unicode()) : '?';
    }
    return out;
}

#endif // ORACLE_H
