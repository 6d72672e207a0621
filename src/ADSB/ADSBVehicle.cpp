/*
 * Keeps the last known state of one aircraft and merges partial reports into it. update() copies
 * the fields whose mask bits are set and signals those that changed, then stamps the time from the
 * injected clock; expired() measures age against that stamp with the same clock.
 */
#include "ADSBVehicle.h"

#include "Tav.h"
#include "TavLoggingCategory.h"

#include <limits>

// Altitude and heading start as NaN, so a value not yet reported can be told from a real 0.
ADSBVehicle::ADSBVehicle(uint32_t icaoAddress, Clock clock, QObject* parent)
    : QObject(parent)
    , _icaoAddress(icaoAddress)
    , _clock(std::move(clock))
    , _altitude(std::numeric_limits<double>::quiet_NaN())
    , _heading(std::numeric_limits<double>::quiet_NaN())
{
}

void ADSBVehicle::update(const ADSBVehicleInfo_t& vehicleInfo)
{
    if (vehicleInfo.icaoAddress != _icaoAddress) {
        qCWarning(ADSBVehicleManagerLog) << "ICAO address mismatch expected:actual" << _icaoAddress
                                         << vehicleInfo.icaoAddress;
        return;
    }
    qCDebug(ADSBVehicleManagerLog) << "Updating"
                                   << QStringLiteral("%1 Flags: %2")
                                          .arg(vehicleInfo.icaoAddress, 0, 16)
                                          .arg(vehicleInfo.availableMask, 0, 2);
    const uint32_t mask = vehicleInfo.availableMask;
    if ((mask & CallsignValid) && vehicleInfo.callsign != _callsign) {
        _callsign = vehicleInfo.callsign;
        emit callsignChanged();
    }
    if ((mask & LocationValid) && vehicleInfo.coordinate != _coordinate) {
        _coordinate = vehicleInfo.coordinate;
        emit coordinateChanged();
    }
    if ((mask & AltitudeValid) && !Tav::fuzzyCompare(vehicleInfo.altitude, _altitude)) {
        _altitude = vehicleInfo.altitude;
        emit altitudeChanged();
    }
    if ((mask & HeadingValid) && !Tav::fuzzyCompare(vehicleInfo.heading, _heading)) {
        _heading = vehicleInfo.heading;
        emit headingChanged();
    }
    if ((mask & AlertValid) && vehicleInfo.alert != _alert) {
        _alert = vehicleInfo.alert;
        emit alertChanged();
    }
    // Stamped even when no field changed, so an aircraft that repeats the same values stays alive.
    _lastUpdateMs = _clock();
}

bool ADSBVehicle::expired() const
{
    // A stamp of -1 does not count as expired. At an age of exactly 120000 ms the aircraft is
    // kept, at 120001 it has expired.
    return _lastUpdateMs >= 0 && _clock() - _lastUpdateMs > expiryMs;
}
