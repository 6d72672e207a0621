/*
 * Keeps the latest message of one kind and shows its fields as text and plottable numbers. The
 * constructor creates one field object per entry of the MAVLink description, in the same order,
 * and _updateFields relies on that order to match them by index. update() stores and counts each
 * message but decodes it only while the message is selected. Decoding goes through decode(), which
 * picks the reader for the field's type.
 */
#include "TavMAVLinkMessage.h"

#include "TavLoggingCategory.h"
#include "TavMAVLinkMessageField.h"

#include <QDateTime>
#include <QStringList>

#include <cstring>
#include <iterator>
#include <type_traits>

TAV_LOGGING_CATEGORY(MAVLinkInspectorLog, "MAVLinkInspectorLog")

namespace {

// Weights of the newest count and of the previous rate; they add up to 1, so a steady rate is
// shown unchanged.
constexpr double smoothingNew = 0.8;
constexpr double smoothingOld = 0.2;
constexpr int floatDigits = 6;

// One decoded field: the text shown and the number a plot takes.
struct FieldValue
{
    QString text;
    double number = 0.0;
};

// Copies the bytes because a field may lie at an address that is not aligned for T.
template<typename T>
T elementAt(const char* payload, unsigned int offset, unsigned int index)
{
    T value;
    std::memcpy(&value, payload + offset + index * sizeof(T), sizeof(T));
    return value;
}

// Floating-point values get 6 significant digits, so 1234567 reads 1.23457e+06. Integers of 8 bits
// are promoted to int and thus print as numbers, not characters.
template<typename T>
QString textOf(T value)
{
    if constexpr (std::is_floating_point_v<T>) {
        return QString::number(static_cast<double>(value), 'g', floatDigits);
    } else {
        return QString::number(value);
    }
}

// An array_length of 0 marks a single value, which is read as one element. The text lists all
// elements, while the plotted number is the first one.
template<typename T>
FieldValue numericValue(const char* payload, const mavlink_field_info_t& field)
{
    const unsigned int count = field.array_length == 0 ? 1 : field.array_length;
    QStringList texts;
    for (unsigned int i = 0; i < count; ++i) {
        texts.append(textOf(elementAt<T>(payload, field.wire_offset, i)));
    }
    return {texts.join(QStringLiteral(", ")), static_cast<double>(elementAt<T>(payload, field.wire_offset, 0))};
}

// A text fills its array or ends at the first zero; a text that fills it
// keeps its last character.
FieldValue charValue(const char* payload, const mavlink_field_info_t& field)
{
    const char* start = payload + field.wire_offset;
    const unsigned int size = field.array_length == 0 ? 1 : field.array_length;
    const void* zero = std::memchr(start, 0, size);
    const auto length = zero ? static_cast<const char*>(zero) - start : static_cast<std::ptrdiff_t>(size);
    return {QString::fromUtf8(start, static_cast<int>(length)), 0.0};
}

// The table is indexed by the MAVLink type number, so its order must follow that enumeration and
// the caller must check the type first. A float array of 4 gives 4 * 4 = 16 bytes.
unsigned int fieldSize(const mavlink_field_info_t& field)
{
    static constexpr unsigned int sizes[] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
    const unsigned int count = field.array_length == 0 ? 1 : field.array_length;
    return sizes[field.type] * count;
}

FieldValue decode(const char* payload, const mavlink_field_info_t& field)
{
    switch (field.type) {
    case MAVLINK_TYPE_CHAR:
        return charValue(payload, field);
    case MAVLINK_TYPE_UINT8_T:
        return numericValue<uint8_t>(payload, field);
    case MAVLINK_TYPE_INT8_T:
        return numericValue<int8_t>(payload, field);
    case MAVLINK_TYPE_UINT16_T:
        return numericValue<uint16_t>(payload, field);
    case MAVLINK_TYPE_INT16_T:
        return numericValue<int16_t>(payload, field);
    case MAVLINK_TYPE_UINT32_T:
        return numericValue<uint32_t>(payload, field);
    case MAVLINK_TYPE_INT32_T:
        return numericValue<int32_t>(payload, field);
    case MAVLINK_TYPE_UINT64_T:
        return numericValue<uint64_t>(payload, field);
    case MAVLINK_TYPE_INT64_T:
        return numericValue<int64_t>(payload, field);
    case MAVLINK_TYPE_FLOAT:
        return numericValue<float>(payload, field);
    case MAVLINK_TYPE_DOUBLE:
        return numericValue<double>(payload, field);
    }
    return {};
}

// SYSTEM_TIME shows its clocks as times of day rather than raw counts.
void showSystemTime(const mavlink_field_info_t& field, FieldValue& value)
{
    if (field.array_length != 0) {
        return;
    }
    // Milliseconds shown in UTC, so no local offset is added. The hours wrap after a day: 90061000
    // ms, a little over 25 hours, reads 01:01:01.
    if (field.type == MAVLINK_TYPE_UINT32_T) {
        value.text = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(value.number), Qt::UTC)
                         .toString(QStringLiteral("HH:mm:ss"));
    } else if (field.type == MAVLINK_TYPE_UINT64_T) {
        // This clock counts microseconds, hence the division. Only the text changes; the number
        // keeps the raw count for plotting.
        value.text = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(value.number / 1000), Qt::UTC)
                         .toString(QStringLiteral("yyyy MM dd HH:mm:ss"));
    }
}

} // namespace

TavMAVLinkMessage::TavMAVLinkMessage(QObject* parent, const mavlink_message_t& message)
    : QObject(parent)
    , _message(message)
    , _fields(this)
{
    const mavlink_message_info_t* info = mavlink_get_message_info(&_message);
    // An unknown message id leaves the name empty and the field list without entries, but the
    // object still counts messages.
    if (!info) {
        qWarning() << QStringLiteral("TavMAVLinkMessage NULL msgInfo msgid(%1)").arg(_message.msgid);
        return;
    }
    _name = QString::fromLatin1(info->name);
    for (unsigned int i = 0; i < info->num_fields; ++i) {
        const mavlink_field_info_t& field = info->fields[i];
        _fields.append(new TavMAVLinkMessageField(this, QString::fromLatin1(field.name), typeName(field.type)));
    }
}

TavMAVLinkMessage::~TavMAVLinkMessage()
{
    // A chart must not keep plotting into a series for a field that is gone.
    for (int i = 0; i < _fields.count(); ++i) {
        auto* field = _fields.value<TavMAVLinkMessageField>(i);
        if (MAVLinkChartController* chart = field->chart()) {
            chart->delSeries(field);
        }
    }
}

QString TavMAVLinkMessage::typeName(int type)
{
    static const char* const names[] = {"char",    "uint8_t", "int8_t",  "uint16_t", "int16_t", "uint32_t",
                                        "int32_t", "uint64_t", "int64_t", "float",    "double"};
    // The constructor passes types that have not been checked, so a number outside the table must
    // not index it.
    if (type < 0 || type >= static_cast<int>(std::size(names))) {
        return QStringLiteral("?");
    }
    return QString::fromLatin1(names[type]);
}

void TavMAVLinkMessage::setSelected(bool selected)
{
    if (selected == _selected) {
        return;
    }
    _selected = selected;
    // Nothing was decoded while the message was not selected, so the fields catch up with the
    // stored message before the signal goes out.
    _updateFields();
    emit selectedChanged();
}

void TavMAVLinkMessage::update(const mavlink_message_t& message)
{
    ++_count;
    _message = message;
    if (_selected) {
        _updateFields();
    }
    emit countChanged();
}

void TavMAVLinkMessage::updateFrequency()
{
    // The result is in hertz only when this is called once a second. With 10 new messages and a
    // previous rate of 5 it gives 0.8 * 10 + 0.2 * 5 = 9.
    _messageHz = smoothingNew * static_cast<double>(_count - _lastCount) + smoothingOld * _messageHz;
    _lastCount = _count;
    emit freqChanged();
}

// The message counts as plotted when at least one field has a series; the signal is sent only when
// that changes.
void TavMAVLinkMessage::updateFieldSelection()
{
    bool plotted = false;
    for (int i = 0; i < _fields.count(); ++i) {
        plotted = plotted || _fields.value<TavMAVLinkMessageField>(i)->series();
    }
    if (plotted == _fieldSelected) {
        return;
    }
    _fieldSelected = plotted;
    emit fieldSelectedChanged();
}

void TavMAVLinkMessage::_updateFields()
{
    const mavlink_message_info_t* info = mavlink_get_message_info(&_message);
    if (!info) {
        qWarning() << QStringLiteral("TavMAVLinkMessage::update NULL msgInfo msgid(%1)").arg(_message.msgid);
        return;
    }
    // Fields are matched by index, so a different count would pair values with the wrong objects
    // or run past the list.
    if (info->num_fields != static_cast<unsigned int>(_fields.count())) {
        qWarning() << QStringLiteral("TavMAVLinkMessage::update msgInfo field count mismatch msgid(%1)")
                          .arg(_message.msgid);
        return;
    }
    const char* payload = _MAV_PAYLOAD(&_message);
    for (unsigned int i = 0; i < info->num_fields; ++i) {
        const mavlink_field_info_t& field = info->fields[i];
        auto* fieldObject = _fields.value<TavMAVLinkMessageField>(static_cast<int>(i));
        // The type is tested first because fieldSize() uses it as an index. A double at offset 250
        // would end at 258, beyond the 255 bytes of a payload, and is skipped while the other
        // fields are still updated.
        if (field.type > MAVLINK_TYPE_DOUBLE || field.wire_offset + fieldSize(field) > MAVLINK_MAX_PAYLOAD_LEN) {
            qCWarning(MAVLinkInspectorLog) << "field outside the payload" << info->name << field.name;
            continue;
        }
        FieldValue value = decode(payload, field);
        if (field.type == MAVLINK_TYPE_CHAR) {
            // Text has no number to plot; charValue gives 0 for it.
            fieldObject->setSelectable(false);
        }
        if (_message.msgid == MAVLINK_MSG_ID_SYSTEM_TIME) {
            showSystemTime(field, value);
        }
        fieldObject->updateValue(value.text, value.number);
    }
}
