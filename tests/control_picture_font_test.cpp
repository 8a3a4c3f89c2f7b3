// The control pictures the text area shows for control bytes (a zero byte
// as U+2400 and so on) have a glyph in the font the text area uses, found
// through Qt's font fallback: otherwise they show as empty boxes and the
// technician cannot tell one control byte from another. Every other byte
// too shows as a glyph of its own with a width, the stand-ins drawn larger.

#include "Seams.h"

#include "view/ByteForms.h"
#include "view/StandInGlyphs.h"
#include "ui/EndProgram.h"
#include "ui/Unit1.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QPlainTextEdit>
#include <QRawFont>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <QSet>

namespace {

// The characters shown for every byte below 20 and for 7F, as the text
// area has them after the bytes have arrived.
QString ShownControlPictures(TForm1 &form)
{
    QByteArray controls;
    for (int value = 0; value < 0x20; ++value)
        controls += char(value);
    controls += char(0x7F);
    form.AppendReceived(controls);
    QString pictures;
    for (const QChar c : form.Memo1->toPlainText()) {
        if (c.unicode() >= 0x2400 && c.unicode() <= 0x243F)
            pictures += c;
    }
    return pictures;
}

// Families that have all of `characters`, for the reason of a skip or a
// failure.
QStringList FamiliesWith(const QString &characters)
{
    QStringList found;
    for (const QString &family : QFontDatabase::families()) {
        const QRawFont raw = QRawFont::fromFont(QFont(family));
        if (!raw.isValid())
            continue;
        bool all = true;
        for (const QChar c : characters)
            all = all && raw.supportsCharacter(c);
        if (all)
            found += family;
    }
    return found;
}

// Glyphs of `c` as the text area lays it out: in `font`, with fallback to
// other fonts; glyph 0 is the empty box of a missing glyph. False when one
// is missing; `width` is the advance of them all.
bool Drawn(QChar c, const QFont &font, QStringList &used, qreal &width)
{
    QTextLayout layout(QString(c), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    bool drawn = !runs.isEmpty();
    width = 0;
    for (const QGlyphRun &run : runs) {
        used += run.rawFont().familyName();
        drawn = drawn && !run.glyphIndexes().isEmpty() && !run.glyphIndexes().contains(0);
        for (const QPointF &advance : run.rawFont().advancesForGlyphIndexes(run.glyphIndexes()))
            width += advance.x();
    }
    return drawn;
}

QString Hex(QChar c)
{
    return QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace

class ControlPictureFontTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ResetEndRequest(); }

    void everyControlPictureHasAGlyph()
    {
        TForm1 form({}); // no arguments: no capture file, no connection
        const QString pictures = ShownControlPictures(form);
        // Every byte below 20 but TAB, CR and LF, and 7F.
        QCOMPARE(pictures.size(), 30);

        const QStringList families = FamiliesWith(pictures);
        if (families.isEmpty())
            QSKIP("no installed font has glyphs for the control pictures (on Debian: fonts-noto-core)");

        // Each laid out as the text area lays out its text: in its font,
        // with fallback to other fonts; glyph 0 is the empty box of a
        // missing glyph.
        QStringList missing;
        QStringList used;
        for (const QChar picture : pictures) {
            qreal width = 0;
            if (!Drawn(picture, form.Memo1->font(), used, width))
                missing += Hex(picture);
        }
        used.removeDuplicates();
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("no glyph for %1 in %2, although %3 has them")
                                .arg(missing.join(QLatin1Char(' ')), used.join(QStringLiteral(", ")),
                                     families.join(QStringLiteral(", ")))));
        qInfo("control pictures drawn from: %s", qPrintable(used.join(QStringLiteral(", "))));
    }

    void everyByteShowsAGlyphOfItsOwn()
    {
        // Every byte but CR and LF (shown as breaks) and TAB (as a tab):
        // one character each, no two alike, each drawn with a width, so none
        // is invisible and none looks like a space but the space.
        QSet<char16_t> shown;
        QString all;
        for (int b = 0; b < 256; ++b) {
            if (b == '\r' || b == '\n' || b == '\t')
                continue;
            const char16_t c = ByteForms::Shown(uchar(b));
            QVERIFY2(!shown.contains(c), qPrintable(QStringLiteral("byte %1 shown like another").arg(b, 2, 16)));
            shown.insert(c);
            all += QChar(c);
        }
        if (FamiliesWith(QString(QChar(0x2400)) + QChar(0x2440)).isEmpty())
            QSKIP("no installed font has glyphs for the control pictures (on Debian: fonts-noto-core)");

        TForm1 form({});
        QFont standInFont = form.Memo1->font();
        standInFont.setPixelSize(StandInGlyphs::PixelSize);
        QStringList missing;
        QStringList used;
        for (const QChar c : all) {
            qreal width = 0;
            const bool standIn = ByteForms::IsStandIn(c.unicode());
            if (!Drawn(c, standIn ? standInFont : form.Memo1->font(), used, width)
                || width < 1)
                missing += Hex(c);
        }
        used.removeDuplicates();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no visible glyph for %1 (fonts used: %2)")
                                                   .arg(missing.join(QLatin1Char(' ')), used.join(QStringLiteral(", ")))));
    }

    void standInsAreDrawnLarger()
    {
        // Only the blocks on screen: a capture full of control bytes costs
        // no memory for it.
        TForm1 form({});
        ResetEndRequest(); // the usage box asked for the end; arrivals are still shown
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Offscreen nobody sees the text area, so it is not repainted by
        // itself; here it is drawn as a window on a screen would be.
        const auto drawn = [&] {
            form.Memo1->setUpdatesEnabled(true);
            form.Memo1->viewport()->repaint();
        };
        form.AppendReceived(QByteArray("a\0" "b\x81\xA0\xAD\x7F\x1B" "c", 9));
        QTRY_VERIFY(!form.Memo1->document()->isEmpty());
        QTextCursor start(form.Memo1->document());
        form.Memo1->setTextCursor(start);
        drawn();
        const QTextBlock block = form.Memo1->document()->firstBlock();
        QString drawnLarger(block.text().size(), u'.');
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            if (range.format.property(QTextFormat::FontPixelSize).toInt() == StandInGlyphs::PixelSize)
                drawnLarger.replace(range.start, range.length, block.text().mid(range.start, range.length));
        }
        drawnLarger.remove(u'.');
        QCOMPARE(drawnLarger, QString() + QChar(0x2400) + QChar(0x2440) + QChar(0x237D) + QChar(0x2E17)
                                  + QChar(0x2421) + QChar(0x241B));
        QVERIFY(StandInGlyphs::PixelSize > form.Memo1->fontInfo().pixelSize());

        QByteArray controls;
        for (int line = 0; line < 2000; ++line)
            controls += QByteArray("\x01\x02 line\r\n");
        const int before = form.Memo1->document()->characterCount();
        form.AppendReceived(controls);
        QTRY_VERIFY(form.Memo1->document()->characterCount() > before);
        drawn();
        int withFormats = 0;
        for (QTextBlock b = form.Memo1->document()->begin(); b.isValid(); b = b.next())
            withFormats += b.layout()->formats().isEmpty() ? 0 : 1;
        QVERIFY(block.layout()->formats().isEmpty());  // scrolled away
        QVERIFY2(withFormats > 0 && withFormats < 20, qPrintable(QString::number(withFormats)));
    }
};

QTEST_MAIN(ControlPictureFontTest)
#include "control_picture_font_test.moc"
