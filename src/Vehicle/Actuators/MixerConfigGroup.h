/*
 * Gathers what is shown for one actuator group: its columns, its channels, its parameters and the
 * rule between its columns. The group is filled from outside in a fixed order, columns and rule
 * first, since each channel is built from the column list and the rule pointer.
 */
#pragma once

#include "MixerConfigParameter.h"
#include "MixerSpec.h"

#include <QObject>
#include <QString>

#include <optional>

class QmlObjectListModel;

namespace Mixer {

class ChannelConfig;
class MixerChannel;

class MixerConfigGroup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QmlObjectListModel* channels READ channels NOTIFY channelsChanged)
    Q_PROPERTY(QmlObjectListModel* channelConfigs READ channelConfigs NOTIFY channelConfigsChanged)
    Q_PROPERTY(QmlObjectListModel* configParams READ configParams CONSTANT)
    Q_PROPERTY(ConfigParameter* countParam READ countParam CONSTANT)

public:
    MixerConfigGroup(QObject* parent, const ActuatorGroupSpec& spec);

    QString label() const { return _spec.groupLabel; }
    QmlObjectListModel* channels() const { return _channels; }
    QmlObjectListModel* channelConfigs() const { return _channelConfigs; }
    QmlObjectListModel* configParams() const { return _configParams; }
    ConfigParameter* countParam() const { return _countParam; }
    const ActuatorGroupSpec& spec() const { return _spec; }
    // Null when no rule selects by one of this group's columns.
    const ParamRule* rule() const { return _rule ? &*_rule : nullptr; }

    void addChannelConfig(ChannelConfig* config);
    // The direction column: inserted without a change signal.
    void insertChannelConfig(int index, ChannelConfig* config);
    void addChannel(MixerChannel* channel);
    void addConfigParam(ConfigParameter* param);
    void setCountParam(ConfigParameter* param) { _countParam = param; }
    // Call before adding channels: they are handed rule() when built, and one built earlier would
    // have received null. A second call replaces the first rule.
    void setRule(const ParamRule& rule) { _rule = rule; }

signals:
    void channelsChanged();
    void channelConfigsChanged();

private:
    // A copy, so the group does not depend on the lifetime of the parsed metadata.
    ActuatorGroupSpec _spec;
    // rule() points into this member, so that pointer is valid no longer than the group.
    std::optional<ParamRule> _rule;
    QmlObjectListModel* _channels;
    QmlObjectListModel* _channelConfigs;
    QmlObjectListModel* _configParams;
    // Null for a group whose metadata names no count parameter.
    ConfigParameter* _countParam = nullptr;
};

} // namespace Mixer
