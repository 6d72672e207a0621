/*
 * Joins status text chunks into whole texts, decides which to drop, speak or pass on, and keeps
 * the message counts. Completed texts come either from a newly arrived chunk or from the timer
 * that ends the wait for missing ones, and both ways lead to the same final step. The counts
 * follow a separate path, driven by the message handler's signals, and grow for the active vehicle
 * only.
 */
#include "Vehicle.h"

#include "AudioOutput.h"
#include "EventHandler.h"
#include "MultiVehicleManager.h"
#include "Tav.h"
#include "TavToolbox.h"
#include "UASMessage.h"
#include "UASMessageHandler.h"

namespace {

const QString px4EventMarker = QStringLiteral("\t");
const QString speakMarker = QStringLiteral("#");
constexpr int preArmTextRepeatMs = 10000;

// "PreArm" must match in case and counts at any severity; "preflight" matches in any case but only
// when milder than an alert. MAVLink numbers severities from 0 for emergency to 7 for debug, so a
// greater number is a milder text.
bool isPreArmText(const QString& text, int severity)
{
    return text.startsWith(QLatin1String("PreArm"), Qt::CaseSensitive) ||
           (text.startsWith(QLatin1String("preflight"), Qt::CaseInsensitive) && severity > MAV_SEVERITY_ALERT);
}

} // namespace

void Vehicle::_initStatusTexts()
{
    _statusTextClock = Tav::monotonicMsecs;
    // Single shot, because each run waits for one deadline and the next one is worked out afresh
    // afterwards.
    _chunkedStatusTextTimer.setSingleShot(true);
    connect(&_chunkedStatusTextTimer, &QTimer::timeout, this, &Vehicle::_chunkedStatusTextTimeout);

    UASMessageHandler* messageHandler = _toolbox->uasMessageHandler();
    connect(messageHandler, &UASMessageHandler::textMessageCountChanged, this, &Vehicle::_handleTextMessage);
    connect(messageHandler, &UASMessageHandler::textMessageReceived, this, &Vehicle::_handletextMessageReceived);
}

void Vehicle::setStatusTextClock(StatusTextClock clock)
{
    _statusTextClock = std::move(clock);
}

void Vehicle::_handleStatusText(const mavlink_message_t& message)
{
    mavlink_statustext_t statusText;
    mavlink_msg_statustext_decode(&message, &statusText);
    // A text that fills the whole field has no terminating zero, so the field's size goes along as
    // the limit.
    const QByteArray chunk = StatusTextAssembler::textBytes(statusText.text, sizeof(statusText.text));

    // Looks at the single chunk as it arrived, not at the joined text, which is why the chunk's id
    // and sequence number are passed too.
    const QString hvkFirmwareVersion = _hvkFirmwareVersionFromStatusText(
        QString::fromUtf8(chunk), _firmwareType == MAV_AUTOPILOT_PX4, message.compid, _defaultComponentId,
        statusText.id, statusText.chunk_seq);
    if (!hvkFirmwareVersion.isEmpty() && hvkFirmwareVersion != _hvkFirmwareVersion) {
        _hvkFirmwareVersion = hvkFirmwareVersion;
        emit hvkFirmwareVersionChanged();
    }

    const QList<StatusTextAssembler::CompletedText> completed = _statusTextAssembler.addChunk(
        message.compid, statusText.severity, statusText.id, statusText.chunk_seq, chunk);
    // The new chunk may have started or finished a text, so the nearest deadline is asked for
    // again.
    _armChunkedStatusTextTimer();
    for (const StatusTextAssembler::CompletedText& text : completed) {
        _chunkedStatusTextCompleted(text);
    }
}

void Vehicle::_armChunkedStatusTextTimer()
{
    const qint64 msecsToDeadline = _statusTextAssembler.msecsToNextDeadline();
    // A negative value means there is no deadline to wait for. Otherwise start() replaces a
    // running wait, so one timer serves all unfinished texts.
    if (msecsToDeadline < 0) {
        _chunkedStatusTextTimer.stop();
    } else {
        _chunkedStatusTextTimer.start(static_cast<int>(msecsToDeadline));
    }
}

void Vehicle::_chunkedStatusTextTimeout()
{
    const QList<StatusTextAssembler::CompletedText> completed = _statusTextAssembler.expire();
    // The timer has just run out and does not repeat; texts with a later deadline need it armed
    // again.
    _armChunkedStatusTextTimer();
    for (const StatusTextAssembler::CompletedText& text : completed) {
        _chunkedStatusTextCompleted(text);
    }
}

void Vehicle::_chunkedStatusTextCompleted(const StatusTextAssembler::CompletedText& completed)
{
    QString text = completed.text;
    const int severity = completed.severity;

    // PX4 marks a text that is also sent as an event with a trailing tab. Dropped here, it is
    // neither spoken nor listed.
    if (_firmwareType == MAV_AUTOPILOT_PX4 && text.endsWith(px4EventMarker)) {
        qCDebug(VehicleLog) << "Dropping message (expected as event):" << text;
        return;
    }

    bool skipSpeech = false;
    if (isPreArmText(text, severity)) {
        if (_eventHandler(completed.componentId)->healthAndArmingChecksSupported()) {
            qCDebug(VehicleLog) << "Dropping preflight message (expected as event):" << text;
            return;
        }
        const qint64 now = _statusTextClock();
        const auto lastTime = _preArmTextTimes.constFind(text);
        // Only speech and the prearm error are held back; the text is still passed on below. The
        // stored time is not moved by a repeat: the same text at 0, 4000 and 10000 ms is new, held
        // back, and new again, as 10000 is not below the limit. Moving it would silence a text
        // that keeps repeating.
        if (lastTime != _preArmTextTimes.cend() && now - *lastTime < preArmTextRepeatMs) {
            skipSpeech = true;
        } else {
            _preArmTextTimes.insert(text, now);
            setPrearmError(text);
        }
    }

    // Covers notice (5) and the more severe levels below it; milder texts are spoken only when
    // they carry the marker.
    bool speak = severity <= MAV_SEVERITY_NOTICE;
    if (text.startsWith(speakMarker)) {
        // Removed before the text is spoken or shown. A marker does not override skipSpeech.
        text.remove(0, speakMarker.length());
        speak = true;
    }
    if (speak && !skipSpeech) {
        _toolbox->audioOutput()->say(text);
    }

    // Escaped once, here: the message lists show it as HTML.
    emit textMessageReceived(_id, completed.componentId, severity, text.toHtmlEscaped(), QString());
    // After the pages had it: a page that logs the vehicle's texts shows the
    // outcome before the run ends.
    _takeCompassMotorRunOutcome(completed.componentId, text);
}

void Vehicle::_handleTextMessage(int newCount)
{
    // Zero means that the list was emptied. This comes before the check for the active vehicle, so
    // an inactive one resets its counts too.
    if (newCount == 0) {
        _errorCount = 0;
        _warningCount = 0;
        _normalCount = 0;
        _newMessageCount = 0;
        _messageCount = 0;
        _messageType = MessageType::None;
        emit newMessageCountChanged();
        emit messageTypeChanged();
        emit messageCountChanged();
        emit formattedMessagesChanged();
        return;
    }

    // The handler lists the active vehicle's texts only; another vehicle
    // taking the counts would leave the active one without them.
    if (_multiVehicleManager->activeVehicle() != this) {
        return;
    }
    UASMessageHandler* messageHandler = _toolbox->uasMessageHandler();
    const MessageType previousType = _messageType;
    // The handler's counts are added to this vehicle's running totals, which last until the list
    // is emptied.
    if (const int errors = messageHandler->takeErrorCount()) {
        _errorCount += errors;
        _messageType = MessageType::Error;
    }
    if (const int warnings = messageHandler->takeWarningCount()) {
        _warningCount += warnings;
        // Taking the greater type keeps an earlier error from being lowered by a later warning;
        // this relies on the order of the MessageType values.
        _messageType = qMax(_messageType, MessageType::Warning);
    }
    if (const int normals = messageHandler->takeNormalCount()) {
        _normalCount += normals;
        _messageType = qMax(_messageType, MessageType::Normal);
    }

    const int newMessageCount = _errorCount + _warningCount + _normalCount;
    if (newMessageCount != _newMessageCount) {
        _newMessageCount = newMessageCount;
        emit newMessageCountChanged();
    }
    if (_messageType != previousType) {
        emit messageTypeChanged();
    }
    if (newCount != _messageCount) {
        _messageCount = newCount;
        emit messageCountChanged();
    }
}

void Vehicle::_handletextMessageReceived(UASMessage* message)
{
    if (!message) {
        return;
    }
    // The first signal carries just this text, for a view that appends; the second makes readers
    // of the whole list fetch it again.
    emit newFormattedMessage(message->formattedText());
    emit formattedMessagesChanged();
}

QString Vehicle::formattedMessages() const
{
    QString messages;
    for (const std::unique_ptr<UASMessage>& message : _toolbox->uasMessageHandler()->messages()) {
        messages += message->formattedText();
    }
    return messages;
}
