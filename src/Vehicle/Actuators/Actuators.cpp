#include "Actuators.h"

#include "ActuatorOutput.h"
#include "CompInfo.h"
#include "Fact.h"
#include "ParameterManager.h"
#include "QmlObjectListModel.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QFile>

namespace {

constexpr int defaultComponentId = -1;

} // namespace

Actuators::Actuators(QObject* parent, Vehicle* vehicle)
    : QObject(parent)
    , _vehicle(vehicle)
    , _actuatorOutputs(new QmlObjectListModel(this))
    , _mixer(vehicle->parameterManager(), nullptr)
{
    connect(&_mixer, &Mixer::Mixers::paramChanged, this, &Actuators::parametersChanged);
    qRegisterMetaType<Actuators*>("Actuators*");
}

void Actuators::load(const QString& jsonFile)
{
    QFile file(jsonFile);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        // One byte more than allowed tells a file at the limit from a larger one.
        bytes = file.read(CompInfo::maxMetaDataFileBytes + 1);
        if (bytes.size() > CompInfo::maxMetaDataFileBytes) {
            qCWarning(ActuatorsConfigLog) << "Actuator metadata larger than" << CompInfo::maxMetaDataFileBytes
                                          << "bytes:" << jsonFile;
            bytes.clear();
        }
    } else {
        qCWarning(ActuatorsConfigLog) << "Actuator metadata not read:" << jsonFile << file.errorString();
    }
    // The metadata is UTF-8 JSON; anything else leaves a null document,
    // which the parse refuses.
    QJsonParseError error;
    _jsonMetadata = QJsonDocument::fromJson(QString::fromUtf8(bytes).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(ActuatorsConfigLog) << "Actuator metadata is no JSON:" << jsonFile << error.errorString();
    }
}

void Actuators::init()
{
    if (_initialized) {
        return;
    }
    if (!_vehicle->parameterManager()->parametersReady()) {
        qCWarning(ActuatorsConfigLog) << "Incorrect calling order, parameters not yet ready";
    }
    if (!parseJson(_jsonMetadata)) {
        return;
    }
    _jsonMetadata = QJsonDocument();

    // A group whose outputs have no function parameter on this vehicle
    // cannot be configured, unless it can be switched on first.
    for (int i = 0; i < _actuatorOutputs->count();) {
        auto* group = _actuatorOutputs->value<ActuatorOutputs::ActuatorOutput>(i);
        bool hasFunction = false;
        group->forEachOutputFunction([&hasFunction](auto*, auto*, Fact*) { hasFunction = true; });
        if (group->enableParam() || hasFunction) {
            ++i;
            continue;
        }
        qCDebug(ActuatorsConfigLog) << "Removing actuator group w/o function parameters at" << i;
        delete _actuatorOutputs->removeAt(i);
    }
    emit actuatorOutputsChanged();
    parametersChanged();
}

void Actuators::parametersChanged()
{
    qCDebug(ActuatorsConfigLog) << "Param update";
    _mixer.update();
}

Fact* Actuators::getFact(const QString& name)
{
    ParameterManager* parameters = _vehicle->parameterManager();
    if (!parameters->parameterExists(defaultComponentId, name)) {
        qCDebug(ActuatorsConfigLog) << "Mixer: Param does not exist:" << name;
        return nullptr;
    }
    Fact* fact = parameters->getParameter(defaultComponentId, name);
    watchParameterFact(fact);
    return fact;
}

void Actuators::watchParameterFact(Fact* fact)
{
    if (!fact || _subscribedFacts.contains(fact)) {
        return;
    }
    _subscribedFacts.append(fact);
    connect(fact, &Fact::rawValueChanged, this, &Actuators::parametersChanged);
}
