#pragma once

#include <QFont>
#include <QString>

#include <array>

class QPainter;
class QPalette;
class QRectF;

// How the bytes that are not drawn as text are drawn: the control bytes
// (TAB and DEL among them), the bytes Windows-1252 leaves undefined, the
// no-break space and the soft hyphen, and a line's lone CR or lone LF. Each
// is a small box with its name or hex value ("NUL", "ESC", "81", "NBSP",
// "CR"), as tall as the line, so that it can be read at the text's size and
// told from every printable character.
class StandInGlyphs {
public:
    // For text drawn in `font`.
    explicit StandInGlyphs(const QFont &font);

    static bool IsStandIn(uchar byte);
    // What the box of a byte says.
    static QString Label(uchar byte);

    // The width the box of a byte takes in a line, and that of a lone break's.
    qreal Width(uchar byte) const { return m_width[byte]; }
    qreal BreakWidth(bool loneCr) const { return loneCr ? m_crWidth : m_lfWidth; }

    // Draws the box of `label` in `cell` (a line high), in the text's colours,
    // or the selection's.
    void Draw(QPainter &painter, const QRectF &cell, const QString &label, const QPalette &palette,
              bool selected) const;

private:
    qreal BoxWidth(const QString &label) const;

    QFont m_labelFont;
    std::array<qreal, 256> m_width{};
    qreal m_crWidth = 0;
    qreal m_lfWidth = 0;
};
