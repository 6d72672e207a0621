/*
 * Lists the catalogue's airframes for QML and carries out a change of airframe. The constructor
 * builds the list once; after that QML sets an id with setAutostartId(), which stays local until
 * changeAutostart() writes it to the vehicle. Two vehicleUpdated signals then lead through
 * _waitParamWriteSignal() to the delayed reboot, while expireConfirmationTimeout() ends the wait
 * if they do not come. _awaitingConfirmations decides which of the two paths wins, and the wait
 * cursor set at the start is restored at the end of either.
 */
#include "AirframeComponentController.h"

#include "Airframe.h"
#include "AirframeCatalogue.h"
#include "AirframeType.h"
#include "Fact.h"
#include "LinkManager.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleComponent.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QThread>

namespace {

const QString autostartParameter = QStringLiteral("SYS_AUTOSTART");
const QString autoconfigParameter = QStringLiteral("SYS_AUTOCONFIG");
// About a second of events before the links close, so that the reboot
// command leaves first.
constexpr int rebootFlushRounds = 2000;
// 2000 rounds of 500 microseconds make 1,000,000 microseconds, one second, plus the time the
// events take.
constexpr unsigned long rebootFlushPauseUs = 500;

void registerQmlTypes()
{
    // The static's initialiser runs on the first call only, so further controllers do not register
    // the types again.
    static const bool registered = [] {
        qmlRegisterUncreatableType<AirframeType>("Tavrion.Controllers", 1, 0, "AiframeType",
                                                 QStringLiteral("Can only reference AirframeType"));
        qmlRegisterUncreatableType<Airframe>("Tavrion.Controllers", 1, 0, "Aiframe",
                                             QStringLiteral("Can only reference Airframe"));
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace

AirframeComponentController::AirframeComponentController()
{
    registerQmlTypes();
    _confirmationTimeout.setSingleShot(true);
    _confirmationTimeout.setInterval(confirmationTimeoutMs);
    connect(&_confirmationTimeout, &QTimer::timeout, this, &AirframeComponentController::expireConfirmationTimeout);
    // _buildAirframeTypes() dereferences the autostart fact at once, so it runs only when both
    // parameters exist; otherwise the type list stays empty.
    if (_vehicle != nullptr && _allParametersExists({autostartParameter, autoconfigParameter})) {
        _buildAirframeTypes();
    }
}

QString AirframeComponentController::multipleVehiclesMessage()
{
    return tr("You cannot change airframe configuration while connected to multiple vehicles.");
}

QString AirframeComponentController::notConfirmedMessage()
{
    return tr("The airframe was not applied: the vehicle did not confirm the new airframe settings.");
}

void AirframeComponentController::_buildAirframeTypes()
{
    _autostartId = getParameterFact(ParameterManager::defaultComponentId, autostartParameter)->rawValue().toInt();
    bool found = false;
    const QMap<QString, AirframeCatalogue::Type>& types = AirframeCatalogue::instance().types();
    for (const AirframeCatalogue::Type& type : types) {
        auto* airframeType = new AirframeType(type.name, type.imageResource, this);
        for (int index = 0; index < type.airframes.size(); ++index) {
            const AirframeCatalogue::Airframe& airframe = type.airframes.at(index);
            airframeType->addAirframe(airframe.name, airframe.autostartId);
            if (airframe.autostartId != _autostartId) {
                continue;
            }
            if (found) {
                qWarning() << "AirframeComponentController::AirframeComponentController duplicate ids found:"
                           << _autostartId;
            }
            found = true;
            _currentAirframeType = type.name;
            _currentVehicleName = airframe.name;
            // The index counts within this type, not over the whole list: the third airframe of a
            // type gives 2. With duplicate ids the last match stays.
            _currentVehicleIndex = index;
        }
        _airframeTypes.append(QVariant::fromValue(airframeType));
    }
    // An id of 0 means no airframe is chosen, so the panel stays closed; a non-zero id that the
    // catalogue lacks counts as a custom configuration and opens it.
    if (_autostartId != 0 && !found) {
        setShowCustomConfigPanel(true);
    }
}

void AirframeComponentController::setShowCustomConfigPanel(bool show)
{
    if (show == _showCustomConfigPanel) {
        return;
    }
    _showCustomConfigPanel = show;
    emit showCustomConfigPanelChanged(show);
}

void AirframeComponentController::setAutostartId(int autostartId)
{
    if (autostartId == _autostartId) {
        return;
    }
    _autostartId = autostartId;
    emit autostartIdChanged(autostartId);
}

void AirframeComponentController::changeAutostart()
{
    if (tavApp()->toolbox()->multiVehicleManager()->vehicles()->count() > 1) {
        tavApp()->showAppMessage(multipleVehiclesMessage(), QString());
        return;
    }
    if (_vehicle == nullptr) {
        return;
    }
    // Each way out from here has to restore the cursor, since Qt keeps override cursors on a
    // stack.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    Fact* autostart = getParameterFact(ParameterManager::defaultComponentId, autostartParameter);
    Fact* autoconfig = getParameterFact(ParameterManager::defaultComponentId, autoconfigParameter);
    if (autostart == nullptr || autoconfig == nullptr) {
        QGuiApplication::restoreOverrideCursor();
        return;
    }
    // State, connections and timer are ready before the writes, so a confirmation that arrives
    // during a write is still counted.
    _confirmations = 0;
    _awaitingConfirmations = true;
    // UniqueConnection keeps a second change from connecting the slot twice, which would count one
    // confirmation as two.
    connect(autostart, &Fact::vehicleUpdated, this, &AirframeComponentController::_waitParamWriteSignal,
            Qt::UniqueConnection);
    connect(autoconfig, &Fact::vehicleUpdated, this, &AirframeComponentController::_waitParamWriteSignal,
            Qt::UniqueConnection);
    _confirmationTimeout.start();
    autostart->forceSetRawValue(_autostartId);
    autoconfig->forceSetRawValue(1);
}

void AirframeComponentController::_waitParamWriteSignal(QVariant /*value*/)
{
    // The count is raised only while waiting. The first signal makes it 1 and returns, the second
    // makes it 2 and goes on.
    if (!_awaitingConfirmations || ++_confirmations != 2) {
        return;
    }
    _awaitingConfirmations = false;
    _confirmationTimeout.stop();
    QTimer::singleShot(rebootDelayMs, this, &AirframeComponentController::_rebootAfterStackUnwind);
}

void AirframeComponentController::expireConfirmationTimeout()
{
    if (!_awaitingConfirmations) {
        return;
    }
    _awaitingConfirmations = false;
    // Needed when this is called directly, before the timer has run out.
    _confirmationTimeout.stop();
    QGuiApplication::restoreOverrideCursor();
    tavApp()->showAppMessage(notConfirmedMessage(), QString());
}

void AirframeComponentController::_rebootAfterStackUnwind()
{
    if (_vehicle != nullptr) {
        _vehicle->sendMavCommand(_vehicle->defaultComponentId(), MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN, true, 1.0f);
    }
    // User input is held back so that no click is handled while this method is still running.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    for (int round = 0; round < rebootFlushRounds; ++round) {
        QThread::usleep(rebootFlushPauseUs);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    QGuiApplication::restoreOverrideCursor();
    tavApp()->toolbox()->linkManager()->disconnectAll();
}
