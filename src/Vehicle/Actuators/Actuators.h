#pragma once

#include "ActuatorTest.h"
#include "Condition.h"
#include "Mixers.h"
#include "MotorAssignment.h"
#include "VehicleGeometryImage.h"
#include "WatchedFacts.h"

#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>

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
// metadata the vehicle serves and from its parameters: the output groups,
// the mixer model, the actuators to test, the action buttons, the geometry
// image and the motor assignment; rebuilt whenever a parameter it reads
// changes.
class Actuators : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* actuatorOutputs READ actuatorOutputs NOTIFY actuatorOutputsChanged)
    Q_PROPERTY(QmlObjectListModel* actuatorActions READ actuatorActions NOTIFY actuatorActionsChanged)
    Q_PROPERTY(bool isMultirotor READ isMultirotor CONSTANT)
    Q_PROPERTY(bool imageRefreshFlag READ imageRefreshFlag NOTIFY imageRefreshFlagChanged)
    Q_PROPERTY(bool hasUnsetRequiredFunctions READ hasUnsetRequiredFunctions NOTIFY
                   hasUnsetRequiredFunctionsChanged)
    Q_PROPERTY(bool motorAssignmentActive READ motorAssignmentActive NOTIFY motorAssignmentActiveChanged)
    Q_PROPERTY(bool motorAssignmentEnabled READ motorAssignmentEnabled NOTIFY motorAssignmentEnabledChanged)
    Q_PROPERTY(QString motorAssignmentMessage READ motorAssignmentMessage NOTIFY motorAssignmentMessageChanged)
    Q_PROPERTY(ActuatorTesting::ActuatorTest* actuatorTest READ actuatorTest CONSTANT)
    Q_PROPERTY(Mixer::Mixers* mixer READ mixer CONSTANT)
    Q_PROPERTY(ActuatorOutputs::ActuatorOutput* selectedActuatorOutput READ selectedActuatorOutput NOTIFY
                   selectedActuatorOutputChanged)

public:
    Actuators(QObject* parent, Vehicle* vehicle);

    // ComponentInformationManager::ActuatorsLoader: the vehicle's model,
    // made when missing, reads the file.
    static void loadForVehicle(Vehicle* vehicle, const QString& jsonFile);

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
    QmlObjectListModel* actuatorActions() const { return _actuatorActions; }
    bool isMultirotor() const;
    bool imageRefreshFlag() const { return _imageRefreshFlag; }
    bool hasUnsetRequiredFunctions() const { return _hasUnsetRequiredFunctions; }
    bool motorAssignmentActive() const { return _motorAssignment.active(); }
    bool motorAssignmentEnabled() const { return _motorAssignmentEnabled; }
    QString motorAssignmentMessage() const { return _motorAssignment.message(); }
    ActuatorTesting::ActuatorTest* actuatorTest() { return &_actuatorTest; }
    Mixer::Mixers* mixer() { return &_mixer; }
    MotorAssignment* motorAssignment() { return &_motorAssignment; }
    GeometryImage::VehicleGeometryImage* geometryImage() { return &_geometryImage; }
    ActuatorOutputs::ActuatorOutput* selectedActuatorOutput() const;

    // The choices and labels read so far while writing the used functions'
    // labels into the output-function enumerations, for tests.
    quint64 functionEnumSteps() const { return _functionEnumSteps; }

    // Highlights or clears every motor of the image, and redraws it.
    void setMotorsHighlighted(bool highlighted);

    // x and y in image pixels; selects the motor under them while the
    // motor assignment waits for a click and that motor is not chosen yet.
    Q_INVOKABLE void imageClicked(float x, float y);
    Q_INVOKABLE void selectActuatorOutput(int index);
    Q_INVOKABLE bool initMotorAssignment();
    Q_INVOKABLE void startMotorAssignment();
    Q_INVOKABLE void spinCurrentMotor();
    Q_INVOKABLE void abortMotorAssignment();

    // The default component's parameter, subscribed; null when missing.
    Fact* getFact(const QString& name);
    void watchParameterFact(Fact* fact);

signals:
    void actuatorOutputsChanged();
    void selectedActuatorOutputChanged();
    void imageRefreshFlagChanged();
    void hasUnsetRequiredFunctionsChanged();
    void motorAssignmentActiveChanged();
    void motorAssignmentEnabledChanged();
    void motorAssignmentMessageChanged();
    void actuatorActionsChanged();

public slots:
    void parametersChanged();
    void updateGeometryImage();

private:
    // The output functions in use, ascending, each once.
    QList<int> _usedFunctions();
    int _geometryMotorCount();
    void _updateNotes();
    void _updateTestActuators(const QList<int>& usedFunctions);
    void _refreshFunctionEnums();
    void _mergeFunctionLabels(Fact* fact, const QMap<int, QString>& labels, const QSet<int>& used);
    void _rebuildActuatorActions();
    void _parseOutputs(const QJsonArray& outputs);
    void _parseSubgroup(ActuatorOutputs::ActuatorOutput* group, const QJsonObject& json, int& cellsLeft);
    void _parseSupportedActions(ActuatorOutputs::ActuatorOutputSubgroup* subgroup, const QJsonObject& json);
    void _parseChannelConfigs(ActuatorOutputs::ActuatorOutputSubgroup* subgroup, const QJsonArray& json);
    void _parseChannels(ActuatorOutputs::ActuatorOutputSubgroup* subgroup, const QJsonArray& json, int& cellsLeft);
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
    WatchedFacts _subscribedFacts;
    QmlObjectListModel* _actuatorOutputs;
    QmlObjectListModel* _actuatorActions;
    // This vehicle's motors, drawn for its page only.
    GeometryImage::VehicleGeometryImage _geometryImage;
    ActuatorTesting::ActuatorTest _actuatorTest;
    Mixer::Mixers _mixer;
    MotorAssignment _motorAssignment;
    bool _motorAssignmentEnabled = false;
    bool _hasUnsetRequiredFunctions = false;
    bool _imageRefreshFlag = false;
    int _selectedActuatorOutput = 0;
    // The labels last written into the output-function enumerations.
    QMap<int, QString> _usedFunctionLabels;
    quint64 _functionEnumSteps = 0;
};
