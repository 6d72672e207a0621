#include "ComplexMissionItem.h"

#include "MissionController.h"
#include "TavApplication.h"
#include "TavCorePlugin.h"
#include "TavOptions.h"
#include "TavToolbox.h"

#include <QCborMap>
#include <QCborValue>
#include <QSettings>

#include <limits>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

const char* const presetsGroup = "_presets";

} // namespace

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

double ComplexMissionItem::amslEntryAlt() const
{
    return notANumber;
}

double ComplexMissionItem::specifiedFlightSpeed() const
{
    return notANumber;
}

double ComplexMissionItem::specifiedGimbalYaw() const
{
    return notANumber;
}

double ComplexMissionItem::specifiedGimbalPitch() const
{
    return notANumber;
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
    emit exitCoordinateChanged(coordinate);
}

void ComplexMissionItem::setSequenceNumber(int sequenceNumber)
{
    if (sequenceNumber == _sequenceNumber) {
        return;
    }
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
    return notANumber;
}

double ComplexMissionItem::maxAMSLAltitude() const
{
    return notANumber;
}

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
    settings.beginGroup(QLatin1String(presetsGroup));
    return settings.childKeys();
}

void ComplexMissionItem::deletePreset(const QString& name)
{
    if (tavApp()->toolbox()->corePlugin()->options()->surveyBuiltInPresetNames().contains(name)) {
        tavApp()->showAppMessage(tr("'%1' is a built-in preset which cannot be deleted.").arg(name));
        return;
    }
    QSettings settings;
    settings.beginGroup(presetsSettingsGroup());
    settings.beginGroup(QLatin1String(presetsGroup));
    settings.remove(name);
    emit presetNamesChanged();
}

void ComplexMissionItem::_storePreset(const QString& name, const QJsonObject& presetObject)
{
    QSettings settings;
    settings.beginGroup(presetsSettingsGroup());
    settings.beginGroup(QLatin1String(presetsGroup));
    settings.setValue(name, QCborValue(QCborMap::fromJsonObject(presetObject)).toVariant());
    emit presetNamesChanged();
}

QJsonObject ComplexMissionItem::_fetchPreset(const QString& name)
{
    QSettings settings;
    settings.beginGroup(presetsSettingsGroup());
    settings.beginGroup(QLatin1String(presetsGroup));
    return QCborValue::fromVariant(settings.value(name)).toMap().toJsonObject();
}

void ComplexMissionItem::_addFlightPathSegment(FlightPathSegment::SegmentType segmentType,
                                               const QGeoCoordinate& coord1, double amslAlt1,
                                               const QGeoCoordinate& coord2, double amslAlt2)
{
    auto* segment = new FlightPathSegment(segmentType, coord1, amslAlt1, coord2, amslAlt2,
                                          true /* queryTerrainData */, this);
    connect(segment, &FlightPathSegment::terrainCollisionChanged, this,
            &ComplexMissionItem::_segmentTerrainCollisionChanged);
    // The terrain profile redraws once for a burst of segment answers.
    connect(segment, &FlightPathSegment::terrainCollisionChanged, _missionController,
            &MissionController::recalcTerrainProfile, Qt::QueuedConnection);
    connect(segment, &FlightPathSegment::amslTerrainHeightsChanged, _missionController,
            &MissionController::recalcTerrainProfile, Qt::QueuedConnection);
    _flightPathSegments.append(segment);
    if (segment->terrainCollision()) {
        _segmentTerrainCollisionChanged(true);
    }
    if (!segment->amslTerrainHeights().isEmpty()) {
        emit _missionController->recalcTerrainProfile();
    }
}

void ComplexMissionItem::_segmentTerrainCollisionChanged(bool terrainCollision)
{
    _terrainCollisionCount += terrainCollision ? 1 : -1;
    emit terrainCollisionChanged(_terrainCollisionCount != 0);
}
