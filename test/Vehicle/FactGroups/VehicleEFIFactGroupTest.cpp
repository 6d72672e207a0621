/*
 * Checks that an EFI_STATUS message fills the engine facts and that another message type leaves
 * them unset. One builder packs fixed engine readings and varies only the health byte, so the
 * table rows can concentrate on how health is interpreted. Rows go through one test body, which
 * creates a new group for each.
 */
#include "VehicleEFIFactGroup.h"

#include "FactGroupChecks.h"
#include "TavTestRegistry.h"

#include <QTest>

using namespace FactGroupChecks;

namespace {

// Used both for the registration check and to build the map of unset values, so a new fact has to
// be added here for either to cover it.
const QStringList factNames{"health",    "ecuIndex",    "rpm",       "fuelConsumed", "fuelFlow",   "engineLoad",
                            "sparkTime", "throttlePos", "baroPress", "intakePress",  "intakeTemp", "cylinderTemp",
                            "ignTime",   "exGasTemp",   "injTime",   "throttleOut",  "ptComp"};

mavlink_message_t efiStatus(uint8_t health)
{
    mavlink_message_t message;
    // The readings after the ECU index differ from one another, so two swapped fields would show
    // up in the comparison. The last two, 13.8 and 310, have no fact in this group.
    mavlink_msg_efi_status_pack(vehicleSystemId, autopilotComponentId, &message, health, 1, 5400, 123.5f, 950, 72.5f,
                                64, 1.5f, 101.3f, 88.5f, 35, 180.5f, 12.5f, 4.25f, 620, 66.5f, 0.75f, 13.8f, 310);
    return message;
}

} // namespace

class VehicleEFIFactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void startsWithoutValues();
    void handlesMessage_data();
    void handlesMessage();
};

void VehicleEFIFactGroupTest::startsWithoutValues()
{
    VehicleEFIFactGroup group;
    verifyRegistration(group, factNames);
    QVariantMap expected;
    for (const QString& name : factNames) {
        expected.insert(name, noValue);
    }
    verifyFacts(group, expected);
}

void VehicleEFIFactGroupTest::handlesMessage_data()
{
    QTest::addColumn<mavlink_message_t>("message");
    QTest::addColumn<QVariantMap>("expected");

    QTest::newRow("running engine") << efiStatus(1)
                                    << QVariantMap{
                                           {"health", 1},           {"ecuIndex", 1.0},    {"rpm", 5400.0},
                                           {"fuelConsumed", 123.5}, {"fuelFlow", 950.0},  {"engineLoad", 72.5},
                                           {"throttlePos", 64.0},   {"sparkTime", 1.5},   {"baroPress", 101.3},
                                           {"intakePress", 88.5},   {"intakeTemp", 35.0}, {"cylinderTemp", 180.5},
                                           {"ignTime", 12.5},       {"injTime", 4.25},    {"exGasTemp", 620.0},
                                           {"throttleOut", 66.5},   {"ptComp", 0.75}};
    // 127 is the largest signed 8-bit value and stands for unknown health here; the other readings
    // of the same message must still arrive, as rpm shows.
    QTest::newRow("unknown health") << efiStatus(127) << QVariantMap{{"health", noValue}, {"rpm", 5400.0}};
    // Read as a signed byte, 200 would come out as -56.
    QTest::newRow("health read unsigned") << efiStatus(200) << QVariantMap{{"health", 200}};
    mavlink_message_t other;
    mavlink_msg_vibration_pack(vehicleSystemId, autopilotComponentId, &other, 0, 1, 2, 3, 0, 0, 0);
    QTest::newRow("other message") << other << QVariantMap{{"health", noValue}, {"rpm", noValue}};
}

// Whatever arrives, the group never reports its telemetry as available.
void VehicleEFIFactGroupTest::handlesMessage()
{
    QFETCH(mavlink_message_t, message);
    QFETCH(QVariantMap, expected);

    VehicleEFIFactGroup group;
    group.handleMessage(nullptr, message);
    verifyFacts(group, expected);
    QVERIFY(!group.telemetryAvailable());
}

TAV_REGISTER_TEST(VehicleEFIFactGroupTest)

#include "VehicleEFIFactGroupTest.moc"
