#pragma once

#include "FactPanelController.h"

#include <QString>
#include <QTimer>
#include <QVariant>
#include <QVariantList>

// The controller of the PX4 airframe page: the catalogue by type with the
// vehicle's airframe marked, and the change of airframe, which writes the
// autostart id, waits for the vehicle to confirm it and reboots the vehicle.
class AirframeComponentController : public FactPanelController
{
    Q_OBJECT
    Q_PROPERTY(bool showCustomConfigPanel READ showCustomConfigPanel WRITE setShowCustomConfigPanel NOTIFY
                   showCustomConfigPanelChanged)
    Q_PROPERTY(QVariantList airframeTypes READ airframeTypes CONSTANT)
    Q_PROPERTY(QString currentAirframeType READ currentAirframeType CONSTANT)
    Q_PROPERTY(QString currentVehicleName READ currentVehicleName CONSTANT)
    Q_PROPERTY(int currentVehicleIndex READ currentVehicleIndex CONSTANT)
    Q_PROPERTY(int autostartId READ autostartId WRITE setAutostartId NOTIFY autostartIdChanged)

public:
    // The wait for the two confirmations, and the pause before the reboot
    // that lets the write's call stack unwind.
    static constexpr int confirmationTimeoutMs = 10000;
    static constexpr int rebootDelayMs = 800;

    AirframeComponentController();

    bool showCustomConfigPanel() const { return _showCustomConfigPanel; }
    void setShowCustomConfigPanel(bool show);
    QVariantList airframeTypes() const { return _airframeTypes; }
    QString currentAirframeType() const { return _currentAirframeType; }
    QString currentVehicleName() const { return _currentVehicleName; }
    int currentVehicleIndex() const { return _currentVehicleIndex; }
    int autostartId() const { return _autostartId; }
    void setAutostartId(int autostartId);

    Q_INVOKABLE void changeAutostart();

    static QString multipleVehiclesMessage();
    static QString notConfirmedMessage();

    // The wait for the confirmations, for tests that let it run out.
    bool confirmationTimeoutPending() const { return _awaitingConfirmations; }
    void expireConfirmationTimeout();

signals:
    void showCustomConfigPanelChanged(bool show);
    void autostartIdChanged(int newAutostartId);

public slots:
    void _waitParamWriteSignal(QVariant value);
    void _rebootAfterStackUnwind();

private:
    void _buildAirframeTypes();

    bool _showCustomConfigPanel = false;
    QVariantList _airframeTypes;
    QString _currentAirframeType;
    QString _currentVehicleName;
    int _currentVehicleIndex = 0;
    int _autostartId = 0;
    int _confirmations = 0;
    bool _awaitingConfirmations = false;
    QTimer _confirmationTimeout;
};
