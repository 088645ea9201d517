// Cutting a failing input down while the difference still shows.

#include "shrink.h"

#include <QSet>

#include <vector>

namespace {

// A digest of a candidate is two polynomial hashes modulo the prime
// 2^61 - 1, with its length: each candidate of a round is the input with
// one piece cut out, so its hashes come from the input's prefix hashes at
// once, without the candidate itself or a pass over its bytes.
__extension__ typedef unsigned __int128 Wide;
constexpr quint64 PRIME = (quint64(1) << 61) - 1;
constexpr quint64 BASES[2] = {1000003, 911382323};

quint64 mulMod(quint64 pA, quint64 pB)
{
    const Wide product = Wide(pA) * pB;
    const quint64 folded = quint64(product & PRIME) + quint64(product >> 61);
    return folded >= PRIME ? folded - PRIME : folded;
}

quint64 addMod(quint64 pA, quint64 pB)
{
    const quint64 sum = pA + pB;
    return sum >= PRIME ? sum - PRIME : sum;
}

quint64 subMod(quint64 pA, quint64 pB)
{
    return pA >= pB ? pA - pB : pA + PRIME - pB;
}

// Digests makes the digest of the input with bytes [pFrom, pTo) deleted.
class Digests
{
public:
    explicit Digests(const QByteArray &pInput)
        : mSize(pInput.size())
    {
        for (int k = 0; k < 2; ++k) {
            mPrefix[k].assign(std::size_t(mSize) + 1, 0);
            mPower[k].assign(std::size_t(mSize) + 1, 1);
            for (qsizetype i = 0; i < mSize; ++i) {
                const std::size_t at = std::size_t(i);
                mPrefix[k][at + 1] = addMod(mulMod(mPrefix[k][at], BASES[k]), quint64(uchar(pInput[i])) + 1);
                mPower[k][at + 1] = mulMod(mPower[k][at], BASES[k]);
            }
        }
    }

    QByteArray without(qsizetype pFrom, qsizetype pTo) const
    {
        quint64 words[3];
        const std::size_t from = std::size_t(pFrom);
        const std::size_t to = std::size_t(pTo);
        const std::size_t size = std::size_t(mSize);
        for (int k = 0; k < 2; ++k) {
            const quint64 tail = subMod(mPrefix[k][size], mulMod(mPrefix[k][to], mPower[k][size - to]));
            words[k] = addMod(mulMod(mPrefix[k][from], mPower[k][size - to]), tail);
        }
        words[2] = quint64(mSize - (pTo - pFrom));
        return QByteArray(reinterpret_cast<const char *>(words), sizeof words);
    }

private:
    qsizetype mSize;
    std::vector<quint64> mPrefix[2];            // hash of the first i bytes
    std::vector<quint64> mPower[2];             // base to the power i
};

} // namespace

ShrinkResult shrink(QByteArray pInput, const FirstFailing &pFirstFailing, QDeadlineTimer pDeadline)
{
    ShrinkResult result;
    // Deletions met again after a later one are not tried twice.
    QSet<QByteArray> passed;
    qsizetype pieces = qMin<qsizetype>(2, pInput.size());
    while (!pInput.isEmpty()) {
        if (pDeadline.hasExpired()) {
            result.stopped = true;
            break;
        }
        const qsizetype size = pInput.size();
        // Piece i of pieces, the sizes differing by one at the most.
        const auto from = [&](qsizetype pPiece) { return pPiece * size / pieces; };
        std::vector<qsizetype> tried;           // the pieces whose deletion is new
        std::vector<QByteArray> digests;
        const Digests digestOf(pInput);
        for (qsizetype i = 0; i < pieces; ++i) {
            QByteArray digest = digestOf.without(from(i), from(i + 1));
            if (!passed.contains(digest)) {
                tried.push_back(i);
                digests.push_back(std::move(digest));
            }
        }
        const Candidate candidate = [&](qsizetype pIndex) {
            const qsizetype piece = tried[std::size_t(pIndex)];
            return pInput.first(from(piece)) + pInput.sliced(from(piece + 1));
        };
        const qsizetype failing = tried.empty() ? -1 : pFirstFailing(qsizetype(tried.size()), candidate);
        if (failing == SHRINK_GIVE_UP) {
            result.stopped = true;
            break;
        }
        for (qsizetype i = 0; i < (failing < 0 ? qsizetype(tried.size()) : failing); ++i)
            passed.insert(digests[std::size_t(i)]);
        if (failing >= 0) {
            pInput = candidate(failing);
            // Go on at about the same size of piece.
            pieces = qMin(qMax<qsizetype>(pieces - 1, 2), pInput.size());
        } else if (pieces >= size) {
            // No single byte can go.
            break;
        } else {
            pieces = qMin(2 * pieces, size);
        }
    }
    result.input = std::move(pInput);
    return result;
}
