#pragma once

#include "FlightPathSegment.h"
#include "MissionCoordinate.h"
#include "QmlObjectListModel.h"
#include "VisualMissionItem.h"

#include <QGeoCoordinate>
#include <QJsonObject>
#include <QStringList>

#include <limits>
#include <optional>

class KMLPlanDomDocument;

// Base of the pattern items, which the user edits through a few values and
// which expand into many mission items, and of the mission settings item:
// the pattern's flight-path segments with their terrain collisions, its named
// presets in the settings file and the hooks of plan loading and KML export.
// The patterns do not build their paths yet: until they do, a pattern is an
// incomplete item at one coordinate that adds no mission items, and the
// item answers here are its answers. GUI thread.
class ComplexMissionItem : public VisualMissionItem
{
    Q_OBJECT
    Q_PROPERTY(QString patternName READ patternName CONSTANT)
    Q_PROPERTY(double complexDistance READ complexDistance NOTIFY complexDistanceChanged)
    Q_PROPERTY(bool presetsSupported READ presetsSupported CONSTANT)
    Q_PROPERTY(QStringList presetNames READ presetNames NOTIFY presetNamesChanged)
    Q_PROPERTY(bool isIncomplete READ isIncomplete NOTIFY isIncompleteChanged)
    Q_PROPERTY(double minAMSLAltitude READ minAMSLAltitude NOTIFY minAMSLAltitudeChanged)
    Q_PROPERTY(double maxAMSLAltitude READ maxAMSLAltitude NOTIFY maxAMSLAltitudeChanged)
    Q_PROPERTY(bool isSingleItem READ isSingleItem CONSTANT)
    Q_PROPERTY(QmlObjectListModel* flightPathSegments READ flightPathSegments CONSTANT)
    Q_PROPERTY(bool terrainCollision READ terrainCollision NOTIFY terrainCollisionChanged)

public:
    // The most items a pattern may expand into; shots are no items, their
    // count is bound only by its type.
    static constexpr int itemLimit = MissionCoordinate::maxItemCount;
    static constexpr int shotLimit = std::numeric_limits<int>::max();
    // A pattern in a plan file: its item type, and the key naming which pattern it is.
    static constexpr const char* jsonComplexItemValue = "ComplexItem";
    static constexpr const char* jsonComplexItemTypeKey = "complexItemType";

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
    // The names stored under the presets group, in the settings' order.
    virtual QStringList presetNames();
    // Empty: the pattern has no presets.
    virtual QString presetsSettingsGroup() { return QString(); }
    // Adds the pattern's own elements to the plan's KML export.
    virtual void addToKml(KMLPlanDomDocument& kmlDocument);

    // Built-in presets of the options are kept.
    Q_INVOKABLE void deletePreset(const QString& name);

    // Why a pattern of count mission items is not made: more than a mission holds.
    static QString tooManyItemsMessage(double count);

    bool presetsSupported() { return !presetsSettingsGroup().isEmpty(); }
    bool isIncomplete() const { return _isIncomplete; }
    QmlObjectListModel* flightPathSegments() { return &_flightPathSegments; }

signals:
    // boundingCubeChanged comes with the item base.
    void complexDistanceChanged();
    void greatestDistanceToChanged();
    void presetNamesChanged();
    void isIncompleteChanged();
    void minAMSLAltitudeChanged();
    void maxAMSLAltitudeChanged();
    // The pattern's own: the count of colliding segments went up or down.
    void terrainCollisionChanged(bool terrainCollision);

protected slots:
    virtual void _segmentTerrainCollisionChanged(bool terrainCollision);

protected:
    // A new segment with its terrain query under way; rebuilding patterns
    // reset the list and the collision count first.
    void _addFlightPathSegment(FlightPathSegment::SegmentType segmentType, const QGeoCoordinate& coord1,
                               double amslAlt1, const QGeoCoordinate& coord2, double amslAlt2);
    // A preset of the same name is replaced.
    void _storePreset(const QString& name, const QJsonObject& presetObject);
    // Empty for a name that is not stored.
    QJsonObject _fetchPreset(const QString& name);
    // The passes, transects, layers or shots a pattern's double stands for,
    // rounded up; nothing, and the user told, when it is not finite or above
    // the limit (by default what a mission holds): the pattern then stays
    // empty rather than loop or overflow.
    std::optional<int> _patternCount(double count, const QString& what, int limit = itemLimit);
    // The one refusal of a pattern too large for a mission. Each pattern
    // reckons its items from its values before it builds a single point: a
    // refused pattern is then left empty without memory or time spent on
    // points it would throw away. The waypoints terrain following adds are
    // counted once the path is thinned; until then its samples are bounded
    // as work.
    bool _plannedItemsFitMission(double plannedItems);
    // Why the pattern stays empty, told once until it is built again.
    void _reportPatternRefusal(const QString& message);
    void _patternBuilt();
    // Refused and not built since: the pattern is empty and not ready to save or upload.
    bool _patternRefused() const { return !_reportedRefusal.isEmpty(); }

    bool _isIncomplete = true;
    int _terrainCollisionCount = 0;
    QmlObjectListModel _flightPathSegments;
    QGeoCoordinate _coordinate;

private:
    static QString _tooLargeMessage(double count, const QString& what, int limit);
    static QString _missionItemsText() { return tr("mission items"); }

    int _sequenceNumber = 0;
    QString _reportedRefusal;
};
