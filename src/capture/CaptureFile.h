#pragma once

#include <QString>

class CaptureText;

// The capture file's name from the command line; empty until start-up sets it.
extern QString CaptureFileName;

// The capture file's last path component with its extension replaced by
// ".BAK"; a name in the current working directory.
QString BackupName(const QString &captureFileName);

// Loading an earlier capture at start-up and writing the capture back at the
// end. Failures throw FileError.
class CaptureFile {
public:
    // Loads an existing regular file into the text (line breaks made uniform,
    // caret at the end) and moves it to its backup name, never replacing an
    // existing entry of that name.
    void Prepare(CaptureText &text, const QString &fileName);

    // Writes the whole text to the file. Does nothing for an empty name.
    void Save(const CaptureText &text, const QString &fileName);

private:
    // The file existed but could not be loaded: saving appends instead of
    // replacing, so its content is never lost.
    bool m_appendOnSave = false;
};
