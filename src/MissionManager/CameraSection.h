#pragma once

#include "Fact.h"
#include "Section.h"

// The camera and gimbal settings an item may carry: up to a camera-mode, a
// gimbal and one camera-action command after the item's own, absorbed again
// from the items that follow the owner when a plan or mission is read back.
// The landing patterns share its stop commands. GUI thread.
class CameraSection : public Section
{
    Q_OBJECT
    Q_PROPERTY(bool specifyGimbal READ specifyGimbal WRITE setSpecifyGimbal NOTIFY specifyGimbalChanged)
    Q_PROPERTY(Fact* gimbalPitch READ gimbalPitch CONSTANT)
    Q_PROPERTY(Fact* gimbalYaw READ gimbalYaw CONSTANT)
    Q_PROPERTY(Fact* cameraAction READ cameraAction CONSTANT)
    Q_PROPERTY(Fact* cameraPhotoIntervalTime READ cameraPhotoIntervalTime CONSTANT)
    Q_PROPERTY(Fact* cameraPhotoIntervalDistance READ cameraPhotoIntervalDistance CONSTANT)
    Q_PROPERTY(bool cameraModeSupported READ cameraModeSupported CONSTANT)
    Q_PROPERTY(bool specifyCameraMode READ specifyCameraMode WRITE setSpecifyCameraMode NOTIFY
                   specifyCameraModeChanged)
    Q_PROPERTY(Fact* cameraMode READ cameraMode CONSTANT)

public:
    explicit CameraSection(PlanMasterController* masterController, QObject* parent = nullptr);

    enum CameraAction {
        CameraActionNone = 0,
        TakePhotosIntervalTime = 1,
        TakePhotoIntervalDistance = 2,
        StopTakingPhotos = 3,
        TakeVideo = 4,
        StopTakingVideo = 5,
        TakePhoto = 6,
    };
    Q_ENUM(CameraAction)

    bool available() const override { return _available; }
    bool settingsSpecified() const override { return _settingsSpecified; }
    bool dirty() const override { return _dirty; }
    void setAvailable(bool available) override;
    void setDirty(bool dirty) override;
    bool scanForSection(QmlObjectListModel* visualItems, int scanIndex) override;
    void appendSectionMissionItems(QList<MissionItem*>& items, QObject* missionItemParent, int& seqNum) override;
    int itemCount() const override;

    bool specifyGimbal() const { return _specifyGimbal; }
    void setSpecifyGimbal(bool specifyGimbal);
    // Degrees.
    Fact* gimbalPitch() { return &_gimbalPitchFact; }
    Fact* gimbalYaw() { return &_gimbalYawFact; }
    // A CameraAction value.
    Fact* cameraAction() { return &_cameraActionFact; }
    // Seconds.
    Fact* cameraPhotoIntervalTime() { return &_cameraPhotoIntervalTimeFact; }
    // Metres.
    Fact* cameraPhotoIntervalDistance() { return &_cameraPhotoIntervalDistanceFact; }
    // A set mode is kept even where the firmware does not fly the command.
    bool cameraModeSupported() const;
    bool specifyCameraMode() const { return _specifyCameraMode; }
    void setSpecifyCameraMode(bool specifyCameraMode);
    // 0 photo, 1 video, 2 survey.
    Fact* cameraMode() { return &_cameraModeFact; }
    // The fact's value while a gimbal setting is specified, else NaN.
    double specifiedGimbalYaw() const;
    double specifiedGimbalPitch() const;

    // The stop commands the landing patterns end a mission's camera work
    // with; seqNum ends one past the last item appended.
    static void appendStopPhotoItems(QList<MissionItem*>& items, int& seqNum, QObject* missionItemParent);
    static void appendStopVideoItem(QList<MissionItem*>& items, int& seqNum, QObject* missionItemParent);
    // Whether the plain items at index (and index + 1) are those stop
    // commands; with remove they leave the list and are deleted later.
    static bool isStopPhotoPair(QmlObjectListModel* visualItems, int index, bool remove);
    static bool isStopVideoItem(QmlObjectListModel* visualItems, int index, bool remove);

signals:
    void specifyGimbalChanged(bool specifyGimbal);
    void specifyCameraModeChanged(bool specifyCameraMode);
    void specifiedGimbalYawChanged(double gimbalYaw);
    void specifiedGimbalPitchChanged(double gimbalPitch);

private slots:
    void _setDirty();
    void _setDirtyAndUpdateItemCount();
    void _updateSpecifiedGimbalYaw();
    void _updateSpecifiedGimbalPitch();
    void _specifyChanged();
    void _updateSettingsSpecified();
    void _cameraActionChanged();
    void _dirtyIfSpecified();

private:
    // Each recognises one kind of command at index and takes it into the
    // section, removing it from the list.
    bool _scanGimbal(QmlObjectListModel* visualItems, int index);
    bool _scanTakePhoto(QmlObjectListModel* visualItems, int index);
    bool _scanTakePhotosIntervalTime(QmlObjectListModel* visualItems, int index);
    bool _scanStopTakingPhotos(QmlObjectListModel* visualItems, int index);
    bool _scanTakePhotoIntervalDistance(QmlObjectListModel* visualItems, int index);
    bool _scanTakeVideo(QmlObjectListModel* visualItems, int index);
    bool _scanStopTakingVideo(QmlObjectListModel* visualItems, int index);
    bool _scanSetCameraMode(QmlObjectListModel* visualItems, int index);
    void _setCameraAction(CameraAction action);

    bool _settingsSpecified = false;
    bool _specifyGimbal = false;
    bool _specifyCameraMode = false;
    Fact _gimbalYawFact;
    Fact _gimbalPitchFact;
    Fact _cameraActionFact;
    Fact _cameraPhotoIntervalDistanceFact;
    Fact _cameraPhotoIntervalTimeFact;
    Fact _cameraModeFact;
};
