/*
 * Downloads parameters and keeps the facts in step with what the vehicle sends. A load begins in
 * refreshAllParameters, which fetches the package or asks for the list; package values end in
 * _parseParamFile, while streamed and cached ones pass through _handleParamValue. Both routes
 * store values with _takeVehicleValue and then check whether the first load or a refresh is over.
 * What ties the steps together is the map of awaited indices: an index leaves it when its value
 * arrives or is given up on, and a load can end only when no component has one left.
 */
#include "ParameterManager.h"

#include "AutoPilotPlugin.h"
#include "ComponentInformationManager.h"
#include "CompInfoParam.h"
#include "FTPManager.h"
#include "LinkConfiguration.h"
#include "MAVLinkProtocol.h"
#include "ParameterCache.h"
#include "ParameterPackageFile.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"
#include "VehicleLinkManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstring>

namespace {

const QString packageFilePath = QStringLiteral("@PARAM/param.pck");
// The package holds the autopilot's parameters only.
constexpr int packageComponentId = MAV_COMP_ID_AUTOPILOT1;
// Package progress past which the vehicle is known to be sending it.
constexpr double packageStartedProgress = 0.001;
// A package that failed between these was going too slowly to wait for.
constexpr double packageTooSlowMin = 0.0001;
constexpr double packageTooSlowMax = 0.01;

// One entry of the package, kept until the whole package has been read.
struct PackageValue {
    QString name;
    FactMetaData::ValueType_t type;
    QVariant value;
};

// The value of a PARAM_VALUE as the union its type selects.
QVariant decodeParamValue(float field, uint8_t mavType)
{
    // The four bytes of the float field carry the value's own bits, so they are copied, not
    // converted. Smaller types sit in the first bytes: 1500 as UINT16 is 0x05DC, which arrives as
    // DC 05 and is read from bytes 0 and 1.
    uint8_t bytes[sizeof(float)];
    std::memcpy(bytes, &field, sizeof(bytes));
    switch (mavType) {
    case MAV_PARAM_TYPE_UINT8:
        return QVariant(static_cast<int>(bytes[0]));
    case MAV_PARAM_TYPE_INT8:
        // The cast by way of int8_t brings back the sign: byte 0xFF becomes -1, not 255.
        return QVariant(static_cast<int>(static_cast<int8_t>(bytes[0])));
    case MAV_PARAM_TYPE_UINT16: {
        uint16_t value;
        std::memcpy(&value, bytes, sizeof(value));
        return QVariant(static_cast<int>(value));
    }
    case MAV_PARAM_TYPE_INT16: {
        int16_t value;
        std::memcpy(&value, bytes, sizeof(value));
        return QVariant(static_cast<int>(value));
    }
    case MAV_PARAM_TYPE_UINT32: {
        uint32_t value;
        std::memcpy(&value, bytes, sizeof(value));
        return QVariant(value);
    }
    case MAV_PARAM_TYPE_INT32: {
        int32_t value;
        std::memcpy(&value, bytes, sizeof(value));
        return QVariant(value);
    }
    case MAV_PARAM_TYPE_REAL32:
        return QVariant(field);
    default:
        qCCritical(ParameterManagerLog) << "ParameterManager::_handleParamValue - unsupported MAV_PARAM_TYPE"
                                        << mavType;
        // 64-bit types end here too, as four bytes cannot hold them. The caller gets an invalid
        // QVariant.
        return QVariant();
    }
}

} // namespace

void ParameterManager::refreshAllParameters(uint8_t componentId)
{
    const SharedLinkInterfacePtr link = _vehicle->vehicleLinkManager()->primaryLink().lock();
    if (!link) {
        // Without a link nothing is sent and no state changes, not even the initial timer.
        // _initialRequestTimeout starts that timer itself for this reason.
        return;
    }
    // The vehicle adds its first link after building the manager, so the
    // link is only known here.
    _replayLink = _replayLink || link->isLogReplay();
    // Such a link reads no full set: what it has is never complete.
    const bool partialLink = VehicleLinkManager::isHighLatency(link.get()) || _replayLink;
    if (partialLink && !_parametersReady) {
        // Whoever waits for the parameters would wait for ever on such a link, so they count as
        // ready at once but incomplete. The flags are set before the signals, so slots see the
        // final state. _completeInitialLoad is not run on this path.
        _parametersReady = true;
        _missingParameters = true;
        _initialLoadDone = true;
        _awaitingDefaultComponent = false;
        emit parametersReadyChanged(true);
        emit missingParametersChanged(true);
    }

    if (!_initialLoadDone) {
        // Guards the request until the first accepted value, where _handleParamValue stops it.
        _initialListTimer.start();
    }

    // Read after the block above, which may just have set _initialLoadDone. A partial link never
    // counts as refreshing, since a refresh ends only when its indices are answered or given up
    // on.
    const bool refresh = _initialLoadDone && !partialLink;
    // A request for a single component uses the list even on ArduPilot.
    if (_tryPackageDownload && componentId == MAV_COMP_ID_ALL) {
        if (refresh) {
            // Begun before the download, because the failure paths look at _refreshRunning to
            // decide whether to turn to the list. Limited to the one component the package can
            // bring.
            _startRefresh(packageComponentId);
        }
        _startPackageDownload();
    } else {
        _requestList(componentId, refresh);
    }

    qCDebug(ParameterManagerLog).noquote()
        << _logPrefix() << "Request to refresh all parameters for component ID:"
        << (componentId == MAV_COMP_ID_ALL ? QStringLiteral("MAV_COMP_ID_ALL") : QString::number(componentId));
}

void ParameterManager::_requestList(uint8_t componentId, bool refresh)
{
    // Before the first answer no count is known and this loop does nothing; _trackFirstSight then
    // sets up the waits. Later, a component with 900 parameters awaits indices 0 to 899 again.
    for (auto count = _componentParamCounts.cbegin(); count != _componentParamCounts.cend(); ++count) {
        if (componentId != MAV_COMP_ID_ALL && count.key() != componentId) {
            continue;
        }
        IndexWaitMap& waits = _waitingReadParamIndexMap[count.key()];
        for (int index = 0; index < count.value(); ++index) {
            // Also resets an index still awaited from an earlier request, which gets its full
            // number of retries back.
            waits[index] = 0;
        }
    }
    if (refresh) {
        _startRefresh(componentId);
        // A vehicle that answers none of the list is then read index by
        // index, and given up on as a lost value is.
        _waitingParamTimeoutTimer.start();
    }
    // Needs the waits filled in above. On a very first request there are none, so the silence
    // timer stays off and _initialListTimer alone watches for an answer.
    _followReadSilence(_waitCounts());
    _sendParamRequestList(componentId);
}

// A refresh whose package cannot be had reads the list at once: it then
// ends, whole or given up on, as a list refresh does, rather than wait on
// the retries of a first download.
void ParameterManager::_refreshByListInstead()
{
    qCDebug(ParameterManagerLog).noquote() << _logPrefix() << "Refresh reads the list instead of the package";
    // Asking all components widens a refresh that the package had limited to component 1:
    // _startRefresh sees another id than the running one and switches to all.
    _requestList(MAV_COMP_ID_ALL, true);
    _updateLoadProgress();
}

void ParameterManager::_sendParamRequestList(uint8_t componentId)
{
    mavlink_param_request_list_t request{};
    request.target_system = static_cast<uint8_t>(_vehicle->id());
    request.target_component = componentId;
    // The channel is known only inside the callback, so the message is encoded there.
    _vehicle->sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_param_request_list_encode_chan(static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId()),
                                                       MAVLinkProtocol::gcsComponentId, channel, &message, &request);
        },
        "ParameterManager");
}

void ParameterManager::_startPackageDownload()
{
    // A second request joins the transfer under way. Connecting again would run the completion
    // slot twice.
    if (_packageDownloadRunning) {
        qCDebug(ParameterManagerLog) << "Parameter package download already running";
        return;
    }
    FTPManager* ftpManager = _vehicle->ftpManager();
    // _ftpDownloadComplete does not check whose download ended, so the connection is made for this
    // transfer and removed when it ends or fails to start.
    connect(ftpManager, &FTPManager::downloadComplete, this, &ParameterManager::_ftpDownloadComplete);
    // No time-out for single reads or writes may fire beside the transfer.
    _waitingParamTimeoutTimer.stop();
    if (ftpManager->download(packageComponentId, packageFilePath, QDir::tempPath(), QString(), false)) {
        _packageDownloadRunning = true;
        connect(ftpManager, &FTPManager::commandProgress, this, &ParameterManager::_ftpDownloadProgress);
    } else {
        // The initial list timer, when it runs, asks again.
        qCWarning(ParameterManagerLog)
            << "ParameterManager::refreshallParameters FTPManager::download returned failure";
        disconnect(ftpManager, &FTPManager::downloadComplete, this, &ParameterManager::_ftpDownloadComplete);
        // A refresh has no initial list timer running to ask again, so without this it would never
        // end.
        if (_refreshRunning) {
            _refreshByListInstead();
        }
    }
}

void ParameterManager::_initialRequestTimeout()
{
    // With a limit of 4, time-outs one to four ask again and the fifth gives up. At 5 s each that
    // is about 25 s after the first request, unless the count is reset on the way.
    if (++_listRequestRetries <= maxInitialRequestListRetry) {
        qCDebug(ParameterManagerLog) << "Retrying initial parameter request list";
        refreshAllParameters(MAV_COMP_ID_ALL);
        // refreshAllParameters starts the timer only when there is a link. Starting it here keeps
        // the attempts counting without one.
        _initialListTimer.start();
        return;
    }
    const int firmwareType = _vehicle->firmwareType();
    // On other firmware the load ends in the same way, but without a message to the user.
    if (firmwareType == MAV_AUTOPILOT_PX4 || firmwareType == MAV_AUTOPILOT_ARDUPILOTMEGA) {
        const QString message = tr("Vehicle %1 did not respond to request for parameters. This will cause %2 to be "
                                   "unable to display its full user interface.")
                                    .arg(_vehicle->id())
                                    .arg(QCoreApplication::applicationName());
        qCDebug(ParameterManagerLog).noquote() << _logPrefix() << message;
        tavApp()->showAppMessage(message);
    }
    // Whoever waits for the parameters goes on without them; values that
    // still come are taken as usual.
    if (!_initialLoadDone) {
        // The argument flags the set as missing even though no index was given up on: none may
        // ever have been known.
        _completeInitialLoad(true);
    }
}

void ParameterManager::_ftpDownloadProgress(float progress)
{
    qCDebug(ParameterManagerVerbose1Log) << "ParameterManager::_ftpDownloadProgress: " << progress;
    // More than display: _ftpDownloadComplete reads this progress to judge whether a failed
    // transfer was too slow.
    _setLoadProgress(static_cast<double>(progress));
    if (progress > packageStartedProgress) {
        // A transfer longer than the initial time-out would otherwise be counted as unanswered and
        // asked for again.
        _initialListTimer.stop();
    }
}

void ParameterManager::_ftpDownloadComplete(const QString& fileName, const QString& errorMsg)
{
    FTPManager* ftpManager = _vehicle->ftpManager();
    // Both connections go before anything below runs, since that may lead to a new download which
    // connects them again.
    disconnect(ftpManager, &FTPManager::downloadComplete, this, &ParameterManager::_ftpDownloadComplete);
    disconnect(ftpManager, &FTPManager::commandProgress, this, &ParameterManager::_ftpDownloadProgress);
    // Cleared before the parse: _checkRefreshComplete returns at once while it is set, and a
    // refresh would not end with its package.
    _packageDownloadRunning = false;

    if (errorMsg.isEmpty()) {
        qCDebug(ParameterManagerLog) << "ParameterManager::_ftpDownloadComplete : Parameter file received:" << fileName;
        if (_parseParamFile(fileName)) {
            qCDebug(ParameterManagerLog) << "ParameterManager::_ftpDownloadComplete : Parsed!";
            return;
        }
        qCDebug(ParameterManagerLog) << "ParameterManager::_ftpDownloadComplete : Error in parameter file";
        _fallBackToListRequest();
    } else if (_refreshRunning) {
        qCDebug(ParameterManagerLog) << "ParameterManager-ftp: Refresh package failed:" << errorMsg;
        // _tryPackageDownload stays set here, so the next refresh tries the package again. A
        // package that arrives but cannot be read clears it instead.
        _refreshByListInstead();
    } else if (errorMsg.contains(QStringLiteral("File Not Found"))) {
        qCDebug(ParameterManagerLog)
            << "ParameterManager-ftp: No Parameterfile on vehicle - Start Conventional Parameter Download";
        // Later loads go straight to the list. It also opens mavlinkMessageReceived to component
        // 1, whose messages are dropped during the first load while the package is being tried.
        _tryPackageDownload = false;
        const bool noRequestYet = _listRequestRetries == 0;
        _listRequestRetries = 0;
        if (noRequestYet) {
            // If no request has been repeated yet, the list is asked for now instead of one
            // time-out later. The call counts as the first retry.
            _initialRequestTimeout();
        } else {
            _initialListTimer.start();
        }
    } else if (_loadProgress > packageTooSlowMin && _loadProgress < packageTooSlowMax) {
        // A transfer that failed at progress 0.005 comes here. One that failed at 0 or 0.5 is
        // judged by the retry count below.
        qCDebug(ParameterManagerLog)
            << "ParameterManager-ftp progress too slow - Start Conventional Parameter Download";
        _fallBackToListRequest();
    } else if (_listRequestRetries == 1) {
        // The package gets two tries: a failure at count 0 starts the timer below, whose time-out
        // raises the count to 1 and asks again, and a failure at 1 turns to the list.
        qCDebug(ParameterManagerLog)
            << "ParameterManager-ftp: Too many retries - Start Conventional Parameter Download";
        _fallBackToListRequest();
    } else {
        qCDebug(ParameterManagerLog) << "ParameterManager-ftp Retry: " << _listRequestRetries;
        _initialListTimer.start();
    }
}

void ParameterManager::_fallBackToListRequest()
{
    _tryPackageDownload = false;
    // The list gets its own full set of attempts, whatever the package used up.
    _listRequestRetries = 0;
    if (_refreshRunning) {
        _refreshByListInstead();
        return;
    }
    // In a first load the list is not sent here but when this timer runs out, as the first retry.
    _initialListTimer.start();
}

bool ParameterManager::_parseParamFile(const QString& fileName)
{
    const int componentId = packageComponentId;
    ParameterPackageFile package(fileName);
    // Taken only once the whole package has been read: one that fails
    // part-way changes no parameter, and the list then brings them all.
    QList<PackageValue> values;
    const bool parsed =
        package.parse([&values](const QString& name, FactMetaData::ValueType_t type, const QVariant& value) {
            values.append({name, type, value});
        });
    // The download's file is ours to remove.
    QFile::remove(fileName);
    // Tested only after the file is removed, so a broken package leaves nothing behind in the temp
    // folder either.
    if (!parsed) {
        return false;
    }
    for (const PackageValue& entry : values) {
        Fact* fact = _factsByComponent.value(componentId).value(entry.name, nullptr);
        if (!fact) {
            qCDebug(ParameterManagerVerbose1Log).noquote()
                << _logPrefix(componentId) << "Adding new fact" << entry.name;
            fact = _addFact(componentId, entry.name, entry.type, true);
        }
        _takeVehicleValue(fact, entry.value);
    }

    // A later package replaces the count instead of adding to the total.
    _expectedParamTotal += package.paramCount() - _componentParamCounts.value(componentId, 0);
    // Stored after the total is adjusted, which needs the old count: going from 900 to 950
    // parameters raises the total by 50, not by 950.
    _componentParamCounts[componentId] = package.paramCount();
    // The entry stays in the map, empty. Without it _trackFirstSight would take component 1 for a
    // new one at its next PARAM_VALUE and await every index of it.
    _waitingReadParamIndexMap[componentId].clear();
    _waitingReadParamNameMap[componentId].clear();
    _waitingWriteParamNameMap[componentId].clear();
    // Runs after the facts and the emptied waits are in place, as both decide whether the load is
    // over.
    _checkInitialLoadComplete();
    _checkRefreshComplete();
    _setLoadProgress(0.0);
    return true;
}

void ParameterManager::mavlinkMessageReceived(const mavlink_message_t& message)
{
    // The package brings component 1's parameters; its stream would only compete.
    if (_tryPackageDownload && !_initialLoadDone && message.compid == MAV_COMP_ID_AUTOPILOT1) {
        return;
    }
    if (message.msgid != MAVLINK_MSG_ID_PARAM_VALUE) {
        return;
    }
    _handleParamValueMessage(message);
}

void ParameterManager::_handleParamValueMessage(const mavlink_message_t& message)
{
    mavlink_param_value_t paramValue;
    mavlink_msg_param_value_decode(&message, &paramValue);
    // A 16-byte name has no terminator, so the length is bounded by the field; reading up to a
    // null byte could run past it.
    const QString name = QString::fromUtf8(paramValue.param_id,
                                           static_cast<int>(strnlen(paramValue.param_id, sizeof(paramValue.param_id))));
    _handleParamValue(message.compid, name, paramValue.param_count, paramValue.param_index,
                      static_cast<MAV_PARAM_TYPE>(paramValue.param_type),
                      decodeParamValue(paramValue.param_value, paramValue.param_type));
}

void ParameterManager::_handleParamValue(int componentId, const QString& name, int count, int index,
                                         MAV_PARAM_TYPE mavType, const QVariant& value)
{
    qCDebug(ParameterManagerVerbose1Log).noquote()
        << _logPrefix(componentId) << "_parameterUpdate (name:" << name << "count:" << count << "index:" << index
        << "mavType:" << mavType << "value:" << value << ")";

    // Index 65535 marks a value that answers no list request. Taken now, it would stop the initial
    // timer, and a lost list request would never be repeated. The hash check is let through
    // because it decides whether the cache can be used.
    if (index == _unrequestedParamIndex && name != QLatin1String(ParameterCache::hashCheckParamName) &&
        _initialListTimer.isActive()) {
        qCDebug(ParameterManagerVerbose1Log).noquote()
            << _logPrefix(componentId) << "Disregarding unrequested param prior to initial list response" << name;
        return;
    }
    // The vehicle is answering. From here on, lost values are the business of the wait timer and
    // the silence timer.
    _initialListTimer.stop();

    if (_vehicle->firmwareType() == MAV_AUTOPILOT_PX4 && name == QLatin1String(ParameterCache::hashCheckParamName)) {
        if (!_initialLoadDone && !_replayLink) {
            _tryCacheHashLoad(_vehicle->id(), componentId, value);
        }
        // The hash never becomes a fact and ends no wait, whether or not it was used for the
        // cache.
        return;
    }

    if (!_initialLoadDone && !_replayLink && _cacheDebugCrcFailed.value(componentId, false)) {
        _compareWithCache(componentId, name, value);
    }

    _waitingParamTimeoutTimer.stop();
    if (!_componentParamCounts.contains(componentId)) {
        _componentParamCounts[componentId] = count;
        // Added once per component, on its first value: components with 900 and 20 parameters make
        // a total of 920. Later changes go through _followCountChange.
        _expectedParamTotal += count;
    }
    // The order of these calls matters. The waits must exist before _releaseWaits takes this
    // value's index off them; set up afterwards, they would await the very index that has just
    // arrived.
    _trackFirstSight(componentId, count);
    _followCountChange(componentId, count);
    const ValueAnswer answer = _releaseWaits(componentId, name, index, value);
    // A late answer to a read already given up on still re-reads it.
    if (_refreshRunning && index >= 0 && index < count && _abandonedParamIndices.contains(componentId)) {
        // Off this list, the index no longer counts as missing when the refresh ends.
        _abandonedParamIndices[componentId].removeOne(index);
    }

    // Counted after the release, so the last awaited value brings the count to zero in this same
    // call.
    const WaitCounts counts = _waitCounts();
    _restartWaitTimerAfterValue(counts);
    _followReadSilence(counts);
    _updateLoadProgress();

    if (answer != ValueAnswer::Overtaken) {
        Fact* fact = _factsByComponent.value(componentId).value(name, nullptr);
        if (!fact) {
            qCDebug(ParameterManagerVerbose1Log).noquote() << _logPrefix(componentId) << "Adding new fact" << name;
            fact = _addFact(componentId, name, mavTypeToFactType(mavType), true);
        }
        // A write given up on is read again: a value other than the one
        // before shows that the vehicle took it after all, its answers lost.
        const bool written = answer == ValueAnswer::Write || fact->writeFailed();
        // Read before _takeVehicleValue overwrites it. The fact itself cannot serve for this, as
        // it already holds what the user entered.
        const QVariant earlier = _vehicleValues.value(componentId).value(name);
        _takeVehicleValue(fact, value);
        // If the vehicle held 10 and the user wrote 20, an answer of 20 shows the write was taken.
        // An answer of 10 ends the wait too, but reports nothing as taken.
        if (written && earlier.isValid() && earlier != value) {
            fact->setWriteFailed(false);
            fact->_containerWriteTaken();
        }
    }

    const bool readsWereWaiting = _lastWaitCounts.index + _lastWaitCounts.nameRead != 0;
    const bool readsWaiting = counts.index + counts.nameRead != 0;
    // True once, when the last awaited read arrives: the count goes from 1 to 0. Later unrequested
    // values find 0 before and after, and do not write the file again.
    if (_vehicle->firmwareType() == MAV_AUTOPILOT_PX4 && !_replayLink && readsWereWaiting && !readsWaiting) {
        _writeParamCache(_vehicle->id(), componentId);
    }
    // Kept for the next value, so it may change only after the comparison above.
    _lastWaitCounts = counts;

    // Last, with the value stored: the first load cannot end before the default component has a
    // fact, and the setup checks it triggers read the facts.
    _checkInitialLoadComplete();
    _checkRefreshComplete();
    qCDebug(ParameterManagerVerbose1Log).noquote() << _logPrefix(componentId) << "_parameterUpdate complete";
}

void ParameterManager::_trackFirstSight(int componentId, int count)
{
    // An empty entry counts as seen. Testing for emptiness instead would await the whole set again
    // after each finished download.
    if (_waitingReadParamIndexMap.contains(componentId)) {
        return;
    }
    IndexWaitMap& waits = _waitingReadParamIndexMap[componentId];
    for (int index = 0; index < count; ++index) {
        // The indices ascend, so the hint at the end spares a search for each insert.
        waits.insert(waits.cend(), index, 0);
    }
    // The bare subscripts are there for their effect: they create the component's empty entries.
    _waitingReadParamNameMap[componentId];
    _waitingWriteParamNameMap[componentId];
    qCDebug(ParameterManagerLog).noquote()
        << _logPrefix(componentId) << "Seeing component for first time - paramcount:" << count;
}

// A vehicle whose set changed on board lists it with its new count: a list
// refresh waits for the indices the vehicle now has, each as any other.
void ParameterManager::_followCountChange(int componentId, int count)
{
    const int known = _componentParamCounts.value(componentId);
    const bool refreshed = _refreshComponentId == MAV_COMP_ID_ALL || componentId == _refreshComponentId;
    if (!_refreshRunning || _packageDownloadRunning || !refreshed || count == known || count <= 0 ||
        count >= _unrequestedParamIndex) {
        // Outside a refresh a new count changes nothing here, and a package asks for no indices.
        // Zero and 65535 are not believed as the size of a set.
        return;
    }
    IndexWaitMap& waits = _waitingReadParamIndexMap[componentId];
    // From 900 to 903 parameters this adds indices 900, 901 and 902. The loop does nothing when
    // the set shrank.
    for (int index = known; index < count; ++index) {
        waits.insert(index, 0);
    }
    // From 900 to 890 this drops 890 to 899, which the vehicle can no longer answer and which
    // would hold up the refresh until they were given up on.
    for (auto gone = waits.lowerBound(count); gone != waits.end();) {
        gone = waits.erase(gone);
    }
    _expectedParamTotal += count - known;
    _componentParamCounts[componentId] = count;
}

ParameterManager::ValueAnswer ParameterManager::_releaseWaits(int componentId, const QString& name, int index,
                                                              const QVariant& value)
{
    IndexWaitMap& indexWaits = _waitingReadParamIndexMap[componentId];
    NameWaitMap& nameWaits = _waitingReadParamNameMap[componentId];
    WriteWaitMap& writeWaits = _waitingWriteParamNameMap[componentId];

    // An unrequested value with index 65535 matches nothing here, as awaited indices lie below the
    // count. It can still end a read or a write by its name.
    const auto indexWait = indexWaits.find(index);
    if (indexWait == indexWaits.end() && !nameWaits.contains(name) && !writeWaits.contains(name)) {
        qCDebug(ParameterManagerVerbose1Log).noquote() << _logPrefix(componentId) << "Unrequested param update" << name;
    }
    if (indexWait != indexWaits.end()) {
        indexWaits.erase(indexWait);
        // Taken off the batch before the refill, which is to find the place free.
        _indexRequestBatch.removeOne(index);
        _fillIndexBatchQueue(false);
    }
    nameWaits.remove(name);
    // An answer to a send of the latest write confirms it whatever it says,
    // as the vehicle may round or limit a value; one to an earlier write's
    // send, late or not, neither confirms nor shows.
    ValueAnswer answer = ValueAnswer::Other;
    QHash<QString, UnansweredSends>& sets = _unansweredSets[componentId];
    const auto sends = sets.find(name);
    // Looked up even when no write is waiting, since sends outlive their write. 0 means that the
    // value is tied to no known send.
    const quint64 answered = sends == sets.end() ? 0 : sends->takeAnswered(value);
    const auto write = writeWaits.find(name);
    if (write != writeWaits.end()) {
        // Say writes 7 and 8 of one name were sent. A value answering 7 is overtaken and 8 goes on
        // waiting; one answering 8, or one tied to no send, ends the wait.
        if (answered != 0 && answered != write->write) {
            answer = ValueAnswer::Overtaken;
        } else {
            writeWaits.erase(write);
            answer = ValueAnswer::Write;
        }
    }

    if (ParameterManagerVerbose2Log().isDebugEnabled()) {
        if (!indexWaits.isEmpty()) {
            qCDebug(ParameterManagerVerbose2Log) << "_waitingReadParamIndexMap:" << indexWaits;
        }
        if (!nameWaits.isEmpty()) {
            qCDebug(ParameterManagerVerbose2Log) << "_waitingReadParamNameMap" << nameWaits;
        }
        if (!writeWaits.isEmpty()) {
            qCDebug(ParameterManagerVerbose2Log) << "_waitingWriteParamNameMap" << writeWaits.keys();
        }
    }
    return answer;
}

// Sizes only: one look per component, however many parameters wait.
ParameterManager::WaitCounts ParameterManager::_waitCounts() const
{
    WaitCounts counts;
    for (const IndexWaitMap& waits : _waitingReadParamIndexMap) {
        counts.index += waits.size();
    }
    for (const NameWaitMap& waits : _waitingReadParamNameMap) {
        counts.nameRead += waits.size();
    }
    for (const WriteWaitMap& waits : _waitingWriteParamNameMap) {
        counts.write += waits.size();
    }
    return counts;
}

void ParameterManager::_restartWaitTimerAfterValue(const WaitCounts& counts)
{
    if (counts.index) {
        qCDebug(ParameterManagerVerbose1Log) << "waitingReadParamIndexCount:" << counts.index;
    }
    if (counts.nameRead) {
        qCDebug(ParameterManagerVerbose1Log) << "waitingReadParamNameCount:" << counts.nameRead;
    }
    if (counts.write) {
        qCDebug(ParameterManagerVerbose1Log) << "waitingWriteParamNameCount:" << counts.write;
    }
    // Reads and writes share the one timer, so it runs on while any of them waits.
    const int total = counts.index + counts.nameRead + counts.write;
    if (total) {
        qCDebug(ParameterManagerVerbose1Log).noquote()
            << _logPrefix() << "Restarting _waitingParamTimeoutTimer: totalWaitingParamCount:" << total;
        _waitingParamTimeoutTimer.start();
    } else if (!_defaultComponentHasFacts()) {
        qCDebug(ParameterManagerLog).noquote()
            << _logPrefix() << "Restarting _waitingParamTimeoutTimer (still waiting for default component params)";
        // Nothing known is awaited, yet the first load cannot end without facts of the default
        // component. The timer goes on so that its silence is noticed.
        _waitingParamTimeoutTimer.start();
    } else {
        qCDebug(ParameterManagerVerbose1Log).noquote()
            << _logPrefix() << "Not restarting _waitingParamTimeoutTimer (all requests satisfied)";
    }
}

// Any value the vehicle sends shows that it still answers; a list read
// waits for silence only while it awaits indices.
void ParameterManager::_followReadSilence(const WaitCounts& counts)
{
    if (counts.index > 0 && !_replayLink) {
        // Starting a running timer begins its time anew, so the limit applies to the pause between
        // two values and not to the whole read. A replay link is left out, as it cannot be asked
        // again.
        _readSilenceTimer.start();
    } else {
        _readSilenceTimer.stop();
    }
}

void ParameterManager::_readSilenceTimeout()
{
    // Moves the awaited indices of all components to the abandoned lists in one go, whatever
    // retries they have left, and then lets the load or refresh end as incomplete.
    int givenUp = 0;
    for (auto component = _waitingReadParamIndexMap.begin(); component != _waitingReadParamIndexMap.end();
         ++component) {
        if (component->isEmpty()) {
            continue;
        }
        QList<int>& abandoned = _abandonedParamIndices[component.key()];
        for (auto wait = component->cbegin(); wait != component->cend(); ++wait) {
            abandoned.append(wait.key());
        }
        givenUp += component->size();
        // Emptied, not removed, so the component stays known to _trackFirstSight.
        component->clear();
    }
    if (givenUp == 0) {
        return;
    }
    qCWarning(ParameterManagerLog).noquote()
        << _logPrefix() << "No parameter value for" << _timing.readSilenceTimeoutMsecs << "ms: giving up on" << givenUp
        << "values still awaited";
    // The batch held indices that are no longer awaited; left there, they would take up its
    // places.
    _indexRequestBatch.clear();
    _updateLoadProgress();
    // At most one of the two checks is expected to act: each returns at once when its kind of load
    // is not running.
    _checkInitialLoadComplete();
    _checkRefreshComplete();
}

void ParameterManager::_compareWithCache(int componentId, const QString& name, const QVariant& value)
{
    const QMap<QString, QPair<int, QVariant>>& cached = _cacheDebugValues[componentId];
    const auto entry = cached.constFind(name);
    if (entry == cached.constEnd()) {
        qCDebug(ParameterManagerLog).noquote() << _logPrefix(componentId) << "Parameter missing from cache" << name;
        return;
    }
    if (value != entry->second) {
        qCDebug(ParameterManagerLog).noquote()
            << _logPrefix(componentId) << "Cache/Vehicle values differ for name:cache:actual" << name << value
            << entry->second;
    }
    // Names still false at the end of the load are reported by _reportCacheDiagnostics as cached
    // but not on the vehicle.
    _cacheDebugSeen[componentId][name] = true;
}

void ParameterManager::_checkInitialLoadComplete()
{
    if (_initialLoadDone) {
        return;
    }
    // Only awaited indices hold up the load. Reads by name and writes may still be open when it
    // ends.
    for (const IndexWaitMap& waits : _waitingReadParamIndexMap) {
        if (!waits.isEmpty()) {
            return;
        }
    }
    // Another component may have sent its whole set first; that alone does not make the vehicle's
    // parameters ready.
    if (!_defaultComponentHasFacts()) {
        return;
    }
    _completeInitialLoad(false);
}

void ParameterManager::_completeInitialLoad(bool defaultComponentMissing)
{
    // Set before the messages, checks and signals below. Anything they cause that comes back to
    // _checkInitialLoadComplete then returns at once instead of finishing the load twice.
    _initialLoadDone = true;
    _awaitingDefaultComponent = false;
    _initialListTimer.stop();
    _reportCacheDiagnostics();
    qCDebug(ParameterManagerLog).noquote() << _logPrefix() << "Initial load complete";

    QStringList abandoned;
    for (auto component = _abandonedParamIndices.cbegin(); component != _abandonedParamIndices.cend(); ++component) {
        for (const int index : component.value()) {
            // Component 1 and index 42 read "1:42". Only the index is known, as the name would
            // have come with the value.
            abandoned << QStringLiteral("%1:%2").arg(component.key()).arg(index);
            qCDebug(ParameterManagerLog).noquote()
                << _logPrefix() << "Gave up on initial load after max retries (paramIndex:" << index << ")";
        }
    }
    // A silent default component leaves no abandoned index behind, so it has to be passed in by
    // the caller.
    _missingParameters = defaultComponentMissing || !abandoned.isEmpty();
    if (!abandoned.isEmpty()) {
        const QString appName = QCoreApplication::applicationName();
        const QString message =
            tr("%1 was unable to retrieve the full set of parameters from vehicle %2. This will cause %1 to be unable "
               "to display its full user interface. If you are using modified firmware, you may need to resolve any "
               "vehicle startup errors to resolve the issue. If you are using standard firmware, you may need to "
               "upgrade to a newer version to resolve the issue.")
                .arg(appName)
                .arg(_vehicle->id());
        qCDebug(ParameterManagerLog).noquote() << message;
        tavApp()->showAppMessage(message);
        qCWarning(ParameterManagerLog).noquote()
            << _logPrefix()
            << "The following parameter indices could not be loaded after the maximum number of retries: "
            << abandoned.join(QStringLiteral(", "));
    }

    // The setup checks read the parameters, so they are ready before the
    // checks run and announced after them.
    _parametersReady = true;
    if (_streamRateRefreshPending) {
        refreshStreamRateParameters();
    }
    if (AutoPilotPlugin* autopilot = _vehicle->autopilotPlugin()) {
        autopilot->parametersReadyPreChecks();
    }
    emit parametersReadyChanged(true);
    // Sent even when the flag is false, unlike in _setMissingParameters, so listeners learn the
    // outcome of the load in either case.
    emit missingParametersChanged(_missingParameters);
}

void ParameterManager::_endWaitForSilentDefaultComponent()
{
    const QString message = tr("Vehicle %1 did not send the parameters of its component %2. This will cause %3 to be "
                               "unable to display its full user interface.")
                                .arg(_vehicle->id())
                                .arg(_vehicle->defaultComponentId())
                                .arg(QCoreApplication::applicationName());
    qCWarning(ParameterManagerLog).noquote() << _logPrefix() << message;
    tavApp()->showAppMessage(message);
    _completeInitialLoad(true);
}

void ParameterManager::_startRefresh(int componentId)
{
    if (componentId == MAV_COMP_ID_ALL) {
        // Indices given up on earlier are asked for again, so they must not count against this
        // refresh.
        _abandonedParamIndices.clear();
    } else {
        _abandonedParamIndices.remove(componentId);
    }
    if (!_refreshRunning) {
        // Only a fresh start clears the names. A refresh that joins a running one must not forget
        // what the other still awaits.
        _awaitingReRead.clear();
    }
    for (auto component = _factsByComponent.cbegin(); component != _factsByComponent.cend(); ++component) {
        if (componentId == MAV_COMP_ID_ALL || component.key() == componentId) {
            const QList<QString> names = component->keys();
            // Holds the names known now. A parameter that first appears during the refresh is not
            // among them, which _completeRefresh allows for.
            _awaitingReRead[component.key()] = QSet<QString>(names.cbegin(), names.cend());
            for (Fact* fact : *component) {
                fact->setReReadPending(true);
            }
        }
    }
    // Two refreshes of different components at once end as one of all.
    _refreshComponentId = _refreshRunning && _refreshComponentId != componentId ? MAV_COMP_ID_ALL : componentId;
    // Last, as the lines above ask whether a refresh was already running. Slots on
    // refreshingChanged also find the facts marked. Joining a running refresh sends no second
    // signal.
    _setRefreshRunning(true);
}

void ParameterManager::_setRefreshRunning(bool refreshRunning)
{
    if (refreshRunning == _refreshRunning) {
        return;
    }
    _refreshRunning = refreshRunning;
    emit refreshingChanged(refreshRunning);
}

void ParameterManager::_checkRefreshComplete()
{
    // A package on its way asks for no index: the refresh ends with it.
    if (!_refreshRunning || _packageDownloadRunning) {
        return;
    }
    // Waits of components outside the refresh count as well, so a refresh of one component can be
    // held up by another that is still being read.
    for (const IndexWaitMap& waits : _waitingReadParamIndexMap) {
        if (!waits.isEmpty()) {
            return;
        }
    }
    _completeRefresh();
}

void ParameterManager::_completeRefresh()
{
    const auto refreshed = [this](int componentId) {
        return _refreshComponentId == MAV_COMP_ID_ALL || componentId == _refreshComponentId;
    };
    QStringList givenUpIndices;
    for (auto component = _abandonedParamIndices.cbegin(); component != _abandonedParamIndices.cend(); ++component) {
        if (refreshed(component.key())) {
            for (const int index : component.value()) {
                givenUpIndices << tr("index %1").arg(index);
            }
        }
    }
    // Named by the facts the refresh did not bring, not by the indices given
    // up on: a set the vehicle changed holds its parameters at other indices.
    QStringList names;
    // Facts are marked only if some index was given up on. When each index was answered, a fact
    // still left over is one the vehicle did not list, and it gets no mark.
    if (!givenUpIndices.isEmpty()) {
        for (auto component = _awaitingReRead.cbegin(); component != _awaitingReRead.cend(); ++component) {
            if (!refreshed(component.key())) {
                continue;
            }
            QStringList componentNames = component->values();
            // A QSet has no fixed order; sorting gives the user and the log a stable list.
            componentNames.sort();
            for (const QString& name : componentNames) {
                if (Fact* fact = _factsByComponent.value(component.key()).value(name, nullptr)) {
                    fact->setNotReRead(true);
                    names << name;
                }
            }
        }
        // Only parameters new to this refresh were given up on.
        if (names.isEmpty()) {
            // If the set grew from 900 to 903 and only index 901 was lost, no known fact is left
            // waiting, and the message says "index 901".
            names = givenUpIndices;
        }
    }
    // Runs for each fact still awaited, given up on or not, so that none stays marked as pending
    // once the refresh is over.
    for (auto component = _awaitingReRead.cbegin(); component != _awaitingReRead.cend(); ++component) {
        for (const QString& name : *component) {
            if (Fact* fact = _factsByComponent.value(component.key()).value(name, nullptr)) {
                fact->setReReadPending(false);
            }
        }
    }
    _awaitingReRead.clear();
    // The signal goes out after the marks are settled, so a slot that asks whether the values are
    // fit for use sees the final state.
    _setRefreshRunning(false);
    _updateLoadProgress();

    if (!names.isEmpty()) {
        const QString message =
            names.size() <= _maxNotReReadNamesTold
                ? tr("Vehicle %1 did not send %2 of its parameters again when they were refreshed: %3. They keep "
                     "the values read before and are marked as not re-read.")
                      .arg(_vehicle->id())
                      .arg(names.size())
                      .arg(names.join(QStringLiteral(", ")))
                : tr("Vehicle %1 did not send %2 of its parameters again when they were refreshed. They keep the "
                     "values read before and are marked as not re-read.")
                      .arg(_vehicle->id())
                      .arg(names.size());
        // The log gets the full list, also when the message to the user gives only the number.
        qCWarning(ParameterManagerLog).noquote()
            << _logPrefix() << "Refresh gave up on:" << names.join(QStringLiteral(", "));
        tavApp()->showAppMessage(message);
    }
    // Covers all components, not only those refreshed: indices another component lost in an
    // earlier load keep the flag set after a clean refresh of this one.
    bool abandoned = false;
    for (const QList<int>& indices : _abandonedParamIndices) {
        abandoned = abandoned || !indices.isEmpty();
    }
    _setMissingParameters(abandoned || !_defaultComponentHasFacts());
}

// Streamed, cached and package values are all taken here, so the record of the vehicle's value,
// the fact and its refresh marks change together. Setting the fact alone would leave its name
// awaited, and the refresh could report it as not re-read.
void ParameterManager::_takeVehicleValue(Fact* fact, const QVariant& value)
{
    _vehicleValues[fact->componentId()][fact->name()] = value;
    fact->_containerSetRawValue(value);
    fact->setNotReRead(false);
    fact->setReReadPending(false);
    // find instead of a subscript: outside a refresh there is no entry, and none should be
    // created.
    const auto awaiting = _awaitingReRead.find(fact->componentId());
    if (awaiting != _awaitingReRead.end()) {
        awaiting->remove(fact->name());
    }
}

void ParameterManager::_setMissingParameters(bool missingParameters)
{
    if (missingParameters == _missingParameters) {
        return;
    }
    _missingParameters = missingParameters;
    emit missingParametersChanged(missingParameters);
}

void ParameterManager::_reportCacheDiagnostics()
{
    if (!_replayLink) {
        for (auto component = _cacheDebugSeen.cbegin(); component != _cacheDebugSeen.cend(); ++component) {
            if (!_cacheDebugCrcFailed.value(component.key(), false)) {
                continue;
            }
            for (auto seen = component->cbegin(); seen != component->cend(); ++seen) {
                if (!seen.value()) {
                    qCDebug(ParameterManagerLog).noquote()
                        << _logPrefix() << "Parameter in cache but not on vehicle componentId:Name" << component.key()
                        << seen.key();
                }
            }
        }
    }
    // With the flags gone, _handleParamValue stops comparing further values with the cache.
    _cacheDebugCrcFailed.clear();
}

void ParameterManager::_tryCacheHashLoad(int vehicleId, int componentId, const QVariant& hashValue)
{
    CompInfoParam* compInfoParam = _vehicle->componentInformationManager()->compInfoParam(MAV_COMP_ID_AUTOPILOT1);
    const ParameterCache::VolatileCheck isVolatile = [compInfoParam](const QString& name,
                                                                     FactMetaData::ValueType_t type) {
        return compInfoParam->factMetaDataForName(name, type)->volatileValue();
    };
    ParameterCache::CacheMap cached;
    switch (_parameterCache->tryCacheHashLoad(vehicleId, componentId, hashValue, isVolatile, cached)) {
    case ParameterCache::HashCheck::NoCacheFile:
        // Nothing to compare with, so the running download simply goes on.
        return;
    case ParameterCache::HashCheck::Match: {
        int index = 0;
        for (auto entry = cached.cbegin(); entry != cached.cend(); ++entry) {
            const auto type = static_cast<FactMetaData::ValueType_t>(entry->first);
            // Cached values take the same path as streamed ones. Three of them arrive as indices
            // 0, 1 and 2 with a count of 3: on a component not seen before, the first sets up the
            // waits and the last empties them, which can end the load.
            _handleParamValue(componentId, entry.key(), cached.size(), index++, factTypeToMavType(type), entry->second);
        }
        const quint32 hash = hashValue.toUInt();
        const auto gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
        // The matching hash goes back to the vehicle, which tells PX4 that it need not stream the
        // list.
        _vehicle->sendMessageOnPrimaryLinkThreadSafe(
            [&](uint8_t channel, mavlink_message_t& message) {
                message = ParameterCache::hashCheckMessage(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel,
                                                           vehicleId, componentId, hash);
            },
            "ParameterManager");
        // The values all came within one call, so the progress bar is animated afterwards; its
        // steps reach _setLoadProgress by the signal connected in the constructor.
        _parameterCache->animateLoadComplete();
        return;
    }
    case ParameterCache::HashCheck::Mismatch:
        // With this log category off, a mismatch leaves no trace here and the download continues
        // as if there were no cache.
        if (ParameterManagerDebugCacheFailureLog().isDebugEnabled()) {
            _cacheDebugCrcFailed[componentId] = true;
            _cacheDebugValues[componentId] = cached;
            QMap<QString, bool>& seen = _cacheDebugSeen[componentId];
            for (auto entry = cached.cbegin(); entry != cached.cend(); ++entry) {
                // Not seen yet; _compareWithCache sets it to true when the vehicle sends the name.
                seen[entry.key()] = false;
            }
            tavApp()->showAppMessage(tr("Parameter cache CRC match failed"));
        }
        return;
    }
}

void ParameterManager::_writeParamCache(int vehicleId, int componentId)
{
    // Passes the component's whole current set, not just the value that arrived last. An unknown
    // component gives an empty map and gains no entry.
    _parameterCache->writeParamCache(vehicleId, componentId, _factsByComponent.value(componentId));
}
