/*
 * Draws the window's icon in memory from a table of characters, so no image file or resource has
 * to be loaded. Each character becomes a palette index, each index a pixel, and the finished image
 * is wrapped as a pixmap in the icon.
 */
#include "ui/WindowIcon.h"

#include <QImage>
#include <QPixmap>

namespace {

// One character a pixel, an index into the 16-colour palette below.
const char *const iconRows[32] = {
    "................................",
    "................................",
    "..888888888888888888888888888...",
    "..8fffffffffffffffffffffffff80..",
    "..8f777777777777777777777777f80.",
    "..8f7000000000000000000000007f0.",
    "..8f70aa0aaa0a0aa00000000007f0..",
    "..8f700000000000000000000007f0..",
    "..8f70aaa0aa0aaaa0a000000007f0..",
    "..8f700000000000000000000007f0..",
    "..8f70a0aaaa0aa0aaa00000007f0...",
    "..8f700000000000000000000007f0..",
    "..8f70aa0aaa0aaa00000000007f0...",
    "..8f700000000000000000000007f0..",
    "..8f70aaaa0a0aa0a0000000007f0...",
    "..8f700000000000000000000007f0..",
    "..8f777777777777777777777777f0..",
    "..8ffffffffffffffffffffffffff0..",
    "..8888888888888888888888888880..",
    "............88888888............",
    "...........8777777778...........",
    "........88888888888888888.......",
    "................................",
    "......99.................cc.....",
    ".....9999...............cccc....",
    "....99..99....4444.....cc..cc...",
    "...99....99..444444...cc....cc..",
    "..99......9944....44cc......cc..",
    ".99........94......4c........cc.",
    "99..........4......4..........cc",
    "................................",
    "................................",
};

// The classic 16-colour palette; index '.' is transparent.
const QRgb palette16[16] = {
    0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080,
    0xff008080, 0xffc0c0c0, 0xff808080, 0xffff0000, 0xff00ff00, 0xffffff00,
    0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff,
};

} // namespace

// Needs the application object to exist already, since it creates a QPixmap. Each call draws the
// icon anew.
QIcon WindowIcon()
{
    // The format carries alpha, which the transparent pixels need. A new QImage is uninitialised,
    // so the loops must set every pixel.
    QImage image(32, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const char c = iconRows[y][x];
            // '8' gives 8 and 'c' gives 12, which is 0xff0000ff in the palette; '.' gives -1.
            const int index = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            // The sign is tested first, so -1 never indexes the palette.
            image.setPixel(x, y, index < 0 ? qRgba(0, 0, 0, 0) : palette16[index]);
        }
    return QIcon(QPixmap::fromImage(image));
}
