/*
 * Sorts DISTANCE_SENSOR messages into one fact per sensor direction and converts centimetres to
 * metres. handleMessage decodes the message and asks _factForOrientation which fact the reading
 * belongs to. The range facts are shared by all directions, so they follow whichever sensor
 * reported last.
 */
#include "VehicleDistanceSensorFactGroup.h"

#include "MAVLinkLib.h"
#include "Tav.h"
#include "TelemetryFacts.h"

VehicleDistanceSensorFactGroup::VehicleDistanceSensorFactGroup(QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, QStringLiteral(":/json/Vehicle/DistanceSensorFact.json"), parent)
    , _rotationNoneFact(0, QStringLiteral("rotationNone"), FactMetaData::ValueType_t::Double, this)
    , _rotationYaw45Fact(0, QStringLiteral("rotationYaw45"), FactMetaData::ValueType_t::Double, this)
    , _rotationYaw90Fact(0, QStringLiteral("rotationYaw90"), FactMetaData::ValueType_t::Double, this)
    , _rotationYaw135Fact(0, QStringLiteral("rotationYaw135"), FactMetaData::ValueType_t::Double, this)
    , _rotationYaw180Fact(0, QStringLiteral("rotationYaw180"), FactMetaData::ValueType_t::Double, this)
    , _rotationYaw225Fact(0, QStringLiteral("rotationYaw225"), FactMetaData::ValueType_t::Double, this)
    , _rotationYaw270Fact(0, QStringLiteral("rotationYaw270"), FactMetaData::ValueType_t::Double, this)
    , _rotationYaw315Fact(0, QStringLiteral("rotationYaw315"), FactMetaData::ValueType_t::Double, this)
    , _rotationPitch90Fact(0, QStringLiteral("rotationPitch90"), FactMetaData::ValueType_t::Double, this)
    , _rotationPitch270Fact(0, QStringLiteral("rotationPitch270"), FactMetaData::ValueType_t::Double, this)
    , _minDistanceFact(0, QStringLiteral("minDistance"), FactMetaData::ValueType_t::Double, this)
    , _maxDistanceFact(0, QStringLiteral("maxDistance"), FactMetaData::ValueType_t::Double, this)
{
    // A fact has to be in this list to be registered. A new direction also needs its member, its
    // property and a case in _factForOrientation.
    for (Fact* fact : {&_rotationNoneFact, &_rotationYaw45Fact, &_rotationYaw90Fact, &_rotationYaw135Fact,
                       &_rotationYaw180Fact, &_rotationYaw225Fact, &_rotationYaw270Fact, &_rotationYaw315Fact,
                       &_rotationPitch90Fact, &_rotationPitch270Fact, &_minDistanceFact, &_maxDistanceFact}) {
        _addFact(fact, fact->name());
    }
}

// Each message carries the reading of one sensor, so the facts of the other directions keep their
// last distance.
void VehicleDistanceSensorFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_DISTANCE_SENSOR) {
        return;
    }
    mavlink_distance_sensor_t distanceSensor;
    mavlink_msg_distance_sensor_decode(&message, &distanceSensor);
    // A null result means a direction with no fact, and its distance is dropped. The steps below
    // still run for it, so such a sensor also updates the range and the availability.
    if (Fact* directionFact = _factForOrientation(distanceSensor.orientation)) {
        // A raw 300 is stored as 3 metres.
        TelemetryFacts::setValue(*directionFact, distanceSensor.current_distance / Tav::centimetresPerMetre);
    }
    // Overwritten by every sensor: after a forward and then a downward reading, the range is that
    // of the downward sensor, whatever direction a view shows.
    TelemetryFacts::setValue(_minDistanceFact, distanceSensor.min_distance / Tav::centimetresPerMetre);
    TelemetryFacts::setValue(_maxDistanceFact, distanceSensor.max_distance / Tav::centimetresPerMetre);
    _setTelemetryAvailable(true);
}

// The result points at a member of this group, so the caller must not delete it.
Fact* VehicleDistanceSensorFactGroup::_factForOrientation(uint8_t orientation)
{
    switch (orientation) {
    case MAV_SENSOR_ROTATION_NONE:
        return &_rotationNoneFact;
    case MAV_SENSOR_ROTATION_YAW_45:
        return &_rotationYaw45Fact;
    case MAV_SENSOR_ROTATION_YAW_90:
        return &_rotationYaw90Fact;
    case MAV_SENSOR_ROTATION_YAW_135:
        return &_rotationYaw135Fact;
    case MAV_SENSOR_ROTATION_YAW_180:
        return &_rotationYaw180Fact;
    case MAV_SENSOR_ROTATION_YAW_225:
        return &_rotationYaw225Fact;
    case MAV_SENSOR_ROTATION_YAW_270:
        return &_rotationYaw270Fact;
    case MAV_SENSOR_ROTATION_YAW_315:
        return &_rotationYaw315Fact;
    // In MAVLink a pitch of 90 degrees faces up and one of 270 degrees faces down.
    case MAV_SENSOR_ROTATION_PITCH_90:
        return &_rotationPitch90Fact;
    case MAV_SENSOR_ROTATION_PITCH_270:
        return &_rotationPitch270Fact;
    // Covers the many other MAVLink orientations, such as those with a roll, as well as values
    // outside the enumeration.
    default:
        return nullptr;
    }
}
