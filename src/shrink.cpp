#include "shrink.h"

#include <QCryptographicHash>
#include <QSet>

#include <vector>

namespace {

// The digest of pInput with bytes [pFrom, pTo) deleted, made without the
// candidate itself.
QByteArray digestWithout(const QByteArray &pInput, qsizetype pFrom, qsizetype pTo)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView(pInput).first(pFrom));
    hash.addData(QByteArrayView(pInput).sliced(pTo));
    return hash.result();
}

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
        for (qsizetype i = 0; i < pieces; ++i) {
            QByteArray digest = digestWithout(pInput, from(i), from(i + 1));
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
