#pragma once

#include <QByteArray>
#include <QString>

// What the device receives and the status texts, as a test expects them,
// written out rather than taken from the program.
inline const QByteArray StartCode = QByteArray::fromHex("1b020d00");
inline const QByteArray StopCode = QByteArray::fromHex("1b030d");
inline const QString NoConnetion = QStringLiteral("no connetion"); // sic, as the program shows it
inline const QString ConnectionError = QStringLiteral("connection error");

// The log's line for a server that ended the connection; on Windows dralmo
// cannot tell a reset from an orderly close.
inline QString PeerEndedLine(const QString &address, bool reset)
{
#ifdef _WIN32
    Q_UNUSED(reset);
    return address + QStringLiteral(" closed or reset the connection");
#else
    return address + (reset ? QStringLiteral(" reset the connection") : QStringLiteral(" closed the connection"));
#endif
}
