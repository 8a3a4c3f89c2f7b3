#pragma once

// Lets screen readers read and edit the text area: its text, caret and
// selection (the text interfaces of Qt's accessibility). Installed once, by
// the first text area made.
void InstallCaptureMemoAccessibility();
