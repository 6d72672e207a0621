/*
 * Runs controller calls after the vehicle they were made for has closed, and checks that state,
 * signals and messages stay as they were. Each row gives an autopilot, a factory for the
 * controller and an action. The test connects a vehicle, builds the controller while that vehicle
 * is active, closes the vehicle and only then runs the action. Factory and action are function
 * objects, so rows for different controller classes share one test body.
 */
#include "APMAirframeComponentController.h"
#include "APMFlightModesComponentController.h"
#include "APMSubMotorComponentController.h"
#include "ArduPilotSetupVehicle.h"
#include "MultiVehicleManager.h"
#include "PX4SetupVehicle.h"
#include "QmlObjectListModel.h"
#include "RadioComponentController.h"
#include "SitlParameters.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Chooses which of the two vehicle helpers _connect() builds.
enum class Autopilot { ArduPilot, PX4 };

using MakeController = std::function<QObject*()>;
// Acts on a controller whose vehicle went, and checks that nothing followed.
using ActWithoutVehicle = std::function<void(QObject* controller)>;

// Gives a factory rather than a controller, because the rows are built before a vehicle is
// connected and the controller must be constructed while one is active. The caller owns the object
// the factory returns.
template<typename Controller>
MakeController make()
{
    return [] { return new Controller(); };
}

// What a page still calls on its controller; the bitmasks and the overall
// simple mode must stay as the page last saw them.
ActWithoutVehicle simpleModeAction(const std::function<void(APMFlightModesComponentController*)>& action)
{
    // The action is captured by value, since the lambda runs long after the data function and its
    // temporaries are gone.
    return [action](QObject* object) {
        auto* controller = qobject_cast<APMFlightModesComponentController*>(object);
        QVERIFY(controller);
        // Support must still be reported with the vehicle gone; otherwise unchanged lists would
        // say little about the action.
        QVERIFY(controller->property("simpleModesSupported").toBool());
        // The lists are copied before the action and compared afterwards, which catches a change
        // that emits no signal. The spies catch the opposite case, a signal with equal values.
        const QVariantList simple = controller->property("simpleModeEnabled").toList();
        const QVariantList superSimple = controller->property("superSimpleModeEnabled").toList();
        QSignalSpy simpleSpy(controller, &APMFlightModesComponentController::simpleModeEnabledChanged);
        QSignalSpy superSimpleSpy(controller, &APMFlightModesComponentController::superSimpleModeEnabledChanged);
        action(controller);
        QCOMPARE(simpleSpy.count(), 0);
        QCOMPARE(superSimpleSpy.count(), 0);
        QCOMPARE(controller->property("simpleModeEnabled").toList(), simple);
        QCOMPARE(controller->property("superSimpleModeEnabled").toList(), superSimple);
    };
}

// A frame parameter file whose download ends now: applied nowhere, removed.
ActWithoutVehicle downloadEnds(void (APMAirframeComponentController::*complete)(const QString&, const QString&,
                                                                                 const QString&),
                               const QByteArray& contents)
{
    // The handler comes in as a pointer to member, so one helper serves both the contents entry
    // and the parameter file.
    return [complete, contents](QObject* object) {
        auto* controller = qobject_cast<APMAirframeComponentController*>(object);
        QVERIFY(controller);
        // The directory deletes itself with whatever is left in it when the lambda returns, also
        // after a failed check.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString localFile = dir.filePath(QStringLiteral("download"));
        QFile file(localFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(contents) == contents.size());
        // Closing flushes the contents to disk before the handler reads them, and leaves no open
        // handle in the way of the removal checked below.
        file.close();
        // The last check expects this marker still to be the shown message, so anything the
        // handler told the user would be noticed.
        tavApp()->showAppMessage(QStringLiteral("marker"));

        (controller->*complete)(QStringLiteral("https://example.invalid/file"), localFile, QString());

        QVERIFY(!QFile::exists(localFile));
        QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
    };
}

} // namespace

// Test columns carry their values as meta-types, which need these declarations for types Qt does
// not know. They must stand outside the namespace and before the first addColumn() or QFETCH that
// uses them.
Q_DECLARE_METATYPE(Autopilot)
Q_DECLARE_METATYPE(MakeController)
Q_DECLARE_METATYPE(ActWithoutVehicle)

// Setup pages and their controllers stay open when their vehicle goes (its
// link closed, a reboot); whatever the page still calls then does nothing.
// The sanitizers catch a controller or helper using what the vehicle owned.
class SetupControllersVehicleGoneTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void actionAfterVehicleWentDoesNothing_data();
    void actionAfterVehicleWentDoesNothing();

private:
    bool _connect(Autopilot autopilot);
    bool _close();

    // At most one of the two is set at a time: _connect() fills the one its row asks for and
    // _close() resets both.
    std::unique_ptr<ArduPilotSetupVehicle> _arduPilot;
    std::unique_ptr<PX4SetupVehicle> _px4;
};

void SetupControllersVehicleGoneTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
}

// Runs after each row, failed ones included. After a row that got through, both pointers are
// already null and _close() simply returns true.
void SetupControllersVehicleGoneTest::cleanup()
{
    // A failed row leaves no vehicle to the next.
    QVERIFY(_close());
}

void SetupControllersVehicleGoneTest::actionAfterVehicleWentDoesNothing_data()
{
    QTest::addColumn<Autopilot>("autopilot");
    QTest::addColumn<MakeController>("makeController");
    QTest::addColumn<ActWithoutVehicle>("act");

    using FlightModes = APMFlightModesComponentController;
    using Airframe = APMAirframeComponentController;
    QTest::newRow("flight modes: simple mode of a slot")
        << Autopilot::ArduPilot << make<FlightModes>()
        << simpleModeAction([](FlightModes* controller) { controller->setSimpleMode(0, true); });
    QTest::newRow("flight modes: super-simple mode of a slot")
        << Autopilot::ArduPilot << make<FlightModes>()
        << simpleModeAction([](FlightModes* controller) { controller->setSuperSimpleMode(0, true); });
    QTest::newRow("flight modes: overall simple mode")
        << Autopilot::ArduPilot << make<FlightModes>()
        << simpleModeAction([](FlightModes* controller) {
               // Written through the property system, by name, as a QML page would do it.
               controller->setProperty("simpleMode", FlightModes::SimpleModeSimple);
           });
    QTest::newRow("flight modes: bitmasks read again")
        << Autopilot::ArduPilot << make<FlightModes>()
        << simpleModeAction([](FlightModes* controller) { controller->_setupSimpleModeEnabled(); });

    QTest::newRow("frame class: current type and picture")
        << Autopilot::ArduPilot << make<Airframe>() << ActWithoutVehicle([](QObject* controller) {
               auto* model = controller->property("frameClassModel").value<QmlObjectListModel*>();
               QVERIFY(model && model->count() > 0);
               QObject* frameClass = model->get(0);
               // With no vehicle to ask, the type reads as -1, while a picture must be named all
               // the same.
               QCOMPARE(frameClass->property("frameType").toInt(), -1);
               QVERIFY(!frameClass->property("imageResource").toString().isEmpty());
           });
    // The entry is well-formed JSON with a download_url, so the row does not merely exercise a
    // parse failure.
    QTest::newRow("frame page: contents entry arrives")
        << Autopilot::ArduPilot << make<Airframe>()
        << downloadEnds(&Airframe::_githubJsonDownloadComplete,
                        R"({"download_url": "https://elsewhere.invalid/quad.param"})");
    // Two readable lines, FRAME_CLASS 2 and FRAME_TYPE 0, so the file holds something that could
    // be applied.
    QTest::newRow("frame page: parameter file arrives")
        << Autopilot::ArduPilot << make<Airframe>()
        << downloadEnds(&Airframe::_paramFileDownloadComplete, "FRAME_CLASS,2\nFRAME_TYPE,0\n");

    QTest::newRow("sub motors: a vehicle text")
        << Autopilot::ArduPilot << make<APMSubMotorComponentController>() << ActWithoutVehicle([](QObject* object) {
               auto* controller = qobject_cast<APMSubMotorComponentController*>(object);
               QVERIFY(controller);
               QSignalSpy spy(controller, &APMSubMotorComponentController::motorDetectionMessagesChanged);
               // Called directly, since a vehicle that is gone sends no text of its own.
               controller->handleNewMessages(1, 1, MAV_SEVERITY_INFO, QStringLiteral("Motor 1 ok"));
               QCOMPARE(spy.count(), 0);
           });

    QTest::newRow("radio: stick mode") << Autopilot::PX4 << make<RadioComponentController>()
                                       << ActWithoutVehicle([](QObject* object) {
                                              auto* controller = qobject_cast<RadioComponentController*>(object);
                                              QVERIFY(controller);
                                              // 2 is the value _connect() gives RC_STICK_MODE. It
                                              // must still be read after the vehicle went, and the
                                              // attempt to set 1 must leave it at 2 without a
                                              // signal.
                                              QCOMPARE(controller->transmitterMode(), 2);
                                              QSignalSpy spy(controller,
                                                             &RadioComponentController::transmitterModeChanged);
                                              controller->setTransmitterMode(1);
                                              QCOMPARE(spy.count(), 0);
                                              QCOMPARE(controller->transmitterMode(), 2);
                                          });
}

void SetupControllersVehicleGoneTest::actionAfterVehicleWentDoesNothing()
{
    QFETCH(Autopilot, autopilot);
    QFETCH(MakeController, makeController);
    QFETCH(ActWithoutVehicle, act);

    QVERIFY(_connect(autopilot));
    // Built while the vehicle is active. The check that follows proves the controller found it;
    // without that, the row could pass on a controller that never had a vehicle.
    const std::unique_ptr<QObject> controller(makeController());
    QVERIFY(controller->property("vehicle").value<Vehicle*>());

    // The controller outlives the vehicle here, as on a page left open, and must have let go of
    // its pointer before the action runs.
    QVERIFY(_close());
    QCOMPARE(controller->property("vehicle").value<Vehicle*>(), nullptr);

    // A failed check inside the action returns only from the action, not from this function. It is
    // the last step, so nothing here relies on its outcome.
    act(controller.get());
}

bool SetupControllersVehicleGoneTest::_connect(Autopilot autopilot)
{
    Vehicle* vehicle = nullptr;
    if (autopilot == Autopilot::ArduPilot) {
        if (SitlParameters::load(QStringLiteral("Copter")).isEmpty()) {
            QTest::qSkip("Built without the ArduPilot data folder", __FILE__, __LINE__);
            return false;
        }
        _arduPilot = std::make_unique<ArduPilotSetupVehicle>();
        if (!_arduPilot->connect(MAV_TYPE_QUADROTOR, QStringLiteral("Copter"), {4, 5, 0})) {
            return false;
        }
        vehicle = _arduPilot->vehicle();
    } else {
        _px4 = std::make_unique<PX4SetupVehicle>();
        const QList<SimulatedParameter> parameters{PX4SetupVehicle::intParameter("RC_STICK_MODE", 2),
                                                   PX4SetupVehicle::intParameter("RC_MAP_PITCH", 2),
                                                   PX4SetupVehicle::intParameter("RC_MAP_THROTTLE", 3)};
        if (!_px4->connect(MAV_TYPE_QUADROTOR, PX4SetupVehicle::stableVersion, parameters)) {
            return false;
        }
        vehicle = _px4->vehicle();
    }
    // The factory passes no vehicle to the controller, so a successful connect() is not enough:
    // the manager must also have made this vehicle the active one. The wait keeps events running
    // until then, or gives up after arrivalMs.
    return QTest::qWaitFor(
        [vehicle] { return tavApp()->toolbox()->multiVehicleManager()->activeVehicle() == vehicle; },
        TavTestWaits::arrivalMs);
}

bool SetupControllersVehicleGoneTest::_close()
{
    // The result is kept in a local because both helpers must be dropped whether or not closing
    // worked; an unset helper counts as closed.
    const bool closed = (!_arduPilot || _arduPilot->close()) && (!_px4 || _px4->close());
    _arduPilot.reset();
    _px4.reset();
    return closed;
}

TAV_REGISTER_APP_TEST(SetupControllersVehicleGoneTest)
#include "SetupControllersVehicleGoneTest.moc"
