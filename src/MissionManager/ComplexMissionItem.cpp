#include "ComplexMissionItem.h"

#include "TavApplication.h"

#include <limits>

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

ComplexMissionItem::ComplexMissionItem(PlanMasterController* masterController, bool flyView)
    : VisualMissionItem(masterController, flyView)
{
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

void ComplexMissionItem::addKMLVisuals(KMLPlanDomDocument& /*kmlDocument*/)
{
}

void ComplexMissionItem::_segmentTerrainCollisionChanged(bool terrainCollision)
{
    _terrainCollisionCount += terrainCollision ? 1 : -1;
    emit terrainCollisionChanged(_terrainCollisionCount != 0);
}
