#pragma once

#include <QIcon>

// The window's 32 x 32, 16-colour icon.
QIcon WindowIcon();
