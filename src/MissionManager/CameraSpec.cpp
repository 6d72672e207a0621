/*
 * Ties a camera's figures to their metadata and settings group, and moves them to and from plan
 * JSON. The constructor reads the metadata file and hands each fact its entry by name. The same
 * names are the JSON keys, so save and load stay in step through one set of constants. load checks
 * key types and ranges before it writes the first fact, so refused input leaves the facts as they
 * were. The dirty flag stands apart: save and load do not touch it directly.
 */
#include "CameraSpec.h"

#include "FactMetaData.h"
#include "JsonHelper.h"

#include <QQmlEngine>

#include <limits>
#include <utility>

namespace {

const char* const cameraSpecMetaDataFile = ":/json/CameraSpec.FactMetaData.json";

// Each name is both the lookup key into the metadata map and the key in the plan file. Renaming
// one here needs the same change in the metadata file, and plans already saved under the old key
// no longer load.
const char* const sensorWidthName = "SensorWidth";
const char* const sensorHeightName = "SensorHeight";
const char* const imageWidthName = "ImageWidth";
const char* const imageHeightName = "ImageHeight";
const char* const focalLengthName = "FocalLength";
const char* const landscapeName = "Landscape";
const char* const fixedOrientationName = "FixedOrientation";
const char* const minTriggerIntervalName = "MinTriggerInterval";

} // namespace

// The facts take their metadata from _metaDataMap, so the map must be initialised first. Members
// are initialised in the order the header declares them, not in the order written here; keep the
// map declared above the facts. A name the map lacks gives a null pointer.
CameraSpec::CameraSpec(const QString& settingsGroup, QObject* parent)
    : QObject(parent)
    , _metaDataMap(FactMetaData::createMapFromJsonFile(QLatin1String(cameraSpecMetaDataFile), this))
    , _sensorWidthFact(settingsGroup, _metaDataMap.value(QLatin1String(sensorWidthName)), nullptr)
    , _sensorHeightFact(settingsGroup, _metaDataMap.value(QLatin1String(sensorHeightName)), nullptr)
    , _imageWidthFact(settingsGroup, _metaDataMap.value(QLatin1String(imageWidthName)), nullptr)
    , _imageHeightFact(settingsGroup, _metaDataMap.value(QLatin1String(imageHeightName)), nullptr)
    , _focalLengthFact(settingsGroup, _metaDataMap.value(QLatin1String(focalLengthName)), nullptr)
    , _landscapeFact(settingsGroup, _metaDataMap.value(QLatin1String(landscapeName)), nullptr)
    , _fixedOrientationFact(settingsGroup, _metaDataMap.value(QLatin1String(fixedOrientationName)), nullptr)
    , _minTriggerIntervalFact(settingsGroup, _metaDataMap.value(QLatin1String(minTriggerIntervalName)), nullptr)
{
    // Keeps the QML engine from claiming the object and collecting it while C++ still holds it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

void CameraSpec::setDirty(bool dirty)
{
    if (dirty == _dirty) {
        return;
    }
    _dirty = dirty;
    emit dirtyChanged(dirty);
}

// Sets only its own keys, so whatever else the caller has put in the object stays.
void CameraSpec::save(QJsonObject& json)
{
    json[QLatin1String(sensorWidthName)] = _sensorWidthFact.rawValue().toDouble();
    json[QLatin1String(sensorHeightName)] = _sensorHeightFact.rawValue().toDouble();
    json[QLatin1String(imageWidthName)] = _imageWidthFact.rawValue().toDouble();
    json[QLatin1String(imageHeightName)] = _imageHeightFact.rawValue().toDouble();
    json[QLatin1String(focalLengthName)] = _focalLengthFact.rawValue().toDouble();
    json[QLatin1String(landscapeName)] = _landscapeFact.rawValue().toBool();
    json[QLatin1String(fixedOrientationName)] = _fixedOrientationFact.rawValue().toBool();
    json[QLatin1String(minTriggerIntervalName)] = _minTriggerIntervalFact.rawValue().toDouble();
}

bool CameraSpec::load(const QJsonObject& json, QString& errorString)
{
    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {QLatin1String(sensorWidthName), QJsonValue::Double, true},
        {QLatin1String(sensorHeightName), QJsonValue::Double, true},
        {QLatin1String(imageWidthName), QJsonValue::Double, true},
        {QLatin1String(imageHeightName), QJsonValue::Double, true},
        {QLatin1String(focalLengthName), QJsonValue::Double, true},
        {QLatin1String(landscapeName), QJsonValue::Bool, true},
        {QLatin1String(fixedOrientationName), QJsonValue::Bool, true},
        {QLatin1String(minTriggerIntervalName), QJsonValue::Double, true},
    };
    if (!JsonHelper::validateKeys(json, keyInfo, errorString)) {
        return false;
    }
    // A camera without size or focal length gives no footprint to lay a pattern by.
    constexpr double noMax = std::numeric_limits<double>::max();
    // The image sizes are read with toInt below, which gives 0 for a number beyond int: 3000000000
    // has to be refused here.
    constexpr double maxPixels = std::numeric_limits<int>::max();
    for (const auto& [key, max] : {std::pair{sensorWidthName, noMax}, std::pair{sensorHeightName, noMax},
                                   std::pair{imageWidthName, maxPixels}, std::pair{imageHeightName, maxPixels},
                                   std::pair{focalLengthName, noMax}}) {
        // The lower bound is exclusive, so 0 itself is refused. The first failing key ends the
        // load with errorString for the caller.
        if (!JsonHelper::validateRange(json, QLatin1String(key), 0, max, true /* minExclusive */, errorString)) {
            return false;
        }
    }
    _sensorWidthFact.setRawValue(json[QLatin1String(sensorWidthName)].toDouble());
    _sensorHeightFact.setRawValue(json[QLatin1String(sensorHeightName)].toDouble());
    _imageWidthFact.setRawValue(json[QLatin1String(imageWidthName)].toInt());
    _imageHeightFact.setRawValue(json[QLatin1String(imageHeightName)].toInt());
    _focalLengthFact.setRawValue(json[QLatin1String(focalLengthName)].toDouble());
    _landscapeFact.setRawValue(json[QLatin1String(landscapeName)].toBool());
    _fixedOrientationFact.setRawValue(json[QLatin1String(fixedOrientationName)].toBool());
    _minTriggerIntervalFact.setRawValue(json[QLatin1String(minTriggerIntervalName)].toDouble());
    return true;
}

