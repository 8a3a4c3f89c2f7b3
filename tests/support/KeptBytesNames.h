#pragma once

#include <QString>

// Where a run keeps received bytes that the capture file `captureFileName`
// did not take: beside it, or in this user's private folder.
QString UnwrittenBesideName(const QString &captureFileName);
QString UnwrittenPrivateName(const QString &captureFileName);

// Points the private folder of this process and the runs it starts at a
// folder of its own under `root` (XDG_STATE_HOME), so that tests neither
// see nor leave kept bytes of the user's.
void UsePrivateFolderUnder(const QString &root);
