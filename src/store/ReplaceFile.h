#pragma once

#include "fs/FileOwner.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

// Writes the whole new content into the device; false when the device fails.
using ContentWriter = std::function<bool(QIODevice &out)>;

// Replaces the content of the regular file `fileName` (created when missing;
// a symbolic link is followed and stays) with what `write` writes, returns
// the number of bytes. Crash-safe: the content goes to a new file beside it,
// reaches the disk, gets the old file's owner, group and mode, and then
// replaces the old file in one step. Where no file can be created beside it
// (a folder that is not writable) the file is rewritten in place, which the
// log says is not crash-safe. A file that does not exist yet takes
// `newFileOwnership` where given. Failures throw FileError naming the cause.
// Where the final replace is refused, `keepRefused` (if given) names where
// the new content, complete and synced, is kept instead (empty: nowhere).
using RefusedName = std::function<QString()>;
qint64 ReplaceContent(const QString &fileName, const ContentWriter &write,
                      const std::optional<FileOwnership> &newFileOwnership = std::nullopt,
                      const RefusedName &keepRefused = {});

// Replaces the file's content crash-safely with `bytes`, as ReplaceContent.
void ReplaceFileContent(const QString &fileName, const QByteArray &bytes,
                        const std::optional<FileOwnership> &newFileOwnership = std::nullopt);

// The file a save writes: `fileName`, or where its symbolic links lead, also
// when the last target does not exist yet.
QString SaveTarget(const QString &fileName);

// Throws FileError when something other than a regular file stands at
// `target` (the save target of `fileName`).
void RequireRegularFile(const QString &fileName, const QString &target);
