/*
 * Provides a simulated ArduPilot quadrotor whose parameters come from a resource file, and helpers
 * to see what is written to it. connect() loads the list, lets the caller change it and returns
 * true only when the vehicle is active and its parameters are ready. After that, awaitSetsBefore()
 * and receivedSets() show which PARAM_SET messages reached the simulated side, in order of
 * receipt.
 */
#include "CopterParameterVehicle.h"

#include "Fact.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "QmlObjectListModel.h"
#include "SimulatedVehicle.h"
#include "TavTestWaits.h"
#include "Vehicle.h"
#include "VehicleTestHelpers.h"

#include <QFile>
#include <QTest>
#include <QTextStream>

#include <algorithm>

namespace {

// Upper bounds that only end a hung test: a busy machine under the sanitizers
// takes many seconds over the whole set.
constexpr int parametersTimeoutMs = 60000;

// A parameter name that fills all 16 characters of the field has no terminating null, so the
// length is capped at the field size.
QString paramId(const char* field)
{
    return QString::fromLatin1(field, int(qstrnlen(field, MAVLINK_MSG_PARAM_SET_FIELD_PARAM_ID_LEN)));
}

} // namespace

namespace CopterParameterVehicle {

const QString parameterFile = QStringLiteral(":/FirmwarePlugin/APM/Copter.OfflineEditing.params");

QList<SimulatedParameter> parameters()
{
    QList<SimulatedParameter> parameters;
    QFile file(parameterFile);
    // A file that cannot be opened gives an empty list, not an error.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return parameters;
    }
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        const QStringList fields = line.split(QLatin1Char('\t'));
        // A usable line has exactly five fields separated by tabs: the third is the name, the
        // fourth the value, the fifth the type number. Comments and lines of another shape are
        // skipped.
        if (line.startsWith(QLatin1Char('#')) || fields.count() != 5) {
            continue;
        }
        parameters << SimulatedParameter{fields.at(2), static_cast<MAV_PARAM_TYPE>(fields.at(4).toInt()),
                                         fields.at(3).toDouble()};
    }
    return parameters;
}

// The remaining parameters keep their order. The predicate must hold a function, since calling an
// empty one throws.
void keepOnly(QList<SimulatedParameter>& parameters, const std::function<bool(const QString& name)>& kept)
{
    parameters.erase(std::remove_if(parameters.begin(), parameters.end(),
                                    [&kept](const SimulatedParameter& parameter) { return !kept(parameter.name); }),
                     parameters.end());
}

bool connect(ConnectedSimulatedVehicle& connection, const ParameterChanges& changes)
{
    QList<SimulatedParameter> copter = parameters();
    if (changes) {
        changes(copter);
    }
    connection.setTransport(ConnectedSimulatedVehicle::Transport::Tcp);
    // The set-up holds its own copy of the list and must be registered before the connection is
    // made.
    connection.setSimulatedSetUp([copter](SimulatedVehicle& simulated) {
        simulated.setParameters(copter);
        // The vehicle sends none of the messages the ground station asks for
        // while it connects: it refuses the requests, as ArduPilot refuses
        // one for a message it does not stream, so that each ends at once
        // instead of after the wait for a message that never comes.
        simulated.setCommandResult(MAV_CMD_REQUEST_MESSAGE, MAV_RESULT_FAILED);
    });
    if (!connection.connect(MAV_AUTOPILOT_ARDUPILOTMEGA, MAV_TYPE_QUADROTOR)) {
        return false;
    }
    Vehicle* vehicle = connection.vehicle();
    // The second wait starts only if the first succeeds, so a vehicle that never becomes active
    // fails without the long parameter timeout.
    return QTest::qWaitFor([vehicle] { return VehicleTestHelpers::multiVehicleManager()->activeVehicle() == vehicle; },
                           TavTestWaits::arrivalMs) &&
           QTest::qWaitFor([vehicle] { return vehicle->parameterManager()->parametersReady(); },
                           parametersTimeoutMs);
}

QStringList namesOf(const QmlObjectListModel* list)
{
    QStringList names;
    for (int index = 0; index < list->count(); ++index) {
        names << list->value<QObject>(index)->property("name").toString();
    }
    return names;
}

QList<QPair<QString, double>> receivedSets(const SimulatedVehicle& simulated)
{
    QList<QPair<QString, double>> sets;
    for (const mavlink_message_t& message : simulated.receivedMessages(MAVLINK_MSG_ID_PARAM_SET)) {
        mavlink_param_set_t set;
        mavlink_msg_param_set_decode(&message, &set);
        // The value travels as a float, so 0.1 comes back as roughly 0.1000000015 and should not
        // be compared exactly with a double.
        sets << qMakePair(paramId(set.param_id), double(set.param_value));
    }
    return sets;
}

// Sets a marker parameter and waits until it is the last one received. This relies on sets
// arriving in the order they were made, and on the marker not being the last entry already, or the
// wait ends at once.
bool awaitSetsBefore(ConnectedSimulatedVehicle& connection, const QString& markerName, double markerValue)
{
    connection.vehicle()->parameterManager()->getParameter(-1, markerName)->setRawValue(markerValue);
    const SimulatedVehicle& simulated = *connection.simulated();
    return QTest::qWaitFor([&simulated, &markerName] {
        const QList<QPair<QString, double>> sets = receivedSets(simulated);
        return !sets.isEmpty() && sets.last().first == markerName;
    }, parametersTimeoutMs);
}

} // namespace CopterParameterVehicle
