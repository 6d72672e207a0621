#pragma once

#include "Fact.h"
#include "Section.h"

// The camera and gimbal settings an item may carry. It holds the user's
// choices; the camera and gimbal commands it will add after its item, and
// absorb when a plan is read back, come with the camera work. Until then it
// adds and absorbs none.
class CameraSection : public Section
{
    Q_OBJECT
    Q_PROPERTY(bool cameraModeSupported READ cameraModeSupported CONSTANT)
    Q_PROPERTY(bool specifyCameraMode READ specifyCameraMode WRITE setSpecifyCameraMode NOTIFY
                   specifyCameraModeChanged)
    Q_PROPERTY(Fact* cameraMode READ cameraMode CONSTANT)
    Q_PROPERTY(bool specifyGimbal READ specifyGimbal WRITE setSpecifyGimbal NOTIFY specifyGimbalChanged)
    Q_PROPERTY(Fact* gimbalPitch READ gimbalPitch CONSTANT)
    Q_PROPERTY(Fact* gimbalYaw READ gimbalYaw CONSTANT)

public:
    explicit CameraSection(PlanMasterController* masterController, QObject* parent = nullptr);

    bool available() const override { return _available; }
    bool settingsSpecified() const override { return _specifyCameraMode || _specifyGimbal; }
    bool dirty() const override { return _dirty; }
    void setAvailable(bool available) override;
    void setDirty(bool dirty) override;
    bool scanForSection(QmlObjectListModel* visualItems, int scanIndex) override;
    void appendSectionItems(QList<MissionItem*>& items, QObject* missionItemParent, int& seqNum) override;
    int itemCount() const override { return 0; }

    // No mode command is produced yet, so no mode can be set.
    bool cameraModeSupported() const { return false; }
    bool specifyCameraMode() const { return _specifyCameraMode; }
    void setSpecifyCameraMode(bool specifyCameraMode);
    // 0 photo, 1 video, 2 survey.
    Fact* cameraMode() { return &_cameraModeFact; }
    bool specifyGimbal() const { return _specifyGimbal; }
    void setSpecifyGimbal(bool specifyGimbal);
    // Degrees.
    Fact* gimbalPitch() { return &_gimbalPitchFact; }
    Fact* gimbalYaw() { return &_gimbalYawFact; }
    // The fact's value while a gimbal setting is specified, else NaN.
    double specifiedGimbalYaw() const;
    double specifiedGimbalPitch() const;

signals:
    void specifyCameraModeChanged(bool specifyCameraMode);
    void specifyGimbalChanged(bool specifyGimbal);
    void specifiedGimbalYawChanged(double gimbalYaw);
    void specifiedGimbalPitchChanged(double gimbalPitch);

private slots:
    void _gimbalYawChanged();
    void _gimbalPitchChanged();

private:
    bool _specifyCameraMode = false;
    bool _specifyGimbal = false;
    Fact _cameraModeFact;
    Fact _gimbalPitchFact;
    Fact _gimbalYawFact;
};
