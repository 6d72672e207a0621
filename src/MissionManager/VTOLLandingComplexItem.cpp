/*
 * Builds a landing pattern that ends in a VTOL land command, on top of the shared landing logic in
 * LandingComplexItem. The constructor creates the facts that hold the pattern's settings, and the
 * flight path and the landing distance set-up read them later. Land commands are written and
 * recognised by a matching pair of methods, which must agree on frame and parameters. Saving and
 * loading wrap the base class's own handling with a version and a type name, and loading checks
 * the version before the base reads anything else.
 */
#include "VTOLLandingComplexItem.h"

#include "Fact.h"
#include "FactMetaData.h"
#include "JsonHelper.h"
#include "MAVLinkLib.h"
#include "MissionItem.h"
#include "PlanViewSettings.h"
#include "SettingsManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

TAV_LOGGING_CATEGORY(VTOLLandingComplexItemLog, "VTOLLandingComplexItemLog")

namespace {

const char* const vtolLandingMetaDataFile = ":/json/VTOLLandingPattern.FactMetaData.json";
const char* const vtolLandingEditorQml = "qrc:/qml/VTOLLandingPatternEditor.qml";

// Loaded by the first pattern and kept for the life of the process.
const QMap<QString, FactMetaData*>& vtolLandingMetaDataMap()
{
    // The map is allocated on the heap and not deleted, so references to it stay valid even while
    // other static objects are destroyed at exit.
    static const auto* const map = new QMap<QString, FactMetaData*>(
        FactMetaData::createMapFromJsonFile(QLatin1String(vtolLandingMetaDataFile), nullptr));
    return *map;
}

} // namespace

VTOLLandingComplexItem::VTOLLandingComplexItem(PlanMasterController* masterController, bool flyView)
    : LandingComplexItem(masterController, flyView)
{
    // QMap::value returns a null pointer for an unknown key, so each name passed here must match
    // an entry of the JSON metadata file exactly.
    const auto newFact = [this](const char* factName) {
        return new Fact(QLatin1String(settingsGroup), vtolLandingMetaDataMap().value(QLatin1String(factName)), this);
    };
    _landingDistanceFact = newFact("LandingDistance");
    _finalApproachAltitudeFact = newFact("FinalApproachAltitude");
    _loiterRadiusFact = newFact("LoiterRadius");
    _loiterClockwiseFact = newFact("LoiterClockwise");
    _landingHeadingFact = newFact("LandingHeading");
    _landingAltitudeFact = newFact("LandingAltitude");
    _useLoiterToAltFact = newFact("UseLoiterToAlt");
    _stopTakingPhotosFact = newFact("StopTakingPhotos");
    _stopTakingVideoFact = newFact("StopTakingVideo");

    _editorQml = QLatin1String(vtolLandingEditorQml);
    _init();

    // The approach must be long enough for the transition to fixed-wing flight.
    FactMetaData* distanceMetaData = _landingDistanceFact->metaData();
    // Only a distance still equal to its default is replaced; any other value keeps both itself
    // and its metadata. The comparison has to come before the default is overwritten below, or it
    // would test against the new default.
    if (Tav::fuzzyCompare(_landingDistanceFact->rawValue().toDouble(),
                          distanceMetaData->rawDefaultValue().toDouble())) {
        const Fact* transitionDistance =
            tavApp()->toolbox()->settingsManager()->planViewSettings()->vtolTransitionDistance();
        qCDebug(VTOLLandingComplexItemLog) << "landing distance from the transition distance"
                                           << transitionDistance->rawValue();
        distanceMetaData->setRawDefaultValue(transitionDistance->rawValue());
        distanceMetaData->setRawMin(transitionDistance->rawMin());
        _landingDistanceFact->setRawValue(transitionDistance->rawValue());
    }
    _recalcFromHeadingAndDistanceChange();
    // Comes last because the steps above set values, and a newly built pattern should not count as
    // edited.
    setDirty(false);
}

// Accepts just what _createLandItem writes, in either of its two frames. NaN is unequal even to
// itself, hence std::isnan: a land command with a yaw of 0 in parameter 4 is refused.
bool VTOLLandingComplexItem::_isValidLandItem(const MissionItem& missionItem)
{
    // Exact comparisons; parameter 4 is NaN as this pattern writes it.
    return missionItem.command() == MAV_CMD_NAV_VTOL_LAND &&
           (missionItem.frame() == MAV_FRAME_GLOBAL_RELATIVE_ALT || missionItem.frame() == MAV_FRAME_GLOBAL) &&
           missionItem.param1() == 0 && missionItem.param2() == 0 && missionItem.param3() == 0 &&
           std::isnan(missionItem.param4());
}

LandingComplexItem* VTOLLandingComplexItem::_createItem(PlanMasterController* masterController, bool flyView)
{
    return new VTOLLandingComplexItem(masterController, flyView);
}

MissionItem* VTOLLandingComplexItem::_createLandItem(int seqNum, bool altRel, double lat, double lon, double alt,
                                                     QObject* parent)
{
    // _isValidLandItem tests these same frames and parameters, so a change here needs the matching
    // change there, or the pattern no longer recognises its own land command.
    return new MissionItem(seqNum, MAV_CMD_NAV_VTOL_LAND, altRel ? MAV_FRAME_GLOBAL_RELATIVE_ALT : MAV_FRAME_GLOBAL,
                           0, 0, 0, std::numeric_limits<double>::quiet_NaN() /* yaw unchanged */, lat, lon, alt,
                           true /* autoContinue */, false /* isCurrentItem */, parent);
}

// Draws the approach level at the entry altitude, through the loiter tangent point when loitering
// is on, then a vertical drop over the landing point. With an entry at 540 m and an exit at 500 m,
// the path stays at 540 m up to the landing point and the last segment descends 40 m there.
void VTOLLandingComplexItem::_updateFlightPathSegmentsDontCallDirectly()
{
    _rebuildFlightPathSegments([this] {
        const double entryAltitude = amslEntryAlt();
        const double exitAltitude = amslExitAlt();
        if (_useLoiterToAltFact->rawValue().toBool()) {
            _addFlightPathSegment(FlightPathSegment::SegmentTypeGeneric, finalApproachCoordinate(), entryAltitude,
                                  loiterTangentCoordinate(), entryAltitude);
            _addFlightPathSegment(FlightPathSegment::SegmentTypeGeneric, loiterTangentCoordinate(), entryAltitude,
                                  landingCoordinate(), entryAltitude);
        } else {
            _addFlightPathSegment(FlightPathSegment::SegmentTypeGeneric, finalApproachCoordinate(), entryAltitude,
                                  landingCoordinate(), entryAltitude);
        }
        _addFlightPathSegment(FlightPathSegment::SegmentTypeLand, landingCoordinate(), entryAltitude,
                              landingCoordinate(), exitAltitude);
    });
}

void VTOLLandingComplexItem::save(QJsonArray& missionItems)
{
    QJsonObject saveObject = _save();
    // Added after _save has filled the object, so these values win over any equal keys already in
    // it.
    saveObject[QLatin1String(JsonHelper::jsonVersionKey)] = jsonVersion;
    saveObject[QLatin1String(jsonTypeKey)] = QLatin1String(jsonComplexItemValue);
    saveObject[QLatin1String(jsonComplexItemTypeKey)] = QLatin1String(jsonComplexItemTypeValue);
    missionItems.append(saveObject);
}

bool VTOLLandingComplexItem::load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString)
{
    if (!JsonHelper::validateKeys(complexObject, {{JsonHelper::jsonVersionKey, QJsonValue::Double, true}},
                                  errorString)) {
        return false;
    }
    // toInt gives 0 for a number that is not whole, so a version of 1.5 is handled and reported as
    // 0.
    const int version = complexObject[QLatin1String(JsonHelper::jsonVersionKey)].toInt();
    if (version != jsonVersion) {
        errorString = tr("%1 complex item version %2 not supported")
                          .arg(QLatin1String(jsonComplexItemTypeValue))
                          .arg(version);
        return false;
    }
    return _load(complexObject, sequenceNumber, QLatin1String(jsonComplexItemTypeValue),
                 false /* useDeprecatedRelAltKeys */, errorString);
}
