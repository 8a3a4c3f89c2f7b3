#pragma once

#include "capture/ReplaceFile.h"

#include <QByteArray>
#include <QString>

#include <optional>

class CaptureText;

// The capture file's name from the command line; empty until start-up sets it.
extern QString CaptureFileName;

// The capture file's last path component with its extension replaced by
// ".BAK"; a name in the current working directory.
QString BackupName(const QString &captureFileName);

// What start-up found and did with an earlier capture.
struct EarlierCapture {
    bool loaded = false;       // a regular file was found and loaded
    qint64 size = 0;           // its bytes as read, before line breaks were made uniform
    QByteArray digest;         // ContentDigest of those bytes, computed while reading
    QString livesAt;           // where that content is now: BackupName(...) or the capture file name
    bool movedToBackup = false;
};

// Loading an earlier capture at start-up and writing the capture back at the
// end. Only a regular file (or a symbolic link to one) is loaded, moved or
// replaced. Failures throw FileError.
class CaptureFile {
public:
    // Loads an existing regular file into the text (line breaks made uniform,
    // caret at the end) and moves it to its backup name, never replacing an
    // existing entry of that name. A symbolic link stays where it is and
    // keeps its target; the target's content is copied to the backup name.
    EarlierCapture Prepare(CaptureText &text, const QString &fileName);

    // Writes the whole text to the file crash-safely (see ReplaceContent);
    // returns the number of bytes written. Does nothing for an empty name.
    qint64 Save(const CaptureText &text, const QString &fileName);

    // The earlier file could not be read: saves add the text to its end.
    bool Appends() const { return m_appendOnSave; }

    // The owner, group and mode the capture file has, or the one a save
    // gives it (none known: a new file as the system makes it). Files that
    // hold captured data beside it get no wider ones.
    std::optional<FileOwnership> Ownership(const QString &fileName) const;

private:
    qint64 Append(const CaptureText &text, const QString &fileName);

    // The file existed but could not be loaded: saving appends instead of
    // replacing, so its content is never lost.
    bool m_appendOnSave = false;
    // Its length before this run's first append; each later save rewrites
    // from there, so that every byte is in the file once.
    qint64 m_appendBase = -1;
    qint64 m_appendedCount = -1;
    QByteArray m_appendedDigest;
    // The earlier file moved to the backup: a new capture file is given its
    // owner, group and mode.
    std::optional<FileOwnership> m_earlierOwnership;
};
