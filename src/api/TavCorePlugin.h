#pragma once

#include "TavTool.h"

#include <QString>

class FactMetaData;
class LinkInterface;
class QQmlApplicationEngine;
class TavOptions;
class Vehicle;
struct mavlink_message_t;

// Customisation point of the application: the QML engine, the root window
// and the per-build addresses.
class TavCorePlugin : public TavTool
{
    Q_OBJECT

public:
    TavCorePlugin(TavApplication* app, TavToolbox* toolbox);

    QQmlApplicationEngine* makeQmlEngine(QObject* parent);
    void loadRootWindow(QQmlApplicationEngine* engine);

    // Empty for this application, so no version check runs.
    QString versionCheckFileUrl() const;

    // Adjusts a setting's metadata as it is created; answers whether the
    // setting is shown (a hidden one always runs at its default).
    bool adjustSettingMetaData(const QString& settingsGroup, FactMetaData& metaData);
    // Every settings group is shown in this application.
    bool settingsGroupVisibility(const QString& name) const;
    QString downloadLocationUrl() const;

    TavOptions* options() const { return _options; }

    // Sees every message a vehicle dispatches, after the firmware plugin;
    // false stops the vehicle's dispatch of the message.
    bool mavlinkMessage(Vehicle* vehicle, LinkInterface* link, const mavlink_message_t& message);

signals:
    void showAdvancedUIChanged(bool showAdvancedUI);

private:
    TavOptions* _options;
};
