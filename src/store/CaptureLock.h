#pragma once

#include <QString>

// Keeps a second run off the capture file while this one uses it: an
// advisory lock on the open lock file beside it, which the system lets go
// of when the process ends, however it ends. So nothing a dead run left
// (the file itself, its content, its owner) keeps a later run out. A lock
// file that this run may only read serves as well.
class CaptureLock {
public:
    enum Outcome { Locked, InUse, NotPossible };

    CaptureLock() = default;
    ~CaptureLock();
    CaptureLock(const CaptureLock &) = delete;
    CaptureLock &operator=(const CaptureLock &) = delete;

    // Takes the lock beside the capture file at once, never waiting, or
    // tells why not (ErrorString() for NotPossible).
    Outcome Take(const QString &captureFileName);
    // Lets go and removes the lock file; also done when this goes.
    void Release();

    QString FileName() const { return m_fileName; }
    QString ErrorString() const { return m_error; }

private:
    QString m_fileName;
    QString m_error;
    qintptr m_handle = -1; // the system's handle of the open lock file
};
