#pragma once

#include "MAVLinkLib.h"
#include "PendingCommands.h"
#include "SimulatedCamera.h"
#include "SimulatedComponent.h"
#include "SimulatedMavlinkEndpoint.h"
#include "TavCameraControl.h"
#include "TavTestWaits.h"
#include "Vehicle.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QTest>

#include <algorithm>

#include <cstring>

// Shared by the camera tests.
namespace CameraTestSupport {

// Upper bound on waits that only end a hung test.
constexpr int waitMs = TavTestWaits::arrivalMs;

// Requests of one form to one camera go out apart enough that each has its
// answer before the next: the vehicle refuses a command while its twin
// waits for an answer.
constexpr int never = 10 * 60 * 1000;

// The initialisation's requests wait for the test, which sends them one at a
// time; retries and stream look-ups keep their own, shortened, pace.
inline TavCameraControl::Timing drivenTiming()
{
    TavCameraControl::Timing timing;
    timing.streamCheckMs = never;
    timing.settingsRequestMs = never;
    timing.settingsRepeatMs = never;
    timing.storageRequestMs = never;
    timing.firstCaptureStatusMs = never;
    timing.captureStatusBusyMs = 200;
    timing.requestRetryMs = 100;
    timing.streamInfoFirstMs = 300;
    timing.streamInfoMissingMs = 300;
    timing.streamStatusMs = 600;
    return timing;
}

// The initialisation at its own pace, in its order, shortened.
inline TavCameraControl::Timing initialisationTiming()
{
    TavCameraControl::Timing timing = drivenTiming();
    timing.streamCheckMs = 100;
    timing.settingsRequestMs = 500;
    timing.settingsRepeatMs = 900;
    timing.storageRequestMs = 1300;
    timing.firstCaptureStatusMs = 1700;
    timing.streamInfoFirstMs = never;
    return timing;
}

// Waits until the camera took, and the vehicle heard the answers to,
// everything sent to it before the call. The answer to a marker command
// cannot show that: the vehicle matches answers by command alone, and on a
// busy machine the late answer to a marker it gave up ended the next
// marker's wait before the camera had it. The marker's arrival at the
// camera, and then a message the camera sends after its answers, do.
inline bool flushCamera(Vehicle* vehicle, SimulatedCamera& camera)
{
    const int componentId = camera.component().componentId();
    // An earlier marker still open would have this one refused as its twin.
    if (!PendingCommands::waitUntilSettled(vehicle, componentId, MAV_CMD_DO_DIGICAM_CONTROL)) {
        return false;
    }
    const int first = camera.commands().count();
    vehicle->sendMavCommand(componentId, MAV_CMD_DO_DIGICAM_CONTROL, false);
    const auto markerArrived = [&camera, first] {
        const QList<mavlink_command_long_t> commands = camera.commands().mid(first);
        return std::any_of(commands.cbegin(), commands.cend(), [](const mavlink_command_long_t& command) {
            return command.command == MAV_CMD_DO_DIGICAM_CONTROL;
        });
    };
    if (!QTest::qWaitFor(markerArrived, waitMs)) {
        return false;
    }
    static int32_t lastEcho = 0;
    mavlink_named_value_int_t echo{};
    echo.value = ++lastEcho;
    bool echoed = false;
    const QMetaObject::Connection connection =
        QObject::connect(vehicle, &Vehicle::mavlinkMessageReceived, [&](const mavlink_message_t& message) {
            echoed = echoed
                     || (message.msgid == MAVLINK_MSG_ID_NAMED_VALUE_INT && message.compid == componentId
                         && mavlink_msg_named_value_int_get_value(&message) == echo.value);
        });
    camera.component().endpoint().send(MAVLINK_MSG_ID_NAMED_VALUE_INT, echo);
    const bool heard = QTest::qWaitFor([&echoed] { return echoed; }, waitMs);
    QObject::disconnect(connection);
    // The marker itself answered or given up, so that the next one goes out.
    return heard && PendingCommands::waitUntilSettled(vehicle, componentId, MAV_CMD_DO_DIGICAM_CONTROL);
}

inline mavlink_camera_information_t informationOf(const char* model, uint32_t flags)
{
    mavlink_camera_information_t information{};
    std::strncpy(reinterpret_cast<char*>(information.vendor_name), "Lumo", sizeof(information.vendor_name));
    std::strncpy(reinterpret_cast<char*>(information.model_name), model, sizeof(information.model_name));
    information.flags = flags;
    return information;
}

// A command as the camera received it: its id and first two parameters.
struct SentCommand
{
    int command;
    float param1;
    float param2;

    bool operator==(const SentCommand& other) const
    {
        return command == other.command && param1 == other.param1 && param2 == other.param2;
    }
};

inline QList<SentCommand> sentCommands(const QList<mavlink_command_long_t>& commands)
{
    QList<SentCommand> sent;
    for (const mavlink_command_long_t& command : commands) {
        sent.append({int(command.command), command.param1, command.param2});
    }
    return sent;
}

inline char* toString(const SentCommand& sent)
{
    return qstrdup(QByteArray("(" + QByteArray::number(sent.command) + ", " + QByteArray::number(sent.param1) + ", "
                              + QByteArray::number(sent.param2) + ")")
                       .constData());
}

} // namespace CameraTestSupport

Q_DECLARE_METATYPE(CameraTestSupport::SentCommand)
Q_DECLARE_METATYPE(QList<CameraTestSupport::SentCommand>)
