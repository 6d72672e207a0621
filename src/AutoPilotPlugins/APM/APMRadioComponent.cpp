/*
 * Tells whether the four sticks are mapped and calibrated, by reading parameters on each call
 * instead of keeping a result. The constructor connects the four mapping parameters for good, then
 * the calibration parameters of the channels they name. When one of either group changes,
 * _triggerChanged announces it and rebuilds the second group, so _channelTriggers matches the
 * mapping current at that moment.
 */
#include "APMRadioComponent.h"

#include "Fact.h"
#include "ParameterManager.h"
#include "Vehicle.h"

#include <array>

namespace {

const std::array<const char*, 4> mapParameters = {"RCMAP_ROLL", "RCMAP_PITCH", "RCMAP_YAW", "RCMAP_THROTTLE"};

// An uncalibrated channel still has the firmware's defaults.
struct CalibrationDefault {
    const char* nameFormat;
    int value;
};
// The channel number replaces %1: channel 3 gives RC3_MIN, RC3_MAX and RC3_TRIM. setupComplete and
// _connectChannelTriggers both walk this table, so a new row is both checked and watched.
const std::array<CalibrationDefault, 3> calibrationDefaults = {{
    {"RC%1_MIN", 1100},
    {"RC%1_MAX", 1900},
    {"RC%1_TRIM", 1500},
}};

} // namespace

APMRadioComponent::APMRadioComponent(Vehicle* vehicle, AutoPilotPlugin* autopilot, QObject* parent)
    : VehicleComponent(vehicle, autopilot, parent)
    , _name(tr("Radio"))
{
    // Without a vehicle there are no parameters to connect, and setupComplete then answers false.
    if (vehicle == nullptr) {
        return;
    }
    for (const char* map : mapParameters) {
        connect(_parameter(QString::fromLatin1(map)), &Fact::valueChanged, this, &APMRadioComponent::_triggerChanged);
    }
    _connectChannelTriggers();
}

Fact* APMRadioComponent::_parameter(const QString& name) const
{
    return _vehicle->parameterManager()->getParameter(ParameterManager::defaultComponentId, name);
}

QString APMRadioComponent::description() const
{
    return tr("The Radio Component is used to setup which channels on your RC Transmitter you will use for each "
              "vehicle control such as Roll, Pitch, Yaw and Throttle. It also allows you to assign switches and dials "
              "to the various flight modes. Prior to flight you must also calibrate the extents for all of your "
              "channels.");
}

bool APMRadioComponent::setupComplete() const
{
    if (_vehicle == nullptr) {
        return false;
    }
    QList<int> channels;
    for (const char* map : mapParameters) {
        const int channel = _parameter(QString::fromLatin1(map))->rawValue().toInt();
        // Channels count from 1, so a lower value is an unmapped stick, and one such stick leaves
        // the setup incomplete.
        if (channel < 1) {
            return false;
        }
        channels.append(channel);
    }
    for (const int channel : channels) {
        for (const CalibrationDefault& calibration : calibrationDefaults) {
            const QString name = QString::fromLatin1(calibration.nameFormat).arg(channel);
            // One changed value on one mapped channel is enough: RC3_MIN at 1105 counts as
            // calibrated even with the rest at their defaults.
            if (_parameter(name)->rawValue().toInt() != calibration.value) {
                return true;
            }
        }
    }
    return false;
}

QUrl APMRadioComponent::setupSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/RadioComponent.qml"));
}

QUrl APMRadioComponent::summaryQmlSource() const
{
    return _pageUrl(QStringLiteral("qrc:/qml/APMRadioComponentSummary.qml"));
}

void APMRadioComponent::_connectChannelTriggers()
{
    // The old connections go before the list is cleared, or changes on channels no longer mapped
    // would still arrive here.
    for (Fact* fact : qAsConst(_channelTriggers)) {
        disconnect(fact, &Fact::valueChanged, this, &APMRadioComponent::_triggerChanged);
    }
    _channelTriggers.clear();
    for (const char* map : mapParameters) {
        const int channel = _parameter(QString::fromLatin1(map))->rawValue().toInt();
        // An unmapped stick has no calibration parameters to follow.
        if (channel < 1) {
            continue;
        }
        for (const CalibrationDefault& calibration : calibrationDefaults) {
            Fact* fact = _parameter(QString::fromLatin1(calibration.nameFormat).arg(channel));
            _channelTriggers.append(fact);
            connect(fact, &Fact::valueChanged, this, &APMRadioComponent::_triggerChanged);
        }
    }
}

void APMRadioComponent::_triggerChanged()
{
    emit setupCompleteChanged();
    _connectChannelTriggers();
}
