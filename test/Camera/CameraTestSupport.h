#pragma once

#include "MAVLinkLib.h"
#include "TavCameraControl.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>

#include <cstring>

// Shared by the camera tests.
namespace CameraTestSupport {

// Upper bound on waits that only end a hung test.
constexpr int waitMs = 30000;

// The cameras' intervals, shortened but apart enough that one request of a
// kind has its answer before the next of the same kind goes out: the
// vehicle refuses a command while its twin waits for an answer.
inline TavCameraControl::Timing fastTiming()
{
    TavCameraControl::Timing timing;
    // Unlike on a vehicle, stream discovery comes after the other requests,
    // which ask in the same form.
    timing.streamCheckMs = 900;
    timing.settingsRequestMs = 50;
    timing.settingsRepeatMs = 250;
    timing.storageRequestMs = 450;
    timing.firstCaptureStatusMs = 650;
    timing.captureStatusBusyMs = 200;
    timing.requestRetryMs = 100;
    timing.streamInfoFirstMs = 200;
    timing.streamInfoMissingMs = 200;
    timing.streamStatusMs = 400;
    return timing;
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
