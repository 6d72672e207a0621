#pragma once

#include "CompInfo.h"
#include "IndexedParameterNames.h"

#include <QList>
#include <QMap>

class QJsonArray;

// The parameter metadata of a component. Until the vehicle offers its own
// parameter metadata JSON, component 1 takes its metadata from the firmware
// plugin's parameter XML and other components get default metadata; once a
// JSON file was given, only that file counts. Also keeps the newest PX4
// parameter metadata XML beside the settings file.
class CompInfoParam : public CompInfo
{
    Q_OBJECT

public:
    // The plugin manager's side of choosing a parameter metadata XML file,
    // installed once by the owner of the plugin manager. The plugin meant is
    // FirmwarePluginManager::firmwarePluginForAutopilot(firmwareType, vehicleClass).
    struct FirmwarePluginAccess {
        // FirmwarePluginManager::supportedVehicleClasses.
        std::function<QList<int>(int firmwareClass)> supportedVehicleClasses;
        // FirmwarePlugin::_internalParameterMetaDataFile; the vehicle may be null.
        std::function<QString(int firmwareType, int vehicleClass, Vehicle* vehicle)> internalParameterMetaDataFile;
        // FirmwarePlugin::getParameterMetaDataVersionInfo.
        std::function<void(int firmwareType, int vehicleClass, const QString& metaDataFile, int& majorVersion,
                           int& minorVersion)>
            parameterMetaDataVersionInfo;
    };

    // MAVLink numbers parameters with 16 bits, so no component has more.
    static constexpr int maxParameters = 65535;

    CompInfoParam(int type, uint8_t compId, Vehicle* vehicle, VehicleAccess vehicleAccess, QObject* parent);

    static void setFirmwarePluginAccess(FirmwarePluginAccess access);

    void setJson(const QString& metadataJsonFileName) override;

    // Never null; the same name always gets the same object once it was
    // made here.
    FactMetaData* factMetaDataForName(const QString& name, FactMetaData::ValueType_t type);

    // The parameter metadata XML to load for a firmware: the PX4 cache file
    // when it is newer than the plugin's own, otherwise the plugin's own.
    // The versions are left alone for firmware other than PX4.
    static QString _parameterMetaDataFile(Vehicle* vehicle, int firmwareType, int& majorVersion, int& minorVersion);
    // Keeps a PX4 parameter metadata XML as the cache file unless what is in
    // use is newer.
    static void _cachePX4MetaDataFile(const QString& metaDataFile);

    // The work spent matching names against the indexed names so far, for
    // tests.
    quint64 indexedNameSteps() const { return _indexedNames.steps(); }

private:
    // A plugin of the plugin manager, by what picks it.
    struct PluginChoice {
        int firmwareType;
        int vehicleClass;
    };

    // The plugin that serves every vehicle class of the firmware type, so
    // that the file chosen never depends on the actual vehicle type.
    static PluginChoice _firmwarePluginOfAnyVehicleClass(int firmwareType);
    static QString _internalParameterMetaDataFile(const PluginChoice& plugin, Vehicle* vehicle);
    // -1 for what the file does not tell.
    static void _parameterMetaDataVersionInfo(const PluginChoice& plugin, const QString& metaDataFile,
                                              int& majorVersion, int& minorVersion);

    void _loadParameters(const QJsonArray& parameters);
    void _addParameter(FactMetaData* metaData);
    QObject* _getOpaqueParameterMetaData();
    FactMetaData* _indexedMetaDataForName(const QString& name);
    FactMetaData* _defaultMetaDataForName(const QString& name, FactMetaData::ValueType_t type);

    bool _noJsonMetadata = true;
    QMap<QString, FactMetaData*> _nameToMetaDataMap;
    // The metadata of the names with one index tag, such as MOT{n}_DIR, in
    // file order, and those names as _indexedNames numbers them.
    QList<FactMetaData*> _indexedNameMetaDataList;
    IndexedParameterNames _indexedNames;
    QObject* _opaqueParameterMetaData = nullptr;
};
