/*
 * Answers a ground station's onboard-log requests from a list of logs in memory. A listing is
 * answered at once, one LOG_ENTRY per log. A data request only records a range; a zero-interval
 * timer then sends it block by block until the range is done. The stream index points into the
 * list of logs, so the stream has to end before that list changes. Ids on the wire are list
 * indexes shifted by the first id of the chosen numbering.
 */
#include "SimulatedLogHandler.h"
#include "SimulatedMavlinkEndpoint.h"

#include <QTimer>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr uint32_t blockSize = MAVLINK_MSG_LOG_DATA_FIELD_DATA_LEN;
// Blocks sent per turn of the event loop: the ground station gets to read
// between bursts, as it does from a real link.
constexpr int blocksPerBurst = 16;

} // namespace

SimulatedLogHandler::SimulatedLogHandler(SimulatedMavlinkEndpoint& endpoint, QObject* parent)
    : QObject(parent)
    , _endpoint(endpoint)
    , _dataTimer(new QTimer(this))
{
    // An interval of 0 fires once per turn of the event loop, so a burst never blocks the reading
    // of what the ground station sends.
    _dataTimer->setInterval(0);
    connect(_dataTimer, &QTimer::timeout, this, &SimulatedLogHandler::_sendSomeData);
}

void SimulatedLogHandler::handleMessage(const mavlink_message_t& message)
{
    switch (message.msgid) {
    case MAVLINK_MSG_ID_LOG_REQUEST_LIST: {
        mavlink_log_request_list_t request;
        mavlink_msg_log_request_list_decode(&message, &request);
        // The address is checked first, so a request to another vehicle does not use up one of the
        // counted answers.
        if (_endpoint.isForUs(request.target_system, request.target_component) && _takeAnswer(_listAnswersLeft)) {
            _answerList(request);
        }
        break;
    }
    case MAVLINK_MSG_ID_LOG_REQUEST_DATA: {
        mavlink_log_request_data_t request;
        mavlink_msg_log_request_data_decode(&message, &request);
        if (_endpoint.isForUs(request.target_system, request.target_component) && _takeAnswer(_dataAnswersLeft)) {
            _startData(request);
        }
        break;
    }
    case MAVLINK_MSG_ID_LOG_ERASE: {
        mavlink_log_erase_t erase;
        mavlink_msg_log_erase_decode(&message, &erase);
        if (_endpoint.isForUs(erase.target_system, erase.target_component)) {
            setLogs({});
        }
        break;
    }
    case MAVLINK_MSG_ID_LOG_REQUEST_END:
        _stopData();
        break;
    default:
        break;
    }
}

void SimulatedLogHandler::setLogs(const QList<SimulatedLog>& logs)
{
    // Stopped before the list changes: _streamLog is an index into the old list and could lie past
    // the end of the new one.
    _stopData();
    _logs = logs;
}

void SimulatedLogHandler::_stopData()
{
    _streamLog = -1;
    _heldOffsets.clear();
    _dataTimer->stop();
}

bool SimulatedLogHandler::_takeAnswer(int& answersLeft)
{
    // A count of 2 answers twice and then refuses at 0. A negative count is never lowered and so
    // answers without limit.
    if (answersLeft == 0) {
        return false;
    }
    if (answersLeft > 0) {
        --answersLeft;
    }
    return true;
}

void SimulatedLogHandler::_answerList(const mavlink_log_request_list_t& request)
{
    if (_logs.isEmpty()) {
        _sendEntry(0, 0, 0);
        return;
    }
    const int first = _firstId();
    const int last = first + _logs.size() - 1;
    // With three logs numbered from 1, a request for 0 to 65535 becomes 1 to 3. A range wholly
    // outside leaves the loop empty and gets no answer.
    const int start = std::max<int>(request.start, first);
    const int end = std::min<int>(request.end, last);
    for (int id = start; id <= end; ++id) {
        // remove() is true only while the id is in the set, so a repeated request gets the entry.
        if (_entriesToDrop.remove(uint16_t(id))) {
            continue;
        }
        const SimulatedLog& log = _logs.at(id - first);
        _sendEntry(uint16_t(id), log.timeUtc, uint32_t(log.data.size()));
    }
}

void SimulatedLogHandler::_sendEntry(uint16_t id, uint32_t timeUtc, uint32_t size)
{
    mavlink_log_entry_t entry{};
    entry.id = id;
    entry.num_logs = uint16_t(_logs.size());
    entry.last_log_num = _logs.isEmpty() ? 0 : uint16_t(_firstId() + _logs.size() - 1);
    entry.time_utc = timeUtc;
    entry.size = size;
    _endpoint.send(MAVLINK_MSG_ID_LOG_ENTRY, entry);
}

void SimulatedLogHandler::_startData(const mavlink_log_request_data_t& request)
{
    const int index = int(request.id) - _firstId();
    if (index < 0 || index >= _logs.size()) {
        return;
    }
    const auto size = uint32_t(_logs.at(index).data.size());
    if (request.ofs >= size) {
        return;
    }
    _streamLog = index;
    _nextOffset = request.ofs;
    // Added in 64 bits: an offset of 90 with a count of 4294967295 would wrap to 89 in 32 bits,
    // while here it is cut to the log's size.
    _endOffset = uint32_t(std::min<quint64>(quint64(request.ofs) + request.count, size));
    _dataTimer->start();
}

void SimulatedLogHandler::_sendSomeData()
{
    for (int sent = 0; sent < blocksPerBurst && _streamLog >= 0 && _nextOffset < _endOffset; ++sent) {
        const uint32_t offset = _nextOffset;
        // Moved on before the block's fate is decided, so a dropped block is passed over and still
        // counts towards the burst. Offsets match only at block starts: 0, 90, 180 for a request
        // from 0.
        _nextOffset += blockSize;
        if (_dataToDrop.remove(offset)) {
            continue;
        }
        if (_dataToHold.remove(offset)) {
            _heldOffsets.append(offset);
            continue;
        }
        _sendBlock(offset);
        if (_dataToRepeat.remove(offset)) {
            _sendBlock(offset);
        }
    }
    if (_streamLog >= 0 && _nextOffset < _endOffset) {
        return;
    }
    _dataTimer->stop();
    // Held blocks follow the last ordinary one in the order they were held, and the member is
    // emptied as they are taken.
    for (uint32_t offset : std::exchange(_heldOffsets, {})) {
        _sendBlock(offset);
    }
}

void SimulatedLogHandler::_sendBlock(uint32_t offset)
{
    if (_streamLog < 0) {
        return;
    }
    const QByteArray& data = _logs.at(_streamLog).data;
    mavlink_log_data_t block{};
    block.id = uint16_t(_streamLog + _firstId());
    block.ofs = offset;
    // A log of 200 bytes goes as blocks of 90, 90 and 20; the unused rest of the last one stays
    // zero.
    block.count = uint8_t(std::min<int>(blockSize, data.size() - int(offset)));
    std::memcpy(block.data, data.constData() + offset, block.count);
    _endpoint.send(MAVLINK_MSG_ID_LOG_DATA, block);
}
