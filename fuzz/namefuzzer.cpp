// File names by their bytes: any bytes without a NUL come back from their
// decoded name unchanged, and a name is shown on one line.

#include "fuzzcheck.h"
#include "names.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t pSize)
{
    QByteArray bytes(reinterpret_cast<const char *>(pData), qsizetype(pSize));
    // No file name holds a NUL.
    bytes.replace('\0', "");
    const QString name = decodeName(bytes);
    FUZZ_CHECK(encodeName(name) == bytes);
    // Well-formed UTF-8 decodes as the toolkit decodes it.
    if (QString::fromUtf8(bytes).toUtf8() == bytes)
        FUZZ_CHECK(name == QString::fromUtf8(bytes));
    FUZZ_CHECK(!shownName(name).contains(u'\n'));
    return 0;
}
