#pragma once

#include "FactMetaData.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QByteArray;
class Vehicle;

// Holds one component metadata type (a COMP_METADATA_TYPE value) of one
// component: where its files lie, and what its downloaded JSON turned into.
// The component information manager owns the holders and fills them; GUI
// thread only.
class CompInfo : public QObject
{
    Q_OBJECT

public:
    // Where the files of one metadata type lie.
    struct MetaDataUris {
        bool fileCrcValid = false;
        bool fileCrcFallbackValid = false;
        uint32_t fileCrc = 0;
        uint32_t fileCrcFallback = 0;
        QString uri;
        QString uriFallback;
        QString translationUri;
        QString translationUriFallback;
    };

    // What the holders use of their vehicle, bound to it by the manager. An
    // empty function stands for a service the vehicle does not offer.
    struct VehicleAccess {
        // The vehicle's MAV_AUTOPILOT.
        std::function<int()> firmwareType;
        // FirmwarePlugin::_loadParameterMetaData of the vehicle's plugin: a
        // new object, or null; the holder takes it over.
        std::function<QObject*(const QString& metaDataFile)> loadParameterMetaData;
        // FirmwarePlugin::_getMetaDataForFact of the vehicle's plugin with
        // the vehicle's MAV_TYPE; null when the plugin knows nothing.
        std::function<FactMetaData*(QObject* parameterMetaData, const QString& name, FactMetaData::ValueType_t type)>
            metaDataForFact;
        // Vehicle::setEventsMetadata.
        std::function<void(uint8_t compId, const QString& metadataJsonFileName)> setEventsMetadata;
        // The vehicle's actuator model, made when missing, reads the file
        // (ComponentInformationManager::ActuatorsLoader).
        std::function<void(const QString& metadataJsonFileName)> loadActuatorsMetaData;
    };

    // Metadata files come from the vehicle; larger ones are not read.
    static constexpr qint64 maxMetaDataFileBytes = 32 * 1024 * 1024;

    CompInfo(int type, uint8_t compId, Vehicle* vehicle, VehicleAccess vehicleAccess, QObject* parent);

    // Reads the file within the call, since the caller may delete it right
    // after. An empty name means that no file arrived.
    virtual void setJson(const QString& metadataJsonFileName) = 0;

    int type() const { return _type; }
    uint8_t compId() const { return _compId; }
    Vehicle* vehicle() const { return _vehicle; }

    const MetaDataUris& uris() const { return _uris; }
    void setUris(const MetaDataUris& uris) { _uris = uris; }

protected:
    // Reads at most maxMetaDataFileBytes; false with a readable error when
    // the file cannot be read or is larger.
    static bool _readMetaDataFile(const QString& fileName, QByteArray& bytes, QString& errorString);

    const VehicleAccess _vehicleAccess;

private:
    const int _type;
    Vehicle* const _vehicle;
    const uint8_t _compId;
    MetaDataUris _uris;
};
