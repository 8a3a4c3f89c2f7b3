#pragma once

#include <QByteArray>
#include <QString>

// What the device receives and the status texts, as a test expects them,
// written out rather than taken from the program.
inline const QByteArray StartCode = QByteArray::fromHex("1b020d00");
inline const QByteArray StopCode = QByteArray::fromHex("1b030d");
inline const QString NoConnetion = QStringLiteral("no connetion"); // sic, as the program shows it
inline const QString ConnectionError = QStringLiteral("connection error");
