/*
 * Measures and paints the boxes that stand for bytes not drawn as text. The constructor sizes the
 * label font first, then measures each box once with it, so asking for a width is only a lookup.
 * Draw uses that same font and gap, so a label fits a cell of the looked-up width.
 */
#include "view/StandInGlyphs.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char *ControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "TAB", "LF", "VT", "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US",
};

// Room around a label inside its box, and around the box in the line.
constexpr qreal Padding = 1.5;
constexpr qreal Gap = 1;

QColor Mixed(const QColor &a, const QColor &b, qreal share)
{
    // A share of 0 gives a and 1 gives b, so outline and fill follow light and dark palettes
    // alike.
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * share),
                            float(a.greenF() + (b.greenF() - a.greenF()) * share),
                            float(a.blueF() + (b.blueF() - a.blueF()) * share));
}

} // namespace

StandInGlyphs::StandInGlyphs(const QFont &font) : m_labelFont(font)
{
    // The labels a little smaller than the text, so that the box around them
    // fits the line.
    const QFontMetricsF text(font);
    // An ascent of 14 gives 11.2, so 11 pixels; an ascent of 7 would give 5 and is raised to 6.
    m_labelFont.setPixelSize(std::max(6, int(std::floor(text.ascent() * 0.8))));
    m_labelFont.setKerning(false);
    for (int b = 0; b < 256; ++b)
        m_width[b] = IsStandIn(uchar(b)) ? BoxWidth(Label(uchar(b))) : 0;
    m_crWidth = BoxWidth(QStringLiteral("CR"));
    m_lfWidth = BoxWidth(QStringLiteral("LF"));
}

bool StandInGlyphs::IsStandIn(uchar byte)
{
    return byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90
        || byte == 0x9D || byte == 0xA0 || byte == 0xAD;
}

QString StandInGlyphs::Label(uchar byte)
{
    if (byte < 0x20)
        return QString::fromLatin1(ControlNames[byte]);
    if (byte == 0x7F)
        return QStringLiteral("DEL");
    if (byte == 0xA0)
        return QStringLiteral("NBSP");
    if (byte == 0xAD)
        return QStringLiteral("SHY");
    // Two digits, zero-padded, then upper case: 0x8D becomes "8d", then "8D".
    return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

qreal StandInGlyphs::BoxWidth(const QString &label) const
{
    // A label 14.2 wide needs 14.2 + 3 + 2 = 19.2, rounded up to 20.
    return std::ceil(QFontMetricsF(m_labelFont).horizontalAdvance(label) + 2 * Padding + 2 * Gap);
}

void StandInGlyphs::Draw(QPainter &painter, const QRectF &cell, const QString &label, const QPalette &palette,
                         bool selected) const
{
    const QColor ground = selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
    const QColor ink = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    const QRectF box = cell.adjusted(Gap, 1, -Gap, -1);
    painter.save();
    painter.setPen(QPen(Mixed(ground, ink, 0.45), 1));
    painter.setBrush(Mixed(ground, ink, 0.12));
    // The half-unit inset keeps the outline inside the box: a cell from 0 to 20 gives a box from 1
    // to 19, its pen centred on 1.5 and 18.5.
    painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setFont(m_labelFont);
    painter.setPen(ink);
    painter.drawText(box, Qt::AlignCenter, label);
    painter.restore();
}
