#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Line breaks made uniform: a CR LF stays, a lone CR or a lone LF becomes
// CR LF; no other byte changes.
//
// Appends `in` so made to `out`. `afterCr` tells that the byte before `in`
// was a CR (an LF starting `in` belongs to it), and is updated for the next
// piece.
void AppendUniform(QByteArray &out, QByteArrayView in, bool &afterCr);

// Finds the first lone CR or lone LF in bytes fed piece by piece.
class LoneBreakFinder {
public:
    // `offset`: where the first byte fed stands; `before`: the byte before
    // it (0 for none).
    explicit LoneBreakFinder(qint64 offset, char before = 0) : m_offset(offset), m_before(before) {}

    // True once a lone break has been found.
    bool Feed(QByteArrayView bytes);
    // Nothing follows: a CR at the end is lone.
    void End();

    qint64 Found() const { return m_found; }       // its offset, -1 while none
    bool EndsWithCr() const { return m_before == '\r'; }

private:
    qint64 m_offset;
    char m_before;
    qint64 m_found = -1;
};
