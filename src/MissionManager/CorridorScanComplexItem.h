#pragma once

#include "SettingsFact.h"
#include "TavMapPolyline.h"
#include "TransectStyleComplexItem.h"

#include <QJsonObject>
#include <QMap>

class FactMetaData;

// The corridor scan: transects that follow a centre polyline at fixed
// sideways offsets across the corridor's width, flown back and forth. The
// area polygon of the base is the corridor's outline, for display. GUI thread.
class CorridorScanComplexItem : public TransectStyleComplexItem
{
    Q_OBJECT
    Q_PROPERTY(TavMapPolyline* corridorPolyline READ corridorPolyline CONSTANT)
    Q_PROPERTY(Fact* corridorWidth READ corridorWidth CONSTANT)

public:
    // kmlFile: a file whose line becomes the centre line; empty for none.
    CorridorScanComplexItem(PlanMasterController* masterController, bool flyView, const QString& kmlFile);

    static constexpr const char* name = "Corridor Scan";
    static constexpr const char* jsonComplexItemTypeValue = "CorridorScan";
    static constexpr const char* settingsGroup = "CorridorScan";
    static constexpr int jsonVersion = 2;

    Q_INVOKABLE void rotateEntryPoint();

    TavMapPolyline* corridorPolyline() { return &_corridorPolyline; }
    Fact* corridorWidth() { return &_corridorWidthFact; }
    // 0 to 3: which end and side of the corridor the flight starts from.
    int entryPoint() const { return _entryPoint; }

    // VisualMissionItem
    bool specifiesCoordinate() const override { return _corridorPolyline.count() >= 2; }
    QString commandDescription() const override { return tr("Corridor Scan"); }
    QString commandName() const override { return tr("Corridor Scan"); }
    QString abbreviation() const override { return tr("C"); }
    void save(QJsonArray& missionItems) override;
    QString mapVisualQML() const override { return QStringLiteral("CorridorScanMapVisual.qml"); }

    // ComplexMissionItem
    QString patternName() const override;
    bool load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString) override;
    void loadPreset(const QString& name) override;
    void savePreset(const QString& name) override;
    QString presetsSettingsGroup() override { return QString::fromLatin1(settingsGroup); }

    // TransectStyleComplexItem
    double timeBetweenShots() const override;

private slots:
    void _polylineDirtyChanged(bool dirty);
    void _rebuildCorridorPolygon();
    void _updateWizardMode();
    void _rebuildTransectsPhase1() override;
    void _recalcCameraShots() override;

private:
    QJsonObject _saveObject();
    bool _load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString, bool forPresets);
    bool _loadChecked(const QJsonObject& complexObject, int sequenceNumber, QString& errorString, bool forPresets);
    double _transectSpacing() const;
    // The transects across the width, not yet bounded.
    double _transectCount() const;
    // The items of the corridor, counted from the polyline and the width alone.
    double _plannedItemCount() const;
    QList<CoordRecord> _transect(double offset) const;
    // Flown the other way: the entry and exit records swap their kinds.
    static void _reverseTransect(QList<CoordRecord>& transect);

    TavMapPolyline _corridorPolyline;
    int _entryPoint = 0;
    QMap<QString, FactMetaData*> _metaDataMap;
    SettingsFact _corridorWidthFact;
};
