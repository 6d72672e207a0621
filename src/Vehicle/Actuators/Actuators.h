#pragma once

#include "Condition.h"
#include "Mixers.h"

#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QPointer>

class Fact;
class QJsonArray;
class QJsonObject;
class QmlObjectListModel;
class Vehicle;

namespace ActuatorOutputs {
class ActuatorOutput;
class ActuatorOutputSubgroup;
}

// The actuator configuration of one PX4 vehicle, built from the actuator
// metadata the vehicle serves and from its parameters: the output groups
// and the mixer model.
class Actuators : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* actuatorOutputs READ actuatorOutputs NOTIFY actuatorOutputsChanged)
    Q_PROPERTY(Mixer::Mixers* mixer READ mixer CONSTANT)

public:
    Actuators(QObject* parent, Vehicle* vehicle);

    // Stores the metadata file's document, a null one when the file is not
    // JSON; init parses it.
    void load(const QString& jsonFile);
    // Parses the stored document once the parameters are known; does
    // nothing once a parse succeeded.
    void init();
    bool initialized() const { return _initialized; }

    // Builds the output groups and the mixer inputs; false, with the model
    // left uninitialised, when a section is missing.
    bool parseJson(const QJsonDocument& json);

    bool showUi() const { return _showUi.evaluate(); }
    QmlObjectListModel* actuatorOutputs() const { return _actuatorOutputs; }
    Mixer::Mixers* mixer() { return &_mixer; }

    // The default component's parameter, subscribed; null when missing.
    Fact* getFact(const QString& name);
    void watchParameterFact(Fact* fact);

signals:
    void actuatorOutputsChanged();

public slots:
    void parametersChanged();

private:
    void _parseOutputs(const QJsonArray& outputs);
    void _parseSubgroup(ActuatorOutputs::ActuatorOutput* group, const QJsonObject& json);
    void _parseSupportedActions(ActuatorOutputs::ActuatorOutputSubgroup* subgroup, const QJsonObject& json);
    void _parseChannelConfigs(ActuatorOutputs::ActuatorOutputSubgroup* subgroup, const QJsonArray& json);
    void _parseChannels(ActuatorOutputs::ActuatorOutputSubgroup* subgroup, const QJsonArray& json);
    template<typename Holder>
    void _parseConfigParameters(ActuatorOutputs::ActuatorOutput* group, Holder* holder, const QJsonArray& json);
    Condition _watchedCondition(const QString& condition);
    Mixer::OutputFunctions _parseFunctions(const QJsonObject& json);
    static Mixer::ActuatorTypes _parseActuatorTypes(const QJsonObject& json);
    static QList<Mixer::GeometryOption> _parseGeometryOptions(const QJsonArray& json);
    static Mixer::ActuatorGroupSpec _parseActuatorGroup(const QJsonObject& json);
    static QList<Mixer::ParamRule> _parseRules(const QJsonArray& json);

    Vehicle* _vehicle;
    QJsonDocument _jsonMetadata;
    bool _initialized = false;
    Condition _showUi;
    QList<QPointer<Fact>> _subscribedFacts;
    QmlObjectListModel* _actuatorOutputs;
    Mixer::Mixers _mixer;
};
