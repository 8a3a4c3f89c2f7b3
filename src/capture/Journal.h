#pragma once

#include "capture/ReplaceFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

struct EarlierCapture;

// The running capture's record on disk, beside the capture file, so that a
// run that dies can be rebuilt by the next one: what the capture is based
// on, when the run started, and every received byte as it arrives. Written
// bytes reach the storage device within SyncDelayMs (plus whatever the
// event loop is busy with at that moment).
//
// Format: the line "dralmo journal 1", then records:
//   "started <local time>\n"
//   "base none\n" or "base <size> <digest hex> <path bytes>\n<path>\n"
//   "data <count>\n<count bytes>"
class Journal {
public:
    static constexpr int SyncDelayMs = 200;

    Journal();

    // Creates the journal at `path`, never replacing an existing file, with
    // the earlier capture and the start time, synced; with the capture
    // file's owner and mode where known (never wider meanwhile). False when
    // it cannot be written; ErrorString() says why.
    bool Start(const QString &path, const EarlierCapture &earlier, const QString &startedAt,
               const std::optional<FileOwnership> &ownership = std::nullopt);

    // Adds received bytes. A write that fails closes the journal and tells
    // OnFailure (once).
    void Append(const QByteArray &bytes);

    // No longer needed (the capture is saved, or the window closed): the
    // journal goes.
    void Remove();

    bool IsOpen() const { return m_file.isOpen(); }
    QString ErrorString() const { return m_error; }
    QString FileName() const { return m_file.fileName(); }

    // Told the reason when a write fails during the run.
    std::function<void(const QString &reason)> OnFailure;

private:
    bool Write(const QByteArray &bytes);
    void Sync();
    void Fail();

    QFile m_file;
    QTimer m_syncTimer;
    QString m_error;
    bool m_started = false; // this run created the file
};
