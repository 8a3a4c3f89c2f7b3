// The control pictures that stand for control bytes in copied text (a zero
// byte as U+2400 and so on) have a glyph in the font the text area uses,
// found through Qt's font fallback. Every byte drawn as text shows as a
// glyph of its own with a width; the others are drawn as named boxes.

#include "Seams.h"

#include "view/ByteForms.h"
#include "view/StandInGlyphs.h"
#include "ShownText.h"
#include "ui/EndProgram.h"
#include "ui/Unit1.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
#include <QTest>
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
    for (const QChar c : ShownText(form.Memo1)) {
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

// The family of a glyph run's font. Without any font installed Qt draws
// with a stand-in engine that has no family, and QRawFont::familyName()
// then reads past an empty list (a crash under Wine's offscreen platform).
QString FamilyOf(const QRawFont &raw)
{
    if (QFontDatabase::families().isEmpty())
        return QStringLiteral("no font installed");
    return raw.familyName();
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
        used += FamilyOf(run.rawFont());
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
        // Every byte but CR and LF (shown as breaks): one character each, no
        // two alike. Those drawn as text have a glyph with a width, so none is
        // invisible and none looks like a space but the space; the others are
        // drawn as boxes with their names, whose letters have glyphs too.
        QSet<char16_t> shown;
        QString text;
        QString labels;
        for (int b = 0; b < 256; ++b) {
            if (b == '\r' || b == '\n')
                continue;
            const char16_t c = ByteForms::Shown(uchar(b));
            QVERIFY2(!shown.contains(c), qPrintable(QStringLiteral("byte %1 shown like another").arg(b, 2, 16)));
            shown.insert(c);
            if (StandInGlyphs::IsStandIn(uchar(b)))
                labels += StandInGlyphs::Label(uchar(b));
            else
                text += QChar(c);
        }
        TForm1 form({});
        QStringList missing;
        QStringList used;
        for (const QChar c : text + labels) {
            qreal width = 0;
            if (!Drawn(c, form.Memo1->font(), used, width) || width < 1)
                missing += Hex(c);
        }
        used.removeDuplicates();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no visible glyph for %1 (fonts used: %2)")
                                                   .arg(missing.join(QLatin1Char(' ')), used.join(QStringLiteral(", ")))));
    }
};

QTEST_MAIN(ControlPictureFontTest)
#include "control_picture_font_test.moc"
