#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A new temporary directory that is the current one for as long as this
// lives; the earlier current directory is restored after it.
class TemporaryWorkingDirectory {
public:
    TemporaryWorkingDirectory() : m_previous(QDir::currentPath())
    {
        m_entered = m_directory.isValid() && QDir::setCurrent(m_directory.path());
    }
    ~TemporaryWorkingDirectory() { QDir::setCurrent(m_previous); }
    TemporaryWorkingDirectory(const TemporaryWorkingDirectory &) = delete;
    TemporaryWorkingDirectory &operator=(const TemporaryWorkingDirectory &) = delete;

    bool IsValid() const { return m_entered; }

private:
    QString m_previous;
    QTemporaryDir m_directory;
    bool m_entered = false;
};
