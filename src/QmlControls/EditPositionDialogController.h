#pragma once

#include "Fact.h"

#include <QGeoCoordinate>
#include <QLoggingCategory>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(EditPositionDialogControllerLog)

// The model of the dialog that edits one position in geographic, UTM and
// MGRS notation. The dialog writes the coordinate, fills the fields with
// initValues(), lets the user edit one notation and sets the coordinate from
// it (or from the active vehicle). GUI thread.
class EditPositionDialogController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QGeoCoordinate coordinate READ coordinate WRITE setCoordinate NOTIFY coordinateChanged)
    Q_PROPERTY(Fact* latitude READ latitude CONSTANT)
    Q_PROPERTY(Fact* longitude READ longitude CONSTANT)
    Q_PROPERTY(Fact* zone READ zone CONSTANT)
    Q_PROPERTY(Fact* hemisphere READ hemisphere CONSTANT)
    Q_PROPERTY(Fact* easting READ easting CONSTANT)
    Q_PROPERTY(Fact* northing READ northing CONSTANT)
    Q_PROPERTY(Fact* mgrs READ mgrs CONSTANT)

public:
    // The raw values of the hemisphere fact.
    static constexpr int northernHemisphere = 0;
    static constexpr int southernHemisphere = 1;

    explicit EditPositionDialogController(QObject* parent = nullptr);

    Q_INVOKABLE void initValues();
    Q_INVOKABLE void setFromGeo();
    Q_INVOKABLE void setFromUTM();
    Q_INVOKABLE void setFromMGRS();
    // Without an active vehicle there is no position to take: nothing changes.
    Q_INVOKABLE void setFromVehicle();

    QGeoCoordinate coordinate() const { return _coordinate; }
    void setCoordinate(const QGeoCoordinate& coordinate);

    Fact* latitude() { return &_latitude; }
    Fact* longitude() { return &_longitude; }
    Fact* zone() { return &_zone; }
    Fact* hemisphere() { return &_hemisphere; }
    Fact* easting() { return &_easting; }
    Fact* northing() { return &_northing; }
    Fact* mgrs() { return &_mgrs; }

signals:
    void coordinateChanged(const QGeoCoordinate& coordinate);

private:
    QGeoCoordinate _coordinate;
    Fact _latitude;
    Fact _longitude;
    Fact _zone;
    Fact _hemisphere;
    Fact _easting;
    Fact _northing;
    Fact _mgrs;
};
