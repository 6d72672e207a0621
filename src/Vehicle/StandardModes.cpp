/*
 * Downloads the vehicle's flight modes by requesting one index after another, each reply
 * triggering the next request. Replies collect in _nextModes, and only a finished download
 * replaces _modes, so readers keep the former list during a download and after a failed one. A
 * request made in the middle of a download does not start a second one alongside: it marks the
 * running one for a restart, which happens when the pending reply arrives.
 */
#include "StandardModes.h"

#include "TavLoggingCategory.h"

#include <cstring>
#include <iterator>

TAV_LOGGING_CATEGORY(StandardModesLog, "StandardModesLog")

namespace {

// Index 0 is not a mode: in AVAILABLE_MODES it asks for all modes at once, while this download
// takes them singly.
constexpr int firstModeIndex = 1;
// The last byte of mode_name is its terminator, even when the sender filled it.
constexpr size_t maxModeNameLength = MAVLINK_MSG_AVAILABLE_MODES_FIELD_MODE_NAME_LEN - 1;

QString standardModeName(uint8_t standardMode)
{
    switch (standardMode) {
    case MAV_STANDARD_MODE_POSITION_HOLD:
        return QStringLiteral("Position");
    case MAV_STANDARD_MODE_ORBIT:
        return QStringLiteral("Orbit");
    case MAV_STANDARD_MODE_CRUISE:
        return QStringLiteral("Cruise");
    case MAV_STANDARD_MODE_ALTITUDE_HOLD:
        return QStringLiteral("Altitude");
    case MAV_STANDARD_MODE_SAFE_RECOVERY:
        return QStringLiteral("Safe Recovery");
    case MAV_STANDARD_MODE_MISSION:
        return QStringLiteral("Mission");
    case MAV_STANDARD_MODE_LAND:
        return QStringLiteral("Land");
    case MAV_STANDARD_MODE_TAKEOFF:
        return QStringLiteral("Takeoff");
    // An empty name tells modeOf() to use the name the vehicle sent.
    default:
        return QString();
    }
}

// Modes the vehicle enters by itself or through their own commands.
bool isNeverSetByName(const QString& name)
{
    static const QStringList names = {QStringLiteral("Takeoff"), QStringLiteral("VTOL Takeoff"),
                                      QStringLiteral("Orbit"), QStringLiteral("Land"), QStringLiteral("Return")};
    return names.contains(name);
}

// A known standard mode gets the station's own name, so it reads the same on different vehicles;
// mode_name serves the others. Whether a mode can be set is decided from the name before
// _updateModes() numbers duplicates, so a second "Land" shown as "Land (1)" stays unavailable too.
StandardModes::Mode modeOf(const mavlink_available_modes_t& availableModes)
{
    StandardModes::Mode mode;
    mode.name = standardModeName(availableModes.standard_mode);
    if (mode.name.isEmpty()) {
        mode.name = QString::fromUtf8(availableModes.mode_name,
                                      static_cast<int>(strnlen(availableModes.mode_name, maxModeNameLength)));
    }
    mode.standardMode = availableModes.standard_mode;
    mode.advanced = (availableModes.properties & MAV_MODE_PROPERTY_ADVANCED) != 0;
    mode.cannotBeSet =
        isNeverSetByName(mode.name) || (availableModes.properties & MAV_MODE_PROPERTY_NOT_USER_SELECTABLE) != 0;
    return mode;
}

} // namespace

StandardModes::StandardModes(Vehicle* vehicle)
    : QObject(vehicle)
    , _vehicle(vehicle)
{
}

void StandardModes::request()
{
    // The pending reply belongs to the old download. Clearing _nextModes now would let that reply
    // slip into the new one.
    if (_requestActive) {
        _wantReset = true;
        return;
    }
    _nextModes.clear();
    qCDebug(StandardModesLog) << "Requesting available modes";
    requestMode(firstModeIndex);
}

void StandardModes::requestMode(int modeIndex)
{
    _requestActive = true;
    _vehicle->requestMavlinkMessage(gotMessage, this, MAVLINK_MSG_ID_AVAILABLE_MODES, static_cast<float>(modeIndex));
}

void StandardModes::gotMessage(void* context, MAV_RESULT result,
                               Vehicle::RequestMessageResultHandlerFailureCode_t /*failureCode*/,
                               const mavlink_message_t& message)
{
    // The request takes a plain function, so the object travels as the context pointer given in
    // requestMode().
    static_cast<StandardModes*>(context)->_gotMessage(result, message);
}

void StandardModes::_gotMessage(MAV_RESULT result, const mavlink_message_t& message)
{
    // Has to come first: with the flag still set, the request() below would only ask for another
    // reset and send nothing.
    _requestActive = false;
    // The reply is dropped even if it was the last one. requestCompleted() stays silent as well,
    // since the restarted download will report its own end.
    if (_wantReset) {
        _wantReset = false;
        request();
        return;
    }
    // One failed index ends the whole download. The partial _nextModes is not published and is
    // cleared by the next request().
    if (result != MAV_RESULT_ACCEPTED) {
        qCDebug(StandardModesLog) << "Failed to retrieve available modes" << result;
        emit requestCompleted();
        return;
    }

    mavlink_available_modes_t availableModes;
    mavlink_msg_available_modes_decode(&message, &availableModes);
    const Mode mode = modeOf(availableModes);
    qCDebug(StandardModesLog) << "Got mode:" << mode.name << ", idx:" << availableModes.mode_index << ", custom_mode"
                              << availableModes.custom_mode;
    // Keyed by custom mode, so a later entry with the same key replaces the earlier one.
    _nextModes.insert(availableModes.custom_mode, mode);

    // Indexes run from 1 to number_modes inclusive: with three modes, replies 1 and 2 ask for the
    // next, and reply 3 completes.
    if (availableModes.mode_index < availableModes.number_modes) {
        requestMode(availableModes.mode_index + 1);
        return;
    }
    qCDebug(StandardModesLog) << "Completed, num modes:" << _nextModes.count();
    _modes = _nextModes;
    _updateModes();
    // Set before the signals, so that their handlers find hasModes() true and the new names in
    // place.
    _hasModes = true;
    emit modesUpdated();
    emit requestCompleted();
}

// Modes that share a name are told apart by a number, in ascending custom mode.
void StandardModes::_updateModes()
{
    for (auto it = _modes.begin(); it != _modes.end(); ++it) {
        // The first holder keeps the plain name: three modes called "Auto" become "Auto", "Auto
        // (1)" and "Auto (2)". The renamed ones no longer match when their own turn comes.
        int duplicates = 0;
        for (auto later = std::next(it); later != _modes.end(); ++later) {
            if (later->name == it->name) {
                later->name += QStringLiteral(" (%1)").arg(++duplicates);
            }
        }
    }
}

QStringList StandardModes::flightModes() const
{
    QStringList names;
    for (const Mode& mode : _modes) {
        if (!mode.cannotBeSet) {
            names.append(mode.name);
        }
    }
    return names;
}

QString StandardModes::flightMode(uint32_t customMode) const
{
    const auto it = _modes.constFind(customMode);
    if (it == _modes.constEnd()) {
        // arg() fills the lowest-numbered marker present, so %2 works alone: mode 7 gives "Unknown
        // 7".
        return tr("Unknown %2").arg(customMode);
    }
    return it->name;
}
