#include "TestAddress.h"

#include <QtGlobal>

namespace {

// N of the base 127.N; a base that is not of that form ends the test.
int BaseOctet()
{
    static const int octet = [] {
        const QString base = qEnvironmentVariable("DRALMO_TEST_NETWORK", QStringLiteral("127.0"));
        bool numeric = false;
        const int second = base.mid(4).toInt(&numeric);
        if (!base.startsWith(QStringLiteral("127.")) || !numeric || second < 0 || second > 255)
            qFatal("DRALMO_TEST_NETWORK must be 127.N with N from 0 to 255, not \"%s\"", qPrintable(base));
        return second;
    }();
    return octet;
}

} // namespace

QString TestAddress(TestBlock block, int index)
{
    const int second = BaseOctet() + int(block);
    if (second > 255 || index < 1 || index > 65534)
        qFatal("no test address for block %d, index %d, with DRALMO_TEST_NETWORK at 127.%d", int(block), index,
               BaseOctet());
    return QStringLiteral("127.%1.%2.%3").arg(second).arg(index / 256).arg(index % 256);
}

QHostAddress TestHostAddress(TestBlock block, int index)
{
    return QHostAddress(TestAddress(block, index));
}
