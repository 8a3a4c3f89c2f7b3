#pragma once

#include <QHostAddress>
#include <QString>

// The serial-port server's address as a person means it: a full dotted IPv4
// address (four decimal numbers; a leading zero is a decimal digit, never a
// sign of octal), an IPv6 address, or a host name; "host:8000" stands for
// the host, since the port is 8000 anyway. Everything else is refused with
// the reason: short forms such as 127.1 (which the system would read as
// 127.0.0.1), hexadecimal or octal numbers, another port, brackets, a
// scheme, spaces inside, an option. Blanks around the text are ignored.
class DeviceAddress {
public:
    static DeviceAddress Read(const QString &text);

    bool Valid() const { return m_refusal.isEmpty(); }
    // Why the text is no address, as a line for the log; empty when valid.
    QString Refusal() const { return m_refusal; }
    // The host to connect to: a numeric address in its usual form, or the name.
    QString Host() const { return m_host; }
    // The numeric address; null for a host name (and when not valid).
    QHostAddress Numeric() const { return m_numeric; }
    bool IsName() const { return Valid() && m_numeric.isNull(); }

private:
    QString m_host;
    QHostAddress m_numeric;
    QString m_refusal;
};
