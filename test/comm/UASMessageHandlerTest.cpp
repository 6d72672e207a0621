/*
 * Feeds text messages to a UASMessageHandler, either directly through handleTextMessage or by
 * emitting a vehicle's textMessageReceived signal, and checks the listed lines, the counts, the
 * emitted signals and the error dialog. init builds a new handler, a peer socket and a UDP link
 * for every row, and cleanup takes them down again. Taking a count also resets it, so the order of
 * the take calls within a test matters. The application and its main window are shared by all
 * rows.
 */
#include "UASMessageHandler.h"

#include "CommTestHelpers.h"
#include "MAVLinkLib.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "UASMessage.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QQmlApplicationEngine>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <atomic>
#include <memory>

using namespace CommTestHelpers;
using namespace VehicleTestHelpers;

// A handler of its own per test, following the real multi-vehicle manager;
// vehicles come from heartbeats on a real UDP link.
class UASMessageHandlerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void eachSeverityIsStyledNamedAndCounted_data();
    void eachSeverityIsStyledNamedAndCounted();
    void escapedTextIsListedOnceAndBreaksBecomeHtml();
    void secondComponentIsNamedFromThenOn();
    void countsAreTakenOnceWhileTheTotalKeepsGrowing();
    void countsTakenFromAnotherThreadLoseNothing();
    void listFollowsTheActiveVehicle();
    void px4CalibrationLinesAreDropped_data();
    void px4CalibrationLinesAreDropped();
    void errorsAreRaisedOnlyOnceEnabled_data();
    void errorsAreRaisedOnlyOnceEnabled();

private:
    QString _dialogText() const;

    std::unique_ptr<UASMessageHandler> _handler;
    SharedLinkInterfacePtr _link;
    // The far end of the link, which has to be bound before the link is opened towards its port.
    std::unique_ptr<QUdpSocket> _peer;
};

namespace {

// Matches a time such as 12:34:56.789. It is put into larger patterns as it is, while literal
// parts are escaped first.
const QString timePattern = QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d");

} // namespace

void UASMessageHandlerTest::initTestCase()
{
    // Lets QSignalSpy store the pointer argument of textMessageReceived, which the tests read back
    // with value().
    qRegisterMetaType<UASMessage*>("UASMessage*");
    // Error-level messages are raised in the main window.
    QVERIFY(tavApp()->_initNormalBoot());
}

void UASMessageHandlerTest::init()
{
    multiVehicleManager()->setGcsHeartbeatEnabled(false);
    _handler = std::make_unique<UASMessageHandler>(tavApp(), tavApp()->toolbox());
    _handler->setToolbox(tavApp()->toolbox());
    _peer = std::make_unique<QUdpSocket>();
    // Port 0 lets the system pick a free one. The number is known only after binding, so this must
    // come before localPort is read for the link.
    QVERIFY(_peer->bind(QHostAddress(QHostAddress::LocalHost), 0));
    _link = openUdpLink(QStringLiteral("text message link"), {_peer->localPort()});
    QVERIFY(_link);
}

void UASMessageHandlerTest::cleanup()
{
    // Gives up the test's own share of the link first, so that it does not outlive
    // closeEverything.
    _link.reset();
    QVERIFY(closeEverything());
    _peer.reset();
    // The handler goes after the vehicles and links, so whatever they still emit while closing
    // finds it alive.
    _handler.reset();
}

// Reads what the main window's dialog currently says. It needs the window loaded in initTestCase:
// a first root object and a child named messageDialog must exist.
QString UASMessageHandlerTest::_dialogText() const
{
    QObject* root = tavApp()->qmlAppEngine()->rootObjects().first();
    return root->findChild<QObject*>(QStringLiteral("messageDialog"))->property("text").toString();
}

void UASMessageHandlerTest::eachSeverityIsStyledNamedAndCounted_data()
{
    // Severities 0 to 3 count as errors, 4 and 5 as warnings, the rest as normal. The severity
    // text brings its own leading space and colon, so it can be left out without a trace in the
    // line.
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("severityText");
    QTest::addColumn<int>("errors");
    QTest::addColumn<int>("warnings");
    QTest::addColumn<int>("normals");
    QTest::newRow("emergency") << 0 << "<#E>" << " EMERGENCY:" << 1 << 0 << 0;
    QTest::newRow("alert") << 1 << "<#E>" << " ALERT:" << 1 << 0 << 0;
    QTest::newRow("critical") << 2 << "<#E>" << " Critical:" << 1 << 0 << 0;
    QTest::newRow("error") << 3 << "<#E>" << " Error:" << 1 << 0 << 0;
    QTest::newRow("warning") << 4 << "<#I>" << " Warning:" << 0 << 1 << 0;
    QTest::newRow("notice") << 5 << "<#I>" << " Notice:" << 0 << 1 << 0;
    QTest::newRow("info") << 6 << "<#N>" << " Info:" << 0 << 0 << 1;
    QTest::newRow("debug") << 7 << "<#N>" << " Debug:" << 0 << 0 << 1;
    // Numbers outside 0 to 7, here 8 and -1, get no severity name but are still listed and counted
    // as normal.
    QTest::newRow("beyond debug") << 8 << "<#N>" << "" << 0 << 0 << 1;
    QTest::newRow("negative") << -1 << "<#N>" << "" << 0 << 0 << 1;
}

void UASMessageHandlerTest::eachSeverityIsStyledNamedAndCounted()
{
    QFETCH(int, severity);
    QFETCH(QString, style);
    QFETCH(QString, severityText);
    QFETCH(int, errors);
    QFETCH(int, warnings);
    QFETCH(int, normals);
    QSignalSpy receivedSpy(_handler.get(), &UASMessageHandler::textMessageReceived);
    QSignalSpy countSpy(_handler.get(), &UASMessageHandler::textMessageCountChanged);

    _handler->handleTextMessage(1, 1, severity, QStringLiteral("Low battery"), QString());

    QCOMPARE(_handler->messages().size(), size_t(1));
    // Borrowed from the list, which owns the message; it is valid as long as the list is not
    // cleared.
    const UASMessage* message = _handler->messages().front().get();
    QCOMPARE(receivedSpy.count(), 1);
    // The signal carries the very object in the list, not a copy.
    QCOMPARE(receivedSpy.first().first().value<UASMessage*>(), message);
    QCOMPARE(countSpy.count(), 1);
    QCOMPARE(countSpy.first().first().toInt(), 1);
    QCOMPARE(message->severity(), severity);
    QCOMPARE(message->componentId(), 1);
    QCOMPARE(message->text(), QStringLiteral("Low battery"));
    // Anchored at both ends, so nothing may stand before or after the line. For severity 3 the
    // visible part reads [12:34:56.789] Error: Low battery. Passing the three values to one arg
    // call fills them in together, so a percent sign in one would not be taken for a placeholder.
    const QRegularExpression line(QStringLiteral("\\A<font style=\"%1\">\\[%2\\]%3 Low battery</font><br/>\\z")
                                      .arg(QRegularExpression::escape(style), timePattern,
                                           QRegularExpression::escape(severityText)));
    QVERIFY2(line.match(message->formattedText()).hasMatch(), qPrintable(message->formattedText()));
    QCOMPARE(_handler->takeErrorCount(), errors);
    QCOMPARE(_handler->takeWarningCount(), warnings);
    QCOMPARE(_handler->takeNormalCount(), normals);
    // Read after the take calls on purpose: taking the errors must not lower the total.
    QCOMPARE(_handler->errorCountTotal(), errors);
}

// The vehicle hands its texts over escaped: they are listed as they come,
// never escaped a second time.
void UASMessageHandlerTest::escapedTextIsListedOnceAndBreaksBecomeHtml()
{
    // Line breaks appear in both the text and the description, since both have to be converted.
    // Escaping again would change the ampersands that are already part of the entities.
    _handler->handleTextMessage(1, 1, MAV_SEVERITY_INFO,
                                QStringLiteral("a &lt;b&gt;bold&lt;/b&gt; &amp; &quot;x&quot;\nnext"),
                                QStringLiteral("line one\n&lt;img src=x&gt;"));

    // The description is appended to the text after a break, in small type, and text() returns the
    // joined result.
    const QString expected = QStringLiteral("a &lt;b&gt;bold&lt;/b&gt; &amp; &quot;x&quot;<br/>next"
                                            "<br/><small><small>line one<br/>&lt;img src=x&gt;</small></small>");
    const UASMessage* message = _handler->messages().front().get();
    QCOMPARE(message->text(), expected);
    QVERIFY(message->formattedText().endsWith(QStringLiteral(" Info: ") + expected + QStringLiteral("</font><br/>")));
}

void UASMessageHandlerTest::secondComponentIsNamedFromThenOn()
{
    // While one component has spoken, its name is left out. Component 2 then makes the sender
    // ambiguous, so its line is named, and so is the next one from component 1.
    _handler->handleTextMessage(1, 1, MAV_SEVERITY_INFO, QStringLiteral("first"), QString());
    _handler->handleTextMessage(1, 2, MAV_SEVERITY_INFO, QStringLiteral("second"), QString());
    _handler->handleTextMessage(1, 1, MAV_SEVERITY_INFO, QStringLiteral("third"), QString());

    const auto& messages = _handler->messages();
    QCOMPARE(messages.size(), size_t(3));
    // Checked after all three have arrived: the first line keeps its form and is not rewritten
    // once a second component appears.
    QVERIFY(!messages[0]->formattedText().contains(QStringLiteral("COMP:")));
    // Starting with the time makes sure that the component stands right behind it, inside the
    // brackets.
    const QRegularExpression fromComponent2(timePattern + QStringLiteral(" COMP:2\\] Info: second"));
    const QRegularExpression fromComponent1(timePattern + QStringLiteral(" COMP:1\\] Info: third"));
    QVERIFY2(messages[1]->formattedText().contains(fromComponent2), qPrintable(messages[1]->formattedText()));
    QVERIFY2(messages[2]->formattedText().contains(fromComponent1), qPrintable(messages[2]->formattedText()));
}

void UASMessageHandlerTest::countsAreTakenOnceWhileTheTotalKeepsGrowing()
{
    _handler->handleTextMessage(1, 1, MAV_SEVERITY_ERROR, QStringLiteral("one"), QString());
    _handler->handleTextMessage(1, 1, MAV_SEVERITY_CRITICAL, QStringLiteral("two"), QString());
    _handler->handleTextMessage(1, 1, MAV_SEVERITY_WARNING, QStringLiteral("three"), QString());

    // ERROR and CRITICAL fall into the same class, hence 2. The second call gives 0 because the
    // first one took them.
    QCOMPARE(_handler->takeErrorCount(), 2);
    QCOMPARE(_handler->takeErrorCount(), 0);
    QCOMPARE(_handler->errorCountTotal(), 2);

    // Left untaken, like the warning above, so that clearMessages has counts to discard.
    _handler->handleTextMessage(1, 1, MAV_SEVERITY_EMERGENCY, QStringLiteral("four"), QString());
    // Created after the fourth message, so the single signal it sees comes from clearMessages.
    QSignalSpy countSpy(_handler.get(), &UASMessageHandler::textMessageCountChanged);
    _handler->clearMessages();

    QVERIFY(_handler->messages().empty());
    QCOMPARE(countSpy.count(), 1);
    QCOMPARE(countSpy.first().first().toInt(), 0);
    QCOMPARE(_handler->takeErrorCount(), 0);
    QCOMPARE(_handler->takeWarningCount(), 0);
    // Three errors arrived in all: two taken, one discarded. Neither lowers the total.
    QCOMPARE(_handler->errorCountTotal(), 3);
}

// The vehicle takes the counts while messages arrive; none may be lost or
// counted twice.
void UASMessageHandlerTest::countsTakenFromAnotherThreadLoseNothing()
{
    constexpr int messagesPerClass = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> errors{0};
    std::atomic<int> warnings{0};
    std::atomic<int> normals{0};
    UASMessageHandler* handler = _handler.get();
    // Halfway, this thread waits for a pass of the taker begun after its
    // last message: at least one lands amid the messages, however the
    // machine schedules the threads.
    QSemaphore taken;
    bool takenMidway = false;
    std::unique_ptr<QThread> taker(QThread::create([&] {
        // The thread may stop with counts still waiting; the final checks collect those.
        while (!done) {
            errors += handler->takeErrorCount();
            warnings += handler->takeWarningCount();
            normals += handler->takeNormalCount();
            taken.release();
        }
    }));
    taker->start();

    for (int i = 0; i < messagesPerClass; ++i) {
        if (i == messagesPerClass / 2) {
            // Uses up the passes finished so far without blocking. The wait below then needs two
            // new ones: the first may have begun earlier, the second has begun after the messages
            // sent up to here.
            taken.tryAcquire(taken.available());
            // The pass under way may have begun before: the next has not.
            takenMidway = taken.tryAcquire(2, TavTestWaits::arrivalMs);
        }
        handler->handleTextMessage(1, 1, MAV_SEVERITY_ERROR, QStringLiteral("e"), QString());
        handler->handleTextMessage(1, 1, MAV_SEVERITY_WARNING, QStringLiteral("w"), QString());
        handler->handleTextMessage(1, 1, MAV_SEVERITY_INFO, QStringLiteral("i"), QString());
    }
    // Has to be set before the wait, as the taker loops until it sees it.
    done = true;
    QVERIFY(taker->wait(TavTestWaits::arrivalMs));
    QVERIFY(takenMidway);

    // What the thread took plus what is left must make the full number, for example 1300 + 700 =
    // 2000. A smaller sum means a lost message, a larger one a message counted twice.
    QCOMPARE(errors + handler->takeErrorCount(), messagesPerClass);
    QCOMPARE(warnings + handler->takeWarningCount(), messagesPerClass);
    QCOMPARE(normals + handler->takeNormalCount(), messagesPerClass);
    QCOMPARE(handler->errorCountTotal(), messagesPerClass);
}

void UASMessageHandlerTest::listFollowsTheActiveVehicle()
{
    Vehicle* first = createVehicle(_link.get(), 1);
    QVERIFY(first);
    // The handler listens to the active vehicle only, so the signal must not be emitted before the
    // switch has happened.
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), first, TavTestWaits::arrivalMs);
    emit first->textMessageReceived(1, 1, MAV_SEVERITY_WARNING, QStringLiteral("from the first"), QString());
    QCOMPARE(_handler->messages().size(), size_t(1));

    Vehicle* second = createVehicle(_link.get(), 2);
    QVERIFY(second);
    // Set up before the switch, so that the signals announcing the emptied list are caught.
    QSignalSpy receivedSpy(_handler.get(), &UASMessageHandler::textMessageReceived);
    QSignalSpy countSpy(_handler.get(), &UASMessageHandler::textMessageCountChanged);
    multiVehicleManager()->setActiveVehicle(second);
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), second, TavTestWaits::arrivalMs);

    QVERIFY(_handler->messages().empty());
    QCOMPARE(receivedSpy.count(), 1);
    // A null message tells listeners that the list was emptied instead of extended.
    QCOMPARE(receivedSpy.first().first().value<UASMessage*>(), nullptr);
    // The switch may report the count more than once; what matters is that the last report is 0.
    QVERIFY(countSpy.count() >= 1);
    QCOMPARE(countSpy.last().first().toInt(), 0);

    // The first vehicle still exists and still emits, but its text must not enter the list of the
    // second.
    emit first->textMessageReceived(1, 1, MAV_SEVERITY_WARNING, QStringLiteral("no longer listed"), QString());
    emit second->textMessageReceived(2, 1, MAV_SEVERITY_WARNING, QStringLiteral("from the second"), QString());
    QCOMPARE(_handler->messages().size(), size_t(1));
    QCOMPARE(_handler->messages().front()->text(), QStringLiteral("from the second"));

    // Forgets the signals of the previous switch, so the counts below belong to the next one.
    receivedSpy.clear();
    countSpy.clear();
    // Having no active vehicle empties the list in the same way as changing to another one.
    multiVehicleManager()->setActiveVehicle(nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!multiVehicleManager()->activeVehicle(), TavTestWaits::arrivalMs);
    QVERIFY(_handler->messages().empty());
    QCOMPARE(receivedSpy.count(), 1);
    QCOMPARE(receivedSpy.first().first().value<UASMessage*>(), nullptr);
    QCOMPARE(countSpy.last().first().toInt(), 0);
}

void UASMessageHandlerTest::px4CalibrationLinesAreDropped_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("listed");
    // Dropping needs a PX4 vehicle and a text beginning with "[cal] " in lower case, including the
    // space. Each following row misses one of these and is listed.
    QTest::newRow("PX4 calibration line") << int(MAV_AUTOPILOT_PX4) << "[cal] progress <10>" << false;
    QTest::newRow("PX4 other line") << int(MAV_AUTOPILOT_PX4) << "[cal]progress" << true;
    QTest::newRow("PX4 upper case") << int(MAV_AUTOPILOT_PX4) << "[CAL] progress" << true;
    QTest::newRow("ArduPilot calibration line") << int(MAV_AUTOPILOT_ARDUPILOTMEGA) << "[cal] progress <10>" << true;
}

void UASMessageHandlerTest::px4CalibrationLinesAreDropped()
{
    QFETCH(int, autopilot);
    QFETCH(QString, text);
    QFETCH(bool, listed);
    Vehicle* vehicle = createVehicle(_link.get(), 1, static_cast<MAV_AUTOPILOT>(autopilot));
    QVERIFY(vehicle);
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), vehicle, TavTestWaits::arrivalMs);
    // Created after the vehicle became active, so count signals from that change are not mixed in.
    QSignalSpy countSpy(_handler.get(), &UASMessageHandler::textMessageCountChanged);

    emit vehicle->textMessageReceived(1, 1, MAV_SEVERITY_INFO, text, QString());

    QCOMPARE(_handler->messages().size(), size_t(listed ? 1 : 0));
    QCOMPARE(countSpy.count(), listed ? 1 : 0);
    // A dropped line leaves no trace: no entry, no signal and no count.
    QCOMPARE(_handler->takeNormalCount(), listed ? 1 : 0);
}

void UASMessageHandlerTest::errorsAreRaisedOnlyOnceEnabled_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("severity");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("raised");
    // An error is raised only if showErrorsInToolbar was called before. Warnings stay out even
    // then, and so do errors whose text starts with PreArm or Preflight.
    QTest::newRow("error, not enabled") << false << 3 << "EKF failure" << false;
    QTest::newRow("emergency") << true << 0 << "Motor failure" << true;
    QTest::newRow("error") << true << 3 << "EKF failure" << true;
    QTest::newRow("warning") << true << 4 << "Low battery" << false;
    QTest::newRow("pre-arm error") << true << 3 << "PreArm: Compass not calibrated" << false;
    QTest::newRow("preflight error") << true << 2 << "Preflight Fail: gyro" << false;
}

void UASMessageHandlerTest::errorsAreRaisedOnlyOnceEnabled()
{
    QFETCH(bool, enabled);
    QFETCH(int, severity);
    QFETCH(QString, text);
    QFETCH(bool, raised);
    // init made a new handler, so a row that skips this call starts without errors enabled
    // whatever ran before.
    if (enabled) {
        _handler->showErrorsInToolbar();
    }
    // The dialog outlives a row and may still hold an earlier text. Putting a known one in shows
    // whether the message below replaced it.
    tavApp()->showAppMessage(QStringLiteral("before"));

    _handler->handleTextMessage(1, 1, severity, text, QString());

    QCOMPARE(_dialogText(), raised ? text : QStringLiteral("before"));
}

#include "UASMessageHandlerTest.moc"

// Uses the application variant of the macro, as these tests need tavApp() and its toolbox.
TAV_REGISTER_APP_TEST(UASMessageHandlerTest)
