/*
 * Groups channels that share one set of columns, with parameters and actions that belong to the
 * group as a whole. A builder fills the object through the add methods, and QML then reads it
 * through the properties. Adding a channel or a channel config signals a change; adding a config
 * parameter or an action does not, so those belong before QML first reads the subgroup.
 */
#pragma once

#include "ActuatorActionSpec.h"
#include "ActuatorOutputsConfigParameter.h"

#include <QList>
#include <QObject>
#include <QString>

class QmlObjectListModel;

namespace ActuatorOutputs {

class ActuatorOutputChannel;
class ChannelConfig;

class ActuatorOutputSubgroup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QmlObjectListModel* channels READ channels NOTIFY channelsChanged)
    Q_PROPERTY(QmlObjectListModel* channelConfigs READ channelConfigs NOTIFY channelConfigsChanged)
    Q_PROPERTY(ConfigParameter* primaryParam READ primaryParam CONSTANT)
    Q_PROPERTY(QmlObjectListModel* configParams READ configParams CONSTANT)

public:
    ActuatorOutputSubgroup(QObject* parent, const QString& label);

    QString label() const { return _label; }
    QmlObjectListModel* channels() const { return _channels; }
    QmlObjectListModel* channelConfigs() const { return _channelConfigs; }
    // Null when no Primary parameter was added.
    ConfigParameter* primaryParam() const { return _primaryParam; }
    QmlObjectListModel* configParams() const { return _configParams; }
    // The reference stays valid only as long as the subgroup lives.
    const QList<ActuatorActions::ActionSpec>& actions() const { return _actions; }

    void addChannelConfig(ChannelConfig* channelConfig);
    void addChannel(ActuatorOutputChannel* channel);
    // Takes ownership; a later primary parameter replaces and deletes an earlier one.
    void addConfigParam(ConfigParameter* param);
    void addAction(const ActuatorActions::ActionSpec& action) { _actions.append(action); }

signals:
    void channelsChanged();
    void channelConfigsChanged();

private:
    QString _label;
    QmlObjectListModel* _channels;
    QmlObjectListModel* _channelConfigs;
    // Starts as null, so that addConfigParam can delete it unconditionally even for the first
    // primary parameter.
    ConfigParameter* _primaryParam = nullptr;
    QmlObjectListModel* _configParams;
    QList<ActuatorActions::ActionSpec> _actions;
};

} // namespace ActuatorOutputs
