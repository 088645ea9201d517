// Cutting a failing input down while the difference still shows.

#include "shrink.h"

#include <QElapsedTimer>
#include <QSet>
#include <QStringConverter>

#include <tokendump/utf8.h>

#include <algorithm>
#include <optional>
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
    explicit Digests(const QByteArray &pInput) : mSize(pInput.size())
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

    // replaced is the digest of the input with bytes [pFrom, pTo) replaced
    // by pBytes.
    QByteArray replaced(qsizetype pFrom, qsizetype pTo, QByteArrayView pBytes) const
    {
        quint64 words[3];
        const std::size_t from = std::size_t(pFrom);
        const std::size_t to = std::size_t(pTo);
        const std::size_t size = std::size_t(mSize);
        for (int k = 0; k < 2; ++k) {
            quint64 hash = mPrefix[k][from];
            for (char c : pBytes)
                hash = addMod(mulMod(hash, BASES[k]), quint64(uchar(c)) + 1);
            const quint64 tail = subMod(mPrefix[k][size], mulMod(mPrefix[k][to], mPower[k][size - to]));
            words[k] = addMod(mulMod(hash, mPower[k][size - to]), tail);
        }
        words[2] = quint64(mSize - (pTo - pFrom) + pBytes.size());
        return QByteArray(reinterpret_cast<const char *>(words), sizeof words);
    }

private:
    qsizetype mSize;
    std::vector<quint64> mPrefix[2]; // hash of the first i bytes
    std::vector<quint64> mPower[2];  // base to the power i
};

// shortlexLess is whether pA comes before pB: shorter, or as long with
// smaller bytes at the first that differs.
bool shortlexLess(const QByteArray &pA, const QByteArray &pB)
{
    if (pA.size() != pB.size())
        return pA.size() < pB.size();
    return std::lexicographical_compare(pA.begin(), pA.end(), pB.begin(), pB.end(),
                                        [](char pX, char pY) { return uchar(pX) < uchar(pY); });
}

// asUtf8 is pInput decoded, by the byte-order mark it starts with (UTF-8
// when none), and written as UTF-8 without one.
QByteArray asUtf8(const QByteArray &pInput)
{
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(pInput);
    // Stateless: a sequence cut off by the end is a U+FFFD, as the Reader
    // reads it, not dropped.
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8), QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(pInput);
    return text.toUtf8();
}

// simplest is the simplest character of the class of the one that starts
// pText, or empty when it has none simpler: 0 for a digit, a space for a
// blank, a for other text below U+0080.
QByteArrayView simplest(QByteArrayView pText)
{
    const uchar c = uchar(pText[0]);
    if (c >= '0' && c <= '9')
        return "0";
    if (c == '\t' || c == '\v' || c == '\f' || pText.startsWith("\xC2\x85") || pText.startsWith("\xC2\xA0"))
        return " ";
    if (c < 0x80 && c > ' ' && c != 0x7F && !(c == '+' || c == '-' || c == '*' || c == '/' || c == '\\'))
        return "a";
    return QByteArrayView();
}

// The values a byte is lowered to, tried from the smallest: the simplest
// of each class, then one less.
// The fewest runs simplifying may take, whatever the deletions took.
constexpr qint64 SIMPLIFY_LEAST_RUNS = 64;
// The most, however many the deletions took: each is a round of its own.
constexpr qint64 SIMPLIFY_MOST_RUNS = 4096;

constexpr uchar LOWER[] = {0x00, 0x09, 0x0A, 0x0D, 0x20, 0x30, 0x61, 0x80, 0xC2};

// Simplification is one change to an input: the whole re-encoded, a
// character replaced (length bytes at at by bytes), or a byte lowered.
// Changes are numbered in the order they are tried.
struct Simplification
{
    qsizetype ordinal = 0;
    qsizetype at = 0;
    qsizetype length = 0; // bytes replaced; -1 for the whole input
    QByteArray bytes;
};

QByteArray applied(const QByteArray &pInput, const Simplification &pChange)
{
    if (pChange.length < 0)
        return pChange.bytes;
    return pInput.first(pChange.at) + pChange.bytes + pInput.sliced(pChange.at + pChange.length);
}

// simplifications is the changes to pInput numbered pFrom on, pLimit at
// the most, each making it shortlex-smaller: first the re-encoding, then
// each character replaced, then each byte lowered. pTake says whether a
// change is wanted; the others are passed over but keep their number.
template <typename Take>
std::vector<Simplification> simplifications(const QByteArray &pInput, qsizetype pFrom, qsizetype pLimit, Take pTake)
{
    std::vector<Simplification> changes;
    qsizetype ordinal = 0;
    // Only a change numbered pFrom on is made at all.
    const auto offer = [&](qsizetype pAt, qsizetype pLength, QByteArrayView pBytes) {
        if (ordinal++ < pFrom)
            return true;
        Simplification change{ordinal - 1, pAt, pLength, pBytes.toByteArray()};
        if (pTake(change))
            changes.push_back(std::move(change));
        return qsizetype(changes.size()) < pLimit;
    };
    if (pFrom == 0) {
        QByteArray utf8 = asUtf8(pInput);
        if (utf8 != pInput && shortlexLess(utf8, pInput) && !offer(0, -1, utf8))
            return changes;
    }
    ordinal = 1;
    for (qsizetype at = 0; at < pInput.size();) {
        const QByteArrayView rest = QByteArrayView(pInput).sliced(at);
        const qsizetype length = uchar(rest[0]) < 0x80 ? 1 : qMax<qsizetype>(1, utf8Length(rest));
        const QByteArrayView simpler = simplest(rest);
        if (!simpler.isEmpty()
            && (simpler.size() < length || (simpler.size() == length && uchar(simpler[0]) < uchar(rest[0])))
            && !offer(at, length, simpler))
            return changes;
        at += length;
    }
    for (qsizetype at = 0; at < pInput.size(); ++at) {
        const uchar byte = uchar(pInput[at]);
        // A lowering the character step offers already is not offered again.
        const QByteArrayView simpler = simplest(QByteArrayView(pInput).sliced(at));
        for (uchar lower : LOWER) {
            if (lower >= byte)
                break;
            if (simpler.size() == 1 && uchar(simpler[0]) == lower)
                continue;
            const char value = char(lower);
            if (!offer(at, 1, QByteArrayView(&value, 1)))
                return changes;
        }
    }
    return changes;
}

// changeDigest is the digest of pChange made to the input of pDigests, as
// the deletions keep theirs, so that a candidate either tried is known to
// both.
QByteArray changeDigest(const Digests &pDigests, const Simplification &pChange)
{
    if (pChange.length < 0)
        return Digests(pChange.bytes).without(pChange.bytes.size(), pChange.bytes.size());
    return pDigests.replaced(pChange.at, pChange.at + pChange.length, pChange.bytes);
}

// Changes tried at a time, at the most: each round of changes is made
// from the input as it is.
constexpr qsizetype SIMPLIFY_WINDOW = 8;

// The units deletions are made of, tried in this order: whole lines, then
// whole tokens, then bytes. A bug rarely needs half a line or half a
// number, so the coarse units take most of the input in few runs, and the
// bytes only what is left.
enum class Unit { Line, Token, Byte };

bool isBlank(uchar pByte)
{
    return pByte == ' ' || pByte == '\t' || pByte == '\n' || pByte == '\v' || pByte == '\f' || pByte == '\r';
}

// unitEnd is where the unit of pInput that starts at pAt ends. A token is a
// run of digits, a run of blanks, or one character.
qsizetype unitEnd(const QByteArray &pInput, qsizetype pAt, Unit pUnit)
{
    const qsizetype size = pInput.size();
    switch (pUnit) {
    case Unit::Line: {
        const qsizetype feed = pInput.indexOf('\n', pAt);
        return feed < 0 ? size : feed + 1;
    }
    case Unit::Token: {
        const uchar first = uchar(pInput[pAt]);
        qsizetype end = pAt + 1;
        if (first >= '0' && first <= '9') {
            while (end < size && uchar(pInput[end]) >= '0' && uchar(pInput[end]) <= '9')
                ++end;
        } else if (isBlank(first)) {
            while (end < size && isBlank(uchar(pInput[end])))
                ++end;
        } else if (first >= 0x80) {
            end = pAt + qMax<qsizetype>(1, utf8Length(QByteArrayView(pInput).sliced(pAt)));
        }
        return end;
    }
    case Unit::Byte: break;
    }
    return pAt + 1;
}

// unitStarts is where each unit of pInput starts, and its size last.
std::vector<qsizetype> unitStarts(const QByteArray &pInput, Unit pUnit)
{
    std::vector<qsizetype> starts;
    for (qsizetype at = 0; at < pInput.size(); at = unitEnd(pInput, at, pUnit))
        starts.push_back(at);
    starts.push_back(pInput.size());
    return starts;
}

// deleteAll is the deletion phase: it deletes from pInput until no single
// byte can go, and is false when it was stopped first. pPassed holds the
// digests of deletions found not to fail. For each unit, runs of units are
// deleted from half the input down to one unit at a time, pWindow
// candidates at a time. After a deletion is kept, the same place is tried
// again at the same size, not the input's start: what lies before it was
// tried already, so a pass costs about one run a piece rather than one a
// piece for each deletion kept. Bytes are gone over one at a time until a
// pass keeps none.
bool deleteAll(QByteArray &pInput, const FirstFailing &pFirstFailing, QDeadlineTimer pDeadline,
               QSet<QByteArray> &pPassed, qsizetype pWindow)
{
    for (const Unit unit : {Unit::Line, Unit::Token, Unit::Byte}) {
        std::vector<qsizetype> starts = unitStarts(pInput, unit);
        qsizetype count = qsizetype(starts.size()) - 1;
        // One line or one token is the whole input: the bytes try that.
        if (unit != Unit::Byte && count < 2)
            continue;
        std::optional<Digests> digestOf(std::in_place, pInput);
        qsizetype chunk = qMax<qsizetype>(1, count / 2);
        for (;;) {
            bool kept = false;
            for (qsizetype at = 0; at < count;) {
                if (pDeadline.hasExpired())
                    return false;
                // The next deletions from unit at on, of chunk units each,
                // but for those known not to fail, and each input once: as
                // if they were tried one by one.
                std::vector<qsizetype> firsts;
                std::vector<QByteArray> digests;
                qsizetype next = at;
                for (; next < count && qsizetype(firsts.size()) < pWindow; next += chunk) {
                    QByteArray digest =
                        digestOf->without(starts[std::size_t(next)], starts[std::size_t(qMin(next + chunk, count))]);
                    if (!pPassed.contains(digest)
                        && std::find(digests.begin(), digests.end(), digest) == digests.end()) {
                        firsts.push_back(next);
                        digests.push_back(std::move(digest));
                    }
                }
                if (firsts.empty()) {
                    at = next;
                    continue;
                }
                const Candidate candidate = [&](qsizetype pIndex) {
                    const qsizetype first = firsts[std::size_t(pIndex)];
                    return pInput.first(starts[std::size_t(first)])
                           + pInput.sliced(starts[std::size_t(qMin(first + chunk, count))]);
                };
                const qsizetype failing = pFirstFailing(qsizetype(firsts.size()), candidate);
                if (failing == SHRINK_GIVE_UP)
                    return false;
                for (qsizetype i = 0; i < (failing < 0 ? qsizetype(firsts.size()) : failing); ++i)
                    pPassed.insert(digests[std::size_t(i)]);
                if (failing < 0) {
                    at = next;
                    continue;
                }
                pInput = candidate(failing);
                kept = true;
                at = firsts[std::size_t(failing)];
                starts = unitStarts(pInput, unit);
                count = qsizetype(starts.size()) - 1;
                digestOf.emplace(pInput);
            }
            if (chunk > 1)
                chunk = qMax<qsizetype>(1, qMin(chunk / 2, count / 2));
            else if (unit != Unit::Byte || !kept)
                break;
        }
    }
    return true;
}

} // namespace

ShrinkResult shrink(QByteArray pInput, const FirstFailing &pFirstFailing, QDeadlineTimer pDeadline, qsizetype pWindow)
{
    pWindow = qMax<qsizetype>(1, pWindow);
    ShrinkResult result;
    // Deletions met again after a later one are not tried twice.
    QSet<QByteArray> passed;
    qint64 runs = 0;
    // Runs and time are told by phase: a deletion resumed after a shorter
    // simplification is the deletions'.
    bool deleting = true;
    QElapsedTimer clock;
    clock.start();
    const auto phaseEnds = [&]() {
        (deleting ? result.deletionMs : result.simplificationMs) += clock.restart();
        deleting = !deleting;
    };
    const FirstFailing counted = [&](qsizetype pCount, const Candidate &pCandidate) {
        const qsizetype failing = pFirstFailing(pCount, pCandidate);
        const qsizetype answered = failing >= 0 ? failing + 1 : pCount;
        runs += answered;
        (deleting ? result.deletionRuns : result.simplificationRuns) += answered;
        return failing;
    };
    const bool deleted = deleteAll(pInput, counted, pDeadline, passed, pWindow);
    phaseEnds();
    if (!deleted) {
        result.stopped = true;
        result.input = std::move(pInput);
        return result;
    }
    // Once nothing can be deleted, simpler inputs: each change kept makes
    // the input shortlex-smaller, and one that makes it shorter may let
    // more bytes go. They may take as many runs as the deletions did.
    const qint64 budget = std::clamp<qint64>(runs, SIMPLIFY_LEAST_RUNS, SIMPLIFY_MOST_RUNS);
    runs = 0;
    // Each round goes on from the change last kept, as the deletions go on
    // at the size of piece last kept; at the end, another pass from the
    // start, unless the last one kept none. A change found not to fail is
    // not tried again; only a digest of it is kept.
    qsizetype from = 0;
    bool keptInPass = false;
    for (;;) {
        if (pDeadline.hasExpired()) {
            result.stopped = true;
            break;
        }
        const qint64 left = budget - runs;
        if (left <= 0)
            break;
        const Digests digests(pInput);
        const std::vector<Simplification> changes = simplifications(
            pInput, from, qsizetype(std::min<qint64>(left, SIMPLIFY_WINDOW)),
            [&](const Simplification &pChange) { return !passed.contains(changeDigest(digests, pChange)); });
        if (changes.empty()) {
            if (!keptInPass)
                break;
            from = 0;
            keptInPass = false;
            continue;
        }
        const Candidate candidate = [&](qsizetype pIndex) { return applied(pInput, changes[std::size_t(pIndex)]); };
        const qsizetype failing = counted(qsizetype(changes.size()), candidate);
        if (failing == SHRINK_GIVE_UP) {
            result.stopped = true;
            break;
        }
        for (qsizetype i = 0; i < (failing < 0 ? qsizetype(changes.size()) : failing); ++i)
            passed.insert(changeDigest(digests, changes[std::size_t(i)]));
        if (failing < 0) {
            from = changes.back().ordinal + 1;
            continue;
        }
        keptInPass = true;
        from = changes[std::size_t(failing)].ordinal;
        const QByteArray simpler = candidate(failing);
        const bool shorter = simpler.size() < pInput.size();
        pInput = simpler;
        if (shorter) {
            from = 0;
            phaseEnds();
            const bool more = deleteAll(pInput, counted, pDeadline, passed, pWindow);
            phaseEnds();
            if (!more) {
                result.stopped = true;
                break;
            }
        }
    }
    phaseEnds();
    result.input = std::move(pInput);
    return result;
}
