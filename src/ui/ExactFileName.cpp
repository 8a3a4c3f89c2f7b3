#include "ui/ExactFileName.h"

#include <QByteArray>
#include <QFile>

namespace {

// Printable ASCII as it is, every other byte as \xHH.
QString Escaped(const QByteArray &bytes)
{
    QString out;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x20 && value < 0x7f && value != '\\')
            out += QLatin1Char(byte);
        else
            out += QStringLiteral("\\x%1").arg(value, 2, 16, QLatin1Char('0'));
    }
    return out;
}

} // namespace

QString InexactFileName(int argc, char **argv)
{
#ifdef _WIN32
    // Qt takes the arguments from the wide command line: always exact.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return QString();
#else
    if (argc < 3)
        return QString();
    const QByteArray given(argv[2]);
    if (QFile::encodeName(QFile::decodeName(given)) == given)
        return QString();
    return QStringLiteral("cannot use the file name \"%1\": it is not valid in the system's character encoding")
        .arg(Escaped(given));
#endif
}
