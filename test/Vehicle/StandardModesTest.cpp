/*
 * Connects a simulated vehicle that offers a given list of flight modes, lets the initial connect
 * run, and checks which mode names the Vehicle then lists and shows. A data row goes through
 * _connect() into the simulated vehicle's set-up, and the results are read back once the initial
 * connect has finished. One test covers mode lists that are taken over, the other an absent or
 * broken-off list, where the firmware plugin's names must stand. Both also count the
 * AVAILABLE_MODES requests that reached the simulated vehicle, which shows how far the download
 * went.
 */
#include "StandardModes.h"

#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "FirmwarePlugin.h"
#include "TavTestApplication.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

using namespace VehicleTestHelpers;

// Lets the list be a test data column, which passes through Qt's meta-type system. The macro has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<SimulatedMode>)

namespace {

SimulatedMode modeOf(uint32_t customMode, const QString& name, uint8_t standardMode = MAV_STANDARD_MODE_NON_STANDARD,
                     uint32_t properties = 0)
{
    SimulatedMode mode;
    mode.customMode = customMode;
    mode.standardMode = standardMode;
    mode.properties = properties;
    mode.name = name;
    return mode;
}

// Counts commands, not distinct modes: a mode asked for twice would count twice.
int modeRequestsOf(SimulatedVehicle* simulated)
{
    int count = 0;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_COMMAND_LONG)) {
        mavlink_command_long_t command;
        mavlink_msg_command_long_decode(&message, &command);
        // param1 carries the message id as a float. Message ids have at most 24 bits, which a
        // float holds exactly, so the cast back gives the same id.
        if (command.command == MAV_CMD_REQUEST_MESSAGE &&
            static_cast<uint32_t>(command.param1) == MAVLINK_MSG_ID_AVAILABLE_MODES) {
            ++count;
        }
    }
    return count;
}

} // namespace

class StandardModesTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void vehicleModesNameTheFlightModes_data();
    void vehicleModesNameTheFlightModes();
    void withoutModesThePluginNamesTheFlightModes_data();
    void withoutModesThePluginNamesTheFlightModes();

private:
    bool _connect(const QList<SimulatedMode>& modes, int reportedCount, uint32_t currentCustomMode);

    // A member rather than a local, so that cleanup() can let go of it even when a failed QVERIFY
    // has left the test early.
    ConnectedSimulatedVehicle _connection;
};

void StandardModesTest::cleanup()
{
    // QTest runs this after every data row. The old connection is replaced before everything is
    // closed, so the next row starts from a fresh one.
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

// A true result does not mean that the initial connect is done: callers wait for that before they
// read the modes.
bool StandardModesTest::_connect(const QList<SimulatedMode>& modes, int reportedCount, uint32_t currentCustomMode)
{
    // Captured by copy, so the set-up does not depend on the caller's arguments still existing
    // when it runs.
    _connection.setSimulatedSetUp([modes, reportedCount, currentCustomMode](SimulatedVehicle& simulated) {
        BringUpTestSetUp::prepare(simulated);
        // Identity and metadata answered: the sequence waits out no
        // request but those of the modes.
        BringUpTestSetUp::answerIdentity(simulated);
        BringUpTestSetUp::answerNoComponentMetadata(simulated);
        simulated.setAvailableModes(modes, reportedCount);
        // Read, change and write back, so that the rest of the prepared state is kept.
        SimulatedVehicleState state = simulated.state();
        state.customMode = currentCustomMode;
        simulated.setState(state);
    });
    _connection.holdAckTimeouts();
    return _connection.connect();
}

// flightModes is the list offered for choice, flightMode the name shown for currentCustomMode; a
// mode can have the second without being in the first. In the rows with a reportedCount of -1, one
// request is expected per mode.
void StandardModesTest::vehicleModesNameTheFlightModes_data()
{
    QTest::addColumn<QList<SimulatedMode>>("modes");
    QTest::addColumn<int>("reportedCount");
    QTest::addColumn<uint32_t>("currentCustomMode");
    QTest::addColumn<QStringList>("flightModes");
    QTest::addColumn<QString>("flightMode");
    QTest::addColumn<int>("requests");

    const QString manual = QStringLiteral("Manual");
    // Sorted by custom mode the three are 1, 2 and 3, so they become "Manual", "Manual (1)" and
    // "Manual (2)". The current mode 2 is the second of them.
    QTest::newRow("alike names are numbered in custom-mode order")
        << QList<SimulatedMode>{modeOf(3, manual), modeOf(1, manual), modeOf(2, manual)} << -1 << 2u
        << QStringList{manual, QStringLiteral("Manual (1)"), QStringLiteral("Manual (2)")}
        << QStringLiteral("Manual (1)") << 3;
    // The vehicle's own name "Descend" gives way to the standard one.
    QTest::newRow("standard land is named Land and never offered")
        << QList<SimulatedMode>{modeOf(1, QStringLiteral("Stabilized")),
                                modeOf(5, QStringLiteral("Descend"), MAV_STANDARD_MODE_LAND)}
        << -1 << 5u << QStringList{QStringLiteral("Stabilized")} << QStringLiteral("Land") << 2;
    QTest::newRow("standard mission keeps its standard name")
        << QList<SimulatedMode>{modeOf(4, QStringLiteral("Auto"), MAV_STANDARD_MODE_MISSION)} << -1 << 4u
        << QStringList{QStringLiteral("Mission")} << QStringLiteral("Mission") << 1;
    QTest::newRow("not user selectable still names the current mode")
        << QList<SimulatedMode>{modeOf(1, manual),
                                modeOf(2, QStringLiteral("Offboard"), MAV_STANDARD_MODE_NON_STANDARD,
                                       MAV_MODE_PROPERTY_NOT_USER_SELECTABLE)}
        << -1 << 2u << QStringList{manual} << QStringLiteral("Offboard") << 2;
    // Neither mode has a standard mode or a property set, so it is the name that keeps it off the
    // list.
    QTest::newRow("return and takeoff are entered, not chosen")
        << QList<SimulatedMode>{modeOf(1, QStringLiteral("Return")), modeOf(2, manual),
                                modeOf(3, QStringLiteral("VTOL Takeoff"))}
        << -1 << 1u << QStringList{manual} << QStringLiteral("Return") << 3;
    // No mode has this number, so the shown name is built from the number itself.
    QTest::newRow("unknown current custom mode")
        << QList<SimulatedMode>{modeOf(1, manual)} << -1 << 65536u << QStringList{manual}
        << QStringLiteral("Unknown 65536") << 1;
    // Two modes are on hand, but after the first no second request goes out, so "Hold" is never
    // learned.
    QTest::newRow("a count of zero ends after the first mode")
        << QList<SimulatedMode>{modeOf(4, QStringLiteral("Acro")), modeOf(5, QStringLiteral("Hold"))} << 0 << 4u
        << QStringList{QStringLiteral("Acro")} << QStringLiteral("Acro") << 1;
    QTest::newRow("a name filling its whole field loses its last byte")
        << QList<SimulatedMode>{modeOf(7, QString(35, QLatin1Char('x')))} << -1 << 7u
        << QStringList{QString(34, QLatin1Char('x'))} << QString(34, QLatin1Char('x')) << 1;
}

void StandardModesTest::vehicleModesNameTheFlightModes()
{
    QFETCH(QList<SimulatedMode>, modes);
    QFETCH(int, reportedCount);
    QFETCH(uint32_t, currentCustomMode);
    QFETCH(QStringList, flightModes);
    QFETCH(QString, flightMode);
    QFETCH(int, requests);

    QVERIFY(_connect(modes, reportedCount, currentCustomMode));
    Vehicle* vehicle = _connection.vehicle();
    // The spies must exist before the wait below: the modes arrive during the initial connect, and
    // signals sent before a spy is made are lost to it.
    QSignalSpy flightModesSpy(vehicle, &Vehicle::flightModesChanged);
    QSignalSpy flightModeSpy(vehicle, &Vehicle::flightModeChanged);
    QVERIFY(BringUpTestSetUp::waitForInitialConnect(vehicle));

    QVERIFY(vehicle->standardModes()->hasModes());
    QCOMPARE(vehicle->flightModes(), flightModes);
    QCOMPARE(vehicle->flightMode(), flightMode);
    // The vehicle tells its users that its modes are named anew.
    QVERIFY(!flightModesSpy.isEmpty());
    QVERIFY(!flightModeSpy.isEmpty());
    // Earlier signals may carry other names; the last one has to agree with the getter.
    QCOMPARE(flightModeSpy.last().first().toString(), flightMode);
    QCOMPARE(modeRequestsOf(_connection.simulated()), requests);
}

void StandardModesTest::withoutModesThePluginNamesTheFlightModes_data()
{
    QTest::addColumn<QList<SimulatedMode>>("modes");
    QTest::addColumn<int>("reportedCount");
    QTest::addColumn<int>("requests");

    QTest::newRow("vehicle without AVAILABLE_MODES") << QList<SimulatedMode>{} << -1 << 1;
    // A third mode is announced but does not exist, so three requests yield two modes. Those two
    // are dropped rather than offered as a partial list.
    QTest::newRow("download broken off after two modes")
        << QList<SimulatedMode>{modeOf(1, QStringLiteral("Manual")), modeOf(2, QStringLiteral("Hold"))} << 3 << 3;
}

void StandardModesTest::withoutModesThePluginNamesTheFlightModes()
{
    QFETCH(QList<SimulatedMode>, modes);
    QFETCH(int, reportedCount);
    QFETCH(int, requests);

    QVERIFY(_connect(modes, reportedCount, 0));
    Vehicle* vehicle = _connection.vehicle();
    QVERIFY(BringUpTestSetUp::waitForInitialConnect(vehicle));

    QVERIFY(!vehicle->standardModes()->hasModes());
    QVERIFY(vehicle->standardModes()->modes().isEmpty());
    QCOMPARE(vehicle->flightModes(), vehicle->firmwarePlugin()->flightModes(vehicle));
    // Without this check, two empty lists would pass the comparison above.
    QVERIFY(!vehicle->flightModes().isEmpty());
    QCOMPARE(modeRequestsOf(_connection.simulated()), requests);
}

#include "StandardModesTest.moc"

TAV_REGISTER_APP_TEST(StandardModesTest)
