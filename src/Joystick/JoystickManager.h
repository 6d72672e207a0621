#pragma once

#include "TavTool.h"

#include <QLoggingCategory>
#include <QMap>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

class Joystick;
class MultiVehicleManager;

Q_DECLARE_LOGGING_CATEGORY(JoystickManagerLog)

// Owns the joysticks SDL finds, rescans when devices come and go, and keeps
// the active one, remembered by name. GUI thread.
class JoystickManager : public TavTool
{
    Q_OBJECT
    Q_PROPERTY(QVariantList joysticks READ joysticks NOTIFY availableJoysticksChanged)
    Q_PROPERTY(QStringList joystickNames READ joystickNames NOTIFY availableJoysticksChanged)
    Q_PROPERTY(Joystick* activeJoystick READ activeJoystick WRITE setActiveJoystick NOTIFY activeJoystickChanged)
    Q_PROPERTY(QString activeJoystickName READ activeJoystickName WRITE setActiveJoystickNameProperty NOTIFY
                   activeJoystickNameChanged)

public:
    static constexpr int rescanIntervalMsecs = 1000;
    // How long a rescan waits for the thread of a device that went away.
    static constexpr unsigned long releaseWaitMsecs = 1000;
    static const QString settingsGroup;
    static const QString activeJoystickKey;

    JoystickManager(TavApplication* app, TavToolbox* toolbox);
    ~JoystickManager() override;

    void setToolbox(TavToolbox* toolbox) override;

    // Every joystick, in name order.
    QVariantList joysticks() const;
    QStringList joystickNames() const { return _joysticks.keys(); }
    Joystick* activeJoystick() const { return _activeJoystick; }
    // Only a known joystick, or none, can be active.
    void setActiveJoystick(Joystick* joystick);
    QString activeJoystickName() const;
    // False, changing nothing, for a name not known.
    bool setActiveJoystickName(const QString& name);

signals:
    void activeJoystickChanged(Joystick* joystick);
    void activeJoystickNameChanged(const QString& name);
    void availableJoysticksChanged();

public slots:
    void init();
    void _updateAvailableJoysticks();

private:
    void setActiveJoystickNameProperty(const QString& name) { setActiveJoystickName(name); }
    void _setActiveJoystickFromSettings();
    void _storeActiveJoystickName() const;

    QMap<QString, Joystick*> _joysticks;
    Joystick* _activeJoystick = nullptr;
    MultiVehicleManager* _multiVehicleManager = nullptr;
    QTimer _rescanTimer;
};
