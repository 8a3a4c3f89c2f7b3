#include "store/LineBreaks.h"

#include <cstring>

void AppendUniform(QByteArray &out, QByteArrayView in, bool &afterCr)
{
    out.reserve(out.size() + in.size() + in.size() / 16);
    for (const char c : in) {
        if (c == '\n' && afterCr) {
            afterCr = false;  // the CR's CR LF is out already
            continue;
        }
        afterCr = c == '\r';
        if (c == '\r' || c == '\n')
            out += "\r\n";
        else
            out += c;
    }
}

bool LoneBreakFinder::Feed(QByteArrayView bytes)
{
    if (m_found >= 0)
        return true;
    if (bytes.isEmpty())
        return false;
    const char *const begin = bytes.data();
    const char *const end = begin + bytes.size();
    const auto found = [&](const char *at) {
        m_found = m_offset + (at - begin);
        return true;
    };
    if (m_before == '\r' && *begin != '\n')
        return found(begin - 1);
    // From line end to line end: an LF needs its CR before it, and no other
    // CR may stand in the line.
    const char *p = begin;
    while (p < end) {
        const char *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *const stop = lf ? lf : end;
        const bool paired = lf && (lf > begin ? lf[-1] : m_before) == '\r';
        const char *const textEnd = paired && lf > begin ? lf - 1 : stop;  // before its CR
        if (textEnd > p) {
            const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(textEnd - p)));
            // A CR at the very end may still get its LF.
            if (cr && (cr + 1 < end || lf))
                return found(cr);
        }
        if (lf && !paired)
            return found(lf);
        p = lf ? lf + 1 : end;
    }
    m_before = end[-1];
    m_offset += bytes.size();
    return false;
}

void LoneBreakFinder::End()
{
    if (m_found < 0 && m_before == '\r')
        m_found = m_offset - 1;
}
