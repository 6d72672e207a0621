/*
 * Models output banks as a tree of QObjects that QML can show as tables. An ActuatorOutput holds
 * subgroups, a subgroup holds channel configs as columns and channels as rows, and a channel holds
 * one cell per config, which points back to its config and on to its Fact. The tree is built from
 * the top down, with a subgroup's configs in place before its channels, because a channel creates
 * its cells in its constructor. Visibility is computed on each read from a Condition, while the
 * facts are fixed at construction.
 */
#pragma once

#include "ActuatorActionSpec.h"
#include "Condition.h"
#include "Parameter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Fact;
class ParameterManager;
class QmlObjectListModel;

// The output banks of a vehicle (PWM outputs, a CAN bus), as the actuator
// metadata describes them: groups of subgroups of channels, each channel with
// its parameters.
namespace ActuatorOutputs {

// A parameter of a whole output or subgroup rather than of one channel. Its function tells
// addConfigParam whether it gets a slot of its own or joins the list.
class ConfigParameter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(Fact* fact READ fact CONSTANT)

public:
    // Enable is singled out by ActuatorOutput and Primary by ActuatorOutputSubgroup; each treats
    // the other's value as an ordinary parameter.
    enum class Function { None = 0, Enable = 1, Primary = 2 };

    ConfigParameter(QObject* parent, Fact* fact, const QString& label, Function function);

    QString label() const { return _label; }
    Fact* fact() const { return _fact; }
    Function function() const { return _function; }

private:
    QString _label;
    Fact* _fact;
    Function _function;
};

// One column of a subgroup: a per-channel parameter.
class ChannelConfig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool advanced READ advanced CONSTANT)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)

public:
    // Tells what a column means, independent of its label. forEachOutputFunction selects cells by
    // OutputFunction.
    enum class Function { None = 0, OutputFunction = 1, Disarmed = 2, Minimum = 3, Maximum = 4, Failsafe = 5 };

    ChannelConfig(QObject* parent, const Parameter& parameter, Function function, const Condition& visibility);

    QString label() const { return _parameter.label; }
    bool advanced() const { return _parameter.advanced; }
    // Evaluated on every call and not cached. QML reads it again only after visibleChanged, which
    // this class does not emit by itself, so whoever watches the condition's inputs has to emit
    // it.
    bool visible() const { return _visibility.evaluate(); }
    const Parameter& parameter() const { return _parameter; }
    Function function() const { return _function; }
    const Condition& visibilityCondition() const { return _visibility; }

signals:
    void visibleChanged();

private:
    // Held by value, so label() and advanced() do not depend on the Parameter passed to the
    // constructor staying alive.
    Parameter _parameter;
    Function _function;
    Condition _visibility;
};

// One cell: the parameter of one channel for one channel config.
class ChannelConfigInstance : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ChannelConfig* config READ config CONSTANT)
    Q_PROPERTY(Fact* fact READ fact CONSTANT)

public:
    ChannelConfigInstance(QObject* parent, Fact* fact, ChannelConfig* config);

    ChannelConfig* config() const { return _config; }
    Fact* fact() const { return _fact; }

private:
    // May be null: the channel creates the cell even when the vehicle has no such parameter, or
    // when the index is no valid bit. Check it before use.
    Fact* _fact;
    ChannelConfig* _config;
};

// One row of a subgroup. Its cells are created in the constructor, in the order of the configs
// passed in.
class ActuatorOutputChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QmlObjectListModel* configInstances READ configInstances NOTIFY configInstancesChanged)

public:
    using SubscribeFunction = std::function<void(Fact*)>;

    // Finds, for every config, the parameter its name template gives for
    // paramIndex; subscribe is called with every fact found.
    ActuatorOutputChannel(QObject* parent, const QString& label, int paramIndex,
                          QmlObjectListModel& channelConfigs, ParameterManager* parameterManager,
                          const SubscribeFunction& subscribe);

    QString label() const { return _label; }
    // The index before any config's indexOffset is added, so it can differ from the number in a
    // parameter's name.
    int paramIndex() const { return _paramIndex; }
    QmlObjectListModel* configInstances() const { return _configInstances; }

signals:
    void configInstancesChanged();

private:
    QString _label;
    int _paramIndex;
    // Cell i belongs to config i of the list given to the constructor, including cells without a
    // fact.
    QmlObjectListModel* _configInstances;
};

// Channels that share the same columns, plus the parameters and actions that apply to them
// together.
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
    // Null without a Primary parameter. The property is CONSTANT, so QML does not notice a later
    // replacement; add the parameter before the subgroup is shown.
    ConfigParameter* primaryParam() const { return _primaryParam; }
    QmlObjectListModel* configParams() const { return _configParams; }
    const QList<ActuatorActions::ActionSpec>& actions() const { return _actions; }

    void addChannelConfig(ChannelConfig* channelConfig);
    void addChannel(ActuatorOutputChannel* channel);
    // Takes ownership; a later primary parameter replaces and deletes an earlier one.
    void addConfigParam(ConfigParameter* param);
    // Emits nothing, and the actions are not a QML property; C++ code reads them through
    // actions().
    void addAction(const ActuatorActions::ActionSpec& action) { _actions.append(action); }

signals:
    void channelsChanged();
    void channelConfigsChanged();

private:
    QString _label;
    QmlObjectListModel* _channels;
    QmlObjectListModel* _channelConfigs;
    // Null at first, which makes the delete in addConfigParam harmless for the first primary
    // parameter.
    ConfigParameter* _primaryParam = nullptr;
    QmlObjectListModel* _configParams;
    QList<ActuatorActions::ActionSpec> _actions;
};

// The top of the tree: one output bank with its subgroups, bank-wide parameters and notes for the
// user interface.
class ActuatorOutput : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool groupsVisible READ groupsVisible NOTIFY groupsVisibleChanged)
    Q_PROPERTY(QmlObjectListModel* subgroups READ subgroups NOTIFY subgroupsChanged)
    Q_PROPERTY(ConfigParameter* enableParam READ enableParam CONSTANT)
    Q_PROPERTY(QmlObjectListModel* configParams READ configParams CONSTANT)
    Q_PROPERTY(QStringList notes READ notes NOTIFY notesChanged)

public:
    using OutputFunctionVisitor =
        std::function<void(ActuatorOutputSubgroup* subgroup, ChannelConfigInstance* instance, Fact* fact)>;

    ActuatorOutput(QObject* parent, const QString& label, const Condition& groupVisibility);

    QString label() const { return _label; }
    // Computed from the condition on each read. Nothing in this class emits groupsVisibleChanged,
    // so the code that sees the condition's inputs change must do it.
    bool groupsVisible() const { return _groupVisibility.evaluate(); }
    QmlObjectListModel* subgroups() const { return _subgroups; }
    // Null when the bank has no Enable parameter. Like the subgroup's primary parameter, it is
    // CONSTANT for QML and has to be set before the bank is shown.
    ConfigParameter* enableParam() const { return _enableParam; }
    QmlObjectListModel* configParams() const { return _configParams; }
    QStringList notes() const { return _notes; }

    void addSubgroup(ActuatorOutputSubgroup* subgroup);
    // Takes ownership; a later enable parameter replaces and deletes an earlier one.
    void addConfigParam(ConfigParameter* param);
    // Neither this nor addNote emits notesChanged, so a caller can clear and refill the notes and
    // then signal once. Without that signal QML keeps showing the old notes.
    void clearNotes() { _notes.clear(); }
    void addNote(const QString& note) { _notes.append(note); }

    // Every output-function cell that has a parameter, by subgroup, channel
    // and config, in order.
    void forEachOutputFunction(const OutputFunctionVisitor& visit) const;

signals:
    void subgroupsChanged();
    void groupsVisibleChanged();
    void notesChanged();

private:
    QString _label;
    Condition _groupVisibility;
    QmlObjectListModel* _subgroups;
    ConfigParameter* _enableParam = nullptr;
    QmlObjectListModel* _configParams;
    QStringList _notes;
};

} // namespace ActuatorOutputs
