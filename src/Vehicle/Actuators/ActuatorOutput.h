#pragma once

#include "ActuatorOutputsConfigParameter.h"
#include "Condition.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Fact;
class QmlObjectListModel;

namespace ActuatorOutputs {

class ActuatorOutputSubgroup;
class ChannelConfigInstance;

// One output bank of the vehicle (PWM outputs, a CAN bus), as the actuator
// metadata describes it: subgroups of channels, each channel with its
// parameters.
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
    bool groupsVisible() const { return _groupVisibility.evaluate(); }
    QmlObjectListModel* subgroups() const { return _subgroups; }
    ConfigParameter* enableParam() const { return _enableParam; }
    QmlObjectListModel* configParams() const { return _configParams; }
    QStringList notes() const { return _notes; }

    void addSubgroup(ActuatorOutputSubgroup* subgroup);
    // Takes ownership; a later enable parameter replaces and deletes an earlier one.
    void addConfigParam(ConfigParameter* param);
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
