#pragma once

#include <QGeoCoordinate>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

// One aircraft of the ADS-B traffic picture, kept by its ICAO address.
class ADSBVehicle : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int icaoAddress READ icaoAddress CONSTANT)
    Q_PROPERTY(QString callsign READ callsign NOTIFY callsignChanged)
    Q_PROPERTY(QGeoCoordinate coordinate READ coordinate NOTIFY coordinateChanged)
    Q_PROPERTY(double altitude READ altitude NOTIFY altitudeChanged)
    Q_PROPERTY(double heading READ heading NOTIFY headingChanged)
    Q_PROPERTY(bool alert READ alert NOTIFY alertChanged)

public:
    // Which fields of a traffic report carry a value; bit 0 carries nothing.
    enum ADSBVehicleInfoMask : uint32_t {
        CallsignValid = 0x02,
        LocationValid = 0x04,
        AltitudeValid = 0x08,
        HeadingValid = 0x10,
        AlertValid = 0x20,
    };

    // One traffic report as a feed delivers it; a field whose bit in
    // availableMask is clear carries no meaning.
    struct ADSBVehicleInfo_t {
        uint32_t icaoAddress = 0;
        QString callsign;
        QGeoCoordinate coordinate;
        double altitude = 0;
        double heading = 0;
        bool alert = false;
        uint32_t availableMask = 0;
    };

    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;

    static constexpr qint64 expiryMs = 120000;
    // What ADS-B can encode: -1000 ft to 126 700 ft.
    static constexpr double minAltitudeMetres = -304.8;
    static constexpr double maxAltitudeMetres = 38618.16;

    ADSBVehicle(uint32_t icaoAddress, Clock clock, QObject* parent);

    int icaoAddress() const { return static_cast<int>(_icaoAddress); }
    QString callsign() const { return _callsign; }
    QGeoCoordinate coordinate() const { return _coordinate; }
    double altitude() const { return _altitude; }
    double heading() const { return _heading; }
    bool alert() const { return _alert; }

    // Takes the fields the report carries; a report for another address
    // changes nothing.
    void update(const ADSBVehicleInfo_t& vehicleInfo);
    // Whether the last accepted report is more than expiryMs old.
    bool expired() const;
    // When the last report was accepted on the clock, -1 before the first.
    qint64 lastUpdateMs() const { return _lastUpdateMs; }

signals:
    void callsignChanged();
    void coordinateChanged();
    void altitudeChanged();
    void headingChanged();
    void alertChanged();

private:
    const uint32_t _icaoAddress;
    const Clock _clock;
    QString _callsign;
    QGeoCoordinate _coordinate;
    double _altitude;
    double _heading;
    bool _alert = false;
    // Invalid until the first accepted report.
    qint64 _lastUpdateMs = -1;
};

Q_DECLARE_METATYPE(ADSBVehicle::ADSBVehicleInfo_t)
