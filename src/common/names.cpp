// File names kept as their exact bytes, and shown safely.

#include "names.h"

#include "hexescape.h"

#include <tokendump/utf8.h>

#include <QChar>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where a byte that is no part of a UTF-8 character is kept: U+DC80..U+DCFF
// for the bytes 0x80..0xFF, the only ones that can be ill-formed.
constexpr char16_t ESCAPED_BYTE_BASE = 0xDC00;

bool isEscapedByte(char16_t pUnit)
{
    return pUnit >= ESCAPED_BYTE_BASE + 0x80 && pUnit <= ESCAPED_BYTE_BASE + 0xFF;
}

// characterLength is the number of UTF-16 units of the character at pAt:
// two for a surrogate pair, else one.
qsizetype characterLength(QStringView pName, qsizetype pAt)
{
    return QChar::isHighSurrogate(pName[pAt].unicode()) && pAt + 1 < pName.size()
                   && QChar::isLowSurrogate(pName[pAt + 1].unicode())
               ? 2
               : 1;
}

// openAs opens the file of pName's exact bytes for reading, with pFlags
// besides, into pFile. With pStatus it takes only a regular file, whose
// status it sets there.
bool openAs(QFile &pFile, QStringView pName, int pFlags, QString &pError, struct stat *pStatus)
{
    const QByteArray path = encodeName(pName);
    int descriptor;
    do {
        descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | pFlags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        pError = qt_error_string(errno);
        return false;
    }
    // A folder opens for reading, but every read of it fails: refused here,
    // in the words the toolkit's open of a path uses.
    struct stat status;
    const bool known = fstat(descriptor, &status) == 0;
    if (known && S_ISDIR(status.st_mode)) {
        ::close(descriptor);
        pError = QStringLiteral("file to open is a directory");
        return false;
    }
    if (pStatus) {
        if (!known || !S_ISREG(status.st_mode)) {
            ::close(descriptor);
            pError = known ? QString::fromLatin1(NOT_REGULAR) : qt_error_string(errno);
            return false;
        }
        *pStatus = status;
        // Reads of a regular file never wait: the flag is dropped only so
        // that the file reads as any other.
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    }
    // Unbuffered, as the Reader opens a path itself: a read hands on what
    // a pipe has sent so far.
    if (!pFile.open(descriptor, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        pError = pFile.errorString();
        ::close(descriptor);
        return false;
    }
    return true;
}

} // namespace

namespace {

// fromUtf8 decodes well-formed UTF-8 as it is: the toolkit's plain decode
// drops a byte order mark at the start, which a name may begin with.
QString fromUtf8(QByteArrayView pBytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(pBytes);
}

} // namespace

QString decodeName(QByteArrayView pBytes)
{
    QString name;
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < pBytes.size();) {
        const qsizetype length = utf8Length(pBytes.sliced(i));
        if (length > 0) {
            i += length;
            continue;
        }
        name += fromUtf8(pBytes.sliced(plainFrom, i - plainFrom));
        name += QChar(char16_t(ESCAPED_BYTE_BASE + uchar(pBytes[i])));
        plainFrom = ++i;
    }
    return name + fromUtf8(pBytes.sliced(plainFrom));
}

QByteArray encodeName(QStringView pName)
{
    // Nearly every name holds no byte kept aside: one conversion, not one
    // a character.
    if (std::none_of(pName.begin(), pName.end(), [](QChar pUnit) { return isEscapedByte(pUnit.unicode()); }))
        return pName.toUtf8();
    QByteArray bytes;
    for (qsizetype i = 0; i < pName.size();) {
        const qsizetype length = characterLength(pName, i);
        const char16_t unit = pName[i].unicode();
        if (length == 1 && isEscapedByte(unit))
            bytes += char(unit - ESCAPED_BYTE_BASE);
        else
            bytes += pName.sliced(i, length).toUtf8();
        i += length;
    }
    return bytes;
}

QString shownName(QStringView pName)
{
    if (pName.isEmpty())
        return QStringLiteral("''");
    return shownText(pName);
}

QString shownText(QStringView pText)
{
    QString shown;
    for (qsizetype i = 0; i < pText.size();) {
        const qsizetype length = characterLength(pText, i);
        const QStringView character = pText.sliced(i, length);
        const char32_t code =
            length == 2 ? QChar::surrogateToUcs4(character[0], character[1]) : char32_t(character[0].unicode());
        i += length;
        if (!QChar::isSurrogate(code) && QChar::isPrint(code)) {
            shown += character;
            continue;
        }
        for (const char byte : encodeName(character))
            shown += QLatin1StringView(hexEscape(uchar(byte)));
    }
    return shown;
}

bool openNamed(QFile &pFile, QStringView pName, QString &pError)
{
    return openAs(pFile, pName, 0, pError, nullptr);
}

bool openRegularNamed(QFile &pFile, QStringView pName, QString &pError, struct stat *pStatus)
{
    // Looked at before it is opened, so that a device is not even opened;
    // then checked again once open, without waiting for a FIFO's writer,
    // in case the name changed hands in between.
    struct stat status;
    const QByteArray path = encodeName(pName);
    if (::stat(path.constData(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        pError = QString::fromLatin1(NOT_REGULAR);
        return false;
    }
    if (!pStatus)
        pStatus = &status;
    return openAs(pFile, pName, O_NONBLOCK | O_NOCTTY, pError, pStatus);
}
