#pragma once

#include "view/ByteForms.h"
#include "view/CaptureMemo.h"
#include "view/CaptureText.h"

#include <QString>

// What the text area shows, as plain text: each byte as it is drawn in
// text, every line break as "\n".
inline QString ShownText(const CaptureMemo *memo)
{
    return ByteForms::TextOfBytes(memo->Text()->Bytes());
}

inline bool ShowsNothing(const CaptureMemo *memo)
{
    return memo->Text()->EndMark() == 0;
}
