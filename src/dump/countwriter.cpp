// The counts format: how many tokens of each kind, as text or JSON.

#include "countwriter.h"

#include "jsonwriter.h"
#include "put.h"

// Adds up tokens by kind, for one file and across files, and writes them as text or JSON Lines.
// The calls run begin, then beginFile, add and endFile for each file, or endUnread in place of the
// last two when reading fails part way, then end. File blocks and the totals both go through
// writeCounts, which closes the JSON object its caller opened.
CountWriter::CountWriter(Output &pOut, const DumpStyle &pStyle, bool pJson)
    : mOut(pOut), mStyle(pStyle), mJson(pJson), mHeader(), mFile(), mFiles(0), mCounts(), mTotals()
{}

void CountWriter::begin()
{}

void CountWriter::beginFile(const QString &pName, const QString &pGiven)
{
    // Kept until endFile opens the JSON object, so an input that fails part way leaves no
    // half-written line.
    mFile = pGiven;
    if (!mJson)
        mHeader.write(mOut, mStyle, pName, pGiven);
}

void CountWriter::endFile()
{
    if (mJson) {
        mOut.write("{\"file\":");
        mOut.write(jsonString(mFile));
        mOut.write(",");
    }
    writeCounts(mCounts);
    for (std::size_t i = 0; i < mCounts.size(); ++i)
        mTotals[i] += mCounts[i];
    // Without this the next file would start from this one's counts.
    mCounts = {};
    ++mFiles;
    mOut.lineDone();
}

void CountWriter::end()
{
    if (!mStyle.many)
        return;
    if (mJson) {
        char *out = mOut.room(sizeof "{\"files\":," + NUMBER_MOST);
        out = put(out, "{\"files\":");
        out = putNumber(out, mFiles);
        mOut.commit(put(out, ","));
    } else {
        mOut.write(mFiles > 0 ? "\n==> total <==\n" : "==> total <==\n");
    }
    writeCounts(mTotals);
}

void CountWriter::writeCounts(const Counts &pCounts)
{
    long long total = 0;
    bool first = true;
    if (mJson)
        mOut.write("\"counts\":{");
    for (std::size_t i = 0; i < pCounts.size(); ++i) {
        // The end of the input, with no word, is never counted.
        if (!*KIND_FACTS[i].word || !mStyle.kinds.test(i))
            continue;
        // Summed after the filter: with only NUMBER shown, "12+3 " gives total 2, not 4.
        total += pCounts[i];
        if (mJson) {
            // The index cannot tell, as the first kinds may be skipped.
            if (!first)
                mOut.write(",");
            mOut.write(jsonString(QString::fromLatin1(TOKEN_KINDS[i].name)));
            mOut.write(":");
        } else {
            mOut.write(TOKEN_KINDS[i].name);
            mOut.write(" ");
        }
        mOut.write(QByteArray::number(pCounts[i]));
        if (!mJson)
            mOut.write("\n");
        first = false;
    }
    if (mJson)
        mOut.write("},\"total\":");
    else
        mOut.write("total ");
    mOut.write(QByteArray::number(total));
    mOut.write(mJson ? "}\n" : "\n");
}

void CountWriter::endUnread(const QString &)
{
    mCounts = {};
}
