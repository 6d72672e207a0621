#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class Fact;
class FactMetaData;
class Vehicle;
struct mavlink_message_t;

// A named collection of facts and child groups, with the facts' metadata
// loaded from one JSON metadata file. Telemetry groups decode messages into
// their facts; with a positive update rate the facts' valueChanged signals
// are batched into one per fact per tick, while raw-value signals never are.
class FactGroup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList factNames READ factNames NOTIFY factNamesChanged)
    Q_PROPERTY(QStringList factGroupNames READ factGroupNames NOTIFY factGroupNamesChanged)
    Q_PROPERTY(bool telemetryAvailable READ telemetryAvailable NOTIFY telemetryAvailableChanged)

public:
    // An update rate of 0 makes every change signal at once.
    FactGroup(int updateRateMsecs, const QString& metaDataFile, QObject* parent = nullptr);

    // Names are found with their first character lower-cased; "group.fact"
    // reaches one level of child groups.
    Q_INVOKABLE bool factExists(const QString& name);
    Q_INVOKABLE Fact* getFact(const QString& name);
    Q_INVOKABLE FactGroup* getFactGroup(const QString& name);
    // Live updates signal every change at once; switching them off batches again.
    Q_INVOKABLE void setLiveUpdates(bool liveUpdates);

    QStringList factNames() const { return _factNames; }
    QStringList factGroupNames() const { return _nameToFactGroupMap.keys(); }
    bool telemetryAvailable() const { return _telemetryAvailable; }

    // Decodes the messages the group cares about into its facts.
    virtual void handleMessage(Vehicle* vehicle, const mavlink_message_t& message);

signals:
    void factNamesChanged();
    void factGroupNamesChanged();
    void telemetryAvailableChanged(bool telemetryAvailable);

protected slots:
    virtual void _updateAllValues();

protected:
    void _addFact(Fact* fact, const QString& name);
    void _addFactGroup(FactGroup* factGroup, const QString& name);
    // For a child group that goes before this one.
    void _removeFactGroup(FactGroup* factGroup);
    void _setTelemetryAvailable(bool telemetryAvailable);

    int _updateRateMSecs = 0;
    // Not owners: facts and groups are children of whoever made them.
    QMap<QString, Fact*> _nameToFactMap;
    QMap<QString, FactGroup*> _nameToFactGroupMap;
    QMap<QString, FactMetaData*> _nameToFactMetaDataMap;
    QStringList _factNames;

private:
    void _setupTimer();
    // For "group.fact": the child group and the fact's name within it; null,
    // with a warning, for a path that names no child group.
    FactGroup* _childGroupOfPath(const QString& path, QString& factName) const;

    QTimer _updateTimer;
    bool _telemetryAvailable = false;
};
