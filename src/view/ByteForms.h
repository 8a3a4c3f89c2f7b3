#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// How each byte is shown in the text area, and which byte a character
// stands for.
//
// 20..7E and TAB show as themselves, 80..FF as Windows-1252, other control
// bytes as Unicode control pictures. The bytes that would show as nothing or
// as a blank have a visible stand-in: A0 as U+237D, AD as U+2E17, and the
// bytes Windows-1252 leaves undefined (81, 8D, 8F, 90, 9D) as U+2440..U+2444.
// CR and LF show as line breaks only.
namespace ByteForms {

// The character shown for a byte (CR and LF: their control pictures, which
// the text area never holds).
char16_t Shown(uchar byte);

// The byte a character stands for, '?' for none. The stand-ins and the
// characters they stand in for (U+00A0, U+00AD, U+0081...) give the same
// byte, so text from elsewhere keeps its meaning.
char ByteOf(char16_t c);

// The same as tables for loops over many bytes: 256 characters, indexed by
// byte, and 65536 bytes, indexed by character.
const char16_t *ShownTable();
const char *ByteTable();

// A character that only shows a byte some other way than itself: control
// pictures and stand-ins, which the text area draws so they can be told
// from text.
bool IsStandIn(char16_t c);

// Text typed or pasted from elsewhere as bytes: a character as its byte,
// every line break (CR LF, CR, LF, U+2028, U+2029) as CR LF, a surrogate
// pair as one '?'.
QByteArray BytesOfText(QStringView text);

// Bytes as plain text for other programs: each shown as in the text area,
// every line break as "\n".
QString TextOfBytes(const QByteArray &bytes);

} // namespace ByteForms
