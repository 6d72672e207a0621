/*
 * Checks how a panel controller finds vehicle parameters, first with no vehicle connected and then
 * against a simulated one whose parameters the test chooses. Tests that need a vehicle go through
 * _connect, which returns true once the parameters are ready and the vehicle is active; the
 * controller is built after that. The connection is a member shared by the tests, and cleanup
 * resets it after each one.
 */
#include "FactPanelController.h"

#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace VehicleTestHelpers;

namespace {

constexpr int readyTimeoutMs = TavTestWaits::arrivalMs;
const QString batteryCapacity = QStringLiteral("BAT_CAPACITY");
const QString missingName = QStringLiteral("NOT_THERE");

// Opens the checks that setup pages run on their parameters.
class TestPanelController : public FactPanelController
{
public:
    using FactPanelController::_allParametersExists;
};

MultiVehicleManager* manager()
{
    return tavApp()->toolbox()->multiVehicleManager();
}

} // namespace

// The setup pages' controller base, on the offline-editing vehicle and on
// a simulated autopilot with parameters.
class FactPanelControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void withoutActiveVehicleBindsTheOfflineVehicle();
    void missingParameterIsReportedUnlessAskedNot();
    void parameterFactsComeFromTheActiveVehicle();
    void allParametersExistsReportsEachMissingName();
    void missingParametersArriveAfterRefresh();

private:
    bool _connect(const QList<SimulatedParameter>& parameters);

    ConnectedSimulatedVehicle _connection;
};

void FactPanelControllerTest::cleanup()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

bool FactPanelControllerTest::_connect(const QList<SimulatedParameter>& parameters)
{
    // The set-up must be in place before connect() runs. The lambda copies the list, so it stays
    // valid however late it is called.
    _connection.setSimulatedSetUp(
        [parameters](SimulatedVehicle& simulated) { simulated.setParameters(parameters); });
    if (!_connection.connect()) {
        return false;
    }
    Vehicle* vehicle = _connection.vehicle();
    // Each wait has its own full timeout, and a failed first wait skips the second. A controller
    // built before the vehicle is active could bind to the offline one.
    return QTest::qWaitFor([vehicle] { return vehicle->parameterManager()->parametersReady(); }, readyTimeoutMs) &&
           QTest::qWaitFor([vehicle] { return manager()->activeVehicle() == vehicle; }, readyTimeoutMs);
}

void FactPanelControllerTest::withoutActiveVehicleBindsTheOfflineVehicle()
{
    QVERIFY(!manager()->activeVehicle());
    FactPanelController controller;
    QCOMPARE(controller.property("vehicle").value<Vehicle*>(), manager()->offlineEditingVehicle());
    QVERIFY(!controller.parameterExists(-1, batteryCapacity));
    QVERIFY(!controller.getParameterFact(-1, batteryCapacity, false));
}

void FactPanelControllerTest::missingParameterIsReportedUnlessAskedNot()
{
    FactPanelController controller;
    QVERIFY(!controller.getParameterFact(1, missingName, false));
    // The expectation has to be set before the call that logs. Qt Test also fails the test if the
    // message never comes, so this proves the report.
    QTest::ignoreMessage(QtWarningMsg, "Missing parameter: \"1:NOT_THERE\"");
    QVERIFY(!controller.getParameterFact(1, missingName));
}

void FactPanelControllerTest::parameterFactsComeFromTheActiveVehicle()
{
    QVERIFY(_connect({{batteryCapacity, MAV_PARAM_TYPE_REAL32, 5200.0}}));
    FactPanelController controller;
    QCOMPARE(controller.property("vehicle").value<Vehicle*>(), _connection.vehicle());
    QVERIFY(controller.parameterExists(-1, batteryCapacity));
    Fact* fact = controller.getParameterFact(-1, batteryCapacity);
    QVERIFY(fact);
    QCOMPARE(fact->rawValue().toDouble(), 5200.0);
    // QML may take ownership of an object that a method returns, and its garbage collector could
    // then delete the fact.
    QCOMPARE(QQmlEngine::objectOwnership(fact), QQmlEngine::CppOwnership);
}

void FactPanelControllerTest::allParametersExistsReportsEachMissingName()
{
    QVERIFY(_connect({{batteryCapacity, MAV_PARAM_TYPE_REAL32, 5200.0}}));
    TestPanelController controller;
    QVERIFY(controller._allParametersExists({batteryCapacity}));
    QTest::ignoreMessage(QtWarningMsg, "Missing parameter: \"1:NOT_THERE\"");
    // The missing names stand on both sides of an existing one. A check that stopped at the first
    // failure would leave this message unmet and fail the test.
    QTest::ignoreMessage(QtWarningMsg, "Missing parameter: \"1:ALSO_MISSING\"");
    QVERIFY(!controller._allParametersExists({missingName, batteryCapacity, QStringLiteral("ALSO_MISSING")}));
}

void FactPanelControllerTest::missingParametersArriveAfterRefresh()
{
    QVERIFY(_connect({{batteryCapacity, MAV_PARAM_TYPE_REAL32, 5200.0}}));
    FactPanelController controller;
    const QString late = QStringLiteral("LATE_PARAM");
    QVERIFY(!controller.parameterExists(1, late));
    // The vehicle gains a parameter after the first load, so the controller can learn of it only
    // through the refresh below.
    _connection.simulated()->setParameters(
        {{batteryCapacity, MAV_PARAM_TYPE_REAL32, 5200.0}, {late, MAV_PARAM_TYPE_INT32, 7.0}});

    QSignalSpy availableSpy(&controller, &FactPanelController::missingParametersAvailable);
    controller.getMissingParameters({late, batteryCapacity});
    // The spy's wait counts only signals that come after it starts, so the answer has to arrive
    // through the event loop.
    QVERIFY(availableSpy.wait(readyTimeoutMs));
    // Two names were asked for, one new and one already known, and they share one signal.
    QCOMPARE(availableSpy.count(), 1);
    QVERIFY(controller.parameterExists(1, late));
    QCOMPARE(controller.getParameterFact(1, late)->rawValue().toInt(), 7);
}

#include "FactPanelControllerTest.moc"

TAV_REGISTER_APP_TEST(FactPanelControllerTest)
