/*
 * Turns each report of radio channel values into a list for the page and the flight-mode slot the
 * mode switch now selects. A report enters at _rcChannelsChanged(), which stores the values, looks
 * up the mode channel, reads that channel's calibration from the parameters and maps its PWM value
 * to a slot. Slot 0 stands for no selection. The calibration is read again for each report, so a
 * changed parameter counts from the next one.
 */
#include "PX4SimpleFlightModesController.h"

#include "Fact.h"
#include "FlightModesComponent.h"
#include "ParameterManager.h"
#include "TavLoggingCategory.h"
#include "VehicleComponent.h"
#include "Vehicle.h"

#include <algorithm>

TAV_LOGGING_CATEGORY(PX4SimpleFlightModesControllerLog, "PX4SimpleFlightModesControllerLog")

namespace {

constexpr int noValue = -1;
constexpr int slotCount = 6;

// The position of the value on one side of the dead zone, -1 to 1. A side
// without travel puts any value on it at that side's end.
float position(int pwm, const PX4ChannelCalibration& calibration)
{
    if (pwm > calibration.trim + calibration.deadZone) {
        const int span = calibration.max - calibration.trim - calibration.deadZone;
        // With trim 1500, dead zone 10 and max 2000, a PWM of 1755 gives 245 / 490 = 0.5. The span
        // test keeps a zero or negative travel out of the division.
        return span <= 0 ? 1.0f : float(pwm - calibration.trim - calibration.deadZone) / float(span);
    }
    if (pwm < calibration.trim - calibration.deadZone) {
        const int span = calibration.trim - calibration.deadZone - calibration.min;
        return span <= 0 ? -1.0f : float(pwm - calibration.trim + calibration.deadZone) / float(span);
    }
    return 0.0f;
}

} // namespace

int PX4ChannelCalibration::flightModeSlot(int pwm) const
{
    // Past min or max counts as the end of travel.
    const float x = std::clamp(position(pwm, *this), -1.0f, 1.0f);
    // Spreads -1 to 1 over six slots, each 0.35 wide. Position 0.5 gives about 4.67, cut to 4, so
    // slot 5; position 0 gives about 3.25, so slot 4. A reversed channel flips the sign first.
    const float index = ((float(reversed) * x + 1.05f) * 6.0f + 1.0f / 6.0f) / 2.1f + 1.0f / 6.0f;
    // Full travel gives about 6.1, which would be a seventh slot without the upper limit.
    return std::min(static_cast<int>(std::max(index, 0.0f)), slotCount - 1) + 1;
}

PX4SimpleFlightModesController::PX4SimpleFlightModesController()
{
    const QStringList required = {QStringLiteral("COM_FLTMODE1"),
                                  QStringLiteral("COM_FLTMODE2"),
                                  QStringLiteral("COM_FLTMODE3"),
                                  QStringLiteral("COM_FLTMODE4"),
                                  QStringLiteral("COM_FLTMODE5"),
                                  QStringLiteral("COM_FLTMODE6"),
                                  QLatin1String(FlightModesComponent::modeChannelParameter)};
    // With a parameter missing, no reports are connected and the active slot stays at its initial
    // 0.
    if (_vehicle == nullptr || !_allParametersExists(required)) {
        return;
    }
    connect(_vehicle, &Vehicle::rcChannelsChanged, this, &PX4SimpleFlightModesController::_rcChannelsChanged);
}

void PX4SimpleFlightModesController::setRcChannelValues(const QVariantList& values)
{
    _rcChannelValues = values;
    emit rcChannelValuesChanged();
}

void PX4SimpleFlightModesController::_setActiveFlightMode(int slot)
{
    _activeFlightMode = slot;
    emit activeFlightModeChanged(slot);
}

std::optional<PX4ChannelCalibration> PX4SimpleFlightModesController::_calibration(int channel)
{
    PX4ChannelCalibration calibration;
    const std::pair<const char*, int*> fields[] = {{"RC%1_REV", &calibration.reversed},
                                                   {"RC%1_MIN", &calibration.min},
                                                   {"RC%1_MAX", &calibration.max},
                                                   {"RC%1_TRIM", &calibration.trim},
                                                   {"RC%1_DZ", &calibration.deadZone}};
    // The struct's fields are filled through pointers, so a new calibration value needs one more
    // row in the table.
    for (const auto& [format, field] : fields) {
        const QString name = QString::fromLatin1(format).arg(channel);
        Fact* fact = getParameterFact(ParameterManager::defaultComponentId, name);
        if (fact == nullptr) {
            qCCritical(PX4SimpleFlightModesControllerLog) << name << "Fact is NULL in" << Q_FUNC_INFO;
            return std::nullopt;
        }
        *field = fact->rawValue().toInt();
    }
    return calibration;
}

void PX4SimpleFlightModesController::_rcChannelsChanged(int channelCount, const QVector<int>& pwmValues)
{
    // The count is held within the vector's size, so neither the loop nor the lookup below reads
    // past its end.
    const int reported = std::clamp(channelCount, 0, int(pwmValues.size()));
    QVariantList values;
    for (int i = 0; i < reported; ++i) {
        values.append(pwmValues[i]);
    }
    setRcChannelValues(values);

    Fact* modeChannelFact = getParameterFact(ParameterManager::defaultComponentId,
                                             QLatin1String(FlightModesComponent::modeChannelParameter));
    if (modeChannelFact == nullptr) {
        qCCritical(PX4SimpleFlightModesControllerLog) << "RC_MAP_FLTMODE Fact is NULL in" << Q_FUNC_INFO;
        return;
    }
    const int channel = modeChannelFact->rawValue().toInt();
    // No mode channel is mapped, so no slot can be active.
    if (channel == 0) {
        _setActiveFlightMode(0);
        return;
    }
    const std::optional<PX4ChannelCalibration> calibration = _calibration(channel);
    // Returning here keeps the last active slot, unlike the unmapped case above, which resets it.
    if (!calibration || channel < 1 || channel > reported) {
        return;
    }
    // Channels count from 1, the vector from 0.
    const int pwm = pwmValues[channel - 1];
    _setActiveFlightMode(pwm == noValue ? 0 : calibration->flightModeSlot(pwm));
}
