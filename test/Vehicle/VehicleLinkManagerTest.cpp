/*
 * Checks how a vehicle's link manager notices silent links, picks the primary link, tells the user
 * and lets links go. Tests feed messages into real UDP links as if they had been received, move a
 * clock of their own and then call the silence check themselves, so no test has to wait out a
 * time-out. The usual order is to advance the clock, let the links that should count as alive be
 * heard, and run the check. Results are read from the manager's state, signal spies, recorded
 * speech and the main window's message dialog.
 */
#include "VehicleLinkManager.h"

#include "CommTestHelpers.h"
#include "LinkConfiguration.h"
#include "LinkManager.h"
#include "MultiVehicleManager.h"
#include "SerialConfiguration.h"
#include "SimulatedVehicle.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace CommTestHelpers;
using namespace VehicleTestHelpers;

// One vehicle on real UDP links, with the silence check driven by hand on a
// clock that moves only when told.
class VehicleLinkManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void singleSilentLinkLosesAndRegainsCommunication();
    void silentPrimaryLinkHandsOverToTheSecondary();
    void bothLinksSilentLoseCommunicationUntilBothAreBack();
    void disabledCheckDoesNothing();
    void lossDetectionShowsTheUsersSwitchAndSuspensions_data();
    void lossDetectionShowsTheUsersSwitchAndSuspensions();
    void autoDisconnectClosesTheVehicleInsteadOfAnnouncing();
    void closeVehicleDropsEveryLink();
    void disconnectedLinkLeavesTheOtherInCharge();
    void radioStatusIsNoSignOfLife();
    void highLatencyLinkIsNeverLostAndGivesWayToANormalLink();
    void usbBoardIsChosenOverOtherLinksWhenPrimaryIsLost();
    void primaryLinkNameChoosesAListedLinkOnly();
    void speechNamesTheVehicleWhenThereAreSeveral();

private:
    SharedLinkInterfacePtr _addSecondLink();
    // A heartbeat from system 1, component 1, which are the ids of the vehicle under test. On a
    // link the vehicle does not have yet, it also makes that link one of the vehicle's.
    void _hear(LinkInterface* link) { deliver(link, heartbeat(1, 1, _sequence++)); }
    // Moving the clock has no effect by itself; silence is noticed when _commLostCheck() runs
    // next.
    void _advance(qint64 ms) { _now += ms; }
    QString _dialogText() const;

    // Has to equal the manager's own limit: a silence of 3500 ms still passes the check, and 3501
    // ms counts as lost.
    static constexpr qint64 _timeoutMs = 3500;

    // Read by the clock handed to the manager. It is not reset between tests, so time keeps rising
    // through the whole run and tests work with differences.
    qint64 _now = 1000000;
    uint8_t _sequence = 1;
    SharedLinkInterfacePtr _firstLink;
    // Becomes null when the vehicle is deleted, which is how tests see that it is gone.
    QPointer<Vehicle> _vehicle;
    // Obtained from _vehicle, so it must not be used once that vehicle has been deleted.
    VehicleLinkManager* _links = nullptr;
    std::unique_ptr<SpokenTexts> _spoken;
};

// _dialogText() takes the first root object of the QML engine, so the window has to be loaded
// before a test looks at the dialog.
void VehicleLinkManagerTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

void VehicleLinkManagerTest::init()
{
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _firstLink = openUdpLink(QStringLiteral("first"));
    QVERIFY(_firstLink);
    _vehicle = createVehicle(_firstLink.get(), 1);
    QVERIFY(_vehicle);
    _links = _vehicle->vehicleLinkManager();
    _links->setClock([this] { return _now; });
    // The vehicle was created before the test clock was in place. This heartbeat gives the link a
    // last-heard time on that clock, from which the tests count.
    _hear(_firstLink.get());
    // Made last, so that the texts compared in a test start with the test itself.
    _spoken = std::make_unique<SpokenTexts>();
}

void VehicleLinkManagerTest::cleanup()
{
    // The recorder and the borrowed manager pointer go first, because closing everything ends the
    // vehicle they are used with.
    _spoken.reset();
    _links = nullptr;
    _firstLink.reset();
    QVERIFY(closeEverything());
}

// Returns null when the link does not open. Callers check that with QVERIFY, which cannot be used
// here because it returns without a value.
SharedLinkInterfacePtr VehicleLinkManagerTest::_addSecondLink()
{
    SharedLinkInterfacePtr link = openUdpLink(QStringLiteral("second"));
    if (link) {
        _hear(link.get());
    }
    return link;
}

QString VehicleLinkManagerTest::_dialogText() const
{
    QObject* root = tavApp()->qmlAppEngine()->rootObjects().first();
    return root->findChild<QObject*>(QStringLiteral("messageDialog"))->property("text").toString();
}

void VehicleLinkManagerTest::singleSilentLinkLosesAndRegainsCommunication()
{
    QSignalSpy lostSpy(_links, &VehicleLinkManager::communicationLostChanged);
    QSignalSpy statusSpy(_links, &VehicleLinkManager::linkStatusesChanged);

    // Exactly at the limit a link is not silent yet.
    _advance(_timeoutMs);
    _links->_commLostCheck();
    QVERIFY(!_links->communicationLost());
    QVERIFY(_spoken->texts().isEmpty());

    // One millisecond more makes the silence 3501 ms, which is over the limit.
    _advance(1);
    _links->_commLostCheck();
    QVERIFY(_links->communicationLost());
    QCOMPARE(lostSpy.count(), 1);
    QCOMPARE(statusSpy.count(), 1);
    // The list has one entry for each link, and an empty string stands for a link that is being
    // heard.
    QCOMPARE(_links->linkStatuses(), QStringList{QStringLiteral("Comm Lost")});
    QCOMPARE(_spoken->texts(), QStringList{QStringLiteral("communication lost")});

    // Announced once only.
    _advance(1000);
    _links->_commLostCheck();
    QCOMPARE(lostSpy.count(), 1);
    QCOMPARE(_spoken->texts().count(), 1);

    // The heartbeat alone ends the loss, with no check in between. The spy then holds two signals,
    // one for the loss and one for the return.
    _hear(_firstLink.get());
    QVERIFY(!_links->communicationLost());
    QCOMPARE(lostSpy.count(), 2);
    QCOMPARE(_links->linkStatuses(), QStringList{QString()});
    QCOMPARE(_spoken->texts().last(), QStringLiteral("communication regained"));
}

void VehicleLinkManagerTest::silentPrimaryLinkHandsOverToTheSecondary()
{
    const SharedLinkInterfacePtr secondLink = _addSecondLink();
    QVERIFY(secondLink);
    QCOMPARE(_links->linkNames(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(_links->primaryLinkName(), QStringLiteral("first"));

    QSignalSpy primarySpy(_links, &VehicleLinkManager::primaryLinkChanged);
    _advance(_timeoutMs + 1);
    // Heard after the clock moved, the second link has a silence of 0 ms while the first has 3501
    // ms, so the check finds just the primary link lost.
    _hear(secondLink.get());
    _links->_commLostCheck();
    QCOMPARE(_spoken->texts(), (QStringList{QStringLiteral("communication lost on primary link."),
                                            QStringLiteral("switching communication to secondary link.")}));
    QCOMPARE(_dialogText(), QStringLiteral("Switching communication to secondary link."));
    QCOMPARE(primarySpy.count(), 1);
    QCOMPARE(_links->primaryLink().lock(), secondLink);
    QVERIFY(!_links->communicationLost());
    // Statuses keep the order of linkNames(), first and then second, even though the second link
    // is primary by now.
    QCOMPARE(_links->linkStatuses(), (QStringList{QStringLiteral("Comm Lost"), QString()}));

    // Heard again it is a secondary link now, and the primary link stays.
    _spoken->clear();
    _hear(_firstLink.get());
    QCOMPARE(_spoken->texts(), QStringList{QStringLiteral("communication regained on secondary link")});
    QCOMPARE(_links->primaryLink().lock(), secondLink);
}

void VehicleLinkManagerTest::bothLinksSilentLoseCommunicationUntilBothAreBack()
{
    const SharedLinkInterfacePtr secondLink = _addSecondLink();
    QVERIFY(secondLink);
    // Neither link is heard after the step, so one check finds both lost. It speaks once for each
    // link and then once for the vehicle as a whole.
    _advance(_timeoutMs + 1);
    _links->_commLostCheck();
    QCOMPARE(_spoken->texts(), (QStringList{QStringLiteral("communication lost on primary link."),
                                            QStringLiteral("communication lost on secondary link."),
                                            QStringLiteral("communication lost")}));
    QVERIFY(_links->communicationLost());
    // With nothing better the lost primary link stays.
    QCOMPARE(_links->primaryLink().lock(), _firstLink);

    // One link back is not enough: the vehicle counts as lost until the first link has been heard
    // too.
    _hear(secondLink.get());
    QVERIFY(_links->communicationLost());
    _hear(_firstLink.get());
    QVERIFY(!_links->communicationLost());
}

void VehicleLinkManagerTest::disabledCheckDoesNothing()
{
    QSignalSpy enabledSpy(_links, &VehicleLinkManager::communicationLostEnabledChanged);
    _links->setCommunicationLostEnabled(false);
    // Setting the same value again is not announced, hence a count of 1 for two calls.
    _links->setCommunicationLostEnabled(false);
    QCOMPARE(enabledSpy.count(), 1);
    // 35000 ms of silence, ten times the limit. The disabled check neither declares the vehicle
    // lost nor marks the link.
    _advance(10 * _timeoutMs);
    _links->_commLostCheck();
    QVERIFY(!_links->communicationLost());
    QCOMPARE(_links->linkStatuses(), QStringList{QString()});
    QVERIFY(_spoken->texts().isEmpty());
}

void VehicleLinkManagerTest::lossDetectionShowsTheUsersSwitchAndSuspensions_data()
{
    // "off"/"on": the user's switch; a feature "suspends", "resumes" or is
    // "gone"; "a" and "b" are two features.
    QTest::addColumn<QStringList>("steps");
    // communicationLostEnabled after each step.
    QTest::addColumn<QList<bool>>("enabled");
    // The values announced, in order.
    QTest::addColumn<QList<bool>>("announced");

    // Suspensions are kept per feature: after "a resumes" the one of b still holds, so detection
    // comes back with "b resumes". The steps that change nothing announce nothing, which leaves
    // false and true.
    QTest::newRow("two features, either order")
        << QStringList{"a suspends", "b suspends", "a resumes", "b resumes"} << QList<bool>{false, false, false, true}
        << QList<bool>{false, true};
    // Deleting the object ends its suspension, so a feature that goes away without resuming does
    // not leave detection off.
    QTest::newRow("a feature gone") << QStringList{"a suspends", "a gone"} << QList<bool>{false, true}
                                    << QList<bool>{false, true};
    // Resuming does not override the user: after "a resumes" the switch is still off, and
    // detection returns with "on".
    QTest::newRow("suspended while switched off")
        << QStringList{"off", "a suspends", "a resumes", "on"} << QList<bool>{false, false, false, true}
        << QList<bool>{false, true};
    // Switching while suspended is remembered but not announced. The last switch before "a
    // resumes" was off, so detection stays off until the final "on".
    QTest::newRow("switched while suspended")
        << QStringList{"a suspends", "off", "on", "off", "a resumes", "on"}
        << QList<bool>{false, false, false, false, false, true} << QList<bool>{false, true};
}

void VehicleLinkManagerTest::lossDetectionShowsTheUsersSwitchAndSuspensions()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, enabled);
    QFETCH(QList<bool>, announced);

    // On the heap so that the step "a gone" can delete it in the middle of the sequence; b lives
    // until the test ends.
    auto a = std::make_unique<QObject>();
    QObject b;
    QSignalSpy enabledSpy(_links, &VehicleLinkManager::communicationLostEnabledChanged);
    QCOMPARE(steps.size(), enabled.size());
    for (int i = 0; i < steps.size(); ++i) {
        const QString& step = steps.at(i);
        // The steps "off" and "on" also get a feature here, namely b, but their branch does not
        // use it.
        QObject* feature = step.startsWith('a') ? a.get() : &b;
        if (step == QLatin1String("off") || step == QLatin1String("on")) {
            _links->setCommunicationLostEnabled(step == QLatin1String("on"));
        } else if (step.endsWith(QLatin1String("suspends"))) {
            _links->suspendCommunicationLost(feature);
        } else if (step.endsWith(QLatin1String("resumes"))) {
            _links->resumeCommunicationLost(feature);
        } else {
            // Reached by "a gone", and equally by a step whose wording matches none of the
            // branches above, so new rows must keep to the known words.
            a.reset();
        }
        // A failure prints the steps taken so far, for example "a suspends, b suspends, a resumes"
        // when the third one fails.
        QVERIFY2(_links->communicationLostEnabled() == enabled.at(i), qPrintable(steps.mid(0, i + 1).join(", ")));
    }
    QList<bool> values;
    // The signal carries the new value as its first argument, so the spy gives the sequence of
    // announced states.
    for (const QList<QVariant>& arguments : qAsConst(enabledSpy)) {
        values.append(arguments.at(0).toBool());
    }
    QCOMPARE(values, announced);
}

void VehicleLinkManagerTest::autoDisconnectClosesTheVehicleInsteadOfAnnouncing()
{
    QSignalSpy autoSpy(_links, &VehicleLinkManager::autoDisconnectChanged);
    _links->setAutoDisconnect(true);
    QCOMPARE(autoSpy.count(), 1);
    QSignalSpy removedSpy(_links, &VehicleLinkManager::allLinksRemoved);
    QSignalSpy lostSpy(_links, &VehicleLinkManager::communicationLostChanged);

    // The same silence that is announced in other tests here removes the links instead:
    // allLinksRemoved comes once, with no loss signal and no speech.
    _advance(_timeoutMs + 1);
    _links->_commLostCheck();
    QCOMPARE(removedSpy.count(), 1);
    QCOMPARE(lostSpy.count(), 0);
    QVERIFY(_spoken->texts().isEmpty());
    // The vehicle is not deleted within the check, so the test waits for the guarded pointer to
    // become null.
    QTRY_VERIFY_WITH_TIMEOUT(!_vehicle, TavTestWaits::arrivalMs);
    // The vehicle was the link's last user, so the link closed.
    QVERIFY(!_firstLink->isConnected());
}

void VehicleLinkManagerTest::closeVehicleDropsEveryLink()
{
    const SharedLinkInterfacePtr secondLink = _addSecondLink();
    QVERIFY(secondLink);
    QSignalSpy namesSpy(_links, &VehicleLinkManager::linkNamesChanged);
    QSignalSpy statusSpy(_links, &VehicleLinkManager::linkStatusesChanged);
    QSignalSpy primarySpy(_links, &VehicleLinkManager::primaryLinkChanged);
    QSignalSpy removedSpy(_links, &VehicleLinkManager::allLinksRemoved);

    _vehicle->closeVehicle();
    // Two links are dropped, so names and statuses are signalled twice. The primary link changes
    // once, which rules out a signalled handover to the second link on the way.
    QCOMPARE(namesSpy.count(), 2);
    QCOMPARE(statusSpy.count(), 2);
    QCOMPARE(primarySpy.count(), 1);
    QCOMPARE(removedSpy.count(), 1);
    QCOMPARE(removedSpy.first().first().value<Vehicle*>(), _vehicle.data());
    QVERIFY(_links->linkNames().isEmpty());
    // The test still holds both links, so an expired pointer means that the manager let go of its
    // primary link, not that the link object was destroyed.
    QVERIFY(_links->primaryLink().expired());
    QVERIFY(!_firstLink->isConnected());
    QVERIFY(!secondLink->isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(!_vehicle, TavTestWaits::arrivalMs);
}

void VehicleLinkManagerTest::disconnectedLinkLeavesTheOtherInCharge()
{
    const SharedLinkInterfacePtr secondLink = _addSecondLink();
    QVERIFY(secondLink);
    QSignalSpy removedSpy(_links, &VehicleLinkManager::allLinksRemoved);
    // Dropping the primary link hands its role to the remaining one at once, without a silence
    // check. The vehicle stays because it still has a link.
    _firstLink->disconnect();
    QCOMPARE(_links->linkNames(), QStringList{QStringLiteral("second")});
    QCOMPARE(_links->primaryLink().lock(), secondLink);
    QCOMPARE(removedSpy.count(), 0);
    QVERIFY(_vehicle);
}

void VehicleLinkManagerTest::radioStatusIsNoSignOfLife()
{
    _advance(_timeoutMs + 1);
    _links->_commLostCheck();
    QVERIFY(_links->communicationLost());

    mavlink_radio_status_t radio{};
    // Sent first under the vehicle's own ids and then under those of another sender; neither may
    // count as hearing the vehicle.
    deliver(_firstLink.get(), MAVLINK_MSG_ID_RADIO_STATUS, radio, 1, 1, _sequence++);
    deliver(_firstLink.get(), MAVLINK_MSG_ID_RADIO_STATUS, radio, 51, 68, 0);
    QVERIFY(_links->communicationLost());
    QCOMPARE(_links->linkStatuses(), QStringList{QStringLiteral("Comm Lost")});

    // Nor does it make the link of another system a link of this vehicle.
    const SharedLinkInterfacePtr otherLink = openUdpLink(QStringLiteral("other"));
    QVERIFY(otherLink);
    // The ids are those of vehicle 1, and a heartbeat with them would have added the link, as it
    // does in _addSecondLink().
    deliver(otherLink.get(), MAVLINK_MSG_ID_RADIO_STATUS, radio, 1, 1, 0);
    QVERIFY(!_links->containsLink(otherLink.get()));
}

void VehicleLinkManagerTest::highLatencyLinkIsNeverLostAndGivesWayToANormalLink()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const SharedLinkInterfacePtr highLatencyLink = openUdpLink(QStringLiteral("satellite"), {peer.localPort()});
    QVERIFY(highLatencyLink);
    // Set before the vehicle is created, because the request to transmit goes out when the link
    // becomes that vehicle's primary link.
    highLatencyLink->linkConfiguration()->setHighLatency(true);
    Vehicle* vehicle = createVehicle(highLatencyLink.get(), 2);
    QVERIFY(vehicle);
    VehicleLinkManager* links = vehicle->vehicleLinkManager();
    // This second vehicle has a manager of its own, which needs the test clock too; both then
    // follow _now.
    links->setClock([this] { return _now; });

    // Made primary, the link is asked to transmit.
    mavlink_message_t command;
    QVERIFY(nextCommand(peer, MAV_CMD_CONTROL_HIGH_LATENCY, command));
    QCOMPARE(mavlink_msg_command_long_get_param1(&command), 1.0f);
    QCOMPARE(mavlink_msg_command_long_get_target_component(&command), uint8_t(MAV_COMP_ID_AUTOPILOT1));
    // Acknowledged, so that the command queue takes the next one of its kind.
    mavlink_command_ack_t ack{};
    ack.command = MAV_CMD_CONTROL_HIGH_LATENCY;
    ack.result = MAV_RESULT_ACCEPTED;
    deliver(highLatencyLink.get(), MAVLINK_MSG_ID_COMMAND_ACK, ack, 2, MAV_COMP_ID_AUTOPILOT1, 1);

    // 350000 ms without a message, a hundred times the limit, does not make a high-latency link
    // lost.
    _advance(100 * _timeoutMs);
    links->_commLostCheck();
    QVERIFY(!links->communicationLost());

    // A normal link takes over; the high-latency link is told to stop first.
    deliver(_firstLink.get(), heartbeat(2, 1, 1));
    QCOMPARE(links->primaryLink().lock(), _firstLink);
    QVERIFY(nextCommand(peer, MAV_CMD_CONTROL_HIGH_LATENCY, command));
    // A first parameter of 1 asked the link to transmit; 0 tells it to stop.
    QCOMPARE(mavlink_msg_command_long_get_param1(&command), 0.0f);
}

void VehicleLinkManagerTest::usbBoardIsChosenOverOtherLinksWhenPrimaryIsLost()
{
    const SharedLinkInterfacePtr secondLink = _addSecondLink();
    QVERIFY(secondLink);

    // The far end of the board's cable announces itself as a ground station,
    // so it makes no vehicle of its own.
    SimulatedVehicle board;
    board.setIds(200, 1);
    board.setVehicleType(MAV_TYPE_GCS);
    QVERIFY2(board.startPty(), qPrintable(board.errorString()));
    auto* config = new SerialConfiguration(QStringLiteral("usb board"));
    config->setPortName(board.ptyPortName());
    config->setBaud(115200);
    config->setUsbDirect(true);
    const SharedLinkConfigurationPtr sharedConfig = linkManager()->addConfiguration(config);
    QVERIFY(linkManager()->createConnectedLink(sharedConfig));
    // The configuration refers to its link once connected, and the link manager turns that plain
    // pointer into the shared one that is compared below.
    const SharedLinkInterfacePtr usbLink = linkManager()->sharedLinkInterfacePointerForLink(config->link());
    QVERIFY(usbLink);
    // Sent with the ids of vehicle 1, this heartbeat adds the USB link to the vehicle under test.
    _hear(usbLink.get());

    // A working primary link is never displaced, not even by a board on USB.
    QCOMPARE(_links->primaryLink().lock(), _firstLink);

    _advance(_timeoutMs + 1);
    // Both remaining links are equally fresh and the second one joined earlier, so the choice
    // below comes from the USB setting and not from their order.
    _hear(secondLink.get());
    _hear(usbLink.get());
    _links->_commLostCheck();
    QCOMPARE(_links->primaryLink().lock(), usbLink);
}

void VehicleLinkManagerTest::primaryLinkNameChoosesAListedLinkOnly()
{
    const SharedLinkInterfacePtr secondLink = _addSecondLink();
    QVERIFY(secondLink);
    QSignalSpy primarySpy(_links, &VehicleLinkManager::primaryLinkChanged);
    // A name that no link of the vehicle has is ignored: there is no signal and the primary link
    // stays.
    _links->setPrimaryLinkName(QStringLiteral("nowhere"));
    QCOMPARE(primarySpy.count(), 0);
    QCOMPARE(_links->primaryLinkName(), QStringLiteral("first"));

    // Written through the Qt property, the way QML would, so the property's connection to the
    // setter is checked too.
    _links->setProperty("primaryLinkName", QStringLiteral("second"));
    QCOMPARE(primarySpy.count(), 1);
    QCOMPARE(_links->primaryLink().lock(), secondLink);
    QVERIFY(!_links->primaryLinkIsPX4Flow());
}

void VehicleLinkManagerTest::speechNamesTheVehicleWhenThereAreSeveral()
{
    const SharedLinkInterfacePtr otherLink = openUdpLink(QStringLiteral("other"));
    QVERIFY(otherLink);
    // A second vehicle on a link of its own is enough for the spoken text to begin with "vehicle
    // 1". The check runs on the first vehicle's manager, so vehicle 2 adds no text.
    QVERIFY(createVehicle(otherLink.get(), 2));
    _advance(_timeoutMs + 1);
    _links->_commLostCheck();
    QCOMPARE(_spoken->texts(), QStringList{QStringLiteral("vehicle 1 communication lost")});
}

#include "VehicleLinkManagerTest.moc"

TAV_REGISTER_APP_TEST(VehicleLinkManagerTest)
