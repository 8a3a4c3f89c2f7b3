#pragma once

#include <QString>

#include <optional>

// A small file beside the capture file, "<capture file>.lone-breaks", that
// says from which offset on the file may hold lone CRs or LFs: those of the
// run that appended them, which the next run makes uniform. It is written
// (synced) before such a byte reaches the capture file, so that a run killed
// after that still leaves it; it is there only while such bytes may be in
// the file. Without it, everything in the file is known uniform.
class LoneBreaksMark {
public:
    explicit LoneBreaksMark(const QString &captureFileName);

    std::optional<qint64> Read() const;
    // False when it cannot be written.
    bool Write(qint64 from);
    void Remove();

    QString FileName() const { return m_fileName; }

private:
    QString m_fileName;
    QString m_stagedPrefix;
};
