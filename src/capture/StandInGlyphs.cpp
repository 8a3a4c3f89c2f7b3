#include "capture/StandInGlyphs.h"

#include "capture/ByteForms.h"

StandInGlyphs::StandInGlyphs(QTextDocument *document) : QSyntaxHighlighter(document)
{
    m_format.setProperty(QTextFormat::FontPixelSize, PixelSize);
    m_format.setForeground(QColor(0x00, 0x60, 0xA0));
}

void StandInGlyphs::highlightBlock(const QString &text)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (!ByteForms::IsStandIn(text[i].unicode()))
            continue;
        qsizetype n = 1;
        while (i + n < size && ByteForms::IsStandIn(text[i + n].unicode()))
            ++n;
        setFormat(int(i), int(n), m_format);
        i += n - 1;
    }
}
