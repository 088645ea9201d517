#include "shrink.h"

#include <QSet>

QByteArray shrink(QByteArray pInput, const FirstFailing &pFirstFailing)
{
    // Deletions met again after a later one are not tried twice.
    QSet<QByteArray> passed;
    qsizetype pieces = qMin<qsizetype>(2, pInput.size());
    while (!pInput.isEmpty()) {
        const qsizetype size = pInput.size();
        QList<QByteArray> candidates;
        for (qsizetype i = 0; i < pieces; ++i) {
            // Piece i of pieces, the sizes differing by one at the most.
            const qsizetype from = i * size / pieces;
            const qsizetype to = (i + 1) * size / pieces;
            QByteArray candidate = pInput.first(from) + pInput.sliced(to);
            if (!passed.contains(candidate))
                candidates << candidate;
        }
        const qsizetype failing = candidates.isEmpty() ? -1 : pFirstFailing(candidates);
        for (qsizetype i = 0; i < (failing < 0 ? candidates.size() : failing); ++i)
            passed.insert(candidates[i]);
        if (failing >= 0) {
            pInput = candidates[failing];
            // Go on at about the same size of piece.
            pieces = qMin(qMax<qsizetype>(pieces - 1, 2), pInput.size());
        } else if (pieces >= size) {
            // No single byte can go.
            break;
        } else {
            pieces = qMin(2 * pieces, size);
        }
    }
    return pInput;
}
