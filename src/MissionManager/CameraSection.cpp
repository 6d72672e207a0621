#include "CameraSection.h"

#include <limits>

CameraSection::CameraSection(PlanMasterController* masterController, QObject* parent)
    : Section(masterController, parent)
    , _cameraModeFact(0, QStringLiteral("CameraMode"), FactMetaData::ValueType_t::Uint32, nullptr)
    , _gimbalPitchFact(0, QStringLiteral("GimbalPitch"), FactMetaData::ValueType_t::Double, nullptr)
    , _gimbalYawFact(0, QStringLiteral("GimbalYaw"), FactMetaData::ValueType_t::Double, nullptr)
{
    connect(&_gimbalYawFact, &Fact::valueChanged, this, &CameraSection::_gimbalYawChanged);
    connect(&_gimbalPitchFact, &Fact::valueChanged, this, &CameraSection::_gimbalPitchChanged);
}

void CameraSection::setAvailable(bool available)
{
    if (available == _available) {
        return;
    }
    _available = available;
    emit availableChanged(available);
}

void CameraSection::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    _dirty = dirty;
    emit dirtyChanged(dirty);
}

bool CameraSection::scanForSection(QmlObjectListModel* /*visualItems*/, int /*scanIndex*/)
{
    return false;
}

void CameraSection::appendSectionItems(QList<MissionItem*>& /*items*/, QObject* /*missionItemParent*/,
                                       int& /*seqNum*/)
{
}

void CameraSection::setSpecifyCameraMode(bool specifyCameraMode)
{
    if (specifyCameraMode == _specifyCameraMode) {
        return;
    }
    _specifyCameraMode = specifyCameraMode;
    emit specifyCameraModeChanged(specifyCameraMode);
    setDirty(true);
    emit settingsSpecifiedChanged(settingsSpecified());
}

void CameraSection::setSpecifyGimbal(bool specifyGimbal)
{
    if (specifyGimbal == _specifyGimbal) {
        return;
    }
    _specifyGimbal = specifyGimbal;
    emit specifyGimbalChanged(specifyGimbal);
    setDirty(true);
    emit settingsSpecifiedChanged(settingsSpecified());
    emit specifiedGimbalYawChanged(specifiedGimbalYaw());
    emit specifiedGimbalPitchChanged(specifiedGimbalPitch());
}

double CameraSection::specifiedGimbalYaw() const
{
    return _specifyGimbal ? _gimbalYawFact.rawValue().toDouble() : std::numeric_limits<double>::quiet_NaN();
}

double CameraSection::specifiedGimbalPitch() const
{
    return _specifyGimbal ? _gimbalPitchFact.rawValue().toDouble() : std::numeric_limits<double>::quiet_NaN();
}

void CameraSection::_gimbalYawChanged()
{
    if (_specifyGimbal) {
        setDirty(true);
        emit specifiedGimbalYawChanged(specifiedGimbalYaw());
    }
}

void CameraSection::_gimbalPitchChanged()
{
    if (_specifyGimbal) {
        setDirty(true);
        emit specifiedGimbalPitchChanged(specifiedGimbalPitch());
    }
}
