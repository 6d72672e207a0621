/*
 * Supplies the parts that patterns share: default answers for a pattern without a path, the size
 * check, presets and the flight-path segments. A pattern passes its reckoned size through the
 * count check, which tells the user of a refusal once and remembers its text until _patternBuilt
 * clears it. Presets travel as JSON objects through _storePreset and _fetchPreset, under a
 * sub-group of the pattern's settings. Each segment added reports its terrain collisions into one
 * counter, from which terrainCollision is answered.
 */
#include "ComplexMissionItem.h"

#include "MissionController.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavCorePlugin.h"
#include "TavOptions.h"
#include "TavToolbox.h"

#include <QCborMap>
#include <QCborValue>
#include <QSettings>

#include <cmath>

namespace {

const char* const presetsGroup = "_presets";

} // namespace

// Fixed notation without decimals keeps large counts readable: a million is written 1000000, not
// 1e+06.
QString ComplexMissionItem::_tooLargeMessage(double count, const QString& what, int limit)
{
    return tr("The pattern would need %1 %2, more than %3.").arg(count, 0, 'f', 0).arg(what).arg(limit);
}

QString ComplexMissionItem::tooManyItemsMessage(double count)
{
    return _tooLargeMessage(count, _missionItemsText(), itemLimit);
}

// Rounds up before checking, so 12.2 passes become 13 and are refused under a limit of 12. The
// count arrives as a double because converting an oversized or non-finite one to int first would
// be undefined. Zero is a valid answer, so callers must tell it from the empty optional.
std::optional<int> ComplexMissionItem::_patternCount(double count, const QString& what, int limit)
{
    const std::optional<int> checked = Tav::checkedIntegral<int>(std::ceil(count), 0, limit);
    if (!checked) {
        _reportPatternRefusal(tr("%1 It stays empty.").arg(_tooLargeMessage(count, what, limit)));
    }
    return checked;
}

// Shares the check of _patternCount, so a false here means the user has already been told and the
// caller can just return.
bool ComplexMissionItem::_plannedItemsFitMission(double plannedItems)
{
    return _patternCount(plannedItems, _missionItemsText()).has_value();
}

void ComplexMissionItem::_reportPatternRefusal(const QString& message)
{
    // Patterns rebuild on every edit: one message per cause, not per keystroke.
    if (message == _reportedRefusal) {
        return;
    }
    // The stored text also serves as the refused flag of _patternRefused, so a refusal must carry
    // a non-empty message.
    _reportedRefusal = message;
    tavApp()->showAppMessage(message);
}

// Forgetting the text ends the refused state and lets the same refusal be shown again if a later
// edit brings it back.
void ComplexMissionItem::_patternBuilt()
{
    _reportedRefusal.clear();
}

ComplexMissionItem::ComplexMissionItem(PlanMasterController* masterController, bool flyView)
    : VisualMissionItem(masterController, flyView)
{
    // A moved planned home moves every altitude given relative to it.
    connect(_missionController, &MissionController::plannedHomePositionChanged, this,
            &ComplexMissionItem::_amslEntryAltChanged);
    connect(_missionController, &MissionController::plannedHomePositionChanged, this,
            &ComplexMissionItem::_amslExitAltChanged);
    connect(_missionController, &MissionController::plannedHomePositionChanged, this,
            &ComplexMissionItem::minAMSLAltitudeChanged);
    connect(_missionController, &MissionController::plannedHomePositionChanged, this,
            &ComplexMissionItem::maxAMSLAltitudeChanged);
}

// NaN means that no altitude is known. amslExitAlt answers with this method, so a pattern that
// overrides only the entry altitude changes both.
double ComplexMissionItem::amslEntryAlt() const
{
    return Tav::notANumber;
}

// NaN means that the pattern sets no speed of its own; the gimbal answers below follow the same
// rule.
double ComplexMissionItem::specifiedFlightSpeed() const
{
    return Tav::notANumber;
}

double ComplexMissionItem::specifiedGimbalYaw() const
{
    return Tav::notANumber;
}

double ComplexMissionItem::specifiedGimbalPitch() const
{
    return Tav::notANumber;
}

void ComplexMissionItem::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    _dirty = dirty;
    emit dirtyChanged(dirty);
}

void ComplexMissionItem::setCoordinate(const QGeoCoordinate& coordinate)
{
    if (coordinate == _coordinate) {
        return;
    }
    _coordinate = coordinate;
    emit coordinateChanged(coordinate);
    // The exit coordinate is answered from the same member, so it moves too and its readers must
    // be told.
    emit exitCoordinateChanged(coordinate);
}

void ComplexMissionItem::setSequenceNumber(int sequenceNumber)
{
    if (sequenceNumber == _sequenceNumber) {
        return;
    }
    // Stored before the signals go out, since lastSequenceNumber is worked out from it.
    _sequenceNumber = sequenceNumber;
    emit sequenceNumberChanged(sequenceNumber);
    emit lastSequenceNumberChanged(lastSequenceNumber());
}

void ComplexMissionItem::save(QJsonArray& /*missionItems*/)
{
}

void ComplexMissionItem::appendMissionItems(QList<MissionItem*>& /*items*/, QObject* /*missionItemParent*/)
{
}

void ComplexMissionItem::applyNewAltitude(double /*newAltitude*/)
{
}

double ComplexMissionItem::minAMSLAltitude() const
{
    return Tav::notANumber;
}

double ComplexMissionItem::maxAMSLAltitude() const
{
    return Tav::notANumber;
}

// The answer for patterns that cannot be read from a plan; one that can overrides this.
bool ComplexMissionItem::load(const QJsonObject& /*complexObject*/, int /*sequenceNumber*/, QString& errorString)
{
    errorString = tr("Loading a %1 pattern is not available.").arg(patternName());
    return false;
}

void ComplexMissionItem::loadPreset(const QString& /*name*/)
{
    tavApp()->showAppMessage(tr("This Pattern does not support Presets."));
}

void ComplexMissionItem::savePreset(const QString& /*name*/)
{
    tavApp()->showAppMessage(tr("This Pattern does not support Presets."));
}

double ComplexMissionItem::greatestDistanceTo(const QGeoCoordinate& /*other*/) const
{
    return 0;
}

void ComplexMissionItem::addToKml(KMLPlanDomDocument& /*kmlDocument*/)
{
}

QStringList ComplexMissionItem::presetNames()
{
    QSettings settings;
    settings.beginGroup(presetsSettingsGroup());
    // The sub-group keeps presets apart from the values stored directly in the pattern's group,
    // and childKeys lists only what lies directly inside it.
    settings.beginGroup(QLatin1String(presetsGroup));
    return settings.childKeys();
}

void ComplexMissionItem::deletePreset(const QString& name)
{
    // The built-in names are checked whichever pattern asks, before the settings are opened.
    if (tavApp()->toolbox()->corePlugin()->options()->surveyBuiltInPresetNames().contains(name)) {
        tavApp()->showAppMessage(tr("'%1' is a built-in preset which cannot be deleted.").arg(name));
        return;
    }
    QSettings settings;
    // The groups are left open: the settings object is local and its group state ends with it.
    settings.beginGroup(presetsSettingsGroup());
    settings.beginGroup(QLatin1String(presetsGroup));
    settings.remove(name);
    emit presetNamesChanged();
}

void ComplexMissionItem::_storePreset(const QString& name, const QJsonObject& presetObject)
{
    // The settings file takes a slash as a sub-group: the preset would vanish
    // from the list.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        tavApp()->showAppMessage(tr("A preset name cannot hold '/' or '\\': '%1' was not saved.").arg(name));
        return;
    }
    QSettings settings;
    settings.beginGroup(presetsSettingsGroup());
    settings.beginGroup(QLatin1String(presetsGroup));
    // The settings hold variants, so the JSON goes through CBOR into one; _fetchPreset takes the
    // same steps backwards, and the two must change together.
    settings.setValue(name, QCborValue(QCborMap::fromJsonObject(presetObject)).toVariant());
    emit presetNamesChanged();
}

QJsonObject ComplexMissionItem::_fetchPreset(const QString& name)
{
    QSettings settings;
    settings.beginGroup(presetsSettingsGroup());
    settings.beginGroup(QLatin1String(presetsGroup));
    // A name that is not stored gives an invalid variant, which turns into an empty map and then
    // an empty object. Callers see the failure when they check its keys.
    return QCborValue::fromVariant(settings.value(name)).toMap().toJsonObject();
}

void ComplexMissionItem::_addFlightPathSegment(FlightPathSegment::SegmentType segmentType,
                                               const QGeoCoordinate& coord1, double amslAlt1,
                                               const QGeoCoordinate& coord2, double amslAlt2)
{
    auto* segment = new FlightPathSegment(segmentType, coord1, amslAlt1, coord2, amslAlt2,
                                          true /* queryTerrainData */, this);
    // Connected directly, so the count follows at once, whereas the redraws below are queued.
    connect(segment, &FlightPathSegment::terrainCollisionChanged, this,
            &ComplexMissionItem::_segmentTerrainCollisionChanged);
    // The terrain profile redraws once for a burst of segment answers.
    connect(segment, &FlightPathSegment::terrainCollisionChanged, _missionController,
            &MissionController::recalcTerrainProfile, Qt::QueuedConnection);
    connect(segment, &FlightPathSegment::amslTerrainHeightsChanged, _missionController,
            &MissionController::recalcTerrainProfile, Qt::QueuedConnection);
    _flightPathSegments.append(segment);
    // A segment may already know its answer when it leaves its constructor, before the connections
    // existed. That collision is counted by hand, or a later change to false would take the count
    // below zero.
    if (segment->terrainCollision()) {
        _segmentTerrainCollisionChanged(true);
    }
    // Heights that are already there were not signalled to the controller, so the profile is asked
    // for here.
    if (!segment->amslTerrainHeights().isEmpty()) {
        emit _missionController->recalcTerrainProfile();
    }
}

void ComplexMissionItem::_segmentTerrainCollisionChanged(bool terrainCollision)
{
    // Correct only while each segment signals real changes, a true before each false. With two
    // colliding segments the count is 2; one clearing leaves 1, still a collision, and the second
    // brings it to 0. The signal goes out on every step, even when the overall answer stays the
    // same.
    _terrainCollisionCount += terrainCollision ? 1 : -1;
    emit terrainCollisionChanged(_terrainCollisionCount != 0);
}
