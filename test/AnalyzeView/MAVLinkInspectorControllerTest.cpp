/*
 * Checks what the inspector makes of MAVLink traffic, both from a simulated vehicle shared by the
 * tests and from messages built here and handed straight to _receiveMessage. A message goes to the
 * entry for its id and component within its system, which counts it and, while selected, turns its
 * payload into field texts. Each test creates its own controller through QML, so no systems carry
 * over, while the vehicle stays connected from initTestCase to cleanupTestCase. Tests on hand-made
 * messages do not wait between steps, which keeps their counts exact; those on live traffic wait
 * until the system or message they need turns up.
 */
#include "MAVLinkInspectorController.h"

#include "ConnectedSimulatedVehicle.h"
#include "MAVLinkChartController.h"
#include "TavMAVLinkMessage.h"
#include "TavMAVLinkMessageField.h"
#include "TavMAVLinkSystem.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QLineSeries>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

constexpr int trafficWaitMs = TavTestWaits::arrivalMs;
constexpr uint8_t companion = MAV_COMP_ID_ONBOARD_COMPUTER;
// The inspector is expected to find neither a name nor fields for this id.
constexpr uint32_t unknownMessageId = 0xFFFF00;

// Packs the payload and parses it back into a message. Payload must be the struct that belongs to
// msgid, since only its address is passed on and nothing here compares the two.
template<typename Payload>
mavlink_message_t messageOf(uint32_t msgid, const Payload& payload, uint8_t systemId = 1,
                            uint8_t componentId = MAV_COMP_ID_AUTOPILOT1)
{
    return VehicleTestHelpers::messagesIn(VehicleTestHelpers::packetOf(msgid, &payload, systemId, componentId, 0))
        .first();
}

// Sets two fields with known texts: custom_mode reads "65536", and the type MAV_TYPE_QUADROTOR
// reads "2", as enums are shown by number.
mavlink_message_t heartbeat(uint8_t systemId = 1)
{
    mavlink_heartbeat_t payload{};
    payload.custom_mode = 65536;
    payload.type = MAV_TYPE_QUADROTOR;
    return messageOf(MAVLINK_MSG_ID_HEARTBEAT, payload, systemId);
}

// The roll has more digits than the inspector shows, so fieldTexts can check the rounding to
// 0.123457.
mavlink_message_t attitude(uint8_t componentId = MAV_COMP_ID_AUTOPILOT1)
{
    mavlink_attitude_t payload{};
    payload.roll = 0.1234567F;
    return messageOf(MAVLINK_MSG_ID_ATTITUDE, payload, 1, componentId);
}

// Returns the text of the named field. A missing field gives a marker text rather than an empty
// string, because selection expects an empty text from a field that exists but is not decoded yet,
// and the two must not look alike. The const_cast is there to call fields() on a const message;
// the list is only read.
QString fieldValue(const TavMAVLinkMessage* message, const QString& name)
{
    auto* fields = const_cast<TavMAVLinkMessage*>(message)->fields();
    for (int i = 0; i < fields->count(); ++i) {
        auto* field = fields->value<TavMAVLinkMessageField>(i);
        if (field->name() == name) {
            return field->value();
        }
    }
    return QStringLiteral("<no field %1>").arg(name);
}

// The index is a place in the list sorted by name, so it can mean another message once a new one
// has arrived. Keep the pointer, not the index, to follow one message.
TavMAVLinkMessage* messageAt(TavMAVLinkSystem* system, int index)
{
    return system->messages()->value<TavMAVLinkMessage>(index);
}

} // namespace

// The inspector's view of the traffic: systems made by their first message,
// messages per id and component sorted by name, selection, decoded fields
// and the smoothed rates.
class MAVLinkInspectorControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstMessageCreatesAndSelectsItsSystem();
    void trafficFromTwoComponentsOfAVehicle();
    void unknownMessageCountsWithoutFields();
    void rates_data();
    void rates();
    void fieldTexts_data();
    void fieldTexts();
    void selection();
    void vehicleAddedAgainEmptiesItsSystem();
    void removedVehicleTakesItsMessagesOffTheCharts();

private:
    std::unique_ptr<MAVLinkInspectorController> _createController();

    // Shared by the controllers of all tests and owned by the test object as its QObject parent.
    QQmlEngine* _engine = nullptr;
    std::unique_ptr<ConnectedSimulatedVehicle> _vehicle;
};

void MAVLinkInspectorControllerTest::initTestCase()
{
    _engine = new QQmlEngine(this);
    _vehicle = std::make_unique<ConnectedSimulatedVehicle>();
    // The set up is given before connect(), so the vehicle sends ATTITUDE at 10 Hz from the start.
    // The tests on live traffic wait for that message.
    _vehicle->setSimulatedSetUp(
        [](SimulatedVehicle& simulated) { simulated.setTelemetryRate(MAVLINK_MSG_ID_ATTITUDE, 10); });
    QVERIFY(_vehicle->connect());
}

void MAVLinkInspectorControllerTest::cleanupTestCase()
{
    // The vehicle goes before closeEverything(), whose result would otherwise be checked with the
    // simulated vehicle still held here.
    _vehicle.reset();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

// Creates the controller as a QML page would, through the registered type. The caller owns the
// result. It is null if the import or the creation fails, and the warning then tells why, so each
// test checks the pointer before using it.
std::unique_ptr<MAVLinkInspectorController> MAVLinkInspectorControllerTest::_createController()
{
    QQmlComponent component(_engine);
    component.setData("import Tavrion.Controllers 1.0\nMAVLinkInspectorController {}", QUrl());
    // If the created object were of another type, the cast would give null and the caller's check
    // would fail.
    std::unique_ptr<MAVLinkInspectorController> controller(
        qobject_cast<MAVLinkInspectorController*>(component.create()));
    if (!controller) {
        qWarning() << component.errorString();
    }
    return controller;
}

void MAVLinkInspectorControllerTest::firstMessageCreatesAndSelectsItsSystem()
{
    const auto controller = _createController();
    QVERIFY(controller);
    QSignalSpy systemsSpy(controller.get(), &MAVLinkInspectorController::systemsChanged);

    // Handed over directly, with no wait before the checks, so one signal and a count of 1 can be
    // expected exactly.
    controller->_receiveMessage(nullptr, heartbeat());

    QCOMPARE(systemsSpy.count(), 1);
    QCOMPARE(controller->systemNames(), QStringList{"System 1"});
    TavMAVLinkSystem* system = controller->activeSystem();
    QVERIFY(system);
    QCOMPARE(int(system->id()), 1);
    // The first message of a system is selected without a call to setSelected, so its fields
    // already have texts below.
    QCOMPARE(system->selected(), 0);
    TavMAVLinkMessage* message = messageAt(system, 0);
    QCOMPARE(message->name(), QStringLiteral("HEARTBEAT"));
    QCOMPARE(message->count(), quint64(1));
    QVERIFY(message->selected());
    QCOMPARE(fieldValue(message, "custom_mode"), QStringLiteral("65536"));
    QCOMPARE(fieldValue(message, "type"), QStringLiteral("2"));

    // A second system does not take the place of the active one.
    controller->_receiveMessage(nullptr, heartbeat(2));
    QCOMPARE(controller->systemNames(), (QStringList{"System 1", "System 2"}));
    QCOMPARE(controller->activeSystem(), system);
}

void MAVLinkInspectorControllerTest::trafficFromTwoComponentsOfAVehicle()
{
    const auto controller = _createController();
    QVERIFY(controller);
    // A fresh controller has no active system until traffic arrives, so the test waits for the
    // system first and then for its ATTITUDE.
    controller->setActiveSystem(ConnectedSimulatedVehicle::systemId);
    QTRY_VERIFY_WITH_TIMEOUT(controller->activeSystem(), trafficWaitMs);
    TavMAVLinkSystem* system = controller->activeSystem();
    QTRY_VERIFY_WITH_TIMEOUT(system->findMessage(MAVLINK_MSG_ID_ATTITUDE, MAV_COMP_ID_AUTOPILOT1), trafficWaitMs);

    mavlink_attitude_t fromCompanion{};
    fromCompanion.pitch = 1.5F;
    // The same id from another component must get an entry of its own. It is looked up without
    // waiting, so delivery has to reach the controller within this call.
    _vehicle->deliverFrom(companion, MAVLINK_MSG_ID_ATTITUDE, fromCompanion);

    TavMAVLinkMessage* companionAttitude = system->findMessage(MAVLINK_MSG_ID_ATTITUDE, companion);
    QVERIFY(companionAttitude);
    QCOMPARE(companionAttitude->name(), QStringLiteral("ATTITUDE"));
    QCOMPARE(system->compIDs(), (QList<int>{MAV_COMP_ID_AUTOPILOT1, companion}));
    // The texts start with an entry for all components, so they sit one place later than in
    // compIDs: component 191 is at 1 there and at 2 here.
    QCOMPARE(system->compIDsStr(), (QStringList{"Comp All", "Comp 1", "Comp 191"}));

    // Sorted by name, and the selected message stays selected as others come.
    QmlObjectListModel* messages = system->messages();
    for (int i = 1; i < messages->count(); ++i) {
        // Equal names are allowed, since ATTITUDE is listed once for each of the two components.
        QVERIFY(messageAt(system, i - 1)->name() <= messageAt(system, i)->name());
    }
    QVERIFY(messageAt(system, system->selected())->selected());
    // Counts over the whole list, because the check above would still pass if a second message
    // were also marked as selected.
    int selectedCount = 0;
    for (int i = 0; i < messages->count(); ++i) {
        selectedCount += messageAt(system, i)->selected() ? 1 : 0;
    }
    QCOMPARE(selectedCount, 1);
}

void MAVLinkInspectorControllerTest::unknownMessageCountsWithoutFields()
{
    const auto controller = _createController();
    QVERIFY(controller);
    mavlink_message_t unknown = attitude();
    // The id is changed after parsing, so the rest of the message stays that of a valid ATTITUDE.
    unknown.msgid = unknownMessageId;

    controller->_receiveMessage(nullptr, unknown);
    controller->_receiveMessage(nullptr, unknown);

    TavMAVLinkSystem* system = controller->activeSystem();
    QVERIFY(system);
    TavMAVLinkMessage* message = system->findMessage(unknownMessageId, MAV_COMP_ID_AUTOPILOT1);
    QVERIFY(message);
    // The message is still listed and counted, under its component, even though nothing in it can
    // be named or decoded.
    QCOMPARE(message->name(), QString());
    QCOMPARE(message->fields()->count(), 0);
    QCOMPARE(message->count(), quint64(2));
    QCOMPARE(system->compIDsStr(), (QStringList{"Comp All", "Comp 1"}));
}

void MAVLinkInspectorControllerTest::rates_data()
{
    QTest::addColumn<QList<int>>("arrivalsPerSecond");
    QTest::addColumn<QList<double>>("rates");

    // The expected values fit a rate made of 0.2 of the old rate and 0.8 of the new count: 0.8 *
    // 10 = 8, then 0.2 * 8 + 8 = 9.6, then 0.2 * 9.6 + 8 = 9.92.
    QTest::newRow("settling at 10 Hz") << QList<int>{10, 10, 10} << QList<double>{8.0, 9.6, 9.92};
    // With no arrivals only the 0.2 of the old rate is left each second, so 9.92 falls to 1.984,
    // 0.3968 and 0.07936 rather than straight to 0.
    QTest::newRow("stopping after 10 Hz") << QList<int>{10, 10, 10, 0, 0, 0}
                                          << QList<double>{8.0, 9.6, 9.92, 9.92 * 0.2, 9.92 * 0.04, 9.92 * 0.008};
}

void MAVLinkInspectorControllerTest::rates()
{
    QFETCH(QList<int>, arrivalsPerSecond);
    QFETCH(QList<double>, rates);
    const auto controller = _createController();
    QVERIFY(controller);

    // Synchronous from here: the controller's own timer cannot fire between the steps.
    for (int second = 0; second < arrivalsPerSecond.size(); ++second) {
        for (int i = 0; i < arrivalsPerSecond[second]; ++i) {
            controller->_receiveMessage(nullptr, attitude());
        }
        // Stands for the end of one second: the arrivals since the last call go into the rate, so
        // it must be called exactly once per row entry, also when nothing arrived.
        controller->_refreshFrequency();
        const TavMAVLinkMessage* message = messageAt(controller->activeSystem(), 0);
        // The tolerance covers the rounding of repeated floating-point sums.
        QVERIFY2(qAbs(message->messageHz() - rates[second]) < 1e-9,
                 qPrintable(QStringLiteral("second %1: %2").arg(second).arg(message->messageHz())));
    }
}

void MAVLinkInspectorControllerTest::fieldTexts_data()
{
    QTest::addColumn<mavlink_message_t>("message");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selectable");

    mavlink_system_time_t time{};
    // 3723000 ms are 3723 s, that is 3600 + 120 + 3, hence 01:02:03.
    time.time_boot_ms = 3723000;
    // Microseconds since 1970. The expected text is in UTC and leaves out the fraction of 0.123 s.
    time.time_unix_usec = 1700000000123000ULL;
    QTest::newRow("boot time as a time of day")
        << messageOf(MAVLINK_MSG_ID_SYSTEM_TIME, time) << "time_boot_ms" << "01:02:03" << true;
    QTest::newRow("Unix time as a date") << messageOf(MAVLINK_MSG_ID_SYSTEM_TIME, time) << "time_unix_usec"
                                         << "2023 11 14 22:13:20" << true;

    QTest::newRow("float to 6 digits") << attitude() << "roll" << "0.123457" << true;

    mavlink_gps_status_t satellites{};
    satellites.satellites_visible = 3;
    // Each entry holds its own index, so a wrong order or a missing element shows in the text.
    for (uint8_t i = 0; i < 20; ++i) {
        satellites.satellite_prn[i] = i;
    }
    QTest::newRow("integer array") << messageOf(MAVLINK_MSG_ID_GPS_STATUS, satellites) << "satellite_prn"
                                   << "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19" << true;

    mavlink_statustext_t shortText{};
    // The check mark takes several bytes in UTF-8, so the text must be decoded as UTF-8 and not
    // byte by byte. It ends at the terminating zero, before the end of the array.
    std::strcpy(shortText.text, "Preflight fail: ✓");
    QTest::newRow("text up to its end") << messageOf(MAVLINK_MSG_ID_STATUSTEXT, shortText) << "text"
                                        << "Preflight fail: ✓" << false;

    // The 50 characters fill the array and leave no room for a terminating zero, so the length of
    // the array has to end the text. Text fields are not selectable, unlike the numbers, times and
    // integer arrays above.
    mavlink_statustext_t fullText{};
    const QByteArray fifty(50, 'x');
    std::memcpy(fullText.text, fifty.constData(), sizeof(fullText.text));
    QTest::newRow("text filling its array") << messageOf(MAVLINK_MSG_ID_STATUSTEXT, fullText) << "text"
                                            << QString(fifty) << false;
}

void MAVLinkInspectorControllerTest::fieldTexts()
{
    QFETCH(mavlink_message_t, message);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, selectable);
    const auto controller = _createController();
    QVERIFY(controller);

    controller->_receiveMessage(nullptr, message);
    // Decoded again from each arrival while selected.
    controller->_receiveMessage(nullptr, message);

    // Both deliveries share one id and component, so the list holds a single message at index 0.
    TavMAVLinkMessage* received = messageAt(controller->activeSystem(), 0);
    QCOMPARE(fieldValue(received, field), text);
    QmlObjectListModel* fields = received->fields();
    for (int i = 0; i < fields->count(); ++i) {
        auto* fieldObject = fields->value<TavMAVLinkMessageField>(i);
        // The comparison above has already failed if the field is missing, so this loop cannot
        // pass by finding nothing.
        if (fieldObject->name() == field) {
            QCOMPARE(fieldObject->selectable(), selectable);
            QCOMPARE(fieldObject->label(), received->name() + ": " + field);
        }
    }
}

void MAVLinkInspectorControllerTest::selection()
{
    const auto controller = _createController();
    QVERIFY(controller);
    controller->_receiveMessage(nullptr, heartbeat());
    mavlink_system_time_t time{};
    time.time_boot_ms = 1000;
    controller->_receiveMessage(nullptr, messageOf(MAVLINK_MSG_ID_SYSTEM_TIME, time));
    controller->_receiveMessage(nullptr, attitude());
    mavlink_statustext_t text{};
    controller->_receiveMessage(nullptr, messageOf(MAVLINK_MSG_ID_STATUSTEXT, text));
    mavlink_gps_status_t satellites{};
    controller->_receiveMessage(nullptr, messageOf(MAVLINK_MSG_ID_GPS_STATUS, satellites));

    TavMAVLinkSystem* system = controller->activeSystem();
    // Sorted, the list reads ATTITUDE, GPS_STATUS, HEARTBEAT, STATUSTEXT, SYSTEM_TIME, so the
    // selected index has moved from 0 to 2.
    QCOMPARE(system->messages()->count(), 5);
    // HEARTBEAT came first and stays selected where sorting moved it.
    QCOMPARE(messageAt(system, system->selected())->name(), QStringLiteral("HEARTBEAT"));
    QSignalSpy selectedSpy(system, &TavMAVLinkSystem::selectedChanged);

    // The last valid index is 4. One past it is ignored: no signal, and the selection stays.
    system->setSelected(5);
    QCOMPARE(selectedSpy.count(), 0);
    QCOMPARE(messageAt(system, system->selected())->name(), QStringLiteral("HEARTBEAT"));

    // ATTITUDE sorts first. Only the selected message decodes its arrivals.
    TavMAVLinkMessage* systemTime = system->findMessage(MAVLINK_MSG_ID_SYSTEM_TIME, MAV_COMP_ID_AUTOPILOT1);
    time.time_boot_ms = 2000;
    controller->_receiveMessage(nullptr, messageOf(MAVLINK_MSG_ID_SYSTEM_TIME, time));
    // SYSTEM_TIME has arrived twice by now, but its text is still empty as it has not been
    // selected.
    QCOMPARE(fieldValue(systemTime, "time_boot_ms"), QString());
    system->setSelected(system->messages()->indexOf(systemTime));
    QCOMPARE(selectedSpy.count(), 1);
    QVERIFY(systemTime->selected());
    QVERIFY(!system->findMessage(MAVLINK_MSG_ID_HEARTBEAT, MAV_COMP_ID_AUTOPILOT1)->selected());
    // Selecting decodes the latest arrival at once, without a new message: 2000 ms give 00:00:02,
    // while the first arrival would have given 00:00:01.
    QCOMPARE(fieldValue(systemTime, "time_boot_ms"), QStringLiteral("00:00:02"));
}

void MAVLinkInspectorControllerTest::vehicleAddedAgainEmptiesItsSystem()
{
    const auto controller = _createController();
    QVERIFY(controller);
    Vehicle* vehicle = _vehicle->vehicle();
    QVERIFY(vehicle);
    controller->setActiveSystem(vehicle->id());
    QTRY_VERIFY_WITH_TIMEOUT(controller->activeSystem(), trafficWaitMs);
    TavMAVLinkSystem* system = controller->activeSystem();
    QVERIFY(system->messages()->count() > 0);
    QSignalSpy systemsSpy(controller.get(), &MAVLinkInspectorController::systemsChanged);

    // Called directly, as if the same vehicle had been announced again. The system object stays
    // active and keeps its name; only its messages go. The checks follow without a wait, so live
    // traffic has no chance to refill the list.
    controller->_vehicleAdded(vehicle);
    QCOMPARE(systemsSpy.count(), 1);
    QCOMPARE(system->messages()->count(), 0);
    QCOMPARE(controller->activeSystem(), system);
    QCOMPARE(controller->systemNames(), QStringList{QStringLiteral("System %1").arg(vehicle->id())});

    // Removal takes the system itself away and leaves no active one. From here on the system
    // pointer must not be used.
    controller->_vehicleRemoved(vehicle);
    QCOMPARE(systemsSpy.count(), 2);
    QCOMPARE(controller->systems()->count(), 0);
    QCOMPARE(controller->systemNames(), QStringList());
    QCOMPARE(controller->activeSystem(), nullptr);
}

void MAVLinkInspectorControllerTest::removedVehicleTakesItsMessagesOffTheCharts()
{
    const auto controller = _createController();
    QVERIFY(controller);
    Vehicle* vehicle = _vehicle->vehicle();
    QVERIFY(vehicle);
    controller->setActiveSystem(vehicle->id());
    QTRY_VERIFY_WITH_TIMEOUT(controller->activeSystem() && controller->activeSystem()->findMessage(
                                                               MAVLINK_MSG_ID_ATTITUDE, MAV_COMP_ID_AUTOPILOT1),
                             trafficWaitMs);
    // The QPointers turn null on destruction, so the test can see that the objects are really gone
    // and not just off the lists.
    QPointer<TavMAVLinkSystem> system = controller->activeSystem();
    QPointer<TavMAVLinkMessage> message = system->findMessage(MAVLINK_MSG_ID_ATTITUDE, MAV_COMP_ID_AUTOPILOT1);
    QtCharts::QLineSeries series;
    MAVLinkChartController* chart = controller->createChart();
    chart->addSeries(message->fields()->value<TavMAVLinkMessageField>(0), &series);
    QCOMPARE(chart->chartFields().size(), 1);
    // Created after addSeries, so it counts only the change made by the removal.
    QSignalSpy fieldsSpy(chart, &MAVLinkChartController::chartFieldsChanged);

    controller->_vehicleRemoved(vehicle);

    // The message may outlive the call until the event loop runs, hence the polling. Once it is
    // gone, the chart must have dropped the field, with one signal, and stopped refreshing.
    QTRY_VERIFY_WITH_TIMEOUT(message.isNull(), trafficWaitMs);
    QVERIFY(system.isNull());
    QVERIFY(chart->chartFields().isEmpty());
    QCOMPARE(fieldsSpy.count(), 1);
    QVERIFY(!chart->refreshing());
}

TAV_REGISTER_APP_TEST(MAVLinkInspectorControllerTest)
#include "MAVLinkInspectorControllerTest.moc"
