/*
 * Backs the calibration pages: it starts a calibration, listens to the vehicle's texts and updates
 * the QML items the page handed over. A start leads to _startSent() either at once or, if the
 * vehicle holds it, when the vehicle signals that the held request went out; _request ties the two
 * paths together. The item helpers other than the log's silently do nothing while their item is
 * null.
 */
#include "SensorsCalibrationController.h"

#include "LinkConfiguration.h"
#include "LinkInterface.h"
#include "TavLoggingCategory.h"
#include "UASMessageHandler.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"

TAV_LOGGING_CATEGORY(SensorsCalibrationControllerLog, "SensorsCalibrationControllerLog")

SensorsCalibrationController::SensorsCalibrationController()
{
    connect(_vehicle, &Vehicle::heldCalibrationStartSent, this, &SensorsCalibrationController::_heldStartSent);
}

bool SensorsCalibrationController::usingUDPLink() const
{
    if (!_vehicle) {
        return false;
    }
    // The primary link is held weakly and may be gone; the locked pointer keeps it alive for the
    // checks below.
    const SharedLinkInterfacePtr link = _vehicle->vehicleLinkManager()->primaryLink().lock();
    return link && link->linkConfiguration() &&
           link->linkConfiguration()->type() == LinkConfiguration::LinkType::TypeUdp;
}

bool SensorsCalibrationController::startHeld() const
{
    return _vehicle && _request != 0 && _vehicle->calibrationStartHeld(_request);
}

void SensorsCalibrationController::_askCalibrationStart(Vehicle::CalibrationType type)
{
    // Stored before startHeld(), which asks the vehicle about _request; _heldStartSent() later
    // matches against the same number.
    _request = _vehicle->startCalibration(type, this);
    if (startHeld()) {
        _appendStatusLog(tr("Waiting for the vehicle to answer an earlier calibration command..."));
        return;
    }
    _startSent();
}

void SensorsCalibrationController::_heldStartSent(int request)
{
    // With _request at 7, a signal for 8 is ignored. Zero stands for no request, so two zeros must
    // not match.
    if (request != 0 && request == _request) {
        _startSent();
    }
}

void SensorsCalibrationController::_startStatusTextCapture()
{
    // Dropping the old connection first keeps a repeated start from handling each text twice; on a
    // connection never made this does nothing.
    disconnect(_textMessageConnection);
    if (!_vehicle) {
        return;
    }
    // The vehicle's texts arrive HTML-escaped; the log shows plain text.
    _textMessageConnection =
        connect(_vehicle, &Vehicle::textMessageReceived, this,
                [this](int uasId, int /*compId*/, int severity, const QString& text, const QString& /*description*/) {
                    _handleStatusText(uasId, severity, UASMessageHandler::plainText(text));
                });
}

void SensorsCalibrationController::_stopStatusTextCapture()
{
    disconnect(_textMessageConnection);
}

void SensorsCalibrationController::_appendStatusLog(const QString& text)
{
    if (!_statusLog) {
        qCWarning(SensorsCalibrationControllerLog) << "Internal error";
        return;
    }
    // Called by name, so the item must offer an append method that takes the text.
    QMetaObject::invokeMethod(_statusLog, "append", Q_ARG(QString, text));
}

void SensorsCalibrationController::_setProgress(double value)
{
    if (_progressBar) {
        _progressBar->setProperty("value", value);
    }
}

void SensorsCalibrationController::_setHelpText(const QString& text)
{
    if (_orientationCalAreaHelpText) {
        _orientationCalAreaHelpText->setProperty("text", text);
    }
}

void SensorsCalibrationController::_setButtonEnabled(QQuickItem* button, bool enabled)
{
    if (button) {
        button->setEnabled(enabled);
    }
}

void SensorsCalibrationController::_setShowOrientationCalArea(bool show)
{
    _showOrientationCalArea = show;
    emit showOrientationCalAreaChanged();
}

void SensorsCalibrationController::_setWaitingForCancel(bool waiting)
{
    _waitingForCancel = waiting;
    emit waitingForCancelChanged();
}
