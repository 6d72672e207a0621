#pragma once

#include "Fact.h"
#include "FactMetaData.h"
#include "MAVLinkLib.h"
#include "UnansweredSends.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(ParameterManagerVerbose1Log)
Q_DECLARE_LOGGING_CATEGORY(ParameterManagerVerbose2Log)
Q_DECLARE_LOGGING_CATEGORY(ParameterManagerDebugCacheFailureLog)

class MAVLinkProtocol;
class ParameterCache;
class QTextStream;
class Vehicle;

// The onboard parameters of one vehicle as facts per component, downloaded
// over the parameter protocol (or, for ArduPilot, as one package file over
// MAVLink FTP), written back with PARAM_SET and, for PX4, cached on disk.
// Parented to the vehicle; GUI thread only.
//
// Component id -1 means the vehicle's default component; a name that starts
// with "r." is first renamed to what the vehicle's firmware version calls it.
class ParameterManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool parametersReady READ parametersReady NOTIFY parametersReadyChanged)
    Q_PROPERTY(bool missingParameters READ missingParameters NOTIFY missingParametersChanged)
    Q_PROPERTY(double loadProgress READ loadProgress NOTIFY loadProgressChanged)
    Q_PROPERTY(bool pendingWrites READ pendingWrites NOTIFY pendingWritesChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    // The protocol's time-outs; tests shorten them.
    struct Timing {
        int initialListTimeoutMsecs = 5000;
        int waitingParamTimeoutMsecs = 3000;
        // A list read that hears no value at all for this long gives up on
        // every index it still awaits, however many: the per-index re-sends
        // would take minutes on a vehicle of a thousand parameters. The
        // slowest honest pause of PX4 or ArduPilot between two values is a
        // few seconds (a flash sector erase stalls the autopilot up to 4 s),
        // so this is well past any vehicle still answering.
        int readSilenceTimeoutMsecs = 30000;
    };
    // Re-sends of one index, read by name or write; the next attempt gives
    // the entry up.
    static constexpr int maxRetries = 5;
    // Repeats of the initial full request.
    static constexpr int maxInitialRequestListRetry = 4;
    // Stands for the vehicle's default component wherever a component id is taken.
    static constexpr int defaultComponentId = -1;

    explicit ParameterManager(Vehicle* vehicle);
    ~ParameterManager() override;

    // "ParamCache" beside the settings file; it may not exist.
    static QDir parameterCacheDir();

    Vehicle* vehicle() const { return _vehicle; }
    bool parametersReady() const { return _parametersReady; }
    bool missingParameters() const { return _missingParameters; }
    double loadProgress() const { return _loadProgress; }
    bool pendingWrites() const;
    // A refresh of values read before runs: the facts it has not brought
    // again are marked as awaiting their re-read.
    bool refreshing() const { return _refreshRunning; }

    // Lookups; componentId -1 is the default component.
    bool parameterExists(int componentId, const QString& name) const;
    // Never null: a parameter the vehicle lacks gives a detached fact and is
    // reported as missing.
    Fact* getParameter(int componentId, const QString& name);
    QStringList parameterNames(int componentId) const;
    // The components that have parameters, ascending.
    QList<int> componentIds() const { return _factsByComponent.keys(); }

    // A full download; MAV_COMP_ID_ALL asks every component. Once the first
    // download is done, a download that gives up on values tells the user
    // which, flags the set as missing and marks those facts as not re-read;
    // one that brings every value clears the flag. Either gives up on every
    // value still awaited once the vehicle sent none for the read silence
    // time-out.
    void refreshAllParameters(uint8_t componentId = MAV_COMP_ID_ALL);
    void refreshParameter(int componentId, const QString& name);
    void refreshParametersPrefix(int componentId, const QString& namePrefix);
    // ArduPilot stores a requested stream rate in its per-link stream-rate
    // parameters without announcing the new value: after stream requests
    // that change a rate the copy reads them again (once the initial load
    // is done when it is still running).
    void refreshStreamRateParameters();

    // The vehicle's parameter traffic.
    void mavlinkMessageReceived(const mavlink_message_t& message);

    // Writes every parameter as a tab-separated parameter file. Parameters
    // whose names hold control characters would break the file's lines and
    // are left out: the answer is then false with errorString naming them.
    bool writeParametersToStream(QTextStream& stream, QString& errorString) const;
    // Whether the values held may go into a parameter file as the vehicle's:
    // not while a refresh runs, whose file would mix two readings, nor while
    // values are marked not re-read. If not, errorString says why and names
    // such values.
    bool valuesFitForFile(QString& errorString) const;

    // Queues and sends one write; also used for parameters the vehicle does
    // not report (the parameter editor sending a file's values).
    void _factRawValueUpdateWorker(int componentId, const QString& name, FactMetaData::ValueType_t valueType,
                                   const QVariant& rawValue);

    QString _remapParamNameToVersion(const QString& name) const;

    static FactMetaData::ValueType_t mavTypeToFactType(MAV_PARAM_TYPE mavType);
    static MAV_PARAM_TYPE factTypeToMavType(FactMetaData::ValueType_t factType);
    // Whether PARAM_SET can carry a value of the type: 8-, 16- and 32-bit
    // integers and 32-bit floats.
    static bool paramSetCarries(FactMetaData::ValueType_t factType);

    void setTiming(const Timing& timing);
    // Whether the first list request, or a read or write, waits for the
    // vehicle's answer; expiring a wait acts at once as its time-out would.
    // Tests of the time-outs hold the timing long and expire each wait once
    // the vehicle has had the request, rather than race a short time-out
    // against a busy vehicle.
    bool initialListTimeoutPending() const;
    void expireInitialListTimeout();
    bool waitingParamTimeoutPending() const;
    void expireWaitingParamTimeout();

signals:
    void parametersReadyChanged(bool parametersReady);
    void missingParametersChanged(bool missingParameters);
    void loadProgressChanged(float value);
    void pendingWritesChanged(bool pendingWrites);
    void refreshingChanged(bool refreshing);
    void factAdded(int componentId, Fact* fact);

public slots:
    void _factRawValueUpdated(const QVariant& rawValue);

private slots:
    void _initialRequestTimeout();
    void _waitingParamTimeout();
    void _readSilenceTimeout();
    void _ftpDownloadComplete(const QString& fileName, const QString& errorMsg);
    void _ftpDownloadProgress(float progress);

private:
    // Retry count per wait entry.
    using IndexWaitMap = QMap<int, int>;
    using NameWaitMap = QMap<QString, int>;
    // A write waiting for its confirmation: resent with what was queued
    // last, which is the fact's newest user value, as the latest write of
    // the name.
    struct PendingWrite {
        int retryCount = 0;
        FactMetaData::ValueType_t valueType = FactMetaData::ValueType_t::Int32;
        QVariant value;
        quint64 write = 0;
    };
    using WriteWaitMap = QMap<QString, PendingWrite>;
    // What a PARAM_VALUE is to the writes of its name.
    enum class ValueAnswer {
        // The answer to a write a later write of the name overtook: the
        // value it brings is not to be shown.
        Overtaken,
        // It ends the latest write of the name.
        Write,
        // Any other value: read, announced or late.
        Other,
    };
    struct WaitCounts {
        int index = 0;
        int nameRead = 0;
        int write = 0;
    };

    // ParameterManager.cpp
    int _actualComponentId(int componentId) const;
    QString _logPrefix(int componentId = -1) const;
    Fact* _addFact(int componentId, const QString& name, FactMetaData::ValueType_t type, bool connectWrites);
    bool _defaultComponentHasFacts() const;
    void _setLoadProgress(double progress);
    static void _copyParamId(char* paramId, const QString& name);

    // ParameterManagerDownload.cpp
    void _handleParamValue(int componentId, const QString& name, int count, int index, MAV_PARAM_TYPE mavType,
                           const QVariant& value);
    void _handleParamValueMessage(const mavlink_message_t& message);
    void _trackFirstSight(int componentId, int count);
    void _followCountChange(int componentId, int count);
    ValueAnswer _releaseWaits(int componentId, const QString& name, int index, const QVariant& value);
    void _restartWaitTimerAfterValue(const WaitCounts& counts);
    void _followReadSilence(const WaitCounts& counts);
    void _compareWithCache(int componentId, const QString& name, const QVariant& value);
    void _checkInitialLoadComplete();
    void _completeInitialLoad(bool defaultComponentMissing);
    void _reportCacheDiagnostics();
    void _tryCacheHashLoad(int vehicleId, int componentId, const QVariant& hashValue);
    void _writeParamCache(int vehicleId, int componentId);
    void _startPackageDownload();
    void _fallBackToListRequest();
    bool _parseParamFile(const QString& fileName);
    void _sendParamRequestList(uint8_t componentId);
    void _endWaitForSilentDefaultComponent();
    void _startRefresh(int componentId);
    void _requestList(uint8_t componentId, bool refresh);
    void _refreshByListInstead();
    void _checkRefreshComplete();
    void _completeRefresh();
    void _setRefreshRunning(bool refreshRunning);
    void _takeVehicleValue(Fact* fact, const QVariant& value);
    void _setMissingParameters(bool missingParameters);
    WaitCounts _waitCounts() const;

    // ParameterManagerWrites.cpp (with the re-requests and the progress)
    bool _fillIndexBatchQueue(bool waitingParamTimeout);
    bool _resendWrites();
    bool _resendNameReads();
    template<typename Entry, typename RetryCount, typename Resend, typename GiveUp>
    bool _retryWaiting(QMap<int, QMap<QString, Entry>>& waiting, RetryCount retryCountOf,
                       const QString& failureFormat, Resend resend, GiveUp giveUp);
    void _writeNotConfirmed(int componentId, const QString& name);
    void _requestParamRead(int componentId, const QString& name, int index);
    void _sendParamSetToVehicle(int componentId, const QString& name, FactMetaData::ValueType_t valueType,
                                const QVariant& value);
    void _updateLoadProgress();

    // ParameterManagerFiles.cpp
    void _loadOfflineEditingParams();
    bool _loadOfflineEditingLine(const QString& line);

    static constexpr int _maxBatchSize = 10;
    static constexpr int _unrequestedParamIndex = 65535;
    // A refresh that gives up names its values up to this many.
    static constexpr int _maxNotReReadNamesTold = 10;

    Vehicle* _vehicle;
    MAVLinkProtocol* _mavlinkProtocol = nullptr;
    ParameterCache* _parameterCache = nullptr;
    Timing _timing;

    QMap<int, QMap<QString, Fact*>> _factsByComponent;
    // The value the vehicle last reported of each fact: a fact holds the
    // user's value from the moment it is set, and a write the vehicle does
    // not confirm puts this one back.
    QMap<int, QHash<QString, QVariant>> _vehicleValues;
    double _loadProgress = 0.0;
    bool _parametersReady = false;
    bool _missingParameters = false;
    bool _initialLoadDone = false;
    bool _streamRateRefreshPending = false;
    bool _awaitingDefaultComponent = false;
    bool _replayLink = false;
    bool _tryPackageDownload = false;
    bool _packageDownloadRunning = false;

    // Diagnostics of a cached set whose hash did not match.
    QMap<int, bool> _cacheDebugCrcFailed;
    QMap<int, QMap<QString, QPair<int, QVariant>>> _cacheDebugValues;
    QMap<int, QMap<QString, bool>> _cacheDebugSeen;

    WaitCounts _lastWaitCounts;
    bool _indexProgressShown = false;
    bool _nameProgressShown = false;
    bool _writeProgressShown = false;

    int _listRequestRetries = 0;
    bool _indexBatchingEnabled = false;
    QList<int> _indexRequestBatch;
    QMap<int, int> _componentParamCounts;
    QMap<int, IndexWaitMap> _waitingReadParamIndexMap;
    QMap<int, NameWaitMap> _waitingReadParamNameMap;
    QMap<int, WriteWaitMap> _waitingWriteParamNameMap;
    // The vehicle answers every PARAM_SET, so the sends of a name outlive
    // the write that made them: while a later write of the name is on its
    // way, the answer to an earlier one is not the vehicle's final value.
    // PARAM_VALUE carries the value held, refused or not (Carried::Held).
    QMap<int, QHash<QString, UnansweredSends>> _unansweredSets;
    quint64 _lastWrite = 0;
    QMap<int, QList<int>> _abandonedParamIndices;
    // The facts a running refresh has not brought again yet, by component:
    // an index names no parameter for sure once the vehicle's set changed.
    QMap<int, QSet<QString>> _awaitingReRead;
    bool _refreshRunning = false;
    int _refreshComponentId = MAV_COMP_ID_ALL;
    int _expectedParamTotal = 0;
    int _writeBatchSize = 0;
    int _nameReadBatchSize = 0;

    QTimer _initialListTimer;
    QTimer _waitingParamTimeoutTimer;
    QTimer _readSilenceTimer;
    Fact _missingFact;
};
