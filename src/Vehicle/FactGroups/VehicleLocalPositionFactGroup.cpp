/*
 * Fills six position and velocity facts from LOCAL_POSITION_NED. The protected constructor and
 * _setPositionAndVelocity() let a derived group reuse the facts with another metadata file and
 * another message, so a change to either affects both groups.
 */
#include "VehicleLocalPositionFactGroup.h"

#include "MAVLinkLib.h"
#include "TelemetryFacts.h"

// Delegates to the constructor below, so the facts are set up in one place.
VehicleLocalPositionFactGroup::VehicleLocalPositionFactGroup(QObject* parent)
    : VehicleLocalPositionFactGroup(QStringLiteral(":/json/Vehicle/LocalPositionFact.json"), parent)
{
}

VehicleLocalPositionFactGroup::VehicleLocalPositionFactGroup(const QString& metaDataFile, QObject* parent)
    : FactGroup(TelemetryFacts::updateRateMsecs, metaDataFile, parent)
    , _xFact(0, QStringLiteral("x"), FactMetaData::ValueType_t::Double, this)
    , _yFact(0, QStringLiteral("y"), FactMetaData::ValueType_t::Double, this)
    , _zFact(0, QStringLiteral("z"), FactMetaData::ValueType_t::Double, this)
    , _vxFact(0, QStringLiteral("vx"), FactMetaData::ValueType_t::Double, this)
    , _vyFact(0, QStringLiteral("vy"), FactMetaData::ValueType_t::Double, this)
    , _vzFact(0, QStringLiteral("vz"), FactMetaData::ValueType_t::Double, this)
{
    // Starting from noValue keeps a vehicle that has sent nothing from appearing to sit at the
    // frame's origin.
    for (Fact* fact : {&_xFact, &_yFact, &_zFact, &_vxFact, &_vyFact, &_vzFact}) {
        _addFact(fact, fact->name());
        fact->setRawValue(TelemetryFacts::noValue);
    }
}

void VehicleLocalPositionFactGroup::handleMessage(Vehicle* /*vehicle*/, const mavlink_message_t& message)
{
    if (message.msgid != MAVLINK_MSG_ID_LOCAL_POSITION_NED) {
        return;
    }
    mavlink_local_position_ned_t localPosition;
    mavlink_msg_local_position_ned_decode(&message, &localPosition);
    _setPositionAndVelocity(localPosition.x, localPosition.y, localPosition.z, localPosition.vx, localPosition.vy,
                            localPosition.vz);
}

void VehicleLocalPositionFactGroup::_setPositionAndVelocity(float x, float y, float z, float vx, float vy, float vz)
{
    TelemetryFacts::setValue(_xFact, x);
    TelemetryFacts::setValue(_yFact, y);
    // Down is positive, so 10 metres above the origin arrives and is stored as -10; the sign is
    // not flipped here.
    TelemetryFacts::setValue(_zFact, z);
    TelemetryFacts::setValue(_vxFact, vx);
    TelemetryFacts::setValue(_vyFact, vy);
    TelemetryFacts::setValue(_vzFact, vz);
    // Done here rather than in handleMessage(), so derived groups also mark their telemetry as
    // available without a call of their own.
    _setTelemetryAvailable(true);
}
