/*
 * Supplies the fixed-wing parts of a landing pattern whose geometry, mission items and shared JSON
 * are handled by LandingComplexItem. The constructor creates the facts that the base reaches
 * through virtual accessors, then lays out the approach from either its distance or its glide
 * slope. After that the two stay linked: _calcGlideSlope turns altitudes and distance into a
 * slope, and _glideSlopeChanged turns an edited slope back into a distance. Loading accepts two
 * JSON versions, while saving writes only the newer one.
 */
#include "FixedWingLandingComplexItem.h"

#include "Fact.h"
#include "FactMetaData.h"
#include "JsonHelper.h"
#include "MAVLinkLib.h"
#include "MissionItem.h"
#include "Tav.h"
#include "TavLoggingCategory.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

TAV_LOGGING_CATEGORY(FixedWingLandingComplexItemLog, "FixedWingLandingComplexItemLog")

namespace {

const char* const fwLandingMetaDataFile = ":/json/FWLandingPattern.FactMetaData.json";
const char* const fwLandingEditorQml = "qrc:/qml/FWLandingPatternEditor.qml";

// Required in version 2 files; version 1 is loaded without looking for it.
const char* const valueSetIsDistanceKey = "valueSetIsDistance";

constexpr int jsonVersionDeprecatedRelAltKeys = 1;

constexpr double radiansPerDegree = 0.017453292519943295;

// Loaded by the first pattern and kept for the life of the process.
const QMap<QString, FactMetaData*>& fwLandingMetaDataMap()
{
    // The null parent leaves the metadata owned by no object, so deleting one pattern cannot take
    // away metadata that the facts of another still point to.
    static const auto* const map = new QMap<QString, FactMetaData*>(
        FactMetaData::createMapFromJsonFile(QLatin1String(fwLandingMetaDataFile), nullptr));
    return *map;
}

} // namespace

FixedWingLandingComplexItem::FixedWingLandingComplexItem(PlanMasterController* masterController, bool flyView)
    : LandingComplexItem(masterController, flyView)
{
    // A name absent from the JSON metadata makes value() return a null pointer, so these names
    // must match the file. Each fact is a child of this item and is deleted with it.
    const auto newFact = [this](const char* factName) {
        return new Fact(QLatin1String(settingsGroup), fwLandingMetaDataMap().value(QLatin1String(factName)), this);
    };
    _landingDistanceFact = newFact("LandingDistance");
    _finalApproachAltitudeFact = newFact("FinalApproachAltitude");
    _loiterRadiusFact = newFact("LoiterRadius");
    _loiterClockwiseFact = newFact("LoiterClockwise");
    _landingHeadingFact = newFact("LandingHeading");
    _landingAltitudeFact = newFact("LandingAltitude");
    _glideSlopeFact = newFact("GlideSlope");
    _useLoiterToAltFact = newFact("UseLoiterToAlt");
    _stopTakingPhotosFact = newFact("StopTakingPhotos");
    _stopTakingVideoFact = newFact("StopTakingVideo");
    _valueSetIsDistanceFact = newFact("ValueSetIsDistance");

    _editorQml = QLatin1String(fwLandingEditorQml);
    // Has to follow the assignments above: the fact members have no initialisers, and the virtual
    // accessors hand them out as they are. It cannot move into the base constructor either, where
    // those accessors do not yet resolve to this class.
    _init();

    connect(_glideSlopeFact, &Fact::valueChanged, this, &FixedWingLandingComplexItem::_glideSlopeChanged);
    connect(_valueSetIsDistanceFact, &Fact::valueChanged, this, &FixedWingLandingComplexItem::_setDirty);

    // Only one of distance and slope can be the input for the first layout; the other follows from
    // it and the two altitudes.
    if (_valueSetIsDistanceFact->rawValue().toBool()) {
        _recalcFromHeadingAndDistanceChange();
    } else {
        _glideSlopeChanged();
    }
    // Comes last because the layout above changes facts, and a pattern just created should not
    // count as edited.
    setDirty(false);
}

// Accepts what _createLandItem writes: a land command in one of two frames with its first four
// parameters zero. A change to either function needs the same change in the other, or saved
// patterns would no longer be recognised.
bool FixedWingLandingComplexItem::_isValidLandItem(const MissionItem& missionItem)
{
    // Exact comparisons: a NaN parameter is not this pattern's land item.
    return missionItem.command() == MAV_CMD_NAV_LAND &&
           (missionItem.frame() == MAV_FRAME_GLOBAL_RELATIVE_ALT || missionItem.frame() == MAV_FRAME_GLOBAL) &&
           missionItem.param1() == 0 && missionItem.param2() == 0 && missionItem.param3() == 0 &&
           missionItem.param4() == 0;
}

LandingComplexItem* FixedWingLandingComplexItem::_createItem(PlanMasterController* masterController, bool flyView)
{
    return new FixedWingLandingComplexItem(masterController, flyView);
}

MissionItem* FixedWingLandingComplexItem::_createLandItem(int seqNum, bool altRel, double lat, double lon,
                                                          double alt, QObject* parent)
{
    return new MissionItem(seqNum, MAV_CMD_NAV_LAND, altRel ? MAV_FRAME_GLOBAL_RELATIVE_ALT : MAV_FRAME_GLOBAL, 0, 0,
                           0, 0, lat, lon, alt, true /* autoContinue */, false /* isCurrentItem */, parent);
}

void FixedWingLandingComplexItem::moveLandingPosition(const QGeoCoordinate& coordinate)
{
    // Both values are read before the landing point moves and written back afterwards, so whatever
    // the move does to them, the approach ends up at the same bearing and length from the new
    // point.
    const double heading = _landingHeadingFact->rawValue().toDouble();
    const double distance = _landingDistanceFact->rawValue().toDouble();
    setLandingCoordinate(coordinate);
    _landingHeadingFact->setRawValue(heading);
    _landingDistanceFact->setRawValue(distance);
}

void FixedWingLandingComplexItem::_calcGlideSlope()
{
    const double height = _finalApproachAltitudeFact->rawValue().toDouble() -
                          _landingAltitudeFact->rawValue().toDouble();
    const double distance = _landingDistanceFact->rawValue().toDouble();
    // Without a usable distance or with an altitude that is not finite, the slope keeps its last
    // value instead of becoming NaN.
    if (!_usableLength(distance) || !std::isfinite(height)) {
        return;
    }
    // A drop of 40 over a distance of 400 gives atan(0.1), about 5.7 degrees. A changed value also
    // emits valueChanged, which runs _glideSlopeChanged unless recalculation is being ignored.
    _glideSlopeFact->setRawValue(std::atan(height / distance) * Tav::degreesPerRadian);
}

void FixedWingLandingComplexItem::_glideSlopeChanged()
{
    // With the flag set, a new slope is merely stored and the distance is left alone, which keeps
    // the two calculations from triggering each other.
    if (_ignoreRecalcSignals) {
        return;
    }
    const double height = _finalApproachAltitudeFact->rawValue().toDouble() -
                          _landingAltitudeFact->rawValue().toDouble();
    // The inverse of _calcGlideSlope: a height of 40 at 5 degrees needs 40 / 0.0875, about 457.
    // The fact holds degrees, while std::tan takes radians.
    const double distance = height / std::tan(_glideSlopeFact->rawValue().toDouble() * radiansPerDegree);
    // Equal altitudes, or a slope that cannot reach the landing point, give
    // no approach length: the approach stays where it is.
    if (!_usableLength(distance)) {
        qCDebug(FixedWingLandingComplexItemLog) << "glide slope gives no approach distance, kept" << distance;
        return;
    }
    _landingDistanceFact->setRawValue(distance);
}

void FixedWingLandingComplexItem::_updateFlightPathSegmentsDontCallDirectly()
{
    _rebuildFlightPathSegments([this] {
        const double entryAltitude = amslEntryAlt();
        const double exitAltitude = amslExitAlt();
        // The loiter ends at the entry altitude, so the leg to the tangent point is level and the
        // descent starts there. Without a loiter, one leg descends all the way from the final
        // approach point. The land type on the last leg lets FlightPathSegment disregard terrain
        // close to touchdown.
        if (_useLoiterToAltFact->rawValue().toBool()) {
            _addFlightPathSegment(FlightPathSegment::SegmentTypeGeneric, finalApproachCoordinate(), entryAltitude,
                                  loiterTangentCoordinate(), entryAltitude);
            _addFlightPathSegment(FlightPathSegment::SegmentTypeLand, loiterTangentCoordinate(), entryAltitude,
                                  landingCoordinate(), exitAltitude);
        } else {
            _addFlightPathSegment(FlightPathSegment::SegmentTypeLand, finalApproachCoordinate(), entryAltitude,
                                  landingCoordinate(), exitAltitude);
        }
    });
}

void FixedWingLandingComplexItem::save(QJsonArray& missionItems)
{
    QJsonObject saveObject = _save();
    saveObject[QLatin1String(JsonHelper::jsonVersionKey)] = jsonVersion;
    saveObject[QLatin1String(jsonTypeKey)] = QLatin1String(jsonComplexItemValue);
    saveObject[QLatin1String(jsonComplexItemTypeKey)] = QLatin1String(jsonComplexItemTypeValue);
    saveObject[QLatin1String(valueSetIsDistanceKey)] = _valueSetIsDistanceFact->rawValue().toBool();
    missionItems.append(saveObject);
}

bool FixedWingLandingComplexItem::load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString)
{
    if (!JsonHelper::validateKeys(complexObject, {{JsonHelper::jsonVersionKey, QJsonValue::Double, true}},
                                  errorString)) {
        return false;
    }
    // toInt() gives 0 for a number that is not whole, so a version of 1.5 is rejected below as
    // version 0.
    const int version = complexObject[QLatin1String(JsonHelper::jsonVersionKey)].toInt();
    if (version == jsonVersionDeprecatedRelAltKeys) {
        // Version 1 is always treated as set by distance.
        _valueSetIsDistanceFact->setRawValue(true);
        return _load(complexObject, sequenceNumber, QLatin1String(jsonComplexItemTypeValue),
                     true /* useDeprecatedRelAltKeys */, errorString);
    }
    if (version == jsonVersion) {
        // Checked only after the version is known, since requiring this key earlier would reject
        // version 1 files.
        if (!JsonHelper::validateKeys(complexObject, {{valueSetIsDistanceKey, QJsonValue::Bool, true}},
                                      errorString)) {
            return false;
        }
        _valueSetIsDistanceFact->setRawValue(complexObject[QLatin1String(valueSetIsDistanceKey)].toBool());
        return _load(complexObject, sequenceNumber, QLatin1String(jsonComplexItemTypeValue),
                     false /* useDeprecatedRelAltKeys */, errorString);
    }
    errorString = tr("%1 complex item version %2 not supported")
                      .arg(QLatin1String(jsonComplexItemTypeValue))
                      .arg(version);
    return false;
}
