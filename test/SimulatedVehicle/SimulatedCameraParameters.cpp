/*
 * Answers list, read and write requests of the extended-parameter protocol from a table of
 * settings a test fills. _settings finds a value by name while _order gives its index, so
 * setSettings fills both together. Requests are recorded and signalled before they are answered,
 * so a directly connected slot can still change what is sent. Acknowledgements of writes pass
 * through _answer, which sends them or queues them for releaseAnswers.
 */
#include "SimulatedCameraParameters.h"

#include "SimulatedComponent.h"
#include "SimulatedMavlinkEndpoint.h"

#include <cstring>

namespace {

constexpr int idSize = MAVLINK_MSG_PARAM_EXT_VALUE_FIELD_PARAM_ID_LEN;
constexpr int valueSize = MAVLINK_MSG_PARAM_EXT_VALUE_FIELD_PARAM_VALUE_LEN;

// A name that fills the field has no terminating zero, so the length is capped at the field size.
QString idOf(const char* field)
{
    return QString::fromUtf8(field, static_cast<int>(qstrnlen(field, idSize)));
}

// Clears the field first, so the rest behind a shorter text is zero; a longer one is cut. Setting
// names have to fit the id field: a read by a cut name does not find the setting.
void copyText(char* field, const QByteArray& bytes, int size)
{
    std::memset(field, 0, static_cast<size_t>(size));
    std::memcpy(field, bytes.constData(), static_cast<size_t>(qMin(size, bytes.size())));
}

} // namespace

SimulatedCameraParameters::SimulatedCameraParameters(SimulatedComponent& component)
    : QObject(&component)
    , _component(component)
{
    _component.addHandler(this);
}

void SimulatedCameraParameters::setSettings(const QList<Setting>& settings)
{
    _settings.clear();
    _order.clear();
    // Names should be unique: a repeated one keeps its last value but takes two places in _order.
    // Held-back names and chosen answers stay from before.
    for (Setting setting : settings) {
        setting.value = setting.value.leftJustified(valueSize, '\0', true);
        _order.append(setting.name);
        _settings.insert(setting.name, setting);
    }
}

void SimulatedCameraParameters::holdBack(const QString& name, bool held)
{
    if (held) {
        _heldBack.insert(name);
    } else {
        _heldBack.remove(name);
    }
}

void SimulatedCameraParameters::setAnswer(const QString& name, Answer answer, const QByteArray& value)
{
    _replies.insert(name, Reply{answer, value.leftJustified(valueSize, '\0', true)});
}

void SimulatedCameraParameters::releaseAnswers(int count)
{
    // With three acknowledgements held, 2 sends the two oldest, while 5 or -1 sends all three. A
    // duplicated answer counts as two. New ones are still held until holdAnswers(false), which
    // itself sends nothing.
    const int released = count < 0 ? _heldAnswers.size() : qMin(count, _heldAnswers.size());
    for (int index = 0; index < released; ++index) {
        _component.endpoint().send(MAVLINK_MSG_ID_PARAM_EXT_ACK, _heldAnswers.takeFirst());
    }
}

void SimulatedCameraParameters::handleMessage(const mavlink_message_t& message)
{
    switch (message.msgid) {
    case MAVLINK_MSG_ID_PARAM_EXT_REQUEST_LIST: {
        mavlink_param_ext_request_list_t request;
        mavlink_msg_param_ext_request_list_decode(&message, &request);
        if (!_component.endpoint().isForUs(request.target_system, request.target_component)) {
            return;
        }
        ++_listRequests;
        emit listRequested();
        // A held-back setting leaves a gap in the indexes while param_count still gives the full
        // number. Of three settings with the second held back, indexes 0 and 2 arrive with a count
        // of 3.
        for (int index = 0; index < _order.size(); ++index) {
            if (!_heldBack.contains(_order[index])) {
                _sendValue(_settings.value(_order[index]), index);
            }
        }
        return;
    }
    case MAVLINK_MSG_ID_PARAM_EXT_REQUEST_READ: {
        mavlink_param_ext_request_read_t request;
        mavlink_msg_param_ext_request_read_decode(&message, &request);
        if (!_component.endpoint().isForUs(request.target_system, request.target_component)) {
            return;
        }
        const QString name = idOf(request.param_id);
        _reads.append(name);
        emit readRequested(name);
        if (_settings.contains(name) && !_heldBack.contains(name)) {
            _sendValue(_settings.value(name), _order.indexOf(name));
        }
        return;
    }
    case MAVLINK_MSG_ID_PARAM_EXT_SET: {
        mavlink_param_ext_set_t set;
        mavlink_msg_param_ext_set_decode(&message, &set);
        if (_component.endpoint().isForUs(set.target_system, set.target_component)) {
            _handleWrite(set);
        }
        return;
    }
    default:
        return;
    }
}

void SimulatedCameraParameters::_sendValue(const Setting& setting, int index)
{
    mavlink_param_ext_value_t value{};
    copyText(value.param_id, setting.name.toUtf8(), idSize);
    copyText(value.param_value, setting.value, valueSize);
    value.param_type = setting.type;
    value.param_count = static_cast<uint16_t>(_order.size());
    value.param_index = static_cast<uint16_t>(index);
    _component.endpoint().send(MAVLINK_MSG_ID_PARAM_EXT_VALUE, value);
}

void SimulatedCameraParameters::_handleWrite(const mavlink_param_ext_set_t& set)
{
    _writes.append(set);
    const QString name = idOf(set.param_id);
    emit written(name);
    // A name without a chosen answer yields a default Reply, which accepts. That holds for unknown
    // names as well, though their value is not stored.
    const Reply reply = _replies.value(name);
    if (reply.answer == Answer::None) {
        return;
    }
    mavlink_param_ext_ack_t ack{};
    std::memcpy(ack.param_id, set.param_id, idSize);
    ack.param_type = set.param_type;
    const QByteArray written(set.param_value, valueSize);
    switch (reply.answer) {
    case Answer::Accept:
    case Answer::AcceptOther:
        ack.param_result = PARAM_ACK_ACCEPTED;
        break;
    case Answer::InProgress:
        ack.param_result = PARAM_ACK_IN_PROGRESS;
        break;
    case Answer::Fail:
        ack.param_result = PARAM_ACK_FAILED;
        break;
    case Answer::Unsupported:
        ack.param_result = PARAM_ACK_VALUE_UNSUPPORTED;
        break;
    case Answer::None:
        return;
    }
    // With AcceptOther set to 5, writing 3 is acknowledged with 5 and later reads give 5.
    // Unsupported also answers with its own value but leaves the setting alone.
    const bool ownValue = reply.answer == Answer::AcceptOther || reply.answer == Answer::Unsupported;
    const QByteArray answered = ownValue ? reply.value : written;
    copyText(ack.param_value, answered, valueSize);
    // What the camera took is what it reports from now on.
    if (_settings.contains(name) && (reply.answer == Answer::Accept || reply.answer == Answer::AcceptOther)) {
        _settings[name].value = answered;
    }
    // The setting has changed by now even if the acknowledgement is held, so a read can show the
    // new value before the write is acknowledged.
    _answer(ack);
    if (_duplicateAnswers) {
        _answer(ack);
    }
}

void SimulatedCameraParameters::_answer(const mavlink_param_ext_ack_t& ack)
{
    if (_answersHeld) {
        _heldAnswers.append(ack);
    } else {
        _component.endpoint().send(MAVLINK_MSG_ID_PARAM_EXT_ACK, ack);
    }
}
