/*
 * Receives parsed events from one EventHandler per component and sorts them into the arming check
 * report, calibration signals and text messages. _eventHandler creates the handlers on first use
 * and wires them to _handleEvent and _sendEventRequest. The report is rebuilt when a component's
 * checks change or the flight mode does, because results are grouped by mode. setEventsMetadata
 * must load the metadata before it looks up mode groups, and asks the vehicle for its checks last.
 */
#include "Vehicle.h"

#include "EventHandler.h"
#include "FirmwarePlugin.h"
#include "HealthAndArmingCheckReport.h"
#include "MAVLinkProtocol.h"
#include "StandardModes.h"

namespace {

const QString eventProfile = QStringLiteral("dev");
const std::string healthGroup = "health";
const std::string armingCheckGroup = "arming_check";
const std::string calibrationGroup = "calibration";
const std::string defaultGroup = "default";
const std::string appendChecksType = "append_health_and_arming_messages";
const QString takeoffModeName = QStringLiteral("Takeoff");
const QString missionModeName = QStringLiteral("Mission");
constexpr int noSeverity = -1;
constexpr int leastSevereMappedLevel = MAV_SEVERITY_INFO;
constexpr uint8_t warningLogLevel = MAV_SEVERITY_WARNING;

// External log levels 0 to 6 share their values with MAV_SEVERITY; debug
// and disabled have no severity.
int eventSeverity(const events::parser::ParsedEvent& event)
{
    const int level = event.externalLogLevel();
    // A warning, level 4, stays 4; debug, level 7, becomes -1.
    return level <= leastSevereMappedLevel ? level : noSeverity;
}

// Warnings and worse when there are any, else every check.
QStringList checkMessagesToAppend(const std::vector<events::HealthAndArmingChecks::Check>& checks)
{
    QStringList severe;
    QStringList all;
    for (const events::HealthAndArmingChecks::Check& check : checks) {
        const QString message = QString::fromStdString(check.message);
        all.append(message);
        // Lower numbers are more severe, so this keeps warnings and everything worse. The mask
        // leaves just the external level of the packed value. With one warning and two infos only
        // the warning is returned; with two infos alone, both are.
        if ((check.logLevels & HealthAndArmingCheckReport::externalLogLevelMask) <= warningLogLevel) {
            severe.append(message);
        }
    }
    return severe.isEmpty() ? all : severe;
}

} // namespace

EventHandler* Vehicle::_eventHandler(uint8_t componentId)
{
    // A component without an entry yields null and falls through to creation.
    if (EventHandler* handler = _eventHandlers.value(componentId)) {
        return handler;
    }
    auto* handler = new EventHandler(
        this, eventProfile,
        [this, componentId](std::unique_ptr<events::parser::ParsedEvent> event) { _handleEvent(componentId, std::move(event)); },
        [this](const mavlink_request_event_t& request) { _sendEventRequest(request); },
        static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId()), MAVLinkProtocol::gcsComponentId,
        static_cast<uint8_t>(_id), componentId);
    // Inserted before the signals are connected, because _updateHealthAndArmingCheckReport looks
    // the handler up again and would otherwise create a second one.
    _eventHandlers.insert(componentId, handler);

    connect(handler, &EventHandler::healthAndArmingChecksUpdated, this,
            [this, componentId] { _updateHealthAndArmingCheckReport(componentId); });
    // With the handler as context object the connection ends when the handler is destroyed, so the
    // captured pointer is not used after that.
    connect(this, &Vehicle::flightModeChanged, handler, [this, componentId, handler] {
        // Until a component has delivered valid results, a mode change has nothing to report for
        // it.
        if (handler->healthAndArmingChecksValid()) {
            _updateHealthAndArmingCheckReport(componentId);
        }
    });
    return handler;
}

void Vehicle::_updateHealthAndArmingCheckReport(uint8_t componentId)
{
    EventHandler* handler = _eventHandler(componentId);
    _healthAndArmingCheckReport->update(componentId, handler->healthAndArmingCheckResults(),
                                        handler->getModeGroup(static_cast<int32_t>(_customMode)));
}

void Vehicle::_sendEventRequest(const mavlink_request_event_t& request)
{
    const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    // The channel is known only when sending, so the message is encoded inside the callback. It
    // captures locals by reference and must therefore run before this function returns.
    sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_request_event_encode_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                  &request);
        },
        "_sendEventRequest");
}

void Vehicle::_handleEvent(uint8_t componentId, std::unique_ptr<events::parser::ParsedEvent> event)
{
    const int severity = eventSeverity(*event);
    // These reach the user through the check report instead, so they are not repeated as text.
    if (event->group() == healthGroup || event->group() == armingCheckGroup) {
        return;
    }
    if (event->group() == calibrationGroup) {
        // Ownership moves to a shared pointer that all receivers can hold; event is null
        // afterwards. Severity may be -1 here, since the level is not filtered for calibration.
        emit calibrationEventReceived(_id, componentId, severity,
                                      QSharedPointer<events::parser::ParsedEvent>(event.release()));
        return;
    }
    if (event->group() != defaultGroup || severity == noSeverity) {
        return;
    }

    // The texts come HTML-escaped from the handler, like status texts.
    QString message = QString::fromStdString(event->message());
    if (event->type() == appendChecksType && event->numArguments() > 0) {
        EventHandler* handler = _eventHandler(componentId);
        // The first argument is the custom mode whose checks are wanted. Going through uint32_t
        // first keeps the bits of a mode whose top bit is set.
        const int modeGroup = handler->getModeGroup(static_cast<int32_t>(static_cast<uint32_t>(event->argumentValue(0))));
        const QStringList checkMessages =
            checkMessagesToAppend(handler->healthAndArmingCheckResults().checksForModeGroup(modeGroup));
        if (!message.isEmpty() && !checkMessages.isEmpty()) {
            message += QStringLiteral("\n");
        }
        // A single check follows as a plain line, several become a dashed list, and none leaves
        // the text unchanged. "Denied" with checks A and B gives "Denied", "- A" and "- B" on
        // separate lines.
        if (checkMessages.count() == 1) {
            message += checkMessages.first();
        } else {
            for (const QString& checkMessage : checkMessages) {
                message += QStringLiteral("- ") + checkMessage + QStringLiteral("\n");
            }
        }
    }
    if (!message.isEmpty()) {
        emit textMessageReceived(_id, componentId, severity, message, QString::fromStdString(event->description()));
    }
}

void Vehicle::setEventsMetadata(uint8_t componentId, const QString& metadataJsonFileName)
{
    EventHandler* handler = _eventHandler(componentId);
    handler->setMetadata(metadataJsonFileName);

    const auto modeGroupOf = [this, handler](const QString& modeName) {
        bool known = false;
        uint32_t customMode = 0;
        // Once the standard modes are known they alone decide; a name missing there is not looked
        // up in the firmware plugin.
        if (_standardModes && _standardModes->hasModes()) {
            const QMap<uint32_t, StandardModes::Mode>& modes = _standardModes->modes();
            for (auto mode = modes.cbegin(); mode != modes.cend(); ++mode) {
                if (mode->name == modeName) {
                    known = true;
                    customMode = mode.key();
                    break;
                }
            }
        } else {
            uint8_t baseMode = 0;
            // Used here to translate the name: the plugin fills the two local variables, and
            // baseMode is not needed further.
            known = _firmwarePlugin->setFlightMode(modeName, &baseMode, &customMode);
        }
        if (!known) {
            return -1;
        }
        const int modeGroup = handler->getModeGroup(static_cast<int32_t>(customMode));
        if (modeGroup == -1) {
            qCDebug(VehicleLog) << "Failed to get mode group for mode" << modeName << "(Might not be in metadata)";
        }
        return modeGroup;
    };
    const int takeoffModeGroup = modeGroupOf(takeoffModeName);
    const int missionModeGroup = modeGroupOf(missionModeName);
    // Set before the checks are requested, so that the answers meet a report that knows its
    // groups. Either group is -1 when its mode is unknown.
    _healthAndArmingCheckReport->setModeGroups(takeoffModeGroup, missionModeGroup);

    // The vehicle answers with its arming checks as events.
    _sendMavCommandWorker(false, false, nullptr, _defaultComponentId, MAV_CMD_RUN_PREARM_CHECKS, MAV_FRAME_GLOBAL,
                          0, 0, 0, 0, 0, 0, 0);
}
