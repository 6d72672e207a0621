#pragma once

#include "VisualMissionItem.h"

#include <QGeoCoordinate>
#include <QJsonObject>
#include <QStringList>

class KMLPlanDomDocument;

// Base of the pattern items, which the user edits through a few values and
// which expand into many mission items, and of the mission settings item.
// The patterns do not build their paths yet: until they do, a pattern is an
// incomplete item at one coordinate that adds no mission items, and these
// are its answers.
class ComplexMissionItem : public VisualMissionItem
{
    Q_OBJECT
    Q_PROPERTY(QString patternName READ patternName CONSTANT)
    Q_PROPERTY(double complexDistance READ complexDistance NOTIFY complexDistanceChanged)
    Q_PROPERTY(QStringList presetNames READ presetNames NOTIFY presetNamesChanged)
    Q_PROPERTY(bool isIncomplete READ isIncomplete NOTIFY isIncompleteChanged)
    Q_PROPERTY(double minAMSLAltitude READ minAMSLAltitude NOTIFY minAMSLAltitudeChanged)
    Q_PROPERTY(double maxAMSLAltitude READ maxAMSLAltitude NOTIFY maxAMSLAltitudeChanged)
    Q_PROPERTY(bool isSingleItem READ isSingleItem CONSTANT)

public:
    ComplexMissionItem(PlanMasterController* masterController, bool flyView);

    // VisualMissionItem
    bool dirty() const override { return _dirty; }
    bool isSimpleItem() const override { return false; }
    bool isStandaloneCoordinate() const override { return false; }
    bool specifiesCoordinate() const override { return true; }
    bool specifiesAltitudeOnly() const override { return false; }
    QString commandDescription() const override { return patternName(); }
    QString commandName() const override { return patternName(); }
    QString abbreviation() const override { return patternName(); }
    QGeoCoordinate coordinate() const override { return _coordinate; }
    QGeoCoordinate exitCoordinate() const override { return _coordinate; }
    double amslEntryAlt() const override;
    double amslExitAlt() const override { return amslEntryAlt(); }
    int sequenceNumber() const override { return _sequenceNumber; }
    double specifiedFlightSpeed() const override;
    double specifiedGimbalYaw() const override;
    double specifiedGimbalPitch() const override;
    bool exitCoordinateSameAsEntry() const override { return true; }
    void setDirty(bool dirty) override;
    void setCoordinate(const QGeoCoordinate& coordinate) override;
    void setSequenceNumber(int sequenceNumber) override;
    int lastSequenceNumber() const override { return _sequenceNumber; }
    void save(QJsonArray& missionItems) override;
    QString mapVisualQML() const override { return QString(); }
    void appendMissionItems(QList<MissionItem*>& items, QObject* missionItemParent) override;
    void applyNewAltitude(double newAltitude) override;
    double additionalTimeDelay() const override { return 0; }

    // The name by which the mission controller inserts the pattern.
    virtual QString patternName() const = 0;
    virtual bool terrainCollision() const { return _terrainCollisionCount != 0; }
    virtual double minAMSLAltitude() const;
    virtual double maxAMSLAltitude() const;
    // Metres flown inside the pattern.
    virtual double complexDistance() const { return 0; }
    // Reads the pattern from its plan-file object and gives it the sequence number.
    virtual bool load(const QJsonObject& complexObject, int sequenceNumber, QString& errorString);
    virtual bool isSingleItem() const { return false; }
    Q_INVOKABLE virtual void loadPreset(const QString& name);
    Q_INVOKABLE virtual void savePreset(const QString& name);
    // Metres from other to the pattern's farthest point.
    virtual double greatestDistanceTo(const QGeoCoordinate& other) const;
    virtual QStringList presetNames() { return QStringList(); }
    // Empty: the pattern has no presets.
    virtual QString presetsSettingsGroup() { return QString(); }
    virtual void addKMLVisuals(KMLPlanDomDocument& kmlDocument);

    bool isIncomplete() const { return _isIncomplete; }

signals:
    void complexDistanceChanged();
    void greatestDistanceToChanged();
    void presetNamesChanged();
    void isIncompleteChanged();
    void minAMSLAltitudeChanged();
    void maxAMSLAltitudeChanged();

protected slots:
    virtual void _segmentTerrainCollisionChanged(bool terrainCollision);

protected:
    bool _isIncomplete = true;
    int _terrainCollisionCount = 0;

private:
    QGeoCoordinate _coordinate;
    int _sequenceNumber = 0;
};
