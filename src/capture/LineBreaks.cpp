#include "capture/LineBreaks.h"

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
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (m_before == '\r' && c != '\n') {
            m_found = m_offset + i - 1;
            return true;
        }
        if (c == '\n' && m_before != '\r') {
            m_found = m_offset + i;
            return true;
        }
        m_before = c;
    }
    m_offset += bytes.size();
    return false;
}

void LoneBreakFinder::End()
{
    if (m_found < 0 && m_before == '\r')
        m_found = m_offset - 1;
}
