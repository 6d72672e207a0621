/*
 * Converts one position between geographic, UTM and MGRS fields, with _coordinate as the hub.
 * initValues() fills the fields from it, and each setFrom method writes it from one notation or
 * from the active vehicle, then signals the change. A successful set does not refresh the other
 * fields, so they show the old position until initValues() runs again.
 */
#include "EditPositionDialogController.h"

#include "FactMetaData.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavGeo.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QMap>

TAV_LOGGING_CATEGORY(EditPositionDialogControllerLog, "EditPositionDialogControllerLog")

namespace {

const char* const editPositionMetaDataFile = ":/json/EditPositionDialog.FactMetaData.json";
const char* const latitudeFactName = "Latitude";
const char* const longitudeFactName = "Longitude";
const char* const zoneFactName = "Zone";
const char* const hemisphereFactName = "Hemisphere";
const char* const eastingFactName = "Easting";
const char* const northingFactName = "Northing";
const char* const mgrsFactName = "MGRS";

constexpr int firstUtmZone = 1;
constexpr int lastUtmZone = 60;

// Read by the first controller and kept for the run; every dialog shares it.
const QMap<QString, FactMetaData*>& editPositionMetaDataMap()
{
    // Held by a pointer that is never deleted, so the metadata outlives every Fact that refers to
    // it, even at exit.
    static const QMap<QString, FactMetaData*>* const map = new QMap<QString, FactMetaData*>(
        FactMetaData::createMapFromJsonFile(QLatin1String(editPositionMetaDataFile), nullptr));
    return *map;
}

} // namespace

EditPositionDialogController::EditPositionDialogController(QObject* parent)
    : QObject(parent)
    , _latitude(0, QLatin1String(latitudeFactName), FactMetaData::ValueType_t::Double, nullptr)
    , _longitude(0, QLatin1String(longitudeFactName), FactMetaData::ValueType_t::Double, nullptr)
    , _zone(0, QLatin1String(zoneFactName), FactMetaData::ValueType_t::Uint8, nullptr)
    , _hemisphere(0, QLatin1String(hemisphereFactName), FactMetaData::ValueType_t::Uint8, nullptr)
    , _easting(0, QLatin1String(eastingFactName), FactMetaData::ValueType_t::Double, nullptr)
    , _northing(0, QLatin1String(northingFactName), FactMetaData::ValueType_t::Double, nullptr)
    , _mgrs(0, QLatin1String(mgrsFactName), FactMetaData::ValueType_t::String, nullptr)
{
    for (Fact* fact : {&_latitude, &_longitude, &_zone, &_hemisphere, &_easting, &_northing, &_mgrs}) {
        // The lookup goes by fact name, so the name constants must match the names in the JSON
        // file; a name not found there gives a null pointer.
        fact->setMetaData(editPositionMetaDataMap().value(fact->name()));
    }
}

void EditPositionDialogController::setCoordinate(const QGeoCoordinate& coordinate)
{
    // Stops a binding that writes back the same value from signalling again.
    if (coordinate == _coordinate) {
        return;
    }
    _coordinate = coordinate;
    emit coordinateChanged(_coordinate);
}

void EditPositionDialogController::initValues()
{
    _latitude.setRawValue(_coordinate.latitude());
    _longitude.setRawValue(_coordinate.longitude());

    double easting = 0;
    double northing = 0;
    // Polar positions have no UTM zone: the UTM fields keep what they hold.
    const int zone = TavGeo::convertGeoToUTM(_coordinate, easting, northing);
    // Zone, hemisphere, easting and northing describe a position only together, so they are
    // written all at once or not at all.
    if (zone >= firstUtmZone && zone <= lastUtmZone) {
        _zone.setRawValue(zone);
        // The equator counts as north: latitude -33.9 gives 1, latitude 0 gives 0.
        _hemisphere.setRawValue(_coordinate.latitude() < 0 ? southernHemisphere : northernHemisphere);
        _easting.setRawValue(easting);
        _northing.setRawValue(northing);
    }

    const QString mgrs = TavGeo::convertGeoToMGRS(_coordinate);
    if (!mgrs.isEmpty()) {
        _mgrs.setRawValue(mgrs);
    }
}

void EditPositionDialogController::setFromGeo()
{
    // Only latitude and longitude are replaced; an altitude already in _coordinate stays.
    _coordinate.setLatitude(_latitude.rawValue().toDouble());
    _coordinate.setLongitude(_longitude.rawValue().toDouble());
    emit coordinateChanged(_coordinate);
}

void EditPositionDialogController::setFromUTM()
{
    const double easting = _easting.rawValue().toDouble();
    const double northing = _northing.rawValue().toDouble();
    const int zone = _zone.rawValue().toInt();
    // Any raw value other than 1 is taken as north.
    const bool south = _hemisphere.rawValue().toInt() == southernHemisphere;
    qCDebug(EditPositionDialogControllerLog) << "setFromUTM" << easting << northing << zone << south;

    if (!TavGeo::convertUTMToGeo(easting, northing, zone, south, _coordinate)) {
        // The input was not convertible: the fields are refilled from _coordinate and no change is
        // signalled.
        initValues();
        return;
    }
    qCDebug(EditPositionDialogControllerLog) << "setFromUTM" << easting << northing << zone << south << _coordinate;
    emit coordinateChanged(_coordinate);
}

void EditPositionDialogController::setFromMGRS()
{
    // As with UTM, text that does not convert is answered by refilling the fields, without a
    // signal.
    if (!TavGeo::convertMGRSToGeo(_mgrs.rawValue().toString(), _coordinate)) {
        initValues();
        return;
    }
    emit coordinateChanged(_coordinate);
}

void EditPositionDialogController::setFromVehicle()
{
    Vehicle* vehicle = tavApp()->toolbox()->multiVehicleManager()->activeVehicle();
    if (!vehicle) {
        return;
    }
    // Replaces the whole coordinate, altitude included, unlike setFromGeo().
    _coordinate = vehicle->coordinate();
    emit coordinateChanged(_coordinate);
}
