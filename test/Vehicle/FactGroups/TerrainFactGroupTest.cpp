/*
 * Tests that the terrain group starts with its two facts at zero, and that several writes to a
 * fact lead to one valueChanged at the next tick. The tick is called directly, so the test waits
 * for no timer.
 */
#include "TerrainFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QSignalSpy>
#include <QTest>

using namespace FactGroupChecks;

class TerrainFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithNoBlocks();
    void reportIsBatchedToTheTick();
};

void TerrainFactGroupTest::startsWithNoBlocks()
{
    TerrainFactGroup group;
    verifyRegistration(group, {"blocksPending", "blocksLoaded"});
    verifyFacts(group, {{"blocksPending", 0.0}, {"blocksLoaded", 0.0}});
    QCOMPARE(group.blocksLoaded()->valueString(), QStringLiteral("0"));
}

// The terrain protocol handler writes the facts from TERRAIN_REPORT.
void TerrainFactGroupTest::reportIsBatchedToTheTick()
{
    TerrainFactGroup group;
    // Sends anything pending from construction before the spy starts to count.
    tick(group);
    QSignalSpy valueSpy(group.blocksPending(), &Fact::valueChanged);
    group.blocksPending()->setRawValue(12);
    group.blocksPending()->setRawValue(11);
    group.blocksLoaded()->setRawValue(4);
    QCOMPARE(valueSpy.count(), 0);
    tick(group);
    // Writing 12 and then 11 gives one signal, and 11 is what remains.
    QCOMPARE(valueSpy.count(), 1);
    verifyFacts(group, {{"blocksPending", 11.0}, {"blocksLoaded", 4.0}});
}

TAV_REGISTER_TEST(TerrainFactGroupTest)

#include "TerrainFactGroupTest.moc"
