#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QFileDevice;

// Which file a name or an open file is, whatever it is called now: its
// device and inode, on Windows its volume's serial number and its file
// index. A file renamed keeps it; a new file of the same name has another.
struct FileIdentity {
    quint64 device = 0;
    quint64 index = 0;
    bool operator==(const FileIdentity &) const = default;

    // "<device hex>:<index hex>", as side files carry it.
    QByteArray Text() const;
    static std::optional<FileIdentity> FromText(const QByteArray &text);
};

// The identity of the file `path` leads to (links followed); none where
// nothing is there.
std::optional<FileIdentity> IdentityOf(const QString &path);
std::optional<FileIdentity> IdentityOf(QFileDevice &file);
// The text of an identity as side files carry it, "-" for none.
QByteArray IdentityText(const std::optional<FileIdentity> &identity);
inline QByteArray IdentityText(const QString &path) { return IdentityText(IdentityOf(path)); }
