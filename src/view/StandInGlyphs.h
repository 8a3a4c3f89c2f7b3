#pragma once

#include <QList>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

class QTextDocument;

// Draws the characters that stand in for bytes (control pictures and the
// stand-ins of ByteForms) larger than the text and in a colour of their
// own, so that at the text area's small size they can be read and told from
// text. Only the drawing changes, and only of the blocks on screen, so that
// a capture full of control bytes costs no memory for it: the document and
// its bytes do not change.
class StandInGlyphs {
public:
    explicit StandInGlyphs(QTextDocument *document);

    // The pixel size the stand-ins are drawn at.
    static constexpr int PixelSize = 24;

    // Before a paint: the blocks about to be drawn get their stand-ins
    // drawn larger, those that left the screen lose them.
    void Show(const QList<QTextBlock> &visible);

private:
    // Sets the block's drawing formats, and has it laid out again if they
    // changed.
    void SetFormats(const QTextBlock &block, const QList<QTextLayout::FormatRange> &formats);
    QList<QTextLayout::FormatRange> FormatsOf(const QTextBlock &block) const;

    QTextDocument *m_document;
    QTextCharFormat m_format;
    // The blocks drawn with stand-ins, followed through edits.
    QList<QTextCursor> m_shown;
};
