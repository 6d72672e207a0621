/*
 * Decodes the events one vehicle component sends and keeps its health and arming checks up to
 * date. Messages enter through handleEvents and go to the receiver, which hands them back in
 * order, one at a time, to gotEvent. There they wait until setMetadata has loaded definitions;
 * after that each is parsed, shown to the checks and passed to the owner's callback. The receiver
 * keeps no clock of its own: it starts and stops the handler's timer through a callback and is
 * told when that runs out.
 */
#include "EventHandler.h"

#include "TavLoggingCategory.h"
#include "libevents/DebugPrint.h"
#include "libevents/EventReceiver.h"
#include "libevents/Parser.h"

#include <QTimer>
#include <QUrl>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

TAV_LOGGING_CATEGORY(EventsLog, "EventsLog")

void tav_events_parser_debug_printf(const char* format, ...)
{
    // Tested first so that a disabled log costs no formatting. vsnprintf cuts longer texts to 255
    // characters and still ends them with a zero byte.
    if (!EventsLog().isDebugEnabled()) {
        return;
    }
    constexpr size_t bufferSize = 256;
    char buffer[bufferSize];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, bufferSize, format, arguments);
    va_end(arguments);
    // Every library text ends in a newline, which the log adds itself.
    const size_t length = strlen(buffer);
    // An empty text has no last character, and length - 1 would wrap round to a huge index.
    // Otherwise "abc" plus newline, length 4, loses index 3 and is logged as "abc".
    if (length > 0) {
        buffer[length - 1] = '\0';
    }
    qCDebug(EventsLog, "%s", buffer);
}

namespace {

const QString devProfile = QStringLiteral("dev");
const QString normalProfile = QStringLiteral("normal");
const std::string healthAndArmingCheckProtocol = "health_and_arming_check";

// Double quotes are escaped too, which is what keeps a link inside its href attribute in urlLink.
std::string htmlEscaped(const std::string& text)
{
    return QString::fromStdString(text).toHtmlEscaped().toStdString();
}

// The link comes from vehicle metadata and ends up in rich text: only web
// links become anchors, and the link never leaves its attribute.
std::string urlLink(const std::string& escapedContent, const std::string& link)
{
    const QString scheme = QUrl(QString::fromStdString(link)).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return escapedContent;
    }
    return "<a href=\"" + htmlEscaped(link) + "\">" + escapedContent + "</a>";
}

// Expects a name that is already escaped, since it goes unchanged into both the attribute and the
// visible text.
std::string parameterLink(const std::string& escapedName)
{
    return "<a href=\"param://" + escapedName + "\">" + escapedName + "</a>";
}

} // namespace

EventHandler::EventHandler(QObject* parent, const QString& profile, HandleEventCallback handleEventCallback,
                           SendRequestCallback sendRequestCallback, uint8_t ownSystemId, uint8_t ownComponentId,
                           uint8_t systemId, uint8_t componentId)
    : QObject(parent)
    , _handleEventCallback(std::move(handleEventCallback))
    , _componentId(componentId)
    , _timer(new QTimer(this))
    , _parser(std::make_unique<events::parser::Parser>())
    , _healthAndArmingChecks(std::make_unique<events::HealthAndArmingChecks>())
{
    _timer->setSingleShot(true);
    _setFormatHooks(profile);

    events::EventReceiver::Callbacks callbacks;
    callbacks.lostEvents = [this](int count) {
        // The lost events may have held part of a burst of checks, so what was collected so far is
        // dropped. The valid flag keeps its value.
        _healthAndArmingChecks->reset();
        qCWarning(EventsLog) << "Events got lost:" << count << "comp_id:" << int(_componentId);
    };
    callbacks.sendRequest = std::move(sendRequestCallback);
    callbacks.gotEvent = [this](const mavlink_event_t& event) { gotEvent(event); };
    callbacks.timer = [this](int milliseconds) {
        // A negative time means stop. Starting a running timer begins its wait anew, and being
        // single-shot it fires once per request.
        if (milliseconds < 0) {
            _timer->stop();
        } else {
            _timer->start(milliseconds);
        }
    };
    _receiver = std::make_unique<events::EventReceiver>(ownSystemId, ownComponentId, systemId, componentId,
                                                        std::move(callbacks));
    connect(_timer, &QTimer::timeout, this, [this] { _receiver->timeout(); });

    qRegisterMetaType<QSharedPointer<events::parser::ParsedEvent>>("QSharedPointer<events::parser::ParsedEvent>");
    qRegisterMetaType<QSharedPointer<events::parser::ParsedEvent>>("ParsedEvent");
}

// Defined here because the header only forward-declares Parser and EventReceiver, and unique_ptr
// needs the complete types to delete them.
EventHandler::~EventHandler() = default;

void EventHandler::_setFormatHooks(const QString& profile)
{
    events::parser::FormatConfig& config = _parser->formatConfig();
    // Any other profile name leaves the parser's own default in place.
    if (profile == devProfile || profile == normalProfile) {
        config.profile = profile.toStdString();
    }
    config.urlFormatter = urlLink;
    config.paramFormatter = parameterLink;
    config.escape = htmlEscaped;
}

void EventHandler::handleEvents(const mavlink_message_t& message)
{
    _receiver->processMessage(message);
}

void EventHandler::gotEvent(const mavlink_event_t& event)
{
    if (!_parser->hasDefinitions()) {
        // Tested before the append, so up to 51 events can wait: the 52nd arrival finds 51, clears
        // them and becomes the only one left.
        if (_pendingEvents.count() > maxPendingEvents) {
            _pendingEvents.clear();
        }
        qCDebug(EventsLog) << "No metadata, queuing event, ID:" << event.id << "num pending:" << _pendingEvents.count();
        _pendingEvents.append(event);
        return;
    }
    std::unique_ptr<events::parser::ParsedEvent> parsedEvent = _parser->parse(event);
    if (!parsedEvent) {
        qCWarning(EventsLog) << "Got Event w/o known metadata: ID:" << event.id << "comp id:" << int(_componentId);
        return;
    }
    qCDebug(EventsLog) << "Got Event: ID:" << parsedEvent->id()
                       << "namespace:" << QString::fromStdString(parsedEvent->eventNamespace())
                       << "name:" << QString::fromStdString(parsedEvent->name())
                       << "msg:" << QString::fromStdString(parsedEvent->message());
    // The checks must see the event before the callback below takes ownership of it.
    if (_healthAndArmingChecks->handleEvent(*parsedEvent)) {
        _healthAndArmingChecksValid = true;
        emit healthAndArmingChecksUpdated();
    }
    _handleEventCallback(std::move(parsedEvent));
}

void EventHandler::setMetadata(const QString& metadataJsonFileName)
{
    if (!_parser->loadDefinitionsFile(metadataJsonFileName.toStdString())) {
        qCWarning(EventsLog) << "Failed to load events JSON metadata file";
        return;
    }
    if (!_parser->hasDefinitions()) {
        return;
    }
    // The list is emptied before the replay because gotEvent may append to it, which must not
    // happen to a list being walked.
    const QList<mavlink_event_t> pendingEvents = std::exchange(_pendingEvents, {});
    for (const mavlink_event_t& event : pendingEvents) {
        gotEvent(event);
    }
}

int EventHandler::getModeGroup(int32_t customMode) const
{
    // The same bits read as unsigned, so -1 looks for 4294967295. The first group holding the mode
    // wins.
    const auto mode = static_cast<uint32_t>(customMode);
    for (const auto& [group, modes] : _parser->navigationModeGroups(_componentId)) {
        if (modes.count(mode)) {
            return group;
        }
    }
    return -1;
}

bool EventHandler::healthAndArmingChecksSupported() const
{
    return _parser->supportedProtocols(_componentId).count(healthAndArmingCheckProtocol) > 0;
}

const events::HealthAndArmingChecks::Results& EventHandler::healthAndArmingCheckResults() const
{
    return _healthAndArmingChecks->results();
}
