#include "view/StandInGlyphs.h"

#include "view/ByteForms.h"

#include <QColor>
#include <QTextDocument>
#include <QTextLayout>

StandInGlyphs::StandInGlyphs(QTextDocument *document) : m_document(document)
{
    m_format.setProperty(QTextFormat::FontPixelSize, PixelSize);
    m_format.setForeground(QColor(0x00, 0x60, 0xA0));
}

QList<QTextLayout::FormatRange> StandInGlyphs::FormatsOf(const QTextBlock &block) const
{
    QList<QTextLayout::FormatRange> formats;
    const QString text = block.text();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (!ByteForms::IsStandIn(text[i].unicode()))
            continue;
        qsizetype n = 1;
        while (i + n < size && ByteForms::IsStandIn(text[i + n].unicode()))
            ++n;
        formats.append({int(i), int(n), m_format});
        i += n - 1;
    }
    return formats;
}

void StandInGlyphs::SetFormats(const QTextBlock &block, const QList<QTextLayout::FormatRange> &formats)
{
    QTextLayout *layout = block.layout();
    if (!layout || layout->formats() == formats)
        return;
    layout->setFormats(formats);
    m_document->markContentsDirty(block.position(), block.length());
}

void StandInGlyphs::Show(const QList<QTextBlock> &visible)
{
    QList<int> onScreen;
    for (const QTextBlock &block : visible)
        onScreen << block.position();
    const QList<QTextCursor> shown = std::exchange(m_shown, {});
    for (const QTextCursor &cursor : shown) {
        const QTextBlock block = cursor.block();
        if (block.isValid() && !onScreen.contains(block.position()))
            SetFormats(block, {});
    }
    for (const QTextBlock &block : visible) {
        const QList<QTextLayout::FormatRange> formats = FormatsOf(block);
        SetFormats(block, formats);
        if (!formats.isEmpty()) {
            QTextCursor cursor(m_document);
            cursor.setPosition(block.position());
            m_shown << cursor;
        }
    }
}
