#pragma once

#include "CameraCalc.h"
#include "ComplexMissionItem.h"
#include "SettingsFact.h"
#include "TavMapPolygon.h"

#include <QMap>

class FactMetaData;

// The structure scan pattern: the sides of a structure photographed from
// horizontal layers of loops around its outline, pushed out by the camera's
// distance to the surface. The user draws the outline and sets the band to
// cover, the entrance altitude and the camera; the layers, their altitudes,
// the shots and the path follow from those. Altitudes are relative to the
// planned home. GUI thread.
class StructureScanComplexItem : public ComplexMissionItem
{
    Q_OBJECT
    Q_PROPERTY(CameraCalc* cameraCalc READ cameraCalc CONSTANT)
    Q_PROPERTY(Fact* entranceAlt READ entranceAlt CONSTANT)
    Q_PROPERTY(Fact* scanBottomAlt READ scanBottomAlt CONSTANT)
    Q_PROPERTY(Fact* structureHeight READ structureHeight CONSTANT)
    Q_PROPERTY(Fact* layers READ layers CONSTANT)
    Q_PROPERTY(Fact* gimbalPitch READ gimbalPitch CONSTANT)
    Q_PROPERTY(Fact* startFromTop READ startFromTop CONSTANT)
    Q_PROPERTY(double bottomFlightAlt READ bottomFlightAlt NOTIFY bottomFlightAltChanged)
    Q_PROPERTY(double topFlightAlt READ topFlightAlt NOTIFY topFlightAltChanged)
    Q_PROPERTY(int cameraShots READ cameraShots NOTIFY cameraShotsChanged)
    Q_PROPERTY(double timeBetweenShots READ timeBetweenShots NOTIFY timeBetweenShotsChanged)
    Q_PROPERTY(TavMapPolygon* structurePolygon READ structurePolygon CONSTANT)
    Q_PROPERTY(TavMapPolygon* flightPolygon READ flightPolygon CONSTANT)

public:
    // kmlOrShpFile: a file the outline is read from, empty for none.
    StructureScanComplexItem(PlanMasterController* masterController, bool flyView, const QString& kmlOrShpFile);

    static constexpr const char* name = QT_TRANSLATE_NOOP("StructureScanComplexItem", "Structure Scan");
    static constexpr const char* jsonComplexItemTypeValue = "StructureScan";
    static constexpr const char* settingsGroup = "StructureScan";
    static constexpr int jsonVersion = 3;

    CameraCalc* cameraCalc() { return &_cameraCalc; }
    Fact* entranceAlt() { return &_entranceAltFact; }
    Fact* scanBottomAlt() { return &_scanBottomAltFact; }
    Fact* structureHeight() { return &_structureHeightFact; }
    Fact* layers() { return &_layersFact; }
    Fact* gimbalPitch() { return &_gimbalPitchFact; }
    Fact* startFromTop() { return &_startFromTopFact; }
    double bottomFlightAlt() const;
    double topFlightAlt() const;
    int cameraShots() const { return _cameraShots; }
    double timeBetweenShots() const;
    TavMapPolygon* structurePolygon() { return &_structurePolygon; }
    TavMapPolygon* flightPolygon() { return &_flightPolygon; }

    // Moves the entry to the next flight-polygon vertex, back to the first after the last.
    Q_INVOKABLE void rotateEntryPoint();

    // ComplexMissionItem
    QString patternName() const override { return tr(name); }
    double minAMSLAltitude() const override;
    double maxAMSLAltitude() const override;
    double complexDistance() const override { return _scanDistance; }
    bool load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString) override;
    double greatestDistanceTo(const QGeoCoordinate& other) const override;

    // VisualMissionItem
    QString commandDescription() const override { return tr(name); }
    QString commandName() const override { return tr(name); }
    QString abbreviation() const override { return QStringLiteral("S"); }
    QGeoCoordinate coordinate() const override { return _entryCoordinate(); }
    QGeoCoordinate exitCoordinate() const override { return _entryCoordinate(); }
    double amslEntryAlt() const override;
    void setCoordinate(const QGeoCoordinate& /*coordinate*/) override {}
    int lastSequenceNumber() const override;
    ReadyForSaveState readyForSaveState() const override;
    void save(QJsonArray& missionItems) override;
    QString mapVisualQML() const override { return QStringLiteral("StructureScanMapVisual.qml"); }
    void appendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent) override;
    void applyNewAltitude(double newAltitude) override;
    void setMissionFlightStatus(MissionFlightStatus& missionFlightStatus) override;

signals:
    void cameraShotsChanged(int cameraShots);
    void timeBetweenShotsChanged();
    void bottomFlightAltChanged();
    void topFlightAltChanged();
    void _updateFlightPathSegmentsSignal();

protected slots:
    void _segmentTerrainCollisionChanged(bool terrainCollision) override;

private slots:
    void _setDirty();
    void _polygonDirtyChanged(bool dirty);
    void _flightPathChanged();
    void _updateCoordinateAltitudes();
    void _rebuildFlightPolygon();
    void _recalcCameraShots();
    void _recalcLayerInfo();
    void _layersChanged();
    void _updateLastSequenceNumber();
    void _updateGimbalPitch();
    void _signalTopBottomAltChanged();
    void _recalcScanDistance();
    void _updateWizardMode();
    // Only through the queued, compressed _updateFlightPathSegmentsSignal.
    void _updateFlightPathSegmentsDontCallDirectly();

private:
    void _connectSignals();
    QGeoCoordinate _entryCoordinate() const;
    // The planned home's altitude, NaN while there is none.
    double _homeAltitude() const;
    // Relative altitude of a layer, counted in the order flown.
    double _layerAltitude(int layer) const;
    // Metres from the scan's bottom up to the structure's top; 0 when the bottom is higher.
    double _scanBand() const;
    // Metres around the flight polygon, closed; 0 below three vertices.
    double _flightPolygonPerimeter() const;
    // The items of the layers around the outline, counted before any loop is laid.
    double _plannedItemCount() const;
    void _appendWaypoint(QList<MissionItem*>& items, QObject* missionItemParent, int& sequenceNumber,
                         const QGeoCoordinate& coordinate, double altitude) const;
    void _appendCommand(QList<MissionItem*>& items, QObject* missionItemParent, int& sequenceNumber, int command,
                        double param1, double param3, double param5, double param7) const;

    QMap<QString, FactMetaData*> _metaDataMap;
    TavMapPolygon _structurePolygon;
    TavMapPolygon _flightPolygon;
    CameraCalc _cameraCalc;
    SettingsFact _scanBottomAltFact;
    SettingsFact _structureHeightFact;
    SettingsFact _layersFact;
    SettingsFact _gimbalPitchFact;
    SettingsFact _startFromTopFact;
    SettingsFact _entranceAltFact;
    // F, the height one layer covers, and S, the distance between shots.
    Fact* const _frontalFootprintFact;
    Fact* const _sideFootprintFact;
    int _entryVertex = 0;
    double _scanDistance = 0;
    int _cameraShots = 0;
    double _vehicleSpeed = 0;
};
