#pragma once

#include "ActuatorTypeRanges.h"
#include "Condition.h"
#include "MixerSpec.h"
#include "WatchedFacts.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

class Fact;
class ParameterManager;
class QmlObjectListModel;

namespace Mixer {

class MixerConfigGroup;

// The live mixer model: the groups of actuators of the selected geometry
// option, one row per actuator and one column per per-item parameter, with
// the vehicle's parameter facts in the cells.
class Mixers : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(QString title READ title NOTIFY groupsChanged)
    Q_PROPERTY(QString helpUrl READ helpUrl NOTIFY groupsChanged)

public:
    // No group holds more actuators: a count parameter beyond it is a fault.
    static constexpr int maxActuatorsPerGroup = 255;

    Mixers(ParameterManager* parameterManager, QObject* parent);

    QmlObjectListModel* groups() const { return _groups; }
    QString title() const;
    QString helpUrl() const;

    void reset(const ActuatorTypes& actuatorTypes, const QList<GeometryOption>& geometryOptions,
               const OutputFunctions& functions, const QList<ParamRule>& rules);

    QSet<int> getFunctions(bool requiredOnly) const;
    QMap<int, QString> functionLabels(const QList<int>& functions) const;
    QString functionLabel(int function) const;
    // Channels and functions read so far while labelling functions, for
    // tests.
    quint64 labelSteps() const { return _labelSteps; }
    Fact* getFact(const QString& name);
    void watchFact(Fact* fact, bool geometry);

    const ActuatorTypes& actuatorTypes() const { return _actuatorTypes; }
    const ActuatorTypeRanges& actuatorTypeRanges() const { return _actuatorTypeRanges; }
    const OutputFunctions& functions() const { return _functions; }
    int selectedGeometryOption() const { return _selectedGeometryOption; }
    const QList<GeometryOption>& geometryOptions() const { return _geometryOptions; }

signals:
    void groupsChanged();
    void paramChanged();
    void geometryParamChanged();

public slots:
    void update();

private:
    void _clearWatchedFacts();
    int _actuatorCount(const ActuatorGroupSpec& spec);
    void _addColumns(MixerConfigGroup* group, const ActuatorGroupSpec& spec);
    void _addChannels(MixerConfigGroup* group, const ActuatorGroupSpec& spec, int count, int& typeIndex);
    QString _channelLabel(const ActuatorGroupSpec& spec, int itemIndex, int function);

    ParameterManager* _parameterManager;
    ActuatorTypes _actuatorTypes;
    ActuatorTypeRanges _actuatorTypeRanges;
    QList<GeometryOption> _geometryOptions;
    QList<Condition> _geometryConditions;
    OutputFunctions _functions;
    QList<ParamRule> _rules;
    // The index of the last rule of each select identifier: a group takes
    // its rule by lookup on every update, not by a search of all rules per
    // column.
    QHash<QString, int> _ruleBySelectIdentifier;
    int _selectedGeometryOption = -1;
    QmlObjectListModel* _groups;
    QMap<int, QString> _functionSpecificLabels;
    mutable quint64 _labelSteps = 0;
    WatchedFacts _paramFacts;
    WatchedFacts _geometryFacts;
};

} // namespace Mixer
