/*
 * Relates the distance to a surface, the image density and the image footprints of a camera. Edits
 * to the input facts lead to _recalcTriggerDistance(), which derives density from distance or the
 * reverse and then the footprints. A new camera name first passes through _cameraNameChanged(),
 * which fills in the specs of a known camera. The name fact decides the kind of camera; brand and
 * model are kept beside it for selection lists. _holdRecalc is shared by these handlers and
 * load(), and stops facts written as a group from starting calculations halfway.
 */
#include "CameraCalc.h"

#include "CameraMetaData.h"
#include "FactMetaData.h"
#include "JsonHelper.h"
#include "MissionController.h"
#include "PlanMasterController.h"
#include "TavrionQmlGlobal.h"
#include "Vehicle.h"

#include <QQmlEngine>

#include <limits>

namespace {

const char* const cameraCalcMetaDataFile = ":/json/CameraCalc.FactMetaData.json";

// These names serve both as keys into the fact metadata and as keys of the saved JSON block, so
// changing one breaks the metadata lookup and the reading of existing files.
const char* const cameraNameName = "CameraName";
const char* const valueSetIsDistanceName = "ValueSetIsDistance";
const char* const distanceToSurfaceName = "DistanceToSurface";
const char* const imageDensityName = "ImageDensity";
const char* const frontalOverlapName = "FrontalOverlap";
const char* const sideOverlapName = "SideOverlap";
const char* const adjustedFootprintSideName = "AdjustedFootprintSide";
const char* const adjustedFootprintFrontalName = "AdjustedFootprintFrontal";

// Keys of the saved block that are not fact names.
const char* const distanceModeKey = "DistanceMode";
const char* const cameraSpecTypeKey = "CameraSpecType";
const char* const distanceToSurfaceRelativeKey = "DistanceToSurfaceRelative";

constexpr int cameraCalcSavedVersion = 2;
// Images that overlap entirely would never move the camera on.
constexpr double maxOverlap = 99;

} // namespace

// The master controller must already have its mission controller and vehicle, since the
// initialisers read the default altitude mode and the camera list from them.
CameraCalc::CameraCalc(PlanMasterController* masterController, const QString& settingsGroup, QObject* parent)
    : CameraSpec(settingsGroup, parent)
    , _distanceMode(masterController->missionController()->globalAltitudeModeDefault())
    , _knownCameras(masterController->controllerVehicle()->staticCameraList())
    , _metaDataMap(FactMetaData::createMapFromJsonFile(QLatin1String(cameraCalcMetaDataFile), this))
    , _cameraNameFact(settingsGroup, _metaDataMap.value(QLatin1String(cameraNameName)), nullptr)
    , _valueSetIsDistanceFact(settingsGroup, _metaDataMap.value(QLatin1String(valueSetIsDistanceName)), nullptr)
    , _distanceToSurfaceFact(settingsGroup, _metaDataMap.value(QLatin1String(distanceToSurfaceName)), nullptr)
    , _imageDensityFact(settingsGroup, _metaDataMap.value(QLatin1String(imageDensityName)), nullptr)
    , _frontalOverlapFact(settingsGroup, _metaDataMap.value(QLatin1String(frontalOverlapName)), nullptr)
    , _sideOverlapFact(settingsGroup, _metaDataMap.value(QLatin1String(sideOverlapName)), nullptr)
    , _adjustedFootprintSideFact(settingsGroup, _metaDataMap.value(QLatin1String(adjustedFootprintSideName)), nullptr)
    , _adjustedFootprintFrontalFact(settingsGroup, _metaDataMap.value(QLatin1String(adjustedFootprintFrontalName)),
                                    nullptr)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);

    for (Fact* fact : {&_valueSetIsDistanceFact, &_distanceToSurfaceFact, &_imageDensityFact, &_frontalOverlapFact,
                       &_sideOverlapFact, &_adjustedFootprintSideFact, &_adjustedFootprintFrontalFact,
                       &_cameraNameFact}) {
        connect(fact, &Fact::valueChanged, this, &CameraCalc::_setDirty);
    }
    connect(this, &CameraCalc::distanceModeChanged, this, &CameraCalc::_setDirty);
    // Slots run in the order they were connected, so the specs are already updated when
    // isManualCameraChanged and isCustomCameraChanged reach their listeners.
    connect(&_cameraNameFact, &Fact::valueChanged, this, &CameraCalc::_cameraNameChanged);
    connect(&_cameraNameFact, &Fact::valueChanged, this, &CameraCalc::isManualCameraChanged);
    connect(&_cameraNameFact, &Fact::valueChanged, this, &CameraCalc::isCustomCameraChanged);
    // The choice of value, the trigger limits and the footprints entered by
    // hand start no calculation.
    for (Fact* fact : {static_cast<Fact*>(&_distanceToSurfaceFact), static_cast<Fact*>(&_imageDensityFact),
                       static_cast<Fact*>(&_frontalOverlapFact), static_cast<Fact*>(&_sideOverlapFact), sensorWidth(),
                       sensorHeight(), imageWidth(), imageHeight(), focalLength(), landscape()}) {
        connect(fact, &Fact::rawValueChanged, this, &CameraCalc::_recalcTriggerDistance);
    }

    _cameraBrandList = QStringList({xlatManualCameraName(), xlatCustomCameraName()});
    for (const QVariant& entry : _knownCameras) {
        const QString brand = entry.value<CameraMetaData*>()->brand();
        if (!_cameraBrandList.contains(brand)) {
            _cameraBrandList.append(brand);
        }
    }

    // The name fact got its starting value before the connections existed, so its handler has to
    // be run by hand.
    _cameraNameChanged();
    _brandModelFromName(_cameraNameFact.rawValue().toString());
    // Comes last because the steps above may write facts and thereby mark the object dirty.
    setDirty(false);
}

bool CameraCalc::isManualCamera() const
{
    return _cameraNameFact.rawValue().toString() == QLatin1String(manualCameraName);
}

bool CameraCalc::isCustomCamera() const
{
    return _cameraNameFact.rawValue().toString() == QLatin1String(customCameraName);
}

CameraMetaData* CameraCalc::_knownCamera(const std::function<bool(const CameraMetaData& camera)>& matches) const
{
    for (const QVariant& entry : _knownCameras) {
        auto* camera = entry.value<CameraMetaData*>();
        if (matches(*camera)) {
            return camera;
        }
    }
    return nullptr;
}

void CameraCalc::setDistanceMode(int distanceMode)
{
    if (distanceMode == _distanceMode) {
        return;
    }
    _distanceMode = distanceMode;
    emit distanceModeChanged(distanceMode);
}

// Picking a brand also picks a camera: the first known one of that brand supplies the model and
// the name. A brand without known cameras is passed on as the name itself, for
// _cameraNameChanged() to resolve.
void CameraCalc::setCameraBrand(const QString& cameraBrand)
{
    if (cameraBrand == _cameraBrand) {
        return;
    }
    QString name;
    _cameraBrand = cameraBrand;
    _cameraModel.clear();
    // The brand list offers the fixed entries translated; the name fact holds them untranslated.
    if (cameraBrand == xlatManualCameraName()) {
        name = QLatin1String(manualCameraName);
    } else if (cameraBrand == xlatCustomCameraName()) {
        name = QLatin1String(customCameraName);
    } else {
        name = cameraBrand;
        if (CameraMetaData* camera =
                _knownCamera([&cameraBrand](const CameraMetaData& known) { return known.brand() == cameraBrand; })) {
            name = camera->canonicalName();
            _cameraModel = camera->model();
        }
    }
    emit cameraBrandChanged();
    emit cameraModelChanged();
    _rebuildCameraModelList();
    // Written last because it starts the recalculation, by which time brand, model and model list
    // agree with each other.
    _cameraNameFact.setRawValue(name);
}

void CameraCalc::setCameraModel(const QString& cameraModel)
{
    if (cameraModel == _cameraModel) {
        return;
    }
    _cameraModel = cameraModel;
    emit cameraModelChanged();
    // Brand and model must both match, since a model name alone need not be unique. Without a
    // match the name fact keeps its camera.
    if (CameraMetaData* camera = _knownCamera([this](const CameraMetaData& known) {
            return known.brand() == _cameraBrand && known.model() == _cameraModel;
        })) {
        _cameraNameFact.setRawValue(camera->canonicalName());
    }
}

void CameraCalc::setCameraModelList(const QStringList& cameraModelList)
{
    if (cameraModelList == _cameraModelList) {
        return;
    }
    _cameraModelList = cameraModelList;
    emit cameraModelListChanged();
}

void CameraCalc::_rebuildCameraModelList()
{
    _cameraModelList.clear();
    for (const QVariant& entry : _knownCameras) {
        const auto* camera = entry.value<CameraMetaData*>();
        if (camera->brand() == _cameraBrand) {
            _cameraModelList.append(camera->model());
        }
    }
    emit cameraModelListChanged();
}

// Works the other way round from setCameraBrand(): the name is given, and brand, model and list
// follow. It leaves the name fact alone, so it starts no recalculation and load() can use it once
// the saved values are in place. A name that matches no known camera stands in as the brand, with
// no model.
void CameraCalc::_brandModelFromName(const QString& name)
{
    _cameraBrand = name;
    _cameraModel.clear();
    _cameraModelList.clear();
    if (name != QLatin1String(manualCameraName) && name != QLatin1String(customCameraName)) {
        if (CameraMetaData* camera =
                _knownCamera([&name](const CameraMetaData& known) { return known.canonicalName() == name; })) {
            _cameraBrand = camera->brand();
            _cameraModel = camera->model();
        }
    }
    emit cameraBrandChanged();
    emit cameraModelChanged();
    _rebuildCameraModelList();
}

// Brings a saved name to the untranslated form the name fact holds. The fixed names are tried
// first, in plain and translated form, then the known cameras. Anything unmatched becomes the
// custom camera, so an unknown name does not make load() fail.
QString CameraCalc::canonicalCameraName(const QString& name) const
{
    if (name == QLatin1String(customCameraName) || name == QLatin1String(manualCameraName)) {
        return name;
    }
    if (name == xlatManualCameraName()) {
        return QLatin1String(manualCameraName);
    }
    if (name == xlatCustomCameraName()) {
        return QLatin1String(customCameraName);
    }
    // Cameras without an older translated name must not be found by an empty one.
    if (!name.isEmpty()) {
        if (CameraMetaData* camera = _knownCamera([&name](const CameraMetaData& known) {
                return known.canonicalName() == name || known.deprecatedTranslatedName() == name;
            })) {
            return camera->canonicalName();
        }
    }
    return QLatin1String(customCameraName);
}

void CameraCalc::_setDirty()
{
    if (!_dirty) {
        setDirty(true);
    }
}

void CameraCalc::_cameraNameChanged()
{
    // While load() holds, the specs come from the file and must not be overwritten by those of the
    // known camera.
    if (_holdRecalc) {
        return;
    }
    const QString name = _cameraNameFact.rawValue().toString();
    if (isManualCamera() || isCustomCamera()) {
        // Clears the orientation and trigger limits that a previously chosen known camera has left
        // behind.
        fixedOrientation()->setRawValue(false);
        minTriggerInterval()->setRawValue(0);
        // A manual camera has no specs to derive a distance from a density, so the distance has to
        // be the entered value.
        if (isManualCamera() && !_valueSetIsDistanceFact.rawValue().toBool()) {
            _valueSetIsDistanceFact.setRawValue(true);
        }
    } else {
        const CameraMetaData* camera =
            _knownCamera([&name](const CameraMetaData& known) { return known.canonicalName() == name; });
        if (!camera) {
            // Runs this handler again, for a custom camera.
            _cameraNameFact.setRawValue(QLatin1String(customCameraName));
            return;
        }
        // Without the hold, writing the sensor width would already calculate with the previous
        // camera's image size and focal length. One calculation follows below when the set is
        // complete.
        _holdRecalc = true;
        sensorWidth()->setRawValue(camera->sensorWidth());
        sensorHeight()->setRawValue(camera->sensorHeight());
        imageWidth()->setRawValue(camera->imageWidth());
        imageHeight()->setRawValue(camera->imageHeight());
        focalLength()->setRawValue(camera->focalLength());
        landscape()->setRawValue(camera->landscape());
        fixedOrientation()->setRawValue(camera->fixedOrientation());
        minTriggerInterval()->setRawValue(camera->minTriggerInterval());
        _holdRecalc = false;
    }
    _recalcTriggerDistance();
    // A camera calculation works with a distance above home or above terrain.
    if (!isManualCamera() && _distanceMode == TavrionQmlGlobal::AltitudeModeAbsolute) {
        setDistanceMode(TavrionQmlGlobal::AltitudeModeRelative);
    }
}

void CameraCalc::_recalcTriggerDistance()
{
    // For a manual camera the footprints are entered by hand and must stay as they are.
    if (_holdRecalc || isManualCamera()) {
        return;
    }
    // The fact writes below come back here and must find the hold set.
    _holdRecalc = true;

    const double focalLengthMm = focalLength()->rawValue().toDouble();
    const double sensorWidthMm = sensorWidth()->rawValue().toDouble();
    const double sensorHeightMm = sensorHeight()->rawValue().toDouble();
    const double imageWidthPx = imageWidth()->rawValue().toDouble();
    const double imageHeightPx = imageHeight()->rawValue().toDouble();
    double imageDensityCmPx = _imageDensityFact.rawValue().toDouble();
    // These values are divisors or scale the result, so zero or negative input ends the
    // calculation and leaves the earlier results standing; the hold has to be released on this way
    // out too.
    if (focalLengthMm <= 0 || sensorWidthMm <= 0 || sensorHeightMm <= 0 || imageWidthPx <= 0 || imageHeightPx <= 0 ||
        imageDensityCmPx <= 0) {
        _holdRecalc = false;
        return;
    }

    if (_valueSetIsDistanceFact.rawValue().toBool()) {
        // With a 10 mm sensor width, 5000 pixels, a 10 mm focal length and 50 m distance: 50 * 10
        // * 100 / (5000 * 10) = 1 cm per pixel. The 100 turns metres into centimetres, and the
        // other branch solves the same equation for the distance.
        _imageDensityFact.setRawValue(_distanceToSurfaceFact.rawValue().toDouble() * sensorWidthMm * 100 /
                                      (imageWidthPx * focalLengthMm));
    } else {
        _distanceToSurfaceFact.setRawValue(imageDensityCmPx * imageWidthPx * focalLengthMm / (sensorWidthMm * 100));
    }
    // Read again because the distance branch has just replaced it.
    imageDensityCmPx = _imageDensityFact.rawValue().toDouble();

    // The density always comes from the sensor and image width; the
    // orientation only decides which image side lies across the flight line.
    if (landscape()->rawValue().toBool()) {
        // At 1 cm per pixel a 5000 by 4000 image covers 50 m across and 40 m along the flight
        // line; the other branch swaps the two.
        _imageFootprintSide = imageDensityCmPx * imageWidthPx / 100;
        _imageFootprintFrontal = imageDensityCmPx * imageHeightPx / 100;
    } else {
        _imageFootprintSide = imageDensityCmPx * imageHeightPx / 100;
        _imageFootprintFrontal = imageDensityCmPx * imageWidthPx / 100;
    }
    // The part not shared with the neighbouring image remains: 70 % side overlap on a 50 m
    // footprint gives (100 - 70) / 100 * 50 = 15 m.
    _adjustedFootprintSideFact.setRawValue((100 - _sideOverlapFact.rawValue().toDouble()) / 100 * _imageFootprintSide);
    _adjustedFootprintFrontalFact.setRawValue((100 - _frontalOverlapFact.rawValue().toDouble()) / 100 *
                                              _imageFootprintFrontal);
    // The hold is still set here, so a listener that writes an input fact starts no second
    // calculation.
    emit imageFootprintSideChanged(_imageFootprintSide);
    emit imageFootprintFrontalChanged(_imageFootprintFrontal);

    _holdRecalc = false;
}

void CameraCalc::save(QJsonObject& json)
{
    json[QLatin1String(JsonHelper::jsonVersionKey)] = cameraCalcSavedVersion;
    json[QLatin1String(adjustedFootprintSideName)] = _adjustedFootprintSideFact.rawValue().toDouble();
    json[QLatin1String(adjustedFootprintFrontalName)] = _adjustedFootprintFrontalFact.rawValue().toDouble();
    json[QLatin1String(distanceToSurfaceName)] = _distanceToSurfaceFact.rawValue().toDouble();
    json[QLatin1String(distanceModeKey)] = _distanceMode;
    json[QLatin1String(cameraNameName)] = _cameraNameFact.rawValue().toString();
    // A manual camera is fully described by the keys above; load() demands the rest for the other
    // cameras.
    if (!isManualCamera()) {
        CameraSpec::save(json);
        json[QLatin1String(valueSetIsDistanceName)] = _valueSetIsDistanceFact.rawValue().toBool();
        json[QLatin1String(imageDensityName)] = _imageDensityFact.rawValue().toDouble();
        json[QLatin1String(frontalOverlapName)] = _frontalOverlapFact.rawValue().toDouble();
        json[QLatin1String(sideOverlapName)] = _sideOverlapFact.rawValue().toDouble();
    }
}

// Expects validateKeys() to have passed, which proves the required keys are there. That check lets
// null through as a number, but NaN lies in no range, so a null footprint or distance is refused
// here.
bool CameraCalc::_validateRanges(const QJsonObject& block, QString& errorString) const
{
    constexpr double noMax = std::numeric_limits<double>::max();
    const auto inRange = [&](const char* key, double min, double max, bool minExclusive) {
        return JsonHelper::validateRange(block, QLatin1String(key), min, max, minExclusive, errorString);
    };
    // A footprint of 0 would lay transects and layers without end.
    if (!inRange(adjustedFootprintSideName, 0, noMax, true) || !inRange(adjustedFootprintFrontalName, 0, noMax, true) ||
        !inRange(distanceToSurfaceName, 0, noMax, false) ||
        !JsonHelper::validateWholeNumber(block, QLatin1String(distanceModeKey), TavrionQmlGlobal::AltitudeModeRelative,
                                         TavrionQmlGlobal::AltitudeModeTerrainFrame, errorString)) {
        return false;
    }
    // The saved name may be a translated one, so it is compared in its canonical form. A manual
    // camera makes no use of overlaps, so they are not checked.
    if (canonicalCameraName(block[QLatin1String(cameraNameName)].toString()) == QLatin1String(manualCameraName)) {
        return true;
    }
    return (!block.contains(QLatin1String(frontalOverlapName)) || inRange(frontalOverlapName, 0, maxOverlap, false)) &&
           (!block.contains(QLatin1String(sideOverlapName)) || inRange(sideOverlapName, 0, maxOverlap, false));
}

// Older layouts are rewritten in a copy of the block until it has the current keys, after which a
// single path validates and applies it. The steps run in order of version, so a block of version 0
// goes through both.
bool CameraCalc::load(const QJsonObject& json, bool deprecatedFollowTerrain, QString& errorString, bool forPresets)
{
    QJsonObject block = json;

    const int version = block.contains(QLatin1String(JsonHelper::jsonVersionKey))
                            ? block[QLatin1String(JsonHelper::jsonVersionKey)].toInt()
                            : 0;
    if (version < 0 || version > cameraCalcSavedVersion) {
        errorString = tr("CameraCalc section version %1 not supported").arg(version);
        return false;
    }
    if (version == 0) {
        // The first layout told manual and custom cameras by a type.
        const int cameraSpecType = block[QLatin1String(cameraSpecTypeKey)].toInt();
        // A missing type reads as 0 and means manual; any other type keeps the camera name already
        // in the block.
        if (cameraSpecType == 1) {
            block[QLatin1String(cameraNameName)] = QLatin1String(customCameraName);
        } else if (cameraSpecType == 0) {
            block[QLatin1String(cameraNameName)] = QLatin1String(manualCameraName);
        }
        block.remove(QLatin1String(cameraSpecTypeKey));
    }
    if (version <= 1) {
        // Following the terrain takes precedence over the relative flag, and with neither the
        // distance counts as absolute.
        int distanceMode = TavrionQmlGlobal::AltitudeModeAbsolute;
        if (deprecatedFollowTerrain) {
            distanceMode = TavrionQmlGlobal::AltitudeModeCalcAboveTerrain;
        } else if (block[QLatin1String(distanceToSurfaceRelativeKey)].toBool()) {
            distanceMode = TavrionQmlGlobal::AltitudeModeRelative;
        }
        block[QLatin1String(distanceModeKey)] = distanceMode;
        block.remove(QLatin1String(distanceToSurfaceRelativeKey));
    }

    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {QLatin1String(cameraNameName), QJsonValue::String, true},
        {QLatin1String(adjustedFootprintSideName), QJsonValue::Double, true},
        {QLatin1String(adjustedFootprintFrontalName), QJsonValue::Double, true},
        {QLatin1String(distanceToSurfaceName), QJsonValue::Double, true},
        {QLatin1String(distanceModeKey), QJsonValue::Double, true},
    };
    // No fact has been written yet, so a block refused here leaves the current camera as it was.
    if (!JsonHelper::validateKeys(block, keyInfo, errorString) || !_validateRanges(block, errorString)) {
        return false;
    }

    // Outside presets, the saved footprints and specs are restored as they are, without
    // calculation or lookup in the known cameras. For presets the handlers stay active, so values
    // are worked out again as facts change.
    _holdRecalc = !forPresets;

    const QString name = canonicalCameraName(block[QLatin1String(cameraNameName)].toString());
    // The name goes first because isManualCamera() below reads it from the fact.
    _cameraNameFact.setRawValue(name);
    setDistanceMode(block[QLatin1String(distanceModeKey)].toInt());
    _adjustedFootprintSideFact.setRawValue(block[QLatin1String(adjustedFootprintSideName)].toDouble());
    _adjustedFootprintFrontalFact.setRawValue(block[QLatin1String(adjustedFootprintFrontalName)].toDouble());
    _distanceToSurfaceFact.setRawValue(block[QLatin1String(distanceToSurfaceName)].toDouble());

    if (!isManualCamera()) {
        const QList<JsonHelper::KeyValidateInfo> cameraKeyInfo = {
            {QLatin1String(valueSetIsDistanceName), QJsonValue::Bool, true},
            {QLatin1String(imageDensityName), QJsonValue::Double, true},
            {QLatin1String(frontalOverlapName), QJsonValue::Double, true},
            {QLatin1String(sideOverlapName), QJsonValue::Double, true},
        };
        if (!JsonHelper::validateKeys(block, cameraKeyInfo, errorString)) {
            // Leaving the hold set would stop later edits from being calculated.
            _holdRecalc = false;
            return false;
        }
        _valueSetIsDistanceFact.setRawValue(block[QLatin1String(valueSetIsDistanceName)].toBool());
        _frontalOverlapFact.setRawValue(block[QLatin1String(frontalOverlapName)].toDouble());
        _sideOverlapFact.setRawValue(block[QLatin1String(sideOverlapName)].toDouble());
        _imageDensityFact.setRawValue(block[QLatin1String(imageDensityName)].toDouble());
        if (!CameraSpec::load(block, errorString)) {
            _holdRecalc = false;
            return false;
        }
    }

    _holdRecalc = false;
    // setCameraBrand() would pick the first model of the brand; this keeps the camera that was
    // loaded.
    _brandModelFromName(name);
    return true;
}
