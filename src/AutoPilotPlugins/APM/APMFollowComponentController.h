#pragma once

#include "FactPanelController.h"

#include <QLoggingCategory>
#include <QMap>

Q_DECLARE_LOGGING_CATEGORY(APMFollowComponentControllerLog)

class Fact;
class FactMetaData;
class SettingsFact;

// The controller of the ArduPilot follow page: where the vehicle stays
// relative to the ground station (angle, distance, height), kept as
// settings shared by every vehicle.
class APMFollowComponentController : public FactPanelController
{
    Q_OBJECT
    Q_PROPERTY(Fact* angle READ angle CONSTANT)
    Q_PROPERTY(Fact* distance READ distance CONSTANT)
    Q_PROPERTY(Fact* height READ height CONSTANT)
    Q_PROPERTY(bool roverFirmware READ roverFirmware CONSTANT)

public:
    APMFollowComponentController();

    Fact* angle() const;
    Fact* distance() const;
    Fact* height() const;
    bool roverFirmware() const;

private:
    // Null, with a logged error, when the build lacks the setting's metadata.
    SettingsFact* _createSettingsFact(const QString& name);

    QMap<QString, FactMetaData*> _metaDataMap;
    SettingsFact* _angleFact;
    SettingsFact* _distanceFact;
    SettingsFact* _heightFact;
};
