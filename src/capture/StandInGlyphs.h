#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// Draws the characters that stand in for bytes (control pictures and the
// stand-ins of ByteForms) larger than the text and in a colour of their
// own, so that at the text area's small size they can be read and told from
// text. Only the drawing changes: the document and its bytes do not.
class StandInGlyphs : public QSyntaxHighlighter {
public:
    explicit StandInGlyphs(QTextDocument *document);

    // The pixel size the stand-ins are drawn at.
    static constexpr int PixelSize = 24;

protected:
    void highlightBlock(const QString &text) override;

private:
    QTextCharFormat m_format;
};
