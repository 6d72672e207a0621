#pragma once

#include <QObject>

// The options of the core plugin that shape the application's behaviour.
class TavOptions : public QObject
{
    Q_OBJECT

public:
    explicit TavOptions(QObject* parent);

    // Whether more than one vehicle may be connected at a time.
    bool multiVehicleEnabled() const { return true; }
    // Whether each vehicle's firmware is compared once with the latest stable
    // release, which is fetched from the firmware's web site.
    bool checkFirmwareVersion() const { return _checkFirmwareVersion; }
    // Tests switch the check off, so that they never reach the internet.
    void setCheckFirmwareVersion(bool check) { _checkFirmwareVersion = check; }

private:
    bool _checkFirmwareVersion = true;
};
