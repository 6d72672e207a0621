/*
 * Offers the follow angle, distance and height to the page as settings facts, each built once in
 * the constructor from metadata read out of a JSON resource. The getters hand out the same facts
 * for the controller's whole life, or null where the metadata had no entry.
 */
#include "APMFollowComponentController.h"

#include "ArduRoverFirmwarePlugin.h"
#include "FactMetaData.h"
#include "SettingsFact.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

TAV_LOGGING_CATEGORY(APMFollowComponentControllerLog, "APMFollowComponentControllerLog")

namespace {

const QString followSettingsGroup = QStringLiteral("APMFollow");

} // namespace

// The map must stay declared ahead of the three facts: members are initialized in declaration
// order, and _createSettingsFact() already reads the map.
APMFollowComponentController::APMFollowComponentController()
    : _metaDataMap(
          FactMetaData::createMapFromJsonFile(QStringLiteral(":/json/APMFollowComponent.FactMetaData.json"), this))
    , _angleFact(_createSettingsFact(QStringLiteral("angle")))
    , _distanceFact(_createSettingsFact(QStringLiteral("distance")))
    , _heightFact(_createSettingsFact(QStringLiteral("height")))
{
}

SettingsFact* APMFollowComponentController::_createSettingsFact(const QString& name)
{
    FactMetaData* metaData = _metaDataMap.value(name);
    if (!metaData) {
        // The metadata is compiled in: a missing entry is a broken build.
        // The page then lacks this setting; the application goes on.
        qCCritical(APMFollowComponentControllerLog) << "No metadata for the follow setting" << name;
        return nullptr;
    }
    return new SettingsFact(followSettingsGroup, metaData, this);
}

Fact* APMFollowComponentController::angle() const
{
    return _angleFact;
}

Fact* APMFollowComponentController::distance() const
{
    return _distanceFact;
}

Fact* APMFollowComponentController::height() const
{
    return _heightFact;
}

bool APMFollowComponentController::roverFirmware() const
{
    // False without a vehicle, and also when its firmware plugin is of another type, as the cast
    // then gives null.
    return _vehicle && qobject_cast<ArduRoverFirmwarePlugin*>(_vehicle->firmwarePlugin()) != nullptr;
}
