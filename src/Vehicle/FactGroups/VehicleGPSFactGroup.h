/*
 * Declares the GPS facts together with the one protected entry point, _setRawFix(), by which a
 * derived group can fill them from its own message. The facts themselves are private, so scaling
 * and unknown markers are dealt with in one place for both receivers.
 */
#pragma once

#include "Fact.h"
#include "FactGroup.h"

#include <cstdint>

// The vehicle's GPS fix, published as the vehicle's "gps"; a lock of 3 or
// more makes the position valid.
class VehicleGPSFactGroup : public FactGroup
{
    Q_OBJECT
    Q_PROPERTY(Fact* lat READ lat CONSTANT)
    Q_PROPERTY(Fact* lon READ lon CONSTANT)
    Q_PROPERTY(Fact* mgrs READ mgrs CONSTANT)
    Q_PROPERTY(Fact* hdop READ hdop CONSTANT)
    Q_PROPERTY(Fact* vdop READ vdop CONSTANT)
    Q_PROPERTY(Fact* courseOverGround READ courseOverGround CONSTANT)
    Q_PROPERTY(Fact* lock READ lock CONSTANT)
    Q_PROPERTY(Fact* count READ count CONSTANT)

public:
    // Derived groups call this too, so they share the same metadata file and fact names.
    explicit VehicleGPSFactGroup(QObject* parent = nullptr);

    Fact* lat() { return &_latFact; }
    Fact* lon() { return &_lonFact; }
    Fact* mgrs() { return &_mgrsFact; }
    Fact* hdop() { return &_hdopFact; }
    Fact* vdop() { return &_vdopFact; }
    Fact* courseOverGround() { return &_courseOverGroundFact; }
    // Carries the MAVLink fix type: 2 is a two-dimensional fix and 3 a three-dimensional one, with
    // higher numbers for the more refined kinds.
    Fact* lock() { return &_lockFact; }
    Fact* count() { return &_countFact; }

    void handleMessage(Vehicle* vehicle, const mavlink_message_t& message) override;

protected:
    // The fix as GPS_RAW_INT and GPS2_RAW carry it, in their units.
    void _setRawFix(int32_t latitudeE7, int32_t longitudeE7, uint8_t satellitesVisible, uint16_t eph, uint16_t epv,
                    uint16_t cog, uint8_t fixType);

private:
    // The three handlers only write facts; handleMessage() marks telemetry as available once they
    // return.
    void _handleGpsRawInt(const mavlink_message_t& message);
    void _handleHighLatency(const mavlink_message_t& message);
    void _handleHighLatency2(const mavlink_message_t& message);
    void _setSatelliteCount(uint8_t satellitesVisible);

    Fact _latFact;
    Fact _lonFact;
    Fact _mgrsFact;
    Fact _hdopFact;
    Fact _vdopFact;
    Fact _courseOverGroundFact;
    Fact _lockFact;
    Fact _countFact;
};
