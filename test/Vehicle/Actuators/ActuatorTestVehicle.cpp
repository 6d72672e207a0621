/*
 * Prepares a simulated vehicle with start parameters and three metadata files, connects to it and
 * waits until its parameters and actuator model are there. The general file points to the
 * parameter and actuator files, which the simulated FTP server holds. One function makes the list
 * of start values both for the connection and for putting them back, so the two cannot drift
 * apart. The accessors go through the connected vehicle and are for use between a successful
 * connect() and disconnect().
 */
#include "ActuatorTestVehicle.h"

#include "ActuatorFixtures.h"
#include "Actuators.h"
#include "Fact.h"
#include "ParameterManager.h"
#include "SimulatedComponentMetadataHandler.h"
#include "SimulatedFtpServer.h"
#include "SimulatedPX4Parameters.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

constexpr int parametersTimeoutMs = 60000;
constexpr int writesTimeoutMs = TavTestWaits::arrivalMs;
// Fixed numbers, one for each metadata file, not checksums computed from the content below.
constexpr uint32_t generalCrc = 0x6201;
constexpr uint32_t parameterCrc = 0x6202;
constexpr uint32_t actuatorsCrc = 0x6203;
constexpr int rotorCount = 6;
// Rotors 0 to 3 form a quadcopter X; 4 and 5 sit under rotors 0 and 1.
constexpr float rotorX[rotorCount] = {0.25f, -0.25f, 0.25f, -0.25f, 0.25f, -0.25f};
// Rotors 0 and 1 stand on one diagonal and 2 and 3 on the other; 4 and 5 repeat the X and Y of 0
// and 1.
constexpr float rotorY[rotorCount] = {0.25f, -0.25f, -0.25f, 0.25f, 0.25f, -0.25f};
// Z points down, so 0.1 puts the last two rotors below the others. Each of them also has the KM
// sign opposite to the rotor above it.
constexpr float rotorZ[rotorCount] = {0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.1f};
// Positive KM spins counter-clockwise.
constexpr float rotorKm[rotorCount] = {0.05f, 0.05f, -0.05f, -0.05f, -0.05f, -0.05f};

QList<SimulatedParameter> startParameters()
{
    // PWM_MAIN_REV is 5, so bits 0 and 2 are set and the others clear. CA_ROTOR_COUNT is 4
    // although parameters for six rotors follow below; the last two are there for the hexacopter
    // document.
    QList<SimulatedParameter> parameters = {
        {"SYS_CTRL_ALLOC", MAV_PARAM_TYPE_INT32, 1},   {"CA_AIRFRAME", MAV_PARAM_TYPE_INT32, 0},
        {"CA_ROTOR_COUNT", MAV_PARAM_TYPE_INT32, 4},   {"PWM_MAIN_EN", MAV_PARAM_TYPE_INT32, 1},
        {"PWM_MAIN_RATE", MAV_PARAM_TYPE_INT32, 400},  {"PWM_MAIN_REV", MAV_PARAM_TYPE_INT32, 5},
        {"PWM_MAIN_TIM0", MAV_PARAM_TYPE_INT32, 400},  {"CA_SV_CS0_TYPE", MAV_PARAM_TYPE_INT32, 1},
        {"CA_SV_CS1_TYPE", MAV_PARAM_TYPE_INT32, 2},   {"CA_SV_CS0_TRQ_R", MAV_PARAM_TYPE_REAL32, 0.5},
        {"CA_SV_CS1_TRQ_R", MAV_PARAM_TYPE_REAL32, 0.5}, {"CA_SV_TL_MAXA", MAV_PARAM_TYPE_REAL32, 30},
        {"CA_R_REV", MAV_PARAM_TYPE_INT32, 0},         {"CA_SV_CS_COUNT", MAV_PARAM_TYPE_INT32, 3},
        {"PWM_MAIN_FAIL1", MAV_PARAM_TYPE_INT32, -1},  {"CA_SV_TL_COUNT", MAV_PARAM_TYPE_INT32, 0},
    };
    // A vehicle that is set up otherwise: no notice of a missing airframe
    // or calibration reaches the message the cases read.
    parameters.append(SimulatedPX4Parameters::setUpQuadrotor());
    // Outputs 1 to 4 drive motors 1 to 4 and output 5 the first servo. There is no PWM_MAIN_FUNC6,
    // which leaves the document's channel MAIN 6 without its function parameter.
    const int functions[] = {101, 102, 103, 104, 201};
    for (int i = 1; i <= 5; ++i) {
        parameters.append({QStringLiteral("PWM_MAIN_FUNC%1").arg(i), MAV_PARAM_TYPE_INT32, double(functions[i - 1])});
        parameters.append({QStringLiteral("PWM_MAIN_DIS%1").arg(i), MAV_PARAM_TYPE_INT32, 900});
    }
    // The second bank of the two-output document; unassigned.
    for (int i = 1; i <= 2; ++i) {
        parameters.append({QStringLiteral("PWM_AUX_FUNC%1").arg(i), MAV_PARAM_TYPE_INT32, 0});
    }
    for (int i = 0; i < rotorCount; ++i) {
        const QString prefix = QStringLiteral("CA_ROTOR%1_").arg(i);
        parameters.append({prefix + "PX", MAV_PARAM_TYPE_REAL32, rotorX[i]});
        parameters.append({prefix + "PY", MAV_PARAM_TYPE_REAL32, rotorY[i]});
        parameters.append({prefix + "PZ", MAV_PARAM_TYPE_REAL32, rotorZ[i]});
        parameters.append({prefix + "KM", MAV_PARAM_TYPE_REAL32, rotorKm[i]});
        parameters.append({prefix + "AX", MAV_PARAM_TYPE_REAL32, 0});
        parameters.append({prefix + "AY", MAV_PARAM_TYPE_REAL32, 0});
        // With Z pointing down, an axis of (0, 0, -1) is thrust straight up.
        parameters.append({prefix + "AZ", MAV_PARAM_TYPE_REAL32, -1});
    }
    return parameters;
}

// Describes one integer parameter with its named values; the name doubles as the short
// description.
QJsonObject enumerated(const QString& name, const QList<QPair<int, QString>>& values)
{
    QJsonArray entries;
    for (const auto& [value, description] : values) {
        entries.append(QJsonObject{{"value", value}, {"description", description}});
    }
    return QJsonObject{{"name", name}, {"type", "Int32"}, {"shortDesc", name}, {"values", entries}};
}

QByteArray parameterMetadata()
{
    // Function 400 is in the actuator document but not here, and the PWM_AUX functions get no
    // enumeration at all.
    const QList<QPair<int, QString>> functions = {{0, "Disabled"},  {101, "Motor 1"}, {102, "Motor 2"},
                                                  {103, "Motor 3"}, {104, "Motor 4"}, {105, "Motor 5"},
                                                  {106, "Motor 6"}, {201, "Servo 1"}, {202, "Servo 2"}};
    const QList<QPair<int, QString>> servoTypes = {{1, "Elevator"}, {2, "Rudder"}, {3, "Left Aileron"}};
    QJsonArray parameters;
    for (int i = 1; i <= 5; ++i) {
        parameters.append(enumerated(QStringLiteral("PWM_MAIN_FUNC%1").arg(i), functions));
    }
    parameters.append(enumerated(QStringLiteral("CA_SV_CS0_TYPE"), servoTypes));
    parameters.append(enumerated(QStringLiteral("CA_SV_CS1_TYPE"), servoTypes));
    return QJsonDocument(QJsonObject{{"version", 1}, {"parameters", parameters}}).toJson();
}

QByteArray generalMetadata()
{
    // The uris have to name the files that connect() stores under "/etc/"; a path changed in one
    // place has to change in the other. The checksums are cast because a JSON value has no
    // constructor for an unsigned 32-bit number and the choice among the others would be
    // ambiguous.
    const QJsonObject parameterType{{"type", int(COMP_METADATA_TYPE_PARAMETER)},
                                    {"uri", "mftp://etc/parameters.json"},
                                    {"fileCrc", qint64(parameterCrc)}};
    const QJsonObject actuatorsType{{"type", int(COMP_METADATA_TYPE_ACTUATORS)},
                                    {"uri", "mftp://etc/actuators.json"},
                                    {"fileCrc", qint64(actuatorsCrc)}};
    return QJsonDocument(QJsonObject{{"version", 1}, {"metadataTypes", QJsonArray{parameterType, actuatorsType}}})
        .toJson();
}

} // namespace

bool ActuatorTestVehicle::connect()
{
    // Handed over before the connection starts, so that metadata, files and parameters are in
    // place when the vehicle is first asked for them.
    _connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        simulated.componentMetadata()->setComponentMetadata(generalCrc, QStringLiteral("mftp://etc/general.json"));
        simulated.ftpServer()->setFiles(
            {{"/etc/general.json", generalMetadata()}, {"/etc/parameters.json", parameterMetadata()},
                                        {"/etc/actuators.json", ActuatorFixtures::quadWithTiltServo()}});
        simulated.setParameters(startParameters());
    });
    // parameters() goes through vehicle(), so the wait below begins only after the connection has
    // succeeded.
    if (!_connection.connect()) {
        return false;
    }
    // Both conditions are polled together, and a timeout of either gives false.
    return QTest::qWaitFor([this] { return parameters()->parametersReady() && vehicle()->actuators(); },
                           parametersTimeoutMs);
}

bool ActuatorTestVehicle::disconnect()
{
    // Replacing the connection also drops the set-up function and any system id given to the old
    // one; a later connect() with another id needs setSystemId() again.
    _connection = ConnectedSimulatedVehicle();
    return VehicleTestHelpers::closeEverything();
}

ParameterManager* ActuatorTestVehicle::parameters() const
{
    return vehicle()->parameterManager();
}

Fact* ActuatorTestVehicle::fact(const QString& name) const
{
    if (!parameters()->parameterExists(-1, name)) {
        // qFail records the failure but does not leave the calling test function, which goes on
        // with a null pointer unless it checks.
        QTest::qFail(qPrintable(QStringLiteral("No parameter ") + name), __FILE__, __LINE__);
        return nullptr;
    }
    return parameters()->getParameter(-1, name);
}

bool ActuatorTestVehicle::waitForWrites() const
{
    // False means that writes were still pending when the time ran out.
    return QTest::qWaitFor([this] { return !parameters()->pendingWrites(); }, writesTimeoutMs);
}

bool ActuatorTestVehicle::restoreParameters() const
{
    // Goes through the whole start list, whether or not a test changed the parameter.
    for (const SimulatedParameter& parameter : startParameters()) {
        Fact* parameterFact = parameters()->getParameter(-1, parameter.name);
        // The list keeps its values as doubles, so each is cast to what the fact holds:
        // CA_SV_CS0_TRQ_R goes back as the float 0.5, PWM_MAIN_RATE as the integer 400.
        if (parameterFact->type() == FactMetaData::ValueType_t::Float) {
            parameterFact->setRawValue(static_cast<float>(parameter.value));
        } else {
            parameterFact->setRawValue(static_cast<int>(parameter.value));
        }
    }
    return waitForWrites();
}
