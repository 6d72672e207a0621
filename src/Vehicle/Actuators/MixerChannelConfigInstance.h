/*
 * Holds what one cell shows: its column, its fact and the flags that hide or disable it. Two
 * independent flags control visibility, one for rules and one for the direction column, so neither
 * source can undo the other's hiding.
 */
#pragma once

#include "MixerChannelConfig.h"

#include <QList>
#include <QObject>

class Fact;

namespace Mixer {

// One cell.
class ChannelConfigInstance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ChannelConfig* config READ config CONSTANT)
    Q_PROPERTY(Fact* fact READ fact CONSTANT)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)

public:
    ChannelConfigInstance(QObject* parent, Fact* fact, ChannelConfig* config);

    ChannelConfig* config() const { return _config; }
    Fact* fact() const { return _fact; }
    bool visible() const { return _ruleVisible && _axisVisible; }
    bool enabled() const { return _enabled; }
    bool ruleVisible() const { return _ruleVisible; }

    int ruleApplyIndex() const { return _ruleApplyIndex; }
    void setRuleApplyIndex(int index) { _ruleApplyIndex = index; }
    // Each setter emits its signal even without a change.
    void setRuleVisible(bool visible);
    void setAxisVisible(bool visible);
    void setEnabled(bool enabled);

    // Called once all cells of the channel exist.
    virtual void instancesCreated(const QList<ChannelConfigInstance*>& instances);

signals:
    void visibleChanged();
    void enabledChanged();

protected:
    // Emits nothing, and the fact property is constant, so a subclass must set the fact before
    // anyone reads it.
    void _setFact(Fact* fact) { _fact = fact; }

private:
    ChannelConfig* _config;
    // Null when the column found no parameter for this channel.
    Fact* _fact;
    // Stays -1 until setRuleApplyIndex() is called.
    int _ruleApplyIndex = -1;
    bool _ruleVisible = true;
    bool _axisVisible = true;
    bool _enabled = true;
};

} // namespace Mixer
