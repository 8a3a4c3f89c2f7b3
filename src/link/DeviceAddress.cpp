#include "link/DeviceAddress.h"

#include "link/DeviceLink.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// A dot-separated part that the system's address parser takes for a number
// (decimal, 0 octal, 0x hexadecimal); such text is never looked up as a name.
bool LooksNumeric(const QString &part)
{
    static const QRegularExpression number(QStringLiteral("^(?:0[xX][0-9A-Fa-f]*|[0-9]+)$"));
    return number.match(part).hasMatch();
}

// Four decimal numbers from 0 to 255, each of one to three digits.
QHostAddress DottedDecimal(const QStringList &parts)
{
    if (parts.size() != 4)
        return QHostAddress();
    quint32 value = 0;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return QHostAddress();
        for (const QChar c : part)
            if (c < u'0' || c > u'9')
                return QHostAddress();
        const uint octet = part.toUInt();
        if (octet > 255)
            return QHostAddress();
        value = (value << 8) | octet;
    }
    return QHostAddress(value);
}

// RFC 1123 labels of letters, digits and hyphens (an underscore and letters
// beyond ASCII are let through: local names have them), at most 63
// characters each and 253 in all, one trailing dot allowed.
bool IsHostName(const QString &text)
{
    QString name = text;
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    for (const QString &label : name.split(u'.')) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (const QChar c : label)
            if (!(c.isLetterOrNumber() || c == u'-' || c == u'_'))
                return false;
    }
    return true;
}

} // namespace

DeviceAddress DeviceAddress::Read(const QString &given)
{
    DeviceAddress address;
    const QString text = given.trimmed();
    const auto refuse = [&](const QString &why) {
        address.m_refusal = QStringLiteral("cannot use the address \"%1\": %2").arg(text, why);
        return address;
    };
    if (text.isEmpty())
        return refuse(QStringLiteral("it is empty"));
    if (text.startsWith(u'-'))
        return refuse(QStringLiteral("it is an option; dralmo takes the server's address and the file's name"));
    for (const QChar c : text)
        if (c.isSpace())
            return refuse(QStringLiteral("it has a blank inside"));
    if (text.contains(QStringLiteral("://")))
        return refuse(QStringLiteral("give the server's address alone, without a scheme"));
    if (text.startsWith(u'[') || text.contains(u']'))
        return refuse(QStringLiteral("give an IPv6 address without brackets"));

    QString host = text;
    if (const qsizetype colons = text.count(u':'); colons == 1) {
        const QString port = text.mid(text.indexOf(u':') + 1);
        if (port != DevicePort)
            return refuse(QStringLiteral("dralmo always connects to port %1; give the server's address alone")
                              .arg(DevicePort));
        host = text.left(text.indexOf(u':'));
        if (host.isEmpty())
            return refuse(QStringLiteral("no host before the port"));
    } else if (colons > 1) {
        // An IPv4 address at the end (::ffff:192.0.2.10) is read as above.
        const QString tail = text.mid(text.lastIndexOf(u':') + 1);
        QHostAddress v6;
        if (!v6.setAddress(text) || v6.protocol() != QAbstractSocket::IPv6Protocol
            || (tail.contains(u'.') && DottedDecimal(tail.split(u'.')).isNull()))
            return refuse(QStringLiteral("not a valid IPv6 address"));
        address.m_numeric = v6;
        address.m_host = v6.toString();
        return address;
    }

    const QStringList parts = host.split(u'.');
    bool numeric = true;
    for (const QString &part : parts)
        numeric = numeric && LooksNumeric(part);
    // A name whose last label is a number would be read as an address too.
    const QString last = host.endsWith(u'.') ? parts.value(parts.size() - 2) : parts.last();
    if (numeric || LooksNumeric(last)) {
        const QHostAddress v4 = DottedDecimal(parts);
        if (v4.isNull())
            return refuse(QStringLiteral("an IPv4 address is four decimal numbers from 0 to 255, "
                                         "as in 192.0.2.10"));
        address.m_numeric = v4;
        address.m_host = v4.toString();
        return address;
    }
    if (!IsHostName(host))
        return refuse(QStringLiteral("neither an IPv4 address, an IPv6 address nor a host name"));
    address.m_host = host;
    return address;
}
