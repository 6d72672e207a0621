#pragma once

#include "CameraSpec.h"

#include <QStringList>
#include <QVariantList>

#include <functional>

class CameraMetaData;
class PlanMasterController;

// The camera footprint and spacing calculator of the survey-type patterns:
// from the camera's geometry, the distance to the surface and the overlaps,
// the ground resolution, the image footprint, the spacing between flight
// lines and the distance between camera triggers. The camera is a known one
// (by brand and model), a custom one or none at all ("manual"), where the
// spacing and trigger distance are entered directly. Its facts are settings
// of the owning pattern's group, so the next pattern of that kind starts
// with them. All figures are raw (metric) values. GUI thread.
class CameraCalc : public CameraSpec
{
    Q_OBJECT
    Q_PROPERTY(QString xlatCustomCameraName READ xlatCustomCameraName CONSTANT)
    Q_PROPERTY(QString xlatManualCameraName READ xlatManualCameraName CONSTANT)
    Q_PROPERTY(bool isManualCamera READ isManualCamera NOTIFY isManualCameraChanged)
    Q_PROPERTY(bool isCustomCamera READ isCustomCamera NOTIFY isCustomCameraChanged)
    Q_PROPERTY(QString cameraBrand READ cameraBrand WRITE setCameraBrand NOTIFY cameraBrandChanged)
    Q_PROPERTY(QString cameraModel READ cameraModel WRITE setCameraModel NOTIFY cameraModelChanged)
    Q_PROPERTY(QStringList cameraBrandList READ cameraBrandList CONSTANT)
    Q_PROPERTY(QStringList cameraModelList READ cameraModelList WRITE setCameraModelList NOTIFY
                   cameraModelListChanged)
    Q_PROPERTY(Fact* valueSetIsDistance READ valueSetIsDistance CONSTANT)
    Q_PROPERTY(Fact* distanceToSurface READ distanceToSurface CONSTANT)
    Q_PROPERTY(Fact* imageDensity READ imageDensity CONSTANT)
    Q_PROPERTY(Fact* frontalOverlap READ frontalOverlap CONSTANT)
    Q_PROPERTY(Fact* sideOverlap READ sideOverlap CONSTANT)
    Q_PROPERTY(Fact* adjustedFootprintSide READ adjustedFootprintSide CONSTANT)
    Q_PROPERTY(Fact* adjustedFootprintFrontal READ adjustedFootprintFrontal CONSTANT)
    Q_PROPERTY(int distanceMode READ distanceMode WRITE setDistanceMode NOTIFY distanceModeChanged)
    Q_PROPERTY(double imageFootprintSide READ imageFootprintSide NOTIFY imageFootprintSideChanged)
    Q_PROPERTY(double imageFootprintFrontal READ imageFootprintFrontal NOTIFY imageFootprintFrontalChanged)

public:
    // The plan gives the known cameras (of its controller vehicle) and the
    // starting distance mode; the settings group is the owning pattern's.
    CameraCalc(PlanMasterController* masterController, const QString& settingsGroup, QObject* parent);

    // The canonical names, which plans store and the camera-name fact holds.
    static constexpr const char* customCameraName = "Custom Camera";
    static constexpr const char* manualCameraName = "Manual (no camera specs)";

    QString xlatCustomCameraName() const { return tr("Custom Camera"); }
    QString xlatManualCameraName() const { return tr("Manual (no camera specs)"); }
    bool isManualCamera() const;
    bool isCustomCamera() const;
    QString cameraBrand() const { return _cameraBrand; }
    QString cameraModel() const { return _cameraModel; }
    QStringList cameraBrandList() const { return _cameraBrandList; }
    QStringList cameraModelList() const { return _cameraModelList; }
    Fact* cameraName() { return &_cameraNameFact; }
    Fact* valueSetIsDistance() { return &_valueSetIsDistanceFact; }
    Fact* distanceToSurface() { return &_distanceToSurfaceFact; }
    Fact* imageDensity() { return &_imageDensityFact; }
    Fact* frontalOverlap() { return &_frontalOverlapFact; }
    Fact* sideOverlap() { return &_sideOverlapFact; }
    Fact* adjustedFootprintSide() { return &_adjustedFootprintSideFact; }
    Fact* adjustedFootprintFrontal() { return &_adjustedFootprintFrontalFact; }
    // A TavrionQmlGlobal::AltMode.
    int distanceMode() const { return _distanceMode; }
    double imageFootprintSide() const { return _imageFootprintSide; }
    double imageFootprintFrontal() const { return _imageFootprintFrontal; }

    void setCameraBrand(const QString& cameraBrand);
    void setCameraModel(const QString& cameraModel);
    void setCameraModelList(const QStringList& cameraModelList);
    void setDistanceMode(int distanceMode);

    // Writes the calculator's block, which the owner keeps under a key of its own.
    void save(QJsonObject& json);
    // Reads the block of any of its three layouts. deprecatedFollowTerrain is
    // the terrain-follow flag of older pattern files, which becomes the
    // distance mode. A plan's block is taken as stored (forPresets false); a
    // preset's takes effect as it is written, with the known camera's
    // geometry and the recalculation.
    bool load(const QJsonObject& json, bool deprecatedFollowTerrain, QString& errorString, bool forPresets);

    // The canonical form of a stored camera name: fixed names in either
    // form, known cameras by their canonical or older translated name,
    // anything else "Custom Camera".
    QString canonicalCameraName(const QString& name) const;
    // Brand, model and model list of a canonical name; the camera-name fact stays.
    void _brandModelFromName(const QString& name);

    // While set, the name handler and the recalculation do nothing; readers
    // of older pattern formats set it around their own fact writes.
    bool _holdRecalc = false;

signals:
    void isManualCameraChanged();
    void isCustomCameraChanged();
    void cameraBrandChanged();
    void cameraModelChanged();
    void cameraModelListChanged();
    void distanceModeChanged(int distanceMode);
    void imageFootprintSideChanged(double imageFootprintSide);
    void imageFootprintFrontalChanged(double imageFootprintFrontal);

private slots:
    void _recalcTriggerDistance();
    void _setDirty();
    void _cameraNameChanged();

private:
    // Values of a saved block outside their range are refused as a wrong type is.
    bool _validateRanges(const QJsonObject& block, QString& errorString) const;
    // The first known camera that matches, or null.
    CameraMetaData* _knownCamera(const std::function<bool(const CameraMetaData& camera)>& matches) const;
    void _rebuildCameraModelList();

    QString _cameraBrand;
    QString _cameraModel;
    QStringList _cameraBrandList;
    QStringList _cameraModelList;
    int _distanceMode;
    double _imageFootprintSide = 0;
    double _imageFootprintFrontal = 0;
    const QVariantList _knownCameras;
    QMap<QString, FactMetaData*> _metaDataMap;
    SettingsFact _cameraNameFact;
    SettingsFact _valueSetIsDistanceFact;
    SettingsFact _distanceToSurfaceFact;
    SettingsFact _imageDensityFact;
    SettingsFact _frontalOverlapFact;
    SettingsFact _sideOverlapFact;
    SettingsFact _adjustedFootprintSideFact;
    SettingsFact _adjustedFootprintFrontalFact;
};
