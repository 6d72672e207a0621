/*
 * Declares a tree of QObjects that QML reads through properties: Mixers keeps the groups, a
 * MixerConfigGroup its columns and rows, and a MixerChannel the cells its columns made for it.
 * Columns have to be in place before rows, because a row asks each column for its cell while it is
 * constructed. A ParamRule ties the cells of one row together: the value in one column decides
 * limits, defaults, visibility and editability in others. A cell may have no fact, so fact() needs
 * a null check.
 */
#pragma once

#include "ActuatorGeometry.h"
#include "MixerSpec.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class Fact;
class ParameterManager;
class QmlObjectListModel;

// The live mixer model: the groups of actuators of the selected geometry
// option, one row per actuator and one column per per-item parameter, with
// the vehicle's parameter facts in the cells.
namespace Mixer {

class ChannelConfigInstance;

// Told of every parameter fact a cell takes, with its column's function.
using FactAddedCallback = std::function<void(Function function, Fact* fact)>;

// A labelled parameter of a group as a whole rather than of one cell. Its properties are constant
// and it has no signals, so a different label or fact needs a new object.
class ConfigParameter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(Fact* fact READ fact CONSTANT)
    Q_PROPERTY(bool advanced READ advanced CONSTANT)

public:
    ConfigParameter(QObject* parent, Fact* fact, const QString& label, bool advanced);

    QString label() const { return _label; }
    Fact* fact() const { return _fact; }
    bool advanced() const { return _advanced; }

private:
    Fact* _fact;
    QString _label;
    bool _advanced;
};

// One column.
class ChannelConfig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
    Q_PROPERTY(bool advanced READ advanced CONSTANT)

public:
    // An actuator-type column is numbered by the actuator's index among all
    // actuators of its type rather than within its group.
    ChannelConfig(QObject* parent, const PerItemParam& param, bool isActuatorTypeConfig);

    QString label() const { return _param.label; }
    bool visible() const { return _visible; }
    bool advanced() const { return _param.advanced; }
    Function function() const { return _param.function; }
    QString identifier() const { return _param.identifier; }
    const PerItemParam& param() const { return _param; }

    // Makes this column's cell for one row. MixerChannel calls it once per column, in column
    // order, and uses the result at once, so an override must not return null; a cell without a
    // fact is allowed. itemIndex counts within the group, typeIndex across all actuators of the
    // type.
    virtual ChannelConfigInstance* instantiate(int itemIndex, int typeIndex, ParameterManager* parameterManager,
                                               const FactAddedCallback& factAdded);

signals:
    void visibleChanged();

public slots:
    void instanceVisibleChanged();

protected:
    void _addInstance(ChannelConfigInstance* instance);

private:
    Fact* _fixedValueFact(int itemIndex);

    PerItemParam _param;
    bool _isActuatorTypeConfig;
    bool _visible = true;
    QList<ChannelConfigInstance*> _instances;
};

// The direction column, shown in place of the three thrust-axis columns.
class ChannelConfigVirtualAxis : public ChannelConfig
{
    Q_OBJECT

public:
    ChannelConfigVirtualAxis(QObject* parent, const PerItemParam& axisXParam);

    ChannelConfigInstance* instantiate(int itemIndex, int typeIndex, ParameterManager* parameterManager,
                                       const FactAddedCallback& factAdded) override;
};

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
    // Two independent conditions: a rule that shows the cell again does not bring it back while
    // its axis flag is off, and the other way round.
    bool visible() const { return _ruleVisible && _axisVisible; }
    bool enabled() const { return _enabled; }
    bool ruleVisible() const { return _ruleVisible; }

    // Position of this column in the rule's applyIdentifiers, and so also of its setting in the
    // list chosen by the select value. At -1 MixerChannel applies no setting to the cell.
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
    // For subclasses whose fact is not known at construction. It emits nothing, and MixerChannel
    // connects to the facts before it calls instancesCreated(), so a fact first set there gets no
    // connection from the row.
    void _setFact(Fact* fact) { _fact = fact; }

private:
    ChannelConfig* _config;
    Fact* _fact;
    int _ruleApplyIndex = -1;
    bool _ruleVisible = true;
    bool _axisVisible = true;
    bool _enabled = true;
};

// A cell that stands for three others of its row. Its constructor takes neither a fact nor the
// axis cells, since those siblings may not exist yet; instancesCreated() is where it gets to see
// them.
class ChannelConfigInstanceVirtualAxis : public ChannelConfigInstance
{
    Q_OBJECT

public:
    enum class Direction {
        Custom = 0,
        Upwards = 1,
        Downwards = 2,
        Forwards = 3,
        Backwards = 4,
        Leftwards = 5,
        Rightwards = 6,
    };

    ChannelConfigInstanceVirtualAxis(QObject* parent, ChannelConfig* config);

    void instancesCreated(const QList<ChannelConfigInstance*>& instances) override;

public slots:
    void setFactFromAxes(bool keepVisible);
    void setFactFromAxes() { setFactFromAxes(false); }
    void setAxesFromFact();
    void axisVisibleChanged();
    void axisEnableChanged();

private:
    void _setAxesVisible(bool visible);

    ChannelConfigInstance* _axes[3] = {nullptr, nullptr, nullptr};
    bool _ignoreChanges = false;
};

// One row: an actuator.
class MixerChannel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QmlObjectListModel* configInstances READ configInstances NOTIFY configInstancesChanged)

public:
    // Builds the whole row. channelConfigs is read only here, so columns added later get no cell
    // in this row. The rule may be null; otherwise it is kept by pointer and must outlive the
    // channel, because later fact changes read it again.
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
    // Position of the column whose identifier is the rule's selectIdentifier. Cells are in column
    // order, so it also finds the cell; -1 means the row has no such column and the rule does
    // nothing.
    int _selectIndex = -1;
    // The select value as of the last pass. Defaults are written only when the new value differs
    // from it, so that editing another cell does not reset the row.
    int _currentSelectValue = 0;
    bool _applyingRule = false;
};

// Holds its own copies of the spec and the rule. The pointer from rule() points into this object,
// so the group has to live as long as a row uses it.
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

    // Belongs before the first addChannel(): a row makes its cells from the columns present when
    // it is constructed and remembers the select column by position, so a column added or inserted
    // later would put the two out of step.
    void addChannelConfig(ChannelConfig* config);
    // The direction column: inserted without a change signal.
    void insertChannelConfig(int index, ChannelConfig* config);
    void addChannel(MixerChannel* channel);
    void addConfigParam(ConfigParameter* param);
    // countParam is a constant property without a signal, so QML does not notice a later change;
    // set it before the group is shown.
    void setCountParam(ConfigParameter* param) { _countParam = param; }
    void setRule(const ParamRule& rule) { _rule = rule; }

signals:
    void channelsChanged();
    void channelConfigsChanged();

private:
    ActuatorGroupSpec _spec;
    std::optional<ParamRule> _rule;
    QmlObjectListModel* _channels;
    QmlObjectListModel* _channelConfigs;
    QmlObjectListModel* _configParams;
    ConfigParameter* _countParam = nullptr;
};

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
    QString functionLabel(int function) const;
    Fact* getFact(const QString& name);
    void watchFact(Fact* fact, bool geometry);

    const ActuatorTypes& actuatorTypes() const { return _actuatorTypes; }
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
    // typeIndex is passed by reference so that the numbering can run on between groups of one
    // type: after a group of four, itemIndex starts over in the next group while typeIndex goes
    // on.
    void _addChannels(MixerConfigGroup* group, const ActuatorGroupSpec& spec, int count, int& typeIndex);
    QString _channelLabel(const ActuatorGroupSpec& spec, int itemIndex, int function);

    ParameterManager* _parameterManager;
    ActuatorTypes _actuatorTypes;
    QList<GeometryOption> _geometryOptions;
    QList<Condition> _geometryConditions;
    OutputFunctions _functions;
    QList<ParamRule> _rules;
    int _selectedGeometryOption = -1;
    QmlObjectListModel* _groups;
    QMap<int, QString> _functionSpecificLabels;
    // Facts go away with their columns: the lists must not keep them alive
    // as dangling pointers.
    QList<QPointer<Fact>> _paramFacts;
    // Entries turn null by themselves when a fact is destroyed, so a loop over either list has to
    // check before use.
    QList<QPointer<Fact>> _geometryFacts;
};

} // namespace Mixer
