/*
 * Converts ATTITUDE_TARGET messages into angles and rates in degrees. The target attitude arrives
 * as a quaternion, which is turned into Euler angles in radians, has its yaw moved into the
 * compass range and is then scaled. The body rates need only the scaling.
 */
#include "VehicleSetpointFactGroup.h"

#include "MAVLinkLib.h"
#include "TelemetryFacts.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float degreesPerRadian = 57.29578f;
constexpr float fullCircleRadians = static_cast<float>(2.0 * M_PI);

} // namespace

VehicleSetpointFactGroup::VehicleSetpointFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/SetpointFact.json"), parent)
    , _rollFact(0, QStringLiteral("roll"), FactMetaData::ValueType_t::Double, this)
    , _pitchFact(0, QStringLiteral("pitch"), FactMetaData::ValueType_t::Double, this)
    , _yawFact(0, QStringLiteral("yaw"), FactMetaData::ValueType_t::Double, this)
    , _rollRateFact(0, QStringLiteral("rollRate"), FactMetaData::ValueType_t::Double, this)
    , _pitchRateFact(0, QStringLiteral("pitchRate"), FactMetaData::ValueType_t::Double, this)
    , _yawRateFact(0, QStringLiteral("yawRate"), FactMetaData::ValueType_t::Double, this)
{
    for (Fact* fact : {&_rollFact, &_pitchFact, &_yawFact, &_rollRateFact, &_pitchRateFact, &_yawRateFact}) {
        _addFact(fact, fact->name());
        fact->setRawValue(TelemetryFacts::noValue);
    }
}

void VehicleSetpointFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_ATTITUDE_TARGET) {
        return;
    }
    mavlink_attitude_target_t attitudeTarget;
    mavlink_msg_attitude_target_decode(&message, &attitudeTarget);

    // The packed record may place the quaternion unaligned: copy it out.
    float quaternion[4];
    std::memcpy(quaternion, attitudeTarget.q, sizeof(quaternion));
    float roll = 0;
    float pitch = 0;
    float yaw = 0;
    // Reads the four values in the order w, x, y, z, as the message carries them, and returns
    // radians with yaw between -pi and pi.
    mavlink_quaternion_to_euler(quaternion, &roll, &pitch, &yaw);
    // Headings run from 0 to 360 degrees.
    if (yaw < 0) {
        // This has to happen before the conversion, while yaw is still in radians: -pi/2 becomes
        // 3pi/2, which is shown as 270 degrees instead of -90.
        yaw += fullCircleRadians;
    }
    // Roll and pitch keep their sign, as only yaw is a heading.
    TelemetryFacts::setValue(_rollFact, roll * degreesPerRadian);
    TelemetryFacts::setValue(_pitchFact, pitch * degreesPerRadian);
    TelemetryFacts::setValue(_yawFact, yaw * degreesPerRadian);
    // From radians per second to degrees per second; the sign gives the direction of turn, so no
    // wrapping applies.
    TelemetryFacts::setValue(_rollRateFact, attitudeTarget.body_roll_rate * degreesPerRadian);
    TelemetryFacts::setValue(_pitchRateFact, attitudeTarget.body_pitch_rate * degreesPerRadian);
    TelemetryFacts::setValue(_yawRateFact, attitudeTarget.body_yaw_rate * degreesPerRadian);
    _setTelemetryAvailable(true);
}
