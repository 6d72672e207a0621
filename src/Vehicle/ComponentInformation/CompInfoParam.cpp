/*
 * Answers parameter lookups with metadata from a JSON file, the firmware's XML or defaults, and
 * chooses between two PX4 XML files. setJson fills two stores: a map for plain names and, for
 * names with an index tag, a list whose positions must agree with the numbering of the name
 * matcher. factMetaDataForName reads both and puts what it derives into the map. The XML choice
 * rests on plugin callbacks shared by all instances, so setFirmwarePluginAccess has to run before
 * the first lookup or caching; without them the file name comes out empty and the versions as -1.
 */
#include "CompInfoParam.h"

#include "JsonHelper.h"
#include "MAVLinkLib.h"
#include "TavApplication.h"
#include "TavFileWriter.h"
#include "TavLoggingCategory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <utility>

TAV_LOGGING_CATEGORY(CompInfoParamLog, "CompInfoParamLog")

namespace {

constexpr const char* parametersVersionKey = "version";
constexpr const char* parametersKey = "parameters";
constexpr int supportedParametersVersion = 1;

const QLatin1String indexTag("{n}");

// Only the autopilot's own component has parameter metadata in the
// firmware plugin's XML.
constexpr uint8_t firmwareMetaDataCompId = 1;

constexpr const char* px4CacheFileFormat = "%1.%2.%3.xml";
constexpr const char* px4CacheFileBaseName = "ParameterFactMetaData";
constexpr int px4MajorVersion = 1;

// The one set of plugin callbacks, built empty on first use. Callers test each function before
// calling it, since calling an empty std::function throws.
CompInfoParam::FirmwarePluginAccess& firmwarePluginAccess()
{
    static CompInfoParam::FirmwarePluginAccess access;
    return access;
}

// Major version 1 gives ParameterFactMetaData.12.1.xml, as MAV_AUTOPILOT_PX4 is 12, in the
// directory of the settings file. Reading and writing the cache both take the name from here, so
// they cannot drift apart.
QString px4CacheFile(int majorVersion)
{
    const QDir settingsDir = QFileInfo(QSettings().fileName()).dir();
    return settingsDir.filePath(QString::fromLatin1(px4CacheFileFormat)
                                    .arg(QLatin1String(px4CacheFileBaseName))
                                    .arg(static_cast<int>(MAV_AUTOPILOT_PX4))
                                    .arg(majorVersion));
}

} // namespace

CompInfoParam::CompInfoParam(int type, uint8_t compId, Vehicle* vehicle, VehicleAccess vehicleAccess, QObject* parent)
    : CompInfo(type, compId, vehicle, std::move(vehicleAccess), parent)
{
}

void CompInfoParam::setFirmwarePluginAccess(FirmwarePluginAccess access)
{
    firmwarePluginAccess() = std::move(access);
}

void CompInfoParam::setJson(const QString& metadataJsonFileName)
{
    qCDebug(CompInfoParamLog) << "setJson: metadataJsonFileName" << metadataJsonFileName;
    if (metadataJsonFileName.isEmpty()) {
        return;
    }
    // Even a file that turns out unusable replaces the firmware's XML: the
    // vehicle said it describes its parameters itself.
    _noJsonMetadata = false;

    QString errorString;
    QByteArray bytes;
    QJsonDocument document;
    if (!_readMetaDataFile(metadataJsonFileName, bytes, errorString) ||
        !JsonHelper::isJsonFile(bytes, document, errorString)) {
        qCWarning(CompInfoParamLog).noquote()
            << "Metadata json file open failed: compid:" << static_cast<int>(compId()) << errorString;
        return;
    }

    const QJsonObject root = document.object();
    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {parametersVersionKey, QJsonValue::Double, true},
        {parametersKey, QJsonValue::Array, true},
    };
    if (!JsonHelper::validateKeys(root, keyInfo, errorString)) {
        qCWarning(CompInfoParamLog).noquote()
            << "Metadata json validation failed: compid:" << static_cast<int>(compId()) << errorString;
        return;
    }

    const int version = root.value(parametersVersionKey).toInt();
    if (version != supportedParametersVersion) {
        qCWarning(CompInfoParamLog) << "Metadata json unsupported version" << version;
        return;
    }

    // Reached only by a file that passed every check, so a refused file leaves both stores as they
    // were.
    _loadParameters(root.value(parametersKey).toArray());
}

void CompInfoParam::_loadParameters(const QJsonArray& parameters)
{
    for (int i = 0; i < parameters.count(); ++i) {
        // Index 65535 is the 65536th entry, the first one too many. Stopping here or at a
        // non-object drops only the rest of the array; entries added before stay in use.
        if (i == maxParameters) {
            qCWarning(CompInfoParamLog).noquote()
                << "Metadata json read failed: compid:" << static_cast<int>(compId())
                << QStringLiteral("parameters array holds more than %1 entries").arg(maxParameters);
            return;
        }
        const QJsonValue parameter = parameters.at(i);
        if (!parameter.isObject()) {
            qCWarning(CompInfoParamLog).noquote() << "Metadata json read failed: compid:"
                                                  << static_cast<int>(compId())
                                                  << "parameters array contains non-object";
            return;
        }
        _addParameter(FactMetaData::createFromJsonObject(parameter.toObject(), FactMetaData::DefineMap(), this));
    }
}

void CompInfoParam::_addParameter(FactMetaData* metaData)
{
    const QString name = metaData->name();
    // MOT{n}_DIR splits into MOT and _DIR, which makes one tag; a name without a tag stays in one
    // part and makes none.
    const QStringList literalParts = name.split(indexTag);
    const int tagCount = literalParts.count() - 1;

    // A nameless entry was refused by the metadata reader, a name with
    // several index tags could never yield a single index, and the index
    // refuses text that no parameter name holds. Everything but the tag is
    // literal, so an indexed name only matches itself.
    const bool usable = !name.isEmpty() && tagCount <= 1 &&
                        (tagCount == 0 || _indexedNames.add(literalParts.first(), literalParts.last()));
    if (!usable) {
        qCDebug(CompInfoParamLog) << "Ignoring parameter metadata of name" << name;
        delete metaData;
        return;
    }
    if (tagCount == 0) {
        // An entry replaced here may already be in use, so it stays alive.
        _nameToMetaDataMap.insert(name, metaData);
        return;
    }
    // Must follow each successful add() and nothing else, because a match is later used as a
    // position in this list.
    _indexedNameMetaDataList.append(metaData);
}

// Tries the firmware's metadata, then the map, then the indexed names, and last makes a default.
// What the last two steps make is stored, so the next call that gets as far as the map finds the
// same object.
FactMetaData* CompInfoParam::factMetaDataForName(const QString& name, FactMetaData::ValueType_t type)
{
    // Firmware metadata is returned without being stored in the map, so once setJson has cleared
    // the flag, lookups no longer meet it.
    if (_noJsonMetadata) {
        QObject* parameterMetaData = _getOpaqueParameterMetaData();
        if (parameterMetaData && _vehicleAccess.metaDataForFact) {
            if (FactMetaData* metaData = _vehicleAccess.metaDataForFact(parameterMetaData, name, type)) {
                return metaData;
            }
        }
    }

    if (FactMetaData* metaData = _nameToMetaDataMap.value(name)) {
        return metaData;
    }
    FactMetaData* metaData = _indexedMetaDataForName(name);
    if (!metaData) {
        metaData = _defaultMetaDataForName(name, type);
    }
    _nameToMetaDataMap.insert(name, metaData);
    return metaData;
}

FactMetaData* CompInfoParam::_indexedMetaDataForName(const QString& name)
{
    // A negative entry means that no indexed name fits; otherwise it is the position of the
    // template in the list.
    const IndexedParameterNames::Match match = _indexedNames.match(name);
    if (match.entry < 0) {
        return nullptr;
    }

    const FactMetaData* entry = _indexedNameMetaDataList.at(match.entry);
    // The template serves every index, so it is copied and only the copy is filled in. For
    // MOT3_DIR the index is 3, and a description "Motor {n} direction" becomes "Motor 3
    // direction".
    auto* metaData = new FactMetaData(*entry, this);
    metaData->setName(name);
    QString shortDescription = entry->shortDescription();
    metaData->setShortDescription(shortDescription.replace(indexTag, match.index));
    QString longDescription = entry->longDescription();
    metaData->setLongDescription(longDescription.replace(indexTag, match.index));
    return metaData;
}

FactMetaData* CompInfoParam::_defaultMetaDataForName(const QString& name, FactMetaData::ValueType_t type)
{
    auto* metaData = new FactMetaData(type, this);
    const int underscore = name.indexOf(QLatin1Char('_'));
    // MOT_DIR goes into group MOT. Above 0 rules out both a name without an underscore (-1) and
    // one that starts with it (0), which would give an empty group.
    if (underscore > 0) {
        metaData->setGroup(name.left(underscore));
    }
    if (compId() != firmwareMetaDataCompId) {
        metaData->setCategory(tr("Component %1").arg(static_cast<int>(compId())));
    }
    return metaData;
}

QObject* CompInfoParam::_getOpaqueParameterMetaData()
{
    // Loads at most one XML successfully: a loaded object is returned at once, while other
    // components or a missing loader get null. A load that returned null is not remembered, so the
    // next lookup tries again.
    if (_opaqueParameterMetaData || compId() != firmwareMetaDataCompId || !_vehicleAccess.loadParameterMetaData) {
        return _opaqueParameterMetaData;
    }

    const int firmwareType = _vehicleAccess.firmwareType ? _vehicleAccess.firmwareType() : MAV_AUTOPILOT_GENERIC;
    int majorVersion = -1;
    int minorVersion = -1;
    const QString metaDataFile = _parameterMetaDataFile(vehicle(), firmwareType, majorVersion, minorVersion);
    qCDebug(CompInfoParamLog) << "Loading meta data the old way file" << metaDataFile;
    _opaqueParameterMetaData = _vehicleAccess.loadParameterMetaData(metaDataFile);
    if (_opaqueParameterMetaData) {
        // Parented here so that the metadata is destroyed together with this object.
        _opaqueParameterMetaData->setParent(this);
    }
    return _opaqueParameterMetaData;
}

CompInfoParam::PluginChoice CompInfoParam::_firmwarePluginOfAnyVehicleClass(int firmwareType)
{
    // Firmware other than PX4 and ArduPilot is looked up under the generic class, though the
    // choice returned keeps the original firmware type.
    int firmwareClass = MAV_AUTOPILOT_GENERIC;
    if (firmwareType == MAV_AUTOPILOT_PX4 || firmwareType == MAV_AUTOPILOT_ARDUPILOTMEGA) {
        firmwareClass = firmwareType;
    }
    const auto& supportedVehicleClasses = firmwarePluginAccess().supportedVehicleClasses;
    const QList<int> vehicleClasses = supportedVehicleClasses ? supportedVehicleClasses(firmwareClass) : QList<int>();
    // Takes the first supported vehicle class, or the generic one when the list is empty or no
    // callback is set.
    return {firmwareType, vehicleClasses.value(0, MAV_TYPE_GENERIC)};
}

QString CompInfoParam::_internalParameterMetaDataFile(const PluginChoice& plugin, Vehicle* vehicle)
{
    const auto& internalFile = firmwarePluginAccess().internalParameterMetaDataFile;
    return internalFile ? internalFile(plugin.firmwareType, plugin.vehicleClass, vehicle) : QString();
}

void CompInfoParam::_parameterMetaDataVersionInfo(const PluginChoice& plugin, const QString& metaDataFile,
                                                  int& majorVersion, int& minorVersion)
{
    // Set before the call, so that a missing callback or one that writes nothing still leaves a
    // defined "unknown".
    majorVersion = -1;
    minorVersion = -1;
    const auto& versionInfo = firmwarePluginAccess().parameterMetaDataVersionInfo;
    if (versionInfo) {
        versionInfo(plugin.firmwareType, plugin.vehicleClass, metaDataFile, majorVersion, minorVersion);
    }
}

QString CompInfoParam::_parameterMetaDataFile(Vehicle* vehicle, int firmwareType, int& majorVersion,
                                              int& minorVersion)
{
    const PluginChoice plugin = _firmwarePluginOfAnyVehicleClass(firmwareType);
    // Other firmware has no cache file, so the plugin's own file is the answer.
    if (firmwareType != MAV_AUTOPILOT_PX4) {
        return _internalParameterMetaDataFile(plugin, vehicle);
    }

    const QString cacheFile = px4CacheFile(px4MajorVersion);
    int cacheMajorVersion = -1;
    int cacheMinorVersion = -1;
    bool cacheHit = false;
    if (QFileInfo::exists(cacheFile)) {
        _parameterMetaDataVersionInfo(plugin, cacheFile, cacheMajorVersion, cacheMinorVersion);
        // The version inside the file has to agree with the one in its name. A file whose version
        // cannot be read stays at -1, fails this test and is passed over with a warning.
        cacheHit = cacheMajorVersion == px4MajorVersion;
        if (cacheHit) {
            qCDebug(CompInfoParamLog) << "Direct cache hit on file:major:minor" << cacheFile << cacheMajorVersion
                                      << cacheMinorVersion;
        } else {
            qWarning() << "Parameter meta data cache corruption:" << cacheFile
                       << "major version does not match file name"
                       << "actual:excepted" << cacheMajorVersion << px4MajorVersion;
        }
    }

    const QString internalFile = _internalParameterMetaDataFile(plugin, vehicle);
    int internalMajorVersion = -1;
    int internalMinorVersion = -1;
    _parameterMetaDataVersionInfo(plugin, internalFile, internalMajorVersion, internalMinorVersion);
    qCDebug(CompInfoParamLog) << "Internal metadata file:major:minor" << internalFile << internalMajorVersion
                              << internalMinorVersion;

    // The cache only counts when it is strictly newer than the built-in file.
    if (cacheHit && internalMajorVersion == px4MajorVersion) {
        cacheHit = cacheMinorVersion > internalMinorVersion;
    }

    QString result = internalFile;
    majorVersion = internalMajorVersion;
    minorVersion = internalMinorVersion;
    if (cacheHit) {
        result = cacheFile;
        majorVersion = cacheMajorVersion;
        minorVersion = cacheMinorVersion;
    }
    qCDebug(CompInfoParamLog) << "_parameterMetaDataFile returning file:major:minor" << result << majorVersion
                              << minorVersion;
    return result;
}

// Compares the offered file with the one _parameterMetaDataFile would pick now, then copies it
// over the cache file unless it is older.
void CompInfoParam::_cachePX4MetaDataFile(const QString& metaDataFile)
{
    const PluginChoice plugin = _firmwarePluginOfAnyVehicleClass(MAV_AUTOPILOT_PX4);
    int newMajorVersion = -1;
    int newMinorVersion = -1;
    _parameterMetaDataVersionInfo(plugin, metaDataFile, newMajorVersion, newMinorVersion);
    if (newMajorVersion != px4MajorVersion) {
        tavApp()->showAppMessage(tr("Internal Error: Parameter MetaData major must be 1"));
        newMajorVersion = px4MajorVersion;
    }
    qCDebug(CompInfoParamLog) << "ParameterManager::cacheMetaDataFile file:major;minor" << metaDataFile
                              << newMajorVersion << newMinorVersion;

    int currentMajorVersion = -1;
    int currentMinorVersion = -1;
    const QString currentFile =
        _parameterMetaDataFile(nullptr, MAV_AUTOPILOT_PX4, currentMajorVersion, currentMinorVersion);
    qCDebug(CompInfoParamLog) << "ParameterManager::cacheMetaDataFile cacheHit file:firmware:major;minor"
                              << currentFile << static_cast<int>(MAV_AUTOPILOT_PX4) << currentMajorVersion
                              << currentMinorVersion;
    // Only a strictly lower minor version is turned away: against a current 1.7, an offered 1.6
    // stops here, while another 1.7 is copied again.
    if (!currentFile.isEmpty() && currentMajorVersion == newMajorVersion && newMinorVersion < currentMinorVersion) {
        return;
    }

    // Only the cache file is ever replaced, never the plugin's own file,
    // and a stale or damaged cache file does not block a newer one.
    const QString targetFile = px4CacheFile(newMajorVersion);
    qCDebug(CompInfoParamLog) << "ParameterManager::cacheMetaDataFile caching file:" << targetFile;
    // The settings directory may not exist yet, and the copy needs it.
    QDir().mkpath(QFileInfo(targetFile).absolutePath());
    QString errorString;
    // A failed copy is only logged; the next choice of file goes by whatever the cache then holds.
    if (!TavFileWriter::copy(metaDataFile, targetFile, errorString)) {
        qCWarning(CompInfoParamLog) << "Caching parameter meta data failed:" << metaDataFile << targetFile
                                    << errorString;
    }
}
