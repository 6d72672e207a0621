#pragma once

#include <QGeoCoordinate>
#include <QObject>
#include <QString>

#include <cstdint>

// One aircraft of the ADS-B traffic picture.
class ADSBVehicle : public QObject
{
    Q_OBJECT

public:
    enum AvailableInfoType {
        LocationAvailable = 1 << 0,
        AltitudeAvailable = 1 << 1,
        HeadingAvailable = 1 << 2,
        CallsignAvailable = 1 << 3,
    };
    Q_DECLARE_FLAGS(AvailableInfoTypes, AvailableInfoType)

    // One traffic record as a source reports it; only the fields named in
    // availableFlags carry a value.
    struct ADSBVehicleInfo_t {
        uint32_t icaoAddress = 0;
        QString callsign;
        QGeoCoordinate location;
        double altitude = 0;
        double heading = 0;
        AvailableInfoTypes availableFlags;
    };
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ADSBVehicle::AvailableInfoTypes)
