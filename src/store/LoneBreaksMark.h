#pragma once

#include "fs/FileIdentity.h"

#include <QString>

#include <optional>

// A small file beside the capture file, "<capture file>.lone-breaks", that
// says from which offset on the file may hold lone CRs or LFs: those of the
// run that appended them, which the next run makes uniform. It is written
// (synced) before such a byte reaches the capture file, so that a run killed
// after that still leaves it; it is there only while such bytes may be in
// the file. Without it, everything in the file is known uniform. It names
// the file it is for (its identity) and carries a digest of the bytes just
// before the offset, where the file held them when it was written:
//
//   dralmo lone-breaks <offset> <identity, or "-"> <digest in hex, or "-">
class LoneBreaksMark {
public:
    static constexpr qint64 BeforeBytes = 64;

    // `target`: the file the capture file's name leads to.
    LoneBreaksMark(const QString &captureFileName, const QString &target);

    // Where lone breaks may start; 0 for a mark that is not this file's (or
    // cannot be read), which is moved aside and logged then.
    std::optional<qint64> Read() const;
    // False when it cannot be written.
    bool Write(qint64 from);
    // The file was replaced by content that keeps its bytes up to the
    // mark's offset (an edited save put in place): a mark of the file
    // `replaced` names the new one.
    void FollowReplace(const FileIdentity &replaced);
    void Remove();

    QString FileName() const { return m_fileName; }

private:
    QString m_captureFileName;
    QString m_target;
    QString m_fileName;
    QString m_stagedPrefix;
};
