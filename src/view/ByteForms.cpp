#include "view/ByteForms.h"

#include <array>

namespace ByteForms {
namespace {

constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x2440, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x2441, 0x017D, 0x2442,
    0x2443, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x2444, 0x017E, 0x0178,
};
constexpr char16_t NoBreakSpace = 0x237D;
constexpr char16_t SoftHyphen = 0x2E17;

struct Tables {
    std::array<char16_t, 256> shown{};
    std::array<char, 65536> bytes{};
    std::array<bool, 65536> standIn{};

    Tables()
    {
        for (int b = 0; b < 256; ++b) {
            char16_t c;
            if (b == '\t' || (b >= 0x20 && b <= 0x7E))
                c = char16_t(b);
            else if (b < 0x20)
                c = char16_t(0x2400 + b);
            else if (b == 0x7F)
                c = 0x2421;
            else if (b < 0xA0)
                c = Cp1252High[b - 0x80];
            else if (b == 0xA0)
                c = NoBreakSpace;
            else if (b == 0xAD)
                c = SoftHyphen;
            else
                c = char16_t(b);
            shown[b] = c;
            standIn[c] = b < 0x20 || b == 0x7F || c != (b < 0x80 ? char16_t(b) : Latin1OrCp1252(b));
        }
        standIn['\t'] = false;
        bytes.fill('?');
        for (int b = 0; b < 256; ++b) {
            if (b == '\r' || b == '\n')
                continue;  // shown as breaks only
            bytes[shown[b]] = char(b);
            bytes[Latin1OrCp1252(b)] = char(b);
        }
    }

    // What a byte means in Windows-1252, its own code point where undefined.
    static char16_t Latin1OrCp1252(int b)
    {
        if (b < 0x80 || b >= 0xA0)
            return char16_t(b);
        const char16_t c = Cp1252High[b - 0x80];
        return c >= 0x2440 && c <= 0x2444 ? char16_t(b) : c;
    }
};

const Tables &Table()
{
    static const Tables tables;
    return tables;
}

bool IsLineBreak(char16_t c)
{
    return c == u'\r' || c == u'\n' || c == 0x2028 || c == 0x2029;
}

} // namespace

char16_t Shown(uchar byte)
{
    return Table().shown[byte];
}

char ByteOf(char16_t c)
{
    return Table().bytes[c];
}

const char16_t *ShownTable()
{
    return Table().shown.data();
}

const char *ByteTable()
{
    return Table().bytes.data();
}

bool IsStandIn(char16_t c)
{
    return Table().standIn[c];
}

QByteArray BytesOfText(QStringView text)
{
    const Tables &table = Table();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (IsLineBreak(c)) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            bytes += "\r\n";
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            bytes += '?';
        } else {
            bytes += table.bytes[c];
        }
    }
    return bytes;
}

QString TextOfBytes(const QByteArray &bytes)
{
    const Tables &table = Table();
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        if (b == '\r' || b == '\n') {
            if (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            text += u'\n';
        } else {
            text += QChar(table.shown[b]);
        }
    }
    return text;
}

} // namespace ByteForms
