#include "EventHandler.h"

#include "TavLoggingCategory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <iterator>
#include <utility>

TAV_LOGGING_CATEGORY(EventsLog, "EventsLog")

namespace {

const QString healthAndArmingCheckProtocol = QStringLiteral("health_and_arming_check");
const QString armingCheckGroup = QStringLiteral("arming_check");
const QString healthGroup = QStringLiteral("health");
// A report of checks runs from the arming summary to the health summary.
const QString armingCheckSummary = QStringLiteral("arming_check_summary");
const QString healthSummary = QStringLiteral("health_summary");
constexpr int componentIdShift = 24;
constexpr uint32_t subIdMask = 0xFFFFFF;

template<typename T>
QVariant readArgument(const uint8_t* bytes)
{
    return QVariant::fromValue(qFromLittleEndian<T>(bytes));
}

struct ArgumentType {
    const char* name;
    int size;
    QVariant (*read)(const uint8_t* bytes);
};

const ArgumentType argumentTypes[] = {
    {"uint8_t", 1, [](const uint8_t* bytes) { return QVariant(static_cast<uint>(*bytes)); }},
    {"int8_t", 1, [](const uint8_t* bytes) { return QVariant(static_cast<int>(static_cast<int8_t>(*bytes))); }},
    {"uint16_t", 2,
     [](const uint8_t* bytes) { return QVariant(static_cast<uint>(qFromLittleEndian<quint16>(bytes))); }},
    {"int16_t", 2, [](const uint8_t* bytes) { return QVariant(static_cast<int>(qFromLittleEndian<qint16>(bytes))); }},
    {"uint32_t", 4, readArgument<quint32>},
    {"int32_t", 4, readArgument<qint32>},
    {"float", 4, readArgument<float>},
    {"uint64_t", 8, readArgument<quint64>},
    {"int64_t", 8, readArgument<qint64>},
};

// The arguments in the order of their definition; false when they do not fit.
bool decodeArguments(const QJsonArray& definitions, const uint8_t* bytes, int length, QVariantList& arguments)
{
    int offset = 0;
    for (const QJsonValue& definition : definitions) {
        const QString typeName = definition.toObject().value(QStringLiteral("type")).toString();
        const auto type = std::find_if(std::begin(argumentTypes), std::end(argumentTypes),
                                       [&typeName](const ArgumentType& known) { return typeName == known.name; });
        if (type == std::end(argumentTypes) || offset + type->size > length) {
            return false;
        }
        arguments.append(type->read(bytes + offset));
        offset += type->size;
    }
    return true;
}

// "{1}" stands for the first argument.
QString withArguments(QString text, const QVariantList& arguments)
{
    for (int i = 0; i < arguments.count(); ++i) {
        text.replace(QStringLiteral("{%1}").arg(i + 1), arguments.at(i).toString());
    }
    return text;
}

} // namespace

EventHandler::EventHandler(QObject* parent, const QString& profile, HandleEventCallback handleEventCallback,
                           SendRequestCallback sendRequestCallback, uint8_t ownSystemId, uint8_t ownComponentId,
                           uint8_t systemId, uint8_t componentId)
    : QObject(parent)
    , _profile(profile)
    , _handleEventCallback(std::move(handleEventCallback))
    , _sendRequestCallback(std::move(sendRequestCallback))
    , _ownSystemId(ownSystemId)
    , _ownComponentId(ownComponentId)
    , _systemId(systemId)
    , _componentId(componentId)
{
}

void EventHandler::handleEvents(const mavlink_message_t& message)
{
    if (message.sysid != _systemId || message.compid != _componentId) {
        return;
    }
    switch (message.msgid) {
    case MAVLINK_MSG_ID_EVENT: {
        mavlink_event_t event;
        mavlink_msg_event_decode(&message, &event);
        _receiveEvent(event);
        break;
    }
    case MAVLINK_MSG_ID_CURRENT_EVENT_SEQUENCE: {
        mavlink_current_event_sequence_t currentSequence;
        mavlink_msg_current_event_sequence_decode(&message, &currentSequence);
        _receiveCurrentSequence(currentSequence);
        break;
    }
    case MAVLINK_MSG_ID_RESPONSE_EVENT_ERROR: {
        mavlink_response_event_error_t eventError;
        mavlink_msg_response_event_error_decode(&message, &eventError);
        _receiveEventError(eventError);
        break;
    }
    default:
        break;
    }
}

void EventHandler::_receiveEvent(const mavlink_event_t& event)
{
    if ((event.destination_system != 0 && event.destination_system != _ownSystemId) ||
        (event.destination_component != 0 && event.destination_component != _ownComponentId)) {
        return;
    }
    if (!_haveSequence) {
        _haveSequence = true;
        _nextSequence = static_cast<uint16_t>(event.sequence + 1);
        _process(event);
        return;
    }
    const auto ahead = static_cast<int16_t>(event.sequence - _nextSequence);
    if (ahead < 0) {
        // Only a missed event we asked for is new; anything else is a repeat.
        if (_requestedSequences.remove(event.sequence)) {
            _process(event);
        }
        return;
    }
    if (ahead > 0) {
        _requestEvents(_nextSequence, static_cast<uint16_t>(event.sequence - 1));
    }
    _nextSequence = static_cast<uint16_t>(event.sequence + 1);
    _process(event);
}

void EventHandler::_receiveCurrentSequence(const mavlink_current_event_sequence_t& currentSequence)
{
    if (currentSequence.flags & MAV_EVENT_CURRENT_SEQUENCE_FLAGS_RESET) {
        _haveSequence = false;
        _requestedSequences.clear();
        return;
    }
    if (!_haveSequence) {
        // What happened before we listened is history.
        _haveSequence = true;
        _nextSequence = static_cast<uint16_t>(currentSequence.sequence + 1);
        return;
    }
    if (static_cast<int16_t>(currentSequence.sequence - _nextSequence) >= 0) {
        _requestEvents(_nextSequence, currentSequence.sequence);
        _nextSequence = static_cast<uint16_t>(currentSequence.sequence + 1);
    }
}

void EventHandler::_receiveEventError(const mavlink_response_event_error_t& eventError)
{
    if (eventError.target_system != _ownSystemId || eventError.target_component != _ownComponentId) {
        return;
    }
    qCDebug(EventsLog) << "Events lost before sequence" << eventError.sequence_oldest_available << "reason"
                       << eventError.reason;
    for (auto it = _requestedSequences.begin(); it != _requestedSequences.end();) {
        if (static_cast<int16_t>(*it - eventError.sequence_oldest_available) < 0) {
            it = _requestedSequences.erase(it);
        } else {
            ++it;
        }
    }
}

void EventHandler::_requestEvents(uint16_t firstSequence, uint16_t lastSequence)
{
    const int count = static_cast<uint16_t>(lastSequence - firstSequence) + 1;
    if (count > maxRequestedEvents) {
        qCDebug(EventsLog) << "Too many events missed; asking for the last" << maxRequestedEvents << "of" << count;
        firstSequence = static_cast<uint16_t>(lastSequence - maxRequestedEvents + 1);
    }
    for (uint16_t sequence = firstSequence;; ++sequence) {
        if (_requestedSequences.size() < maxRequestedEvents) {
            _requestedSequences.insert(sequence);
        }
        if (sequence == lastSequence) {
            break;
        }
    }
    mavlink_request_event_t request{};
    request.first_sequence = firstSequence;
    request.last_sequence = lastSequence;
    request.target_system = _systemId;
    request.target_component = _componentId;
    _sendRequestCallback(request);
}

bool EventHandler::setMetadata(const QString& metadataJsonFileName)
{
    QFile file(metadataJsonFileName);
    QJsonParseError parseError{};
    const QJsonDocument document = file.open(QIODevice::ReadOnly)
                                       ? QJsonDocument::fromJson(file.readAll(), &parseError)
                                       : QJsonDocument();
    const QJsonObject components = document.object().value(QStringLiteral("components")).toObject();
    if (document.isNull() || components.isEmpty()) {
        qCWarning(EventsLog) << "Failed to load events JSON metadata file" << metadataJsonFileName
                             << file.errorString() << parseError.errorString();
        return false;
    }

    for (auto component = components.begin(); component != components.end(); ++component) {
        bool ok = false;
        const uint32_t componentKey = component.key().toUInt(&ok);
        if (!ok || componentKey > UINT8_MAX) {
            continue;
        }
        const QJsonObject groups = component.value().toObject().value(QStringLiteral("event_groups")).toObject();
        for (auto group = groups.begin(); group != groups.end(); ++group) {
            const QJsonObject events = group.value().toObject().value(QStringLiteral("events")).toObject();
            for (auto event = events.begin(); event != events.end(); ++event) {
                const uint32_t subId = event.key().toUInt(&ok);
                if (!ok || subId > subIdMask) {
                    continue;
                }
                QJsonObject definition = event.value().toObject();
                definition.insert(QStringLiteral("group"), group.key());
                _eventDefinitions.insert((componentKey << componentIdShift) | subId, definition);
            }
        }
    }

    const QJsonObject ownComponent = components.value(QString::number(_componentId)).toObject();
    _healthAndArmingChecksSupported =
        ownComponent.value(QStringLiteral("supported_protocols")).toArray().contains(healthAndArmingCheckProtocol);
    const QJsonObject navigationModeGroups =
        ownComponent.value(QStringLiteral("navigation_mode_groups")).toObject();
    const QJsonObject modeGroups = navigationModeGroups.value(QStringLiteral("groups")).toObject();
    for (auto group = modeGroups.begin(); group != modeGroups.end(); ++group) {
        for (const QJsonValue mode : group.value().toArray()) {
            _modeGroupOfCustomMode.insert(static_cast<int32_t>(mode.toDouble()), group.key().toInt());
        }
    }

    _metadataLoaded = true;
    const QList<mavlink_event_t> queuedEvents = std::exchange(_queuedEvents, {});
    for (const mavlink_event_t& event : queuedEvents) {
        _process(event);
    }
    return true;
}

int EventHandler::getModeGroup(int32_t customMode) const
{
    return _modeGroupOfCustomMode.value(customMode, -1);
}

void EventHandler::_process(const mavlink_event_t& event)
{
    if (!_metadataLoaded) {
        if (_queuedEvents.size() >= maxQueuedEvents) {
            _queuedEvents.removeFirst();
        }
        _queuedEvents.append(event);
        return;
    }
    std::unique_ptr<ParsedEvent> parsedEvent = _parse(event);
    if (!parsedEvent) {
        return;
    }
    _collectHealthAndArmingCheck(*parsedEvent);
    _handleEventCallback(std::move(parsedEvent));
}

std::unique_ptr<ParsedEvent> EventHandler::_parse(const mavlink_event_t& event) const
{
    const auto definition = _eventDefinitions.constFind(event.id);
    if (definition == _eventDefinitions.cend()) {
        qCDebug(EventsLog) << "Event without metadata, dropped:" << event.id;
        return nullptr;
    }
    auto parsedEvent = std::make_unique<ParsedEvent>();
    if (!decodeArguments(definition->value(QStringLiteral("arguments")).toArray(), event.arguments,
                         sizeof(event.arguments), parsedEvent->arguments)) {
        qCDebug(EventsLog) << "Event arguments do not match their metadata, dropped:" << event.id;
        return nullptr;
    }
    parsedEvent->id = event.id;
    parsedEvent->name = definition->value(QStringLiteral("name")).toString();
    parsedEvent->group = definition->value(QStringLiteral("group")).toString();
    parsedEvent->type = definition->value(QStringLiteral("type")).toString();
    parsedEvent->logLevels = event.log_levels;
    parsedEvent->message =
        withArguments(_applyProfile(definition->value(QStringLiteral("message")).toString()), parsedEvent->arguments);
    parsedEvent->description = withArguments(
        _applyProfile(definition->value(QStringLiteral("description")).toString()), parsedEvent->arguments);
    return parsedEvent;
}

// Parts of a text marked for one profile show only under that profile.
QString EventHandler::_applyProfile(QString text) const
{
    static const QRegularExpression profileSection(
        QStringLiteral("<profile name=\"([^\"]*)\">(.*?)</profile>"),
        QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatch match = profileSection.match(text);
    while (match.hasMatch()) {
        const QString kept = match.captured(1) == _profile ? match.captured(2) : QString();
        text.replace(match.capturedStart(), match.capturedLength(), kept);
        match = profileSection.match(text, match.capturedStart() + kept.length());
    }
    return text;
}

void EventHandler::_collectHealthAndArmingCheck(const ParsedEvent& event)
{
    if (event.group == armingCheckGroup) {
        if (event.name == armingCheckSummary) {
            _collectingChecks = true;
            _pendingChecks = HealthAndArmingCheckResults();
        } else if (_collectingChecks) {
            const uint32_t modeGroups = event.arguments.isEmpty() ? 0 : event.arguments.first().toUInt();
            _pendingChecks.allChecks.append({event.message, event.logLevels, modeGroups});
        }
        return;
    }
    if (event.group == healthGroup && event.name == healthSummary && _collectingChecks) {
        _collectingChecks = false;
        _healthAndArmingCheckResults = std::exchange(_pendingChecks, {});
        _healthAndArmingChecksValid = true;
        emit healthAndArmingChecksUpdated();
    }
}
