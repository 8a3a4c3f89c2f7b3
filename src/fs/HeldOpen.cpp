#include "fs/HeldOpen.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#ifdef _WIN32
#include "fs/LongPath.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

// Qt's own open does not share deleting, which a replace or a rename of the
// file by another program needs: the system's, on Windows.
bool OpenSharing(QFile &file, QIODevice::OpenMode mode, QString &error)
{
#ifdef _WIN32
    const bool reading = mode & QIODevice::ReadOnly;
    const std::wstring path = NativeFilePath(file.fileName());
    const HANDLE handle = ::CreateFileW(path.c_str(), reading ? GENERIC_READ : GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        reading ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const bool heldOpen = LastErrorIsHeldOpen(); // before the reason's words are looked up
        const QString reason = qt_error_string(int(::GetLastError()));
        error = heldOpen ? HeldOpenReason(reason) : reason;
        return false;
    }
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                             reading ? (_O_RDONLY | _O_BINARY) : (_O_APPEND | _O_BINARY));
    if (descriptor < 0) {
        ::CloseHandle(handle);
        error = qt_error_string();
        return false;
    }
    if (!file.open(descriptor, mode, QFileDevice::AutoCloseHandle)) {
        ::_close(descriptor);
        error = file.errorString();
        return false;
    }
    return true;
#else
    if (!file.open(mode)) {
        error = file.errorString();
        return false;
    }
    return true;
#endif
}

} // namespace

bool OpenToAppend(QFile &file, QString &error)
{
    return OpenSharing(file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, error);
}

bool OpenToRead(QFile &file, QString &error)
{
    return OpenSharing(file, QIODevice::ReadOnly, error);
}

bool LastErrorIsHeldOpen()
{
#ifdef _WIN32
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
#else
    return false;
#endif
}

QString HeldOpenReason(const QString &systemReason)
{
    QString words = systemReason.trimmed();
    while (words.endsWith(u'.'))
        words.chop(1);
    QString reason = QStringLiteral("another program holds it open");
    if (!words.isEmpty())
        reason += QStringLiteral(" (") + words.left(1).toLower() + words.mid(1) + u')';
    return reason;
}

QString LastErrorReason(const QString &systemReason)
{
    return LastErrorIsHeldOpen() ? HeldOpenReason(systemReason) : systemReason;
}
