#pragma once

#include "ActuatorGeometry.h"
#include "MixerChannelConfig.h"
#include "MixerSpec.h"

#include <QObject>
#include <QString>

class Fact;
class ParameterManager;
class QmlObjectListModel;

namespace Mixer {

// One row: an actuator.
class MixerChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QmlObjectListModel* configInstances READ configInstances NOTIFY configInstancesChanged)

public:
    MixerChannel(QObject* parent, const QString& label, int actuatorFunction, int itemIndex, int typeIndex,
                 QmlObjectListModel& channelConfigs, ParameterManager* parameterManager, const ParamRule* rule,
                 const FactAddedCallback& factAdded);

    QString label() const { return _label; }
    QmlObjectListModel* configInstances() const { return _configInstances; }
    int actuatorFunction() const { return _actuatorFunction; }

    // Fills geometry from the position and spin-direction cells; true when
    // all three position components were found.
    bool getGeometry(const ActuatorTypes& actuatorTypes, const ActuatorGroupSpec& group,
                     ActuatorGeometry& geometry) const;
    // The fact of the first cell of a Type column, or null.
    Fact* typeFact() const;

signals:
    void configInstancesChanged();

public slots:
    void applyRule(bool noConstraints);
    void applyRule() { applyRule(false); }

private:
    void _applySetting(ChannelConfigInstance* instance, const RuleSetting& setting, int selectValue,
                       bool noConstraints);

    QString _label;
    int _actuatorFunction;
    int _itemIndex;
    int _typeIndex;
    const ParamRule* _rule;
    QmlObjectListModel* _configInstances;
    int _selectIndex = -1;
    int _currentSelectValue = 0;
    bool _applyingRule = false;
};

} // namespace Mixer
