/*
 * Sends parameter writes and reads to the vehicle over MAVLink and asks again for what stays
 * unanswered. A changed fact goes into _waitingWriteParamNameMap, a refresh into
 * _waitingReadParamNameMap, and both start _waitingParamTimeoutTimer. _waitingParamTimeout then
 * tries index reads, writes and name reads in that order, going on to the next kind only when the
 * one before had nothing to request. A write out of retries turns into a read of the same name, so
 * that the fact can show what the vehicle holds. _updateLoadProgress turns the wait counts into
 * one progress value.
 */
#include "ParameterManager.h"

#include "MAVLinkProtocol.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QMetaEnum>
#include <QRegularExpression>
#include <QtEndian>

#include <cstring>

namespace {

// T fixes how many bytes are written, so callers cast to the exact width first: a quint16 fills
// bytes[0] and bytes[1] and leaves the rest as it was.
template <typename T>
void putLittleEndian(uint8_t* bytes, T value)
{
    qToLittleEndian<T>(value, bytes);
}

QString valueTypeName(FactMetaData::ValueType_t type)
{
    return QString::fromLatin1(QMetaEnum::fromType<FactMetaData::ValueType_t>().valueToKey(static_cast<int>(type)));
}

} // namespace

void ParameterManager::_factRawValueUpdated(const QVariant& rawValue)
{
    auto* fact = qobject_cast<Fact*>(sender());
    if (!fact) {
        qCWarning(ParameterManagerLog) << "Internal error";
        return;
    }
    _factRawValueUpdateWorker(fact->componentId(), fact->name(), fact->type(), rawValue);
}

void ParameterManager::_factRawValueUpdateWorker(int componentId, const QString& name,
                                                 FactMetaData::ValueType_t valueType, const QVariant& rawValue)
{
    // PARAM_SET has four value bytes: a wider value would reach the vehicle
    // cut off, which is worse than not at all.
    if (!paramSetCarries(valueType)) {
        const QString message =
            tr("Parameter %1 was not written to vehicle %2: values of type %3 cannot be sent as a parameter.")
                .arg(name)
                .arg(_vehicle->id())
                .arg(valueTypeName(valueType));
        qCWarning(ParameterManagerLog).noquote() << _logPrefix(componentId) << message;
        tavApp()->showAppMessage(message);
        return;
    }

    if (Fact* fact = _factsByComponent.value(componentId).value(name, nullptr)) {
        fact->setWriteFailed(false);
    }
    // The write's answer brings the value; a read of the name is not asked
    // again, as its answers could only be taken for the write's.
    const auto reads = _waitingReadParamNameMap.find(componentId);
    if (reads != _waitingReadParamNameMap.end()) {
        reads->remove(name);
    }
    const auto writes = _waitingWriteParamNameMap.find(componentId);
    if (writes != _waitingWriteParamNameMap.end()) {
        // Only a name not yet waiting enlarges the batch. A parameter changed twice before its
        // answer keeps one entry, and counting it twice would make the progress include a write
        // that is not there.
        if (!writes->contains(name)) {
            ++_writeBatchSize;
        }
        // Creates the entry or reuses the waiting one; either way the latest value replaces the
        // old and gets its full number of retries. The same number from _lastWrite goes into the
        // entry and into _unansweredSets, which ties the sent value to this write.
        PendingWrite& write = (*writes)[name];
        write.retryCount = 0;
        write.valueType = valueType;
        write.value = rawValue;
        write.write = ++_lastWrite;
        _unansweredSets[componentId][name].add(rawValue, write.write);
        _updateLoadProgress();
        _waitingParamTimeoutTimer.start();
    } else {
        qCWarning(ParameterManagerLog)
            << "Internal error ParameterManager::_factValueUpdateWorker: component id not found" << componentId;
    }

    _sendParamSetToVehicle(componentId, name, valueType, rawValue);
    qCDebug(ParameterManagerLog).noquote()
        << _logPrefix(componentId) << "Update parameter (_waitingParamTimeoutTimer started) - compId:name:rawValue"
        << componentId << name << rawValue;
}

// Packs the value by its bytes, not by its number: the little-endian pattern is copied into the
// float field param_value, and param_type tells the vehicle how to read it. An Int16 of -2 becomes
// FE FF 00 00, a Uint8 of 200 becomes C8 00 00 00. Converting to float instead would lose digits
// of large 32-bit integers, such as 16777217.
void ParameterManager::_sendParamSetToVehicle(int componentId, const QString& name, FactMetaData::ValueType_t valueType,
                                              const QVariant& value)
{
    using ValueType = FactMetaData::ValueType_t;
    uint8_t bytes[sizeof(float)] = {};
    switch (valueType) {
    case ValueType::Uint8:
        bytes[0] = static_cast<uint8_t>(value.toUInt());
        break;
    case ValueType::Int8:
        bytes[0] = static_cast<uint8_t>(static_cast<int8_t>(value.toInt()));
        break;
    case ValueType::Uint16:
        putLittleEndian(bytes, static_cast<quint16>(value.toUInt()));
        break;
    case ValueType::Int16:
        putLittleEndian(bytes, static_cast<qint16>(value.toInt()));
        break;
    case ValueType::Uint32:
        putLittleEndian(bytes, static_cast<quint32>(value.toUInt()));
        break;
    case ValueType::Int32:
        putLittleEndian(bytes, static_cast<qint32>(value.toInt()));
        break;
    case ValueType::Float: {
        const float number = value.toFloat();
        std::memcpy(bytes, &number, sizeof(number));
        break;
    }
    default:
        qCCritical(ParameterManagerLog) << "Unsupported fact falue type" << static_cast<int>(valueType);
        return;
    }

    mavlink_param_set_t paramSet{};
    paramSet.target_system = static_cast<uint8_t>(_vehicle->id());
    paramSet.target_component = static_cast<uint8_t>(componentId);
    _copyParamId(paramSet.param_id, name);
    paramSet.param_type = static_cast<uint8_t>(factTypeToMavType(valueType));
    std::memcpy(&paramSet.param_value, bytes, sizeof(bytes));
    // The message is encoded inside the callback because the channel is known only there, and the
    // encode call needs it for the channel's own sequence number.
    _vehicle->sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_param_set_encode_chan(static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId()),
                                              MAVLinkProtocol::gcsComponentId, channel, &message, &paramSet);
        },
        "ParameterManager");
}

// Asks for one parameter, by name or by index. With index -1 the vehicle goes by param_id; with an
// index of 0 or more it ignores the name, which is why _fillIndexBatchQueue passes an empty one.
void ParameterManager::_requestParamRead(int componentId, const QString& name, int index)
{
    mavlink_param_request_read_t request{};
    request.target_system = static_cast<uint8_t>(_vehicle->id());
    request.target_component = static_cast<uint8_t>(componentId);
    request.param_index = static_cast<int16_t>(index);
    _copyParamId(request.param_id, name);
    _vehicle->sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_param_request_read_encode_chan(static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId()),
                                                       MAVLinkProtocol::gcsComponentId, channel, &message, &request);
        },
        "ParameterManager");
}

void ParameterManager::refreshParameter(int componentId, const QString& name)
{
    componentId = _actualComponentId(componentId);
    qCDebug(ParameterManagerLog).noquote() << _logPrefix(componentId) << "refreshParameter - name:" << name << ")";
    const QString mappedName = _remapParamNameToVersion(name);

    const auto reads = _waitingReadParamNameMap.find(componentId);
    if (reads != _waitingReadParamNameMap.end()) {
        if (!reads->contains(mappedName)) {
            ++_nameReadBatchSize;
        }
        // Asking again for a name that is already waiting sets its retry count back to 0 but does
        // not enlarge the batch.
        reads->insert(mappedName, 0);
        _updateLoadProgress();
        qCDebug(ParameterManagerLog).noquote() << _logPrefix(componentId) << "restarting _waitingParamTimeout";
        _waitingParamTimeoutTimer.start();
    } else {
        qCWarning(ParameterManagerLog) << "Internal error";
    }
    _requestParamRead(componentId, mappedName, -1);
}

void ParameterManager::refreshParametersPrefix(int componentId, const QString& namePrefix)
{
    componentId = _actualComponentId(componentId);
    qCDebug(ParameterManagerLog).noquote()
        << _logPrefix(componentId) << "refreshParametersPrefix - name:" << namePrefix << ")";
    // A component without facts gives an empty list. Each match is sent at once as its own
    // request, without the batch limit that _retryWaiting keeps.
    for (const QString& name : _factsByComponent.value(componentId).keys()) {
        if (name.startsWith(namePrefix)) {
            refreshParameter(componentId, name);
        }
    }
}

void ParameterManager::refreshStreamRateParameters()
{
    if (!_parametersReady) {
        _streamRateRefreshPending = true;
        return;
    }
    _streamRateRefreshPending = false;
    // SR<n>_ on older firmware, MAV<n>_ on newer; the streams the station
    // asks for.
    static const QRegularExpression streamRateName(
        QStringLiteral("^(SR|MAV)\\d+_(RAW_SENS|EXT_STAT|RC_CHAN|POSITION|EXTRA1|EXTRA2|EXTRA3)$"));
    const int componentId = _actualComponentId(defaultComponentId);
    for (const QString& name : _factsByComponent.value(componentId).keys()) {
        // SR0_EXTRA1 and MAV2_RAW_SENS match; SR0_PARAMS does not, as the whole name has to fit
        // one of the listed streams.
        if (streamRateName.match(name).hasMatch()) {
            refreshParameter(componentId, name);
        }
    }
}

void ParameterManager::_waitingParamTimeout()
{
    if (_replayLink) {
        return;
    }
    qCDebug(ParameterManagerLog).noquote() << _logPrefix() << "_waitingParamTimeout";
    _indexBatchingEnabled = true;

    bool requested = _fillIndexBatchQueue(true);
    // A default component without facts gets one more timer period: the first pass sets
    // _awaitingDefaultComponent and returns, the next finds it set, clears it and goes on to the
    // completion checks. Without the flag the timer would restart at every timeout for as long as
    // the component stays silent.
    if (!requested && !_awaitingDefaultComponent && !_defaultComponentHasFacts()) {
        qCDebug(ParameterManagerLog).noquote()
            << _logPrefix() << "Restarting _waitingParamTimeoutTimer - still don't have default component params"
            << _vehicle->defaultComponentId();
        _waitingParamTimeoutTimer.start();
        _awaitingDefaultComponent = true;
        return;
    }
    _awaitingDefaultComponent = false;
    _checkInitialLoadComplete();
    _checkRefreshComplete();

    if (!requested) {
        requested = _resendWrites();
    }
    if (!requested) {
        requested = _resendNameReads();
    }

    if (requested) {
        qCDebug(ParameterManagerLog).noquote() << _logPrefix() << "Restarting _waitingParamTimeoutTimer - re-request";
        _waitingParamTimeoutTimer.start();
    } else if (!_initialLoadDone && !_defaultComponentHasFacts()) {
        // The extra period has passed and nothing else is awaited.
        _endWaitForSilentDefaultComponent();
    }
}

// Tops up _indexRequestBatch from the indices still missing and requests each one added. Returns
// true while the batch holds anything, even if this call added nothing, so that the timeout
// handler keeps the timer going.
bool ParameterManager::_fillIndexBatchQueue(bool waitingParamTimeout)
{
    if (!_indexBatchingEnabled) {
        return false;
    }
    if (waitingParamTimeout) {
        qCDebug(ParameterManagerLog) << "Refilling index based batch queue due to timeout";
        // After a timeout the requests in the batch count as lost. Left in it, they would be
        // skipped below and not asked for again.
        _indexRequestBatch.clear();
    } else {
        qCDebug(ParameterManagerLog) << "Refilling index based batch queue due to received parameter";
    }

    for (auto component = _waitingReadParamIndexMap.begin(); component != _waitingReadParamIndexMap.end();
         ++component) {
        const int componentId = component.key();
        IndexWaitMap& waits = component.value();
        qCDebug(ParameterManagerLog).noquote()
            << _logPrefix(componentId) << "_waitingReadParamIndexMap count" << waits.size();
        qCDebug(ParameterManagerVerbose1Log).noquote() << _logPrefix(componentId) << waits;

        // Stops as soon as the batch is full, so a refill looks at a few
        // entries only, however many are missing.
        for (auto wait = waits.begin(); wait != waits.end();) {
            const int index = wait.key();
            if (_indexRequestBatch.contains(index)) {
                ++wait;
                continue;
            }
            if (_indexRequestBatch.size() > _maxBatchSize) {
                break;
            }
            // The count goes up before the request. If maxRetries were 3, counts 1 to 3 would each
            // send a request and count 4 would move the index out of the waiting map into
            // _abandonedParamIndices.
            const int retryCount = ++wait.value();
            if (retryCount > maxRetries) {
                _abandonedParamIndices[componentId].append(index);
                qCDebug(ParameterManagerLog).noquote()
                    << _logPrefix(componentId) << "Giving up on (paramIndex:" << index << "retryCount:" << retryCount
                    << ")";
                wait = waits.erase(wait);
                continue;
            }
            _indexRequestBatch.append(index);
            _requestParamRead(componentId, QString(), index);
            qCDebug(ParameterManagerLog).noquote()
                << _logPrefix(componentId) << "Read re-request for (paramIndex:" << index << "retryCount:" << retryCount
                << ")";
            ++wait;
        }
    }
    return !_indexRequestBatch.isEmpty();
}

bool ParameterManager::_resendWrites()
{
    // The wait ran out with no value at all: answers not come by now are
    // taken as lost, so that the next answer is taken for a later send.
    for (QHash<QString, UnansweredSends>& sets : _unansweredSets) {
        for (UnansweredSends& sends : sets) {
            sends.timedOut();
        }
    }
    return _retryWaiting(
        _waitingWriteParamNameMap, [](PendingWrite& write) -> int& { return write.retryCount; },
        tr("Parameter write failed: veh:%1 comp:%2 param:%3"),
        [this](int componentId, const QString& name, PendingWrite& write, int retryCount) {
            // A resend keeps the number the write got at its first send and is added to
            // _unansweredSets as a further send of that write.
            _unansweredSets[componentId][name].add(write.value, write.write);
            _sendParamSetToVehicle(componentId, name, write.valueType, write.value);
            qCDebug(ParameterManagerLog).noquote() << _logPrefix(componentId) << "Write resend for (paramName:"
                                                   << name << "retryCount:" << retryCount << ")";
        },
        [this](int componentId, const QString& name) { _writeNotConfirmed(componentId, name); });
}

// The vehicle may hold the value written or the one before: the fact shows
// the one it last reported, is marked as a failed write until the vehicle
// shows the value taken or the user writes again, and is read again at once.
void ParameterManager::_writeNotConfirmed(int componentId, const QString& name)
{
    Fact* fact = _factsByComponent.value(componentId).value(name, nullptr);
    if (!fact) {
        return;
    }
    // A value is put back only if the vehicle has reported one; otherwise the fact keeps the value
    // it has until the read below is answered.
    const auto component = _vehicleValues.constFind(componentId);
    if (component != _vehicleValues.constEnd() && component->contains(name)) {
        fact->_containerSetRawValue(component->value(name));
    }
    fact->setWriteFailed(true);
    refreshParameter(componentId, name);
}

bool ParameterManager::_resendNameReads()
{
    // The entry of a name read is its bare retry count, so the accessor returns the entry itself.
    // Giving up a read takes no step beyond the message.
    return _retryWaiting(
        _waitingReadParamNameMap, [](int& retryCount) -> int& { return retryCount; },
        tr("Parameter read failed: veh:%1 comp:%2 param:%3"),
        [this](int componentId, const QString& name, int& /*waiting*/, int retryCount) {
            _requestParamRead(componentId, name, -1);
            qCDebug(ParameterManagerLog).noquote() << _logPrefix(componentId) << "Read re-request for (paramName:"
                                                   << name << "retryCount:" << retryCount << ")";
        },
        [](int /*componentId*/, const QString& /*name*/) {});
}

// Every waiting entry counts a retry; one past its retries is given up with
// the failure text and then handed to giveUp, any other is sent again, at
// most a batch of them. A given-up entry ends its phase like a confirmed one.
template<typename Entry, typename RetryCount, typename Resend, typename GiveUp>
bool ParameterManager::_retryWaiting(QMap<int, QMap<QString, Entry>>& waiting, RetryCount retryCountOf,
                                     const QString& failureFormat, Resend resend, GiveUp giveUp)
{
    bool requested = false;
    bool gaveUp = false;
    int batchCount = 0;
    for (auto component = waiting.begin(); component != waiting.end() && batchCount <= _maxBatchSize;
         ++component) {
        const int componentId = component.key();
        for (auto entry = component->begin(); entry != component->end() && batchCount <= _maxBatchSize;) {
            // Set for an entry given up as well, so that the timer is restarted and a read queued
            // by giveUp gets its own timeout.
            requested = true;
            const int retryCount = ++retryCountOf(entry.value());
            if (retryCount > maxRetries) {
                const QString message = failureFormat.arg(_vehicle->id()).arg(componentId).arg(entry.key());
                qCDebug(ParameterManagerLog).noquote() << message;
                tavApp()->showAppMessage(message);
                // Copied because erase destroys the key. The entry has to be gone before giveUp
                // runs: _writeNotConfirmed reaches _updateLoadProgress through refreshParameter,
                // and by then the write must no longer count as waiting.
                const QString name = entry.key();
                entry = component->erase(entry);
                giveUp(componentId, name);
                gaveUp = true;
                continue;
            }
            resend(componentId, entry.key(), entry.value(), retryCount);
            ++entry;
            // Only entries sent again fill the batch, not those given up. Entries left over when
            // it is full keep their retry count and wait for a later timeout.
            ++batchCount;
        }
    }
    if (gaveUp) {
        _updateLoadProgress();
    }
    return requested;
}

// Shows one phase at a time: index reads before writes, writes before name reads. A flag for each
// phase makes its end visible once: the first call that finds the count at 0 clears the flag, sets
// the progress to 0.0 and returns, so a phase behind it shows up at the next call.
void ParameterManager::_updateLoadProgress()
{
    const WaitCounts counts = _waitCounts();
    if (counts.index > 0) {
        _indexProgressShown = true;
        // With 200 parameters expected and 50 indices waiting this gives 150 / 200 = 0.75.
        _setLoadProgress(static_cast<double>(_expectedParamTotal - counts.index) / _expectedParamTotal);
        return;
    }
    if (_indexProgressShown) {
        _indexProgressShown = false;
        _setLoadProgress(0.0);
        return;
    }
    if (counts.write > 0) {
        _writeProgressShown = true;
        // qMax and the added 1 keep the progress above 0 and below 1 while writes wait. In a batch
        // of 3, 3 or 2 waiting give 1 / 4 = 0.25 and 1 waiting gives 2 / 4 = 0.5.
        _setLoadProgress(static_cast<double>(qMax(1, _writeBatchSize - counts.write)) / (_writeBatchSize + 1));
        emit pendingWritesChanged(true);
        return;
    }
    if (_writeProgressShown) {
        _writeProgressShown = false;
        _writeBatchSize = 0;
        _setLoadProgress(0.0);
        emit pendingWritesChanged(false);
        return;
    }
    if (counts.nameRead > 0) {
        _nameProgressShown = true;
        _setLoadProgress(static_cast<double>(qMax(1, _nameReadBatchSize - counts.nameRead)) / (_nameReadBatchSize + 1));
        return;
    }
    if (_nameProgressShown) {
        _nameProgressShown = false;
        _nameReadBatchSize = 0;
        _setLoadProgress(0.0);
    }
}
