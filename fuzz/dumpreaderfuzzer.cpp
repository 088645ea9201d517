// The reading of a text dump, for any bytes: the token lines' ends found in
// pieces of any size are those found over the whole, the pieces a source
// hands out are bounded and give back every byte, a dump equals itself and
// not a changed copy, and every line TextWriter writes is read back as the
// line it wrote.

#include "dumpcompare.h"
#include "fuzzcheck.h"
#include "output.h"
#include "textformat.h"
#include "textwriter.h"

#include <tokendump/lexer.h>

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// endsOf is where each line of pBytes ends, pBytes given to the rule in
// pieces of pPiece bytes; the last entry is the end of the bytes.
std::vector<qsizetype> endsOf(QByteArrayView pBytes, qsizetype pPiece)
{
    std::vector<qsizetype> ends;
    TokenLineEnd rule;
    qsizetype lineStart = 0;
    qsizetype at = 0;
    while (at < pBytes.size()) {
        const qsizetype size = std::min(pPiece, pBytes.size() - at);
        const qsizetype found = rule.find(pBytes.sliced(at, size));
        if (found < 0) {
            at += size;
            continue;
        }
        at += found;
        FUZZ_CHECK(at > lineStart);
        FUZZ_CHECK(pBytes[at - 1] == '\n');
        ends.push_back(at);
        lineStart = at;
    }
    if (ends.empty() || ends.back() != pBytes.size())
        ends.push_back(pBytes.size());
    return ends;
}

// sourceEnds reads pBytes as a dump on a device, in the source's pieces.
std::vector<qsizetype> sourceEnds(const QByteArray &pBytes)
{
    QByteArray copy = pBytes;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    DumpSource source;
    source.openDump(&device);
    std::vector<qsizetype> ends;
    QByteArray seen;
    QByteArrayView piece;
    bool lineEnds = false;
    while (source.nextPiece(piece, lineEnds)) {
        FUZZ_CHECK(!piece.isEmpty());
        FUZZ_CHECK(piece.size() <= 2 * DumpSource::BLOCK_SIZE);
        seen += piece;
        // Taken in two parts, as the comparison may.
        const qsizetype part = piece.size() / 2;
        source.take(part);
        source.take(piece.size() - part);
        if (lineEnds)
            ends.push_back(seen.size());
    }
    FUZZ_CHECK(source.errorString().isEmpty());
    FUZZ_CHECK(seen == pBytes);
    if (ends.empty() || ends.back() != pBytes.size())
        ends.push_back(pBytes.size());
    return ends;
}

bool equalDumps(const QByteArray &pA, const QByteArray &pB)
{
    QByteArray a = pA;
    QByteArray b = pB;
    QBuffer deviceA(&a);
    QBuffer deviceB(&b);
    deviceA.open(QIODevice::ReadOnly);
    deviceB.open(QIODevice::ReadOnly);
    DumpSource sourceA;
    DumpSource sourceB;
    sourceA.openDump(&deviceA);
    sourceB.openDump(&deviceB);
    const DumpComparison comparison = compareDumps(sourceA, sourceB, QStringLiteral("a"), QStringLiteral("b"));
    FUZZ_CHECK(comparison.equal == comparison.details.isEmpty());
    return comparison.equal;
}

// checkRoundTrip dumps pText as the dump mode does and reads the dump
// back: the reader's line ends are the writer's.
void checkRoundTrip(const QByteArray &pText)
{
    QByteArray text = pText;
    QBuffer input(&text);
    input.open(QIODevice::ReadOnly);
    QByteArray dump;
    QBuffer sink(&dump);
    sink.open(QIODevice::WriteOnly);
    std::vector<qsizetype> written;
    {
        Output out(&sink);
        TextWriter writer(out);
        Lexer lexer;
        lexer.init(&input);
        writer.begin();
        writer.beginFile(QStringLiteral("input"), QStringLiteral("input"));
        Token tokens[16];
        for (int got = lexer.nextTokens(tokens, 16, Lexer::Lexemes::Pieces); got > 0;
             got = lexer.nextTokens(tokens, 16, Lexer::Lexemes::Pieces)) {
            for (const Token *each = tokens; each != tokens + got; ++each) {
                writer.token(*each);
                if (!each->more)
                    written.push_back(dump.size() + qsizetype(out.gathered()));
            }
        }
        writer.endFile();
        writer.end();
        FUZZ_CHECK(out.flush());
    }
    if (written.empty() || written.back() != dump.size())
        written.push_back(dump.size());
    FUZZ_CHECK(endsOf(dump, 7) == written);
    FUZZ_CHECK(sourceEnds(dump) == written);
    FUZZ_CHECK(equalDumps(dump, dump));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *pData, std::size_t pSize)
{
    const QByteArray bytes(reinterpret_cast<const char *>(pData), qsizetype(pSize));
    // The same ends, whatever the pieces.
    const std::vector<qsizetype> whole = endsOf(bytes, qMax<qsizetype>(bytes.size(), 1));
    for (const qsizetype piece : {1, 2, 3, 7, 64})
        FUZZ_CHECK(endsOf(bytes, piece) == whole);
    FUZZ_CHECK(sourceEnds(bytes) == whole);
    FUZZ_CHECK(equalDumps(bytes, bytes));
    if (!bytes.isEmpty()) {
        QByteArray changed = bytes;
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x20);
        FUZZ_CHECK(!equalDumps(bytes, changed));
        FUZZ_CHECK(!equalDumps(bytes, bytes.chopped(1)));
    }
    // The bytes as a text to dump, then read back.
    checkRoundTrip(bytes);
    return 0;
}
