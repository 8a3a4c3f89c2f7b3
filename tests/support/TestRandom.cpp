#include "TestRandom.h"

#include <QTest>
#include <QtGlobal>

namespace {

quint32 Seed()
{
    static const quint32 seed = [] {
        bool given = false;
        const quint32 set = qEnvironmentVariable("DRALMO_TEST_SEED").toUInt(&given);
        const quint32 seed = given ? set : QRandomGenerator::global()->generate();
        qInfo("random choices from seed %u (DRALMO_TEST_SEED=%u replays them)", seed, seed);
        return seed;
    }();
    return seed;
}

} // namespace

QRandomGenerator TestRandom()
{
    const char *function = QTest::currentTestFunction();
    return QRandomGenerator(Seed() ^ qHash(QByteArray(function ? function : "")));
}
