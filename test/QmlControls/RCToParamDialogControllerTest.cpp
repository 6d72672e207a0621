/*
 * Checks the controller behind the dialog that ties an RC channel to a parameter: the metadata of
 * its facts, what it takes over from a tuning fact, and when it reports ready. The main path
 * connects a simulated vehicle, waits for its parameters, hands one to the controller and follows
 * the refresh request to the vehicle and back. The other tests run without a vehicle, which shows
 * what the controller does on its own. The connection is shared as a member, and cleanup()
 * replaces it after each test.
 */
#include "RCToParamDialogController.h"

#include "ConnectedSimulatedVehicle.h"
#include "FactMetaData.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace VehicleTestHelpers;

namespace {

// Used both to set up the simulated parameter and to check the name in the request that comes
// back.
const QString tunedName = QStringLiteral("TUNE_GAIN");
constexpr int parametersTimeoutMs = TavTestWaits::arrivalMs;

} // namespace

// The dialog's controller on a parameter of a simulated vehicle.
class RCToParamDialogControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void factsCarryTheirMetadata();
    void tuningFactTakesValueAndRange();
    void writeWithoutVehicleChangesNothing();
    void readyWritesOnlyOnChange();

private:
    ConnectedSimulatedVehicle _connection;
};

void RCToParamDialogControllerTest::cleanup()
{
    _connection = ConnectedSimulatedVehicle();
    // Checked, so that a test whose connections do not close is reported here and does not disturb
    // the next one.
    QVERIFY(closeEverything());
}

void RCToParamDialogControllerTest::factsCarryTheirMetadata()
{
    RCToParamDialogController controller;

    QCOMPARE(controller.scale()->rawValue().toDouble(), 1.0);
    QCOMPARE(controller.scale()->name(), QStringLiteral("Scale"));
    QCOMPARE(controller.scale()->shortDescription(), QStringLiteral("Scale the RC range"));
    QCOMPARE(controller.scale()->rawMin().toDouble(), -1.0);
    QCOMPARE(controller.scale()->rawMax().toDouble(), 1.0);
    QCOMPARE(controller.scale()->decimalPlaces(), 1);
    QCOMPARE(controller.center()->name(), QStringLiteral("CenterValue"));
    QCOMPARE(controller.center()->shortDescription(), QStringLiteral("Parameter value when RC output is 0"));
    QCOMPARE(controller.center()->rawMin().toDouble(), -180.0);
    QCOMPARE(controller.center()->rawMax().toDouble(), 180.0);
    QCOMPARE(controller.center()->rawValue().toDouble(), 0.0);
    QCOMPARE(controller.min()->shortDescription(), QStringLiteral("Minimum parameter value"));
    QCOMPARE(controller.max()->shortDescription(), QStringLiteral("Maximum parameter value"));
    QCOMPARE(controller.max()->decimalPlaces(), 7);
    // Until a fact is set there is nothing to tune, so the pointer is null and the controller is
    // not ready.
    QCOMPARE(controller.tuningFact(), nullptr);
    QVERIFY(!controller.ready());
}

void RCToParamDialogControllerTest::tuningFactTakesValueAndRange()
{
    // Handed over before connect(), so the vehicle already has the parameter when the parameters
    // are loaded.
    _connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        simulated.setParameters({{tunedName, MAV_PARAM_TYPE_REAL32, 0.5}});
    });
    QVERIFY(_connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA));
    Vehicle* vehicle = _connection.vehicle();
    QTRY_COMPARE_WITH_TIMEOUT(multiVehicleManager()->activeVehicle(), vehicle, TavTestWaits::arrivalMs);
    // The parameter is looked up right below, which needs the loading to be finished.
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->parameterManager()->parametersReady(), parametersTimeoutMs);
    Fact* parameter = vehicle->parameterManager()->getParameter(-1, tunedName);
    // A parameter of the range -1 to 1.
    auto* range = new FactMetaData(FactMetaData::ValueType_t::Float, parameter);
    range->setRawMin(-1.0);
    range->setRawMax(1.0);
    // Set before the fact goes to the controller, because min and max are expected to hold this
    // range as soon as setTuningFact() returns.
    parameter->setMetaData(range);
    // Forgets what arrived while connecting, so a read request found later belongs to the refresh.
    _connection.simulated()->clearReceivedMessages();

    RCToParamDialogController controller;
    QSignalSpy tuningSpy(&controller, &RCToParamDialogController::tuningFactChanged);
    QSignalSpy readySpy(&controller, &RCToParamDialogController::readyChanged);
    controller.setTuningFact(parameter);

    QCOMPARE(tuningSpy.count(), 1);
    QCOMPARE(tuningSpy.first().first().value<Fact*>(), parameter);
    // The center starts at the parameter's current value, 0.5, while min and max come from its
    // metadata, -1 and 1. All three are filled in without waiting for the vehicle.
    QCOMPARE(controller.center()->rawValue().toDouble(), 0.5);
    QCOMPARE(controller.min()->rawValue().toDouble(), -1.0);
    QCOMPARE(controller.max()->rawValue().toDouble(), 1.0);
    // Still false, since the answer to the refresh can only be handled once the event loop runs.
    QVERIFY(!controller.ready());

    // Ready once the vehicle has answered the refresh.
    QTRY_VERIFY_WITH_TIMEOUT(controller.ready(), TavTestWaits::arrivalMs);
    QCOMPARE(readySpy.count(), 1);
    const QList<mavlink_message_t> requests =
        _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_READ);
    QVERIFY(!requests.isEmpty());
    mavlink_param_request_read_t request;
    mavlink_msg_param_request_read_decode(&requests.first(), &request);
    // param_id is a fixed field of 16 bytes with no terminating null when a name fills it, so the
    // length is bounded by the field size. Here the name ends after 9 characters.
    QCOMPARE(QString::fromLatin1(request.param_id, int(qstrnlen(request.param_id, sizeof(request.param_id)))),
             tunedName);

    // The same fact again: announced again, one connection still.
    controller.setTuningFact(parameter);
    QCOMPARE(tuningSpy.count(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(readySpy.count(), 2, TavTestWaits::arrivalMs);
}

void RCToParamDialogControllerTest::writeWithoutVehicleChangesNothing()
{
    // The precondition of this test: the controller must find no active vehicle.
    QCOMPARE(multiVehicleManager()->activeVehicle(), nullptr);
    RCToParamDialogController controller;
    QSignalSpy tuningSpy(&controller, &RCToParamDialogController::tuningFactChanged);
    Fact fact(0, QStringLiteral("X"), FactMetaData::ValueType_t::Double, nullptr);
    // Differs from the center's initial 0, so a value taken over by mistake would show.
    fact.setRawValue(3.0);

    // Without an active vehicle the call is dropped as a whole: no signal, no stored fact and no
    // value copied.
    controller.setTuningFact(&fact);

    QCOMPARE(tuningSpy.count(), 0);
    QCOMPARE(controller.tuningFact(), nullptr);
    QCOMPARE(controller.center()->rawValue().toDouble(), 0.0);
}

void RCToParamDialogControllerTest::readyWritesOnlyOnChange()
{
    RCToParamDialogController controller;
    QSignalSpy readySpy(&controller, &RCToParamDialogController::readyChanged);

    // Ready starts as false, so this call changes nothing. The next one turns it true and is
    // reported, and the repeat is silent, which leaves one signal.
    controller.setReady(false);
    controller.setReady(true);
    controller.setReady(true);

    QCOMPARE(readySpy.count(), 1);
    QCOMPARE(readySpy.first().first().toBool(), true);
}

TAV_REGISTER_APP_TEST(RCToParamDialogControllerTest)
#include "RCToParamDialogControllerTest.moc"
