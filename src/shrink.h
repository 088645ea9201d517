#ifndef SHRINK_H
#define SHRINK_H

#include <QByteArray>
#include <QList>

#include <functional>

// FirstFailing returns the index of the first of pCandidates on which the
// difference still shows, or -1 when it shows on none. It may try them
// side by side, but must answer as if it had tried them in order.
using FirstFailing = std::function<qsizetype(const QList<QByteArray> &pCandidates)>;

// shrink reduces pInput, on which the difference shows, by delta
// debugging: it deletes halves, then ever smaller pieces, down to single
// bytes, keeping each deletion after which the difference still shows,
// until no single byte can be deleted. The same input and answers give
// the same result.
QByteArray shrink(QByteArray pInput, const FirstFailing &pFirstFailing);

#endif // SHRINK_H
