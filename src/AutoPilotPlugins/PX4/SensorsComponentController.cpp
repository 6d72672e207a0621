#include "SensorsComponentController.h"

#include "ParameterManager.h"
#include "Vehicle.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"

#include <QTimer>

TAV_LOGGING_CATEGORY(SensorsComponentControllerLog, "SensorsComponentControllerLog")

namespace {

constexpr int defaultComponent = -1;

} // namespace

SensorsComponentController::SensorsComponentController()
{
    connect(_vehicle, &Vehicle::sensorsParametersResetAck, this, &SensorsComponentController::_handleParametersReset);
}

void SensorsComponentController::_handleParametersReset(bool success)
{
    if (!success) {
        tavApp()->showAppMessage(tr("Reset failed"));
        return;
    }
    tavApp()->showAppMessage(tr("Reset successful"));
    // Gives the vehicle time to apply its defaults before they are read.
    QTimer::singleShot(_rereadDelayMsecs, this, &SensorsComponentController::_rereadCalibrationParameters);
}

void SensorsComponentController::_rereadCalibrationParameters()
{
    ParameterManager* parameters = _vehicle->parameterManager();
    for (const char* name :
        {"CAL_MAG0_ID", "CAL_MAG1_ID", "CAL_MAG2_ID", "CAL_MAG0_ROT", "CAL_MAG1_ROT", "CAL_MAG2_ROT"}) {
        parameters->refreshParameter(defaultComponent, QLatin1String(name));
    }
    parameters->refreshParametersPrefix(defaultComponent, QStringLiteral("CAL_"));
    parameters->refreshParametersPrefix(defaultComponent, QStringLiteral("SENS_"));
}
