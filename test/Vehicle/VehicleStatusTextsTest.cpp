/*
 * Checks how a vehicle turns STATUSTEXT messages into emitted texts, spoken announcements, pre-arm
 * errors, message counts and dialogs. Before each data row, init binds a local UDP socket, opens a
 * link to its port and creates a PX4 vehicle on that link. The tests then build a message with
 * statusText and pass it through _send, and most compare spies or vehicle state right after the
 * call. Timed behaviour depends on _now, which the vehicle reads through an installed clock.
 * Moving _now does not run any timer, so the chunk timeout tests also have to wait on the event
 * loop.
 */
#include "Vehicle.h"

#include "CommTestHelpers.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "UASMessage.h"
#include "UASMessageHandler.h"
#include "VehicleTestHelpers.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <cstring>
#include <memory>

using namespace CommTestHelpers;
using namespace VehicleTestHelpers;

namespace {

// Used both to create the vehicle and as the sender of each text, so the two match and the vehicle
// takes the texts as its own.
constexpr uint8_t statusTextSystemId = 1;
// The text expected wherever part of a chunked message did not arrive: between two chunks, or at
// the end of a text that was closed early.
const QString missingChunk = QStringLiteral(" ... ");

// With the default id 0 the text stands alone, as MAVLink defines it; a non-zero id marks it as
// one chunk of a longer text, placed by chunkSequence.
mavlink_statustext_t statusText(uint8_t severity, const QByteArray& text, uint16_t id = 0, uint8_t chunkSequence = 0)
{
    mavlink_statustext_t statusText{};
    statusText.severity = severity;
    // The field holds 50 bytes and needs no terminator. A 50-byte text therefore fills it without
    // a zero byte, which tells the receiver that more may follow, while a shorter one is followed
    // by zeros from the initialisation and so ends the text.
    memcpy(statusText.text, text.constData(), qMin<size_t>(text.size(), sizeof(statusText.text)));
    statusText.id = id;
    statusText.chunk_seq = chunkSequence;
    return statusText;
}

} // namespace

// Status texts of a live vehicle made from a heartbeat on a real UDP link,
// fed through the vehicle's dispatch, with the text clock moved by hand.
class VehicleStatusTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void shortTextIsEmittedAtOnce();
    void chunkSequencesAreJoined_data();
    void chunkSequencesAreJoined();
    void openTextIsClosedAfterTheChunkTimeout();
    void chineseTextSplitAcrossChunksIsNotGarbled();
    void otherComponentsTextDoesNotStopTheChunkTimer();
    void px4TextEndingInTabIsLeftToEvents_data();
    void px4TextEndingInTabIsLeftToEvents();
    void repeatedPreArmTextSetsTheErrorAndSpeaksOncePerTenSeconds();
    void preflightTextIsPreArmOnlyBelowAlertSeverity_data();
    void preflightTextIsPreArmOnlyBelowAlertSeverity();
    void urgentAndMarkedTextsAreSpoken_data();
    void urgentAndMarkedTextsAreSpoken();
    void markupIsEscapedOnceInTheMessageList();
    void errorsAreRaisedExceptPreArmTexts_data();
    void errorsAreRaisedExceptPreArmTexts();
    void messageCountsAndLevelFollowTheHandler();
    void hvkFirmwareVersionIsTakenFromTheDefaultComponent();

private:
    void _send(const mavlink_statustext_t& text, uint8_t componentId = MAV_COMP_ID_AUTOPILOT1);
    Vehicle* _createVehicle(MAV_AUTOPILOT autopilot);
    QString _dialogText() const;

    SharedLinkInterfacePtr _link;
    // Plays the remote end of the link. It stays bound for the whole test, so its port can be used
    // again when a test opens a second link.
    std::unique_ptr<QUdpSocket> _peer;
    // Not owned here: cleanup clears the pointer without deleting the vehicle.
    Vehicle* _vehicle = nullptr;
    // The vehicle's time for status texts, in milliseconds. The tests only add to it, so time
    // stands still unless a test moves it.
    qint64 _now = 0;
    // Sequence number of the next message. As a uint8_t it wraps from 255 to 0, just as the
    // MAVLink header field does.
    uint8_t _sequence = 1;
};

void VehicleStatusTextsTest::initTestCase()
{
    // Qt can store a pointer type in a queued call or a signal spy only once it is known to the
    // meta-type system.
    qRegisterMetaType<UASMessage*>("UASMessage*");
    // Error-level texts are raised in the main window.
    QVERIFY(tavApp()->_initNormalBoot());
}

// Qt Test calls this before each test function and each data row, so counts, the open chunks and
// the pre-arm state start fresh every time.
void VehicleStatusTextsTest::init()
{
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _peer = std::make_unique<QUdpSocket>();
    // Port 0 lets the system choose a free port; localPort then gives the link the number that was
    // chosen.
    QVERIFY(_peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = openUdpLink(QStringLiteral("status text link"), {_peer->localPort()});
    QVERIFY(_link);
    _now = 100000;
    _sequence = 1;
    _vehicle = _createVehicle(MAV_AUTOPILOT_PX4);
    QVERIFY(_vehicle);
}

void VehicleStatusTextsTest::cleanup()
{
    // The raw pointer is dropped first, because closeEverything ends the vehicle's life. The peer
    // goes last, so the link has a bound remote end until it is closed.
    _vehicle = nullptr;
    _link.reset();
    QVERIFY(closeEverything());
    _peer.reset();
}

Vehicle* VehicleStatusTextsTest::_createVehicle(MAV_AUTOPILOT autopilot)
{
    Vehicle* vehicle = createVehicle(_link.get(), statusTextSystemId, autopilot);
    if (vehicle) {
        // The lambda reads _now at each call, so a later change to it takes effect without
        // installing the clock again. It captures this, which means the vehicle must not use the
        // clock after the test object is gone.
        vehicle->setStatusTextClock([this] { return _now; });
    }
    return vehicle;
}

void VehicleStatusTextsTest::_send(const mavlink_statustext_t& text, uint8_t componentId)
{
    deliver(_link.get(), MAVLINK_MSG_ID_STATUSTEXT, text, statusTextSystemId, componentId, _sequence++);
}

QString VehicleStatusTextsTest::_dialogText() const
{
    // Works only after initTestCase has booted the application, as it needs a loaded root window
    // with a child object named messageDialog. Reading the property shows what the user would see.
    QObject* root = tavApp()->qmlAppEngine()->rootObjects().first();
    return root->findChild<QObject*>(QStringLiteral("messageDialog"))->property("text").toString();
}

void VehicleStatusTextsTest::shortTextIsEmittedAtOnce()
{
    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    // 40 bytes leave room for a zero byte in the 50-byte field and the id is 0, so there is
    // nothing to wait for and the signal comes from within _send. Component 5 differs from the
    // default, to show that the sender's component is passed on.
    _send(statusText(MAV_SEVERITY_INFO, QByteArray(40, 'a')), 5);
    QCOMPARE(textSpy.count(), 1);
    const QList<QVariant> arguments = textSpy.first();
    QCOMPARE(arguments.at(0).toInt(), int(statusTextSystemId));
    QCOMPARE(arguments.at(1).toInt(), 5);
    QCOMPARE(arguments.at(2).toInt(), int(MAV_SEVERITY_INFO));
    QCOMPARE(arguments.at(3).toString(), QString(40, 'a'));
    // The last argument of the signal is empty for a plain status text.
    QCOMPARE(arguments.at(4).toString(), QString());
}

// Each chunk is (id, sequence, letter, length); the texts are those
// emitted right after the last chunk.
void VehicleStatusTextsTest::chunkSequencesAreJoined_data()
{
    QTest::addColumn<QList<QList<int>>>("chunks");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("three chunks") << QList<QList<int>>{{7, 0, 'a', 50}, {7, 1, 'b', 50}, {7, 2, 'c', 10}}
                                  << QStringList{QString(50, 'a') + QString(50, 'b') + QString(10, 'c')};
    // Sequence 0 is followed by 2, so the gap is seen when chunk 2 arrives and one marker takes
    // the place of chunk 1.
    QTest::newRow("chunk 1 missing") << QList<QList<int>>{{7, 0, 'a', 50}, {7, 2, 'c', 10}}
                                     << QStringList{QString(50, 'a') + missingChunk + QString(10, 'c')};
    // The first chunk with id 8 ends the open text 7, which gets a marker because its last chunk
    // never came. Text 8 is then complete at its second chunk, as 5 bytes are fewer than 50.
    QTest::newRow("new id mid-text") << QList<QList<int>>{{7, 0, 'a', 50}, {8, 0, 'x', 50}, {8, 1, 'y', 5}}
                                     << QStringList{QString(50, 'a') + missingChunk,
                                                    QString(50, 'x') + QString(5, 'y')};
}

void VehicleStatusTextsTest::chunkSequencesAreJoined()
{
    QFETCH(QList<QList<int>>, chunks);
    QFETCH(QStringList, texts);
    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    for (const QList<int>& chunk : chunks) {
        // A chunk such as {7, 2, 'c', 10} becomes ten letters c with id 7 and sequence 2.
        // Different letters per chunk make a wrong order or a lost chunk visible in the joined
        // text.
        _send(statusText(MAV_SEVERITY_INFO, QByteArray(chunk.at(3), char(chunk.at(2))), uint16_t(chunk.at(0)),
                         uint8_t(chunk.at(1))));
    }
    QStringList received;
    // The spy is itself a list, and qAsConst keeps the range loop from detaching it and copying
    // its contents.
    for (const QList<QVariant>& arguments : qAsConst(textSpy)) {
        received.append(arguments.at(3).toString());
    }
    QCOMPARE(received, texts);
}

void VehicleStatusTextsTest::openTextIsClosedAfterTheChunkTimeout()
{
    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    _send(statusText(MAV_SEVERITY_INFO, QByteArray(50, 'a'), 7, 0));
    _send(statusText(MAV_SEVERITY_INFO, QByteArray(50, 'b'), 7, 1));
    // Both chunks fill all 50 bytes, so neither ends the text and it stays open.
    QCOMPARE(textSpy.count(), 0);

    _now += 1000;
    // wait counts only signals emitted after it is called. The text must therefore come from the
    // vehicle's timer while the event loop runs, not from the change of _now itself.
    QVERIFY(textSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(textSpy.count(), 1);
    // No chunk is known to be missing between the two, but the end never came, so the marker is at
    // the end.
    QCOMPARE(textSpy.first().at(3).toString(), QString(50, 'a') + QString(50, 'b') + missingChunk);
}

void VehicleStatusTextsTest::chineseTextSplitAcrossChunksIsNotGarbled()
{
    // 17 characters of 3 bytes: 50 bytes in the first chunk, the last
    // character split 2 + 1 across the chunks.
    const QString text = QString(16, QChar(0x6E29)) + QStringLiteral("温");
    // The chunks must be joined as bytes before UTF-8 is decoded. Decoding them one by one would
    // turn both parts of the split character into replacement characters.
    const QByteArray bytes = text.toUtf8();
    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    _send(statusText(MAV_SEVERITY_INFO, bytes.left(50), 3, 0));
    QCOMPARE(textSpy.count(), 0);
    _send(statusText(MAV_SEVERITY_INFO, bytes.mid(50), 3, 1));
    QCOMPARE(textSpy.count(), 1);
    QCOMPARE(textSpy.first().at(3).toString(), text);
}

void VehicleStatusTextsTest::otherComponentsTextDoesNotStopTheChunkTimer()
{
    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    _send(statusText(MAV_SEVERITY_INFO, QByteArray(50, 'a'), 7, 0), MAV_COMP_ID_AUTOPILOT1);
    // This text has id 0 and is emitted at once, while the autopilot's chunk stays open: chunks
    // are collected per component.
    _send(statusText(MAV_SEVERITY_INFO, QByteArrayLiteral("camera ready")), MAV_COMP_ID_CAMERA);
    QCOMPARE(textSpy.count(), 1);

    _now += 1000;
    QVERIFY(textSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(textSpy.count(), 2);
    // The second emission is the late one and must carry the component that sent the chunk, not
    // the camera that spoke last.
    QCOMPARE(textSpy.at(1).at(1).toInt(), int(MAV_COMP_ID_AUTOPILOT1));
    QCOMPARE(textSpy.at(1).at(3).toString(), QString(50, 'a') + missingChunk);
}

void VehicleStatusTextsTest::px4TextEndingInTabIsLeftToEvents_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<int>("emitted");
    QTest::newRow("PX4") << int(MAV_AUTOPILOT_PX4) << 0;
    QTest::newRow("generic") << int(MAV_AUTOPILOT_GENERIC) << 1;
}

void VehicleStatusTextsTest::px4TextEndingInTabIsLeftToEvents()
{
    QFETCH(int, autopilot);
    QFETCH(int, emitted);
    // init has already made a PX4 vehicle, so everything is closed and built again with the
    // autopilot of the row. The peer socket is kept, which is why its port is still valid.
    QVERIFY(closeEverything());
    _link = openUdpLink(QStringLiteral("status text link"), {_peer->localPort()});
    _vehicle = _createVehicle(MAV_AUTOPILOT(autopilot));
    QVERIFY(_vehicle);

    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    // The trailing tab is what decides: a PX4 vehicle drops such a text, a vehicle of another
    // firmware emits it.
    _send(statusText(MAV_SEVERITY_INFO, QByteArrayLiteral("Takeoff detected\t")));
    QCOMPARE(textSpy.count(), emitted);
}

void VehicleStatusTextsTest::repeatedPreArmTextSetsTheErrorAndSpeaksOncePerTenSeconds()
{
    const QString text = QStringLiteral("PreArm: Compass not calibrated");
    // Created before the first text is sent, so that it catches all that is spoken.
    SpokenTexts spoken;
    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    QSignalSpy prearmSpy(_vehicle, &Vehicle::prearmErrorChanged);

    _send(statusText(MAV_SEVERITY_WARNING, text.toUtf8()));
    // The repeat arrives at 109999, 9999 ms after the first at 100000, and so is still inside the
    // ten seconds. It is emitted as a text again but neither spoken nor signalled as an error.
    _now += 9999;
    _send(statusText(MAV_SEVERITY_WARNING, text.toUtf8()));
    QCOMPARE(textSpy.count(), 2);
    QCOMPARE(prearmSpy.count(), 1);
    QCOMPARE(_vehicle->prearmError(), text);
    QCOMPARE(spoken.texts(), QStringList{text});

    // Now 10000 ms have passed since the first text but only 1 ms since the silent repeat. The
    // time is thus counted from the last announcement, and repeats do not extend it.
    _now += 1;
    _send(statusText(MAV_SEVERITY_WARNING, text.toUtf8()));
    QCOMPARE(prearmSpy.count(), 2);
    QCOMPARE(spoken.texts(), (QStringList{text, text}));
}

void VehicleStatusTextsTest::preflightTextIsPreArmOnlyBelowAlertSeverity_data()
{
    QTest::addColumn<int>("severity");
    QTest::addColumn<bool>("preArm");
    // MAVLink severities grow less urgent as their numbers rise: alert is 1 and does not count as
    // a pre-arm error, error is 3 and does.
    QTest::newRow("alert") << int(MAV_SEVERITY_ALERT) << false;
    QTest::newRow("error") << int(MAV_SEVERITY_ERROR) << true;
}

void VehicleStatusTextsTest::preflightTextIsPreArmOnlyBelowAlertSeverity()
{
    QFETCH(int, severity);
    QFETCH(bool, preArm);
    QSignalSpy prearmSpy(_vehicle, &Vehicle::prearmErrorChanged);
    // The prefix is in capitals here and in mixed case in errorsAreRaisedExceptPreArmTexts; both
    // forms must be recognised.
    _send(statusText(uint8_t(severity), QByteArrayLiteral("PREFLIGHT FAIL: gyro")));
    QCOMPARE(prearmSpy.count(), preArm ? 1 : 0);
}

void VehicleStatusTextsTest::urgentAndMarkedTextsAreSpoken_data()
{
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("emitted");
    QTest::addColumn<QStringList>("spoken");
    // A leading # asks for speech whatever the severity and is removed from both the emitted and
    // the spoken text. Without it, info (6) stays silent and notice (5) is spoken.
    QTest::newRow("marked info") << int(MAV_SEVERITY_INFO) << "#Mission done" << "Mission done"
                                 << QStringList{QStringLiteral("Mission done")};
    QTest::newRow("plain info") << int(MAV_SEVERITY_INFO) << "Mission done" << "Mission done" << QStringList{};
    QTest::newRow("notice") << int(MAV_SEVERITY_NOTICE) << "Landing" << "Landing"
                            << QStringList{QStringLiteral("Landing")};
}

void VehicleStatusTextsTest::urgentAndMarkedTextsAreSpoken()
{
    QFETCH(int, severity);
    QFETCH(QString, text);
    QFETCH(QString, emitted);
    QFETCH(QStringList, spoken);
    SpokenTexts spokenTexts;
    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    _send(statusText(uint8_t(severity), text.toUtf8()));
    QCOMPARE(textSpy.count(), 1);
    QCOMPARE(textSpy.first().at(3).toString(), emitted);
    QCOMPARE(spokenTexts.texts(), spoken);
}

// The signal carries the text HTML-escaped; the message list keeps it as it
// is, escaped exactly once.
void VehicleStatusTextsTest::markupIsEscapedOnceInTheMessageList()
{
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), _vehicle, TavTestWaits::arrivalMs);
    QSignalSpy textSpy(_vehicle, &Vehicle::textMessageReceived);
    QSignalSpy formattedSpy(_vehicle, &Vehicle::newFormattedMessage);
    _send(statusText(MAV_SEVERITY_INFO, QByteArrayLiteral("<b>Bat & \"Co\"</b>")));
    // Escaping twice would turn the first entity into "&amp;lt;", so comparing with this string
    // catches both a missing and a repeated escape.
    const QString escaped = QStringLiteral("&lt;b&gt;Bat &amp; &quot;Co&quot;&lt;/b&gt;");
    QCOMPARE(textSpy.count(), 1);
    QCOMPARE(textSpy.first().at(3).toString(), escaped);
    QCOMPARE(textSpy.first().at(4).toString(), QString());
    QCOMPARE(formattedSpy.count(), 1);
    const QString line = formattedSpy.first().first().toString();
    // Only the end of the line is compared, since what stands before the severity is not fixed by
    // the test.
    QVERIFY2(line.endsWith(QStringLiteral(" Info: ") + escaped + QStringLiteral("</font><br/>")), qPrintable(line));
    QVERIFY(_vehicle->formattedMessages().endsWith(line));
}

void VehicleStatusTextsTest::errorsAreRaisedExceptPreArmTexts_data()
{
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("raised");
    QTest::newRow("critical") << int(MAV_SEVERITY_CRITICAL) << "EKF failure" << true;
    QTest::newRow("warning") << int(MAV_SEVERITY_WARNING) << "Low battery" << false;
    QTest::newRow("pre-arm critical") << int(MAV_SEVERITY_CRITICAL) << "PreArm: Throttle too high" << false;
    QTest::newRow("preflight error") << int(MAV_SEVERITY_ERROR) << "Preflight Fail: gyro" << false;
    // The dialog shows the vehicle's own text, not the list's HTML.
    QTest::newRow("markup shown as sent") << int(MAV_SEVERITY_ERROR) << "Motor <1> & \"2\" hot" << true;
}

void VehicleStatusTextsTest::errorsAreRaisedExceptPreArmTexts()
{
    QFETCH(int, severity);
    QFETCH(QString, text);
    QFETCH(bool, raised);
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), _vehicle, TavTestWaits::arrivalMs);
    // Puts a known text into the dialog first. A row that must raise nothing then finds "before"
    // unchanged, instead of a text left over from an earlier row.
    tavApp()->showAppMessage(QStringLiteral("before"));
    _send(statusText(uint8_t(severity), text.toUtf8()));
    QCOMPARE(_dialogText(), raised ? text : QStringLiteral("before"));
}

void VehicleStatusTextsTest::messageCountsAndLevelFollowTheHandler()
{
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), _vehicle, TavTestWaits::arrivalMs);
    UASMessageHandler* handler = tavApp()->toolbox()->uasMessageHandler();
    // The handler belongs to the application's toolbox, not to the vehicle, so it is emptied
    // first. The spy is created afterwards and does not count that reset.
    handler->clearMessages();
    QVERIFY(_vehicle->messageTypeNone());
    QSignalSpy typeSpy(_vehicle, &Vehicle::messageTypeChanged);

    _send(statusText(MAV_SEVERITY_INFO, QByteArrayLiteral("hello")));
    QVERIFY(_vehicle->messageTypeNormal());
    _send(statusText(MAV_SEVERITY_ERROR, QByteArrayLiteral("bad")));
    QVERIFY(_vehicle->messageTypeError());
    // The level only rises.
    _send(statusText(MAV_SEVERITY_WARNING, QByteArrayLiteral("careful")));
    QVERIFY(_vehicle->messageTypeError());
    // Two changes for three texts: none to normal and normal to error. The warning leaves the
    // level at error but still counts as a message, hence 3 below.
    QCOMPARE(typeSpy.count(), 2);
    QCOMPARE(_vehicle->newMessageCount(), 3);
    QCOMPARE(_vehicle->messageCount(), 3);

    QSignalSpy countSpy(_vehicle, &Vehicle::messageCountChanged);
    handler->clearMessages();
    // Clearing resets both counts and the level, yet signals the count once.
    QCOMPARE(countSpy.count(), 1);
    QVERIFY(_vehicle->messageTypeNone());
    QCOMPARE(_vehicle->newMessageCount(), 0);
    QCOMPARE(_vehicle->messageCount(), 0);
}

void VehicleStatusTextsTest::hvkFirmwareVersionIsTakenFromTheDefaultComponent()
{
    QSignalSpy versionSpy(_vehicle, &Vehicle::hvkFirmwareVersionChanged);
    // The same text from the camera must be ignored. The second send uses the default autopilot
    // component, and the version is what follows "HVK firmware: ".
    _send(statusText(MAV_SEVERITY_INFO, QByteArrayLiteral("HVK firmware: HVKV1.2")), MAV_COMP_ID_CAMERA);
    QCOMPARE(versionSpy.count(), 0);
    _send(statusText(MAV_SEVERITY_INFO, QByteArrayLiteral("HVK firmware: HVKV1.2")));
    QCOMPARE(versionSpy.count(), 1);
    QCOMPARE(_vehicle->hvkFirmwareVersion(), QStringLiteral("HVKV1.2"));
}

#include "VehicleStatusTextsTest.moc"

TAV_REGISTER_APP_TEST(VehicleStatusTextsTest)
