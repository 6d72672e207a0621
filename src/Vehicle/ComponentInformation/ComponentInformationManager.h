#pragma once

#include "CompInfo.h"
#include "StateMachine.h"

#include <QLoggingCategory>
#include <QMap>
#include <QObject>

#include <cstdint>
#include <functional>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(ComponentInformationManagerLog)

class CompInfoParam;
class ComponentInformationCache;
class ComponentInformationTranslation;
class RequestMetaDataTypeStateMachine;
class TavCachedFileDownload;
class Vehicle;

// Fetches the component metadata of one vehicle, parented to it: the
// general metadata first, then each type it lists, each type by a request
// machine of its own. GUI thread only.
class ComponentInformationManager : public StateMachine
{
    Q_OBJECT

public:
    using CompleteCallback = void (*)(void* completeCallbackData);

    // Holds at most this many metadata files for all vehicles together.
    static constexpr int maxCachedFiles = 50;

    // The vehicle's actuator model lives in an area above this one, so the
    // application hands each manager the function that makes the model (a
    // child of the vehicle) when missing and has it read the file.
    using ActuatorsLoader = std::function<void(Vehicle* vehicle, const QString& metadataJsonFileName)>;

    explicit ComponentInformationManager(Vehicle* vehicle);

    void setActuatorsLoader(ActuatorsLoader loader) { _actuatorsLoader = std::move(loader); }

    // Runs the whole sequence once; the callback is called once when it is
    // done, before the last progressUpdate, and dropped afterwards.
    void requestAllComponentInfo(CompleteCallback callback, void* callbackData);

    // Never null: a component other than 1 gets a holder with default
    // metadata, made on first use.
    CompInfoParam* compInfoParam(uint8_t compId);

    Vehicle* vehicle() const { return _vehicle; }
    TavCachedFileDownload* cachedFileDownload() const { return _cachedFileDownload; }
    ComponentInformationCache* fileCache() const { return _fileCache; }
    ComponentInformationTranslation* translation() const { return _translation; }

    void advance() override;
    int stateCount() const override;
    const StateFn* stateTable() const override;

signals:
    // From 0 to 1; the sequence ends at 5/6, when the callback has been called.
    void progressUpdate(float progress);

private:
    static void _stateRequestCompInfoGeneral(StateMachine* machine);
    static void _stateApplyGeneralUris(StateMachine* machine);
    static void _stateRequestCompInfoParam(StateMachine* machine);
    static void _stateRequestCompInfoEvents(StateMachine* machine);
    static void _stateRequestCompInfoActuators(StateMachine* machine);
    static void _stateCallComplete(StateMachine* machine);

    static ComponentInformationCache* _sharedFileCache();

    float _progress() const;
    CompInfo::VehicleAccess _vehicleAccess() const;
    void _addCompInfo(CompInfo* compInfo);
    CompInfo* _compInfo(uint8_t compId, int type) const;
    bool _typeSupported(int type) const;
    // A finished request machine cannot be rewound, so each type gets a new one.
    void _request(CompInfo* compInfo);
    void _requestIfSupported(int type, const char* skipMessage);

    Vehicle* const _vehicle;
    RequestMetaDataTypeStateMachine* _requestMachine = nullptr;
    CompleteCallback _completeCallback = nullptr;
    void* _completeCallbackData = nullptr;
    TavCachedFileDownload* _cachedFileDownload = nullptr;
    ComponentInformationCache* _fileCache = nullptr;
    ComponentInformationTranslation* _translation = nullptr;
    // Component id to metadata type to holder.
    QMap<uint8_t, QMap<int, CompInfo*>> _compInfoMap;
    ActuatorsLoader _actuatorsLoader;
};
