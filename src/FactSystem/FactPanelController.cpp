/*
 * Binds a setup page to one vehicle, chosen once at construction, and answers parameter lookups
 * through that vehicle's ParameterManager. Lookups that miss can go through
 * _reportMissingParameter, which tells both the application and the log. Waiting for late
 * parameters is a separate loop: getMissingParameters queues names, requests them and starts a
 * single-shot timer, then _checkForMissingParameters drops the names that have arrived and either
 * emits missingParametersAvailable or starts the timer again.
 */
#include "FactPanelController.h"

#include "Fact.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "UAS.h"
#include "Vehicle.h"

#include <QQmlEngine>

TAV_LOGGING_CATEGORY(FactPanelControllerLog, "FactPanelControllerLog")

FactPanelController::FactPanelController()
{
    MultiVehicleManager* multiVehicleManager = tavApp()->toolbox()->multiVehicleManager();
    _vehicle = multiVehicleManager->activeVehicle();
    if (_vehicle) {
        _uas = _vehicle->uas();
        _autopilot = _vehicle->autopilotPlugin();
    } else {
        // On this path _uas and _autopilot stay null, so code using them must check first even
        // though _vehicle may be set.
        _vehicle = multiVehicleManager->offlineEditingVehicle();
    }

    _missingParametersTimer.setInterval(missingParametersCheckMs);
    _missingParametersTimer.setSingleShot(true);
    connect(&_missingParametersTimer, &QTimer::timeout, this, &FactPanelController::_checkForMissingParameters);
}

FactPanelController::~FactPanelController()
{
    _missingParametersTimer.stop();
}

Vehicle* FactPanelController::vehicle() const
{
    return _vehicle;
}

void FactPanelController::_reportMissingParameter(int componentId, const QString& name)
{
    if (!_vehicle) {
        return;
    }
    if (componentId == ParameterManager::defaultComponentId) {
        componentId = _vehicle->defaultComponentId();
    }
    tavApp()->reportMissingParameter(componentId, name);
    qCWarning(FactPanelControllerLog) << "Missing parameter:" << QStringLiteral("%1:%2").arg(componentId).arg(name);
}

bool FactPanelController::_allParametersExists(QStringList names)
{
    bool noMissingFacts = true;
    for (const QString& name : qAsConst(names)) {
        // The loop goes on after a miss so that each absent name is reported. With a null vehicle
        // nothing is looked up and the result stays true.
        if (_vehicle && !_vehicle->parameterManager()->parameterExists(ParameterManager::defaultComponentId, name)) {
            _reportMissingParameter(ParameterManager::defaultComponentId, name);
            noMissingFacts = false;
        }
    }
    return noMissingFacts;
}

Fact* FactPanelController::getParameterFact(int componentId, const QString& name, bool reportMissing)
{
    if (_vehicle && _vehicle->parameterManager()->parameterExists(componentId, name)) {
        Fact* fact = _vehicle->parameterManager()->getParameter(componentId, name);
        // QML may otherwise take ownership of a parentless object returned from an invokable and
        // garbage-collect a fact that C++ still uses.
        QQmlEngine::setObjectOwnership(fact, QQmlEngine::CppOwnership);
        return fact;
    }
    if (reportMissing) {
        _reportMissingParameter(componentId, name);
    }
    return nullptr;
}

bool FactPanelController::parameterExists(int componentId, const QString& name)
{
    return _vehicle ? _vehicle->parameterManager()->parameterExists(componentId, name) : false;
}

void FactPanelController::getMissingParameters(QStringList rgNames)
{
    if (!_vehicle) {
        return;
    }
    for (const QString& name : qAsConst(rgNames)) {
        _missingParametersToWaitFor.append(name);
        // Missing parameters are asked for again from the autopilot.
        _vehicle->parameterManager()->refreshParameter(MAV_COMP_ID_AUTOPILOT1, name);
    }
    // Starting a running timer restarts its interval, so a second call within 500 ms postpones the
    // check for the earlier names too.
    _missingParametersTimer.start();
}

void FactPanelController::_checkForMissingParameters()
{
    if (!_vehicle) {
        return;
    }
    // Iterates over a copy because the loop removes from the member. A name queued twice is also
    // in the copy twice, so both entries go.
    const QStringList waitingFor = _missingParametersToWaitFor;
    for (const QString& name : waitingFor) {
        if (_vehicle->parameterManager()->parameterExists(MAV_COMP_ID_AUTOPILOT1, name)) {
            _missingParametersToWaitFor.removeOne(name);
        }
    }
    if (_missingParametersToWaitFor.isEmpty()) {
        emit missingParametersAvailable();
    } else {
        // The next round only looks again; it sends no new request.
        _missingParametersTimer.start();
    }
}

#include "moc_FactPanelController.cpp"
