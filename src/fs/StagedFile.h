#pragma once

#include <QFile>
#include <QString>

// A new file written under a short temporary name in a folder and then
// moved to its final name in one step, so that the final name never holds
// part of it. The temporary file is removed unless it was moved. Its name
// is `prefix` and 8 hex digits.
class StagedFile {
public:
    explicit StagedFile(const QString &folder, const QString &prefix = QStringLiteral(".dralmo-"));
    ~StagedFile();
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;

    // Creates the temporary file with these permissions (the system's umask
    // applies). False when it cannot be created; see ErrorString().
    bool Create(QFileDevice::Permissions permissions);
    QFile &File() { return m_file; }

    // Everything written has reached the disk without error.
    bool Finish();
    // Moves it over the file `target`, replacing it; or to `target` only if
    // nothing of that name exists.
    bool Replace(const QString &target);
    bool MoveToNew(const QString &target);

    QString ErrorString() const { return m_error; }
    // The last move failed because another program holds the target open.
    bool TargetHeldOpen() const { return m_targetHeldOpen; }

private:
    bool Moved(bool ok);

    QString m_folder;
    QString m_prefix;
    QFile m_file;
    QString m_error;
    bool m_created = false;
    bool m_targetHeldOpen = false;
};
