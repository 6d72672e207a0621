/*
 * Checks how ESTIMATOR_STATUS is split into facts: the low twelve bits of its flags become
 * booleans, and its ratios and accuracies become numbers. The order of the flag names doubles as
 * the bit mapping, so the helper can compute the expected booleans from a bit mask. Before a
 * message arrives the booleans are false while the numbers have no value.
 */
#include "VehicleEstimatorStatusFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QTest>

using namespace FactGroupChecks;

namespace {

// In the order of their bits in the message's flags.
const QStringList flagFacts{"goodAttitudeEsimate",
                            "goodHorizVelEstimate",
                            "goodVertVelEstimate",
                            "goodHorizPosRelEstimate",
                            "goodHorizPosAbsEstimate",
                            "goodVertPosAbsEstimate",
                            "goodVertPosAGLEstimate",
                            "goodConstPosModeEstimate",
                            "goodPredHorizPosRelEstimate",
                            "goodPredHorizPosAbsEstimate",
                            "gpsGlitch",
                            "accelError"};
// Kept apart from the flags because the two kinds start differently: these have no value, the
// flags are false.
const QStringList valueFacts{"velRatio",  "horizPosRatio", "vertPosRatio",     "magRatio",
                             "haglRatio", "tasRatio",      "horizPosAccuracy", "vertPosAccuracy"};

mavlink_message_t estimatorStatus(uint16_t flags)
{
    mavlink_message_t message;
    // The eight readings are all different and follow the order of valueFacts, from velRatio 0.1
    // to vertPosAccuracy 2.5.
    mavlink_msg_estimator_status_pack(vehicleSystemId, autopilotComponentId, &message, 0, flags, 0.1f, 0.2f, 0.3f, 0.4f,
                                      0.5f, 0.6f, 1.25f, 2.5f);
    return message;
}

// The flags of the set bits true, all others false.
QVariantMap flagsOf(uint16_t bits)
{
    QVariantMap expected;
    for (int bit = 0; bit < flagFacts.count(); ++bit) {
        // The list position is the bit number, so reordering flagFacts changes the expectation.
        // For 0x0401, bits 0 and 10 are set, which makes goodAttitudeEsimate and gpsGlitch true
        // and the other ten false.
        expected.insert(flagFacts.at(bit), (bits & (1u << bit)) != 0);
    }
    return expected;
}

} // namespace

class VehicleEstimatorStatusFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutEstimate();
    void flagsFromBits_data();
    void flagsFromBits();
    void ratiosAndAccuracies();
    void attitudePropertyNamesTheMisspeltFact();
};

void VehicleEstimatorStatusFactGroupTest::startsWithoutEstimate()
{
    VehicleEstimatorStatusFactGroup group;
    verifyRegistration(group, flagFacts + valueFacts);
    QVariantMap expected = flagsOf(0);
    for (const QString& name : valueFacts) {
        expected.insert(name, noValue);
    }
    verifyFacts(group, expected);
    QVERIFY(!group.telemetryAvailable());
}

void VehicleEstimatorStatusFactGroupTest::flagsFromBits_data()
{
    QTest::addColumn<uint>("flags");
    // The bits expected to show up in facts; they differ from the flags sent only in the last row.
    QTest::addColumn<uint>("setBits");

    QTest::newRow("attitude and GPS glitch") << 0x0401u << 0x0401u;
    QTest::newRow("all twelve") << 0x0FFFu << 0x0FFFu;
    QTest::newRow("none") << 0x0000u << 0x0000u;
    // 0xF002 sets bits 12 to 15 and bit 1. Only bit 1 has a fact, so goodHorizVelEstimate alone is
    // true.
    QTest::newRow("bits above the twelfth are not shown") << 0xF002u << 0x0002u;
}

void VehicleEstimatorStatusFactGroupTest::flagsFromBits()
{
    QFETCH(uint, flags);
    QFETCH(uint, setBits);

    VehicleEstimatorStatusFactGroup group;
    group.handleMessage(nullptr, estimatorStatus(static_cast<uint16_t>(flags)));
    // The map covers all twelve flags, so a bit that wrongly sets a second fact is caught as well.
    verifyFacts(group, flagsOf(static_cast<uint16_t>(setBits)));
    QVERIFY(group.telemetryAvailable());
}

void VehicleEstimatorStatusFactGroupTest::ratiosAndAccuracies()
{
    VehicleEstimatorStatusFactGroup group;
    group.handleMessage(nullptr, estimatorStatus(0));
    verifyFacts(group,
                {{"velRatio", 0.1},
                 {"horizPosRatio", 0.2},
                 {"vertPosRatio", 0.3},
                 {"magRatio", 0.4},
                 {"haglRatio", 0.5},
                 {"tasRatio", 0.6},
                 {"horizPosAccuracy", 1.25},
                 {"vertPosAccuracy", 2.5}});

    mavlink_message_t other;
    mavlink_msg_vibration_pack(vehicleSystemId, autopilotComponentId, &other, 0, 1, 2, 3, 0, 0, 0);
    // An unrelated message must not reset what the estimator message stored.
    group.handleMessage(nullptr, other);
    verifyFacts(group, {{"velRatio", 0.1}});
}

void VehicleEstimatorStatusFactGroupTest::attitudePropertyNamesTheMisspeltFact()
{
    VehicleEstimatorStatusFactGroup group;
    // The property is spelt correctly but the registered fact name is not, and both must lead to
    // the same object. Correcting the fact name alone would break lookups that use it.
    QCOMPARE(group.property("goodAttitudeEstimate").value<Fact*>(), group.getFact("goodAttitudeEsimate"));
}

TAV_REGISTER_TEST(VehicleEstimatorStatusFactGroupTest)

#include "VehicleEstimatorStatusFactGroupTest.moc"
