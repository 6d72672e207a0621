/*
 * Turns each text of the active vehicle into a styled HTML line, keeps it in a list owned here
 * and, when switched on, raises error-level texts to the user. setToolbox makes the connection
 * through which _activeVehicleChanged learns of a vehicle, and that slot in turn routes the
 * vehicle's texts to handleTextMessage. Severity counters run beside the list: the take methods
 * drain them and clearMessages zeroes them, while the error total survives both.
 */
#include "UASMessageHandler.h"

#include "MAVLinkLib.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "UASMessage.h"
#include "Vehicle.h"

#include <QMutexLocker>
#include <QTime>

#include <utility>

namespace {

const QString lineBreak = QStringLiteral("\n");
const QString htmlLineBreak = QStringLiteral("<br/>");
const QString px4CalibrationPrefix = QStringLiteral("[cal] ");
// Written unchanged into the style attribute of a line's font tag, one for each of the three
// counters.
const QString errorStyle = QStringLiteral("<#E>");
const QString warningStyle = QStringLiteral("<#I>");
const QString normalStyle = QStringLiteral("<#N>");

// The vehicle hands its texts over HTML-escaped, so they cannot add markup
// to the lists; only the line breaks become HTML here.
QString htmlOf(const QString& escapedText)
{
    return QString(escapedText).replace(lineBreak, htmlLineBreak);
}

// The leading space parts the label from the closing bracket of the time stamp. An unknown
// severity adds nothing, so its line reads "[time] text" instead of "[time] Error: text".
QString severityText(int severity)
{
    switch (severity) {
    case MAV_SEVERITY_EMERGENCY:
        return UASMessageHandler::tr(" EMERGENCY:");
    case MAV_SEVERITY_ALERT:
        return UASMessageHandler::tr(" ALERT:");
    case MAV_SEVERITY_CRITICAL:
        return UASMessageHandler::tr(" Critical:");
    case MAV_SEVERITY_ERROR:
        return UASMessageHandler::tr(" Error:");
    case MAV_SEVERITY_WARNING:
        return UASMessageHandler::tr(" Warning:");
    case MAV_SEVERITY_NOTICE:
        return UASMessageHandler::tr(" Notice:");
    case MAV_SEVERITY_INFO:
        return UASMessageHandler::tr(" Info:");
    case MAV_SEVERITY_DEBUG:
        return UASMessageHandler::tr(" Debug:");
    default:
        return QString();
    }
}

} // namespace

QString UASMessageHandler::plainText(const QString& escapedText)
{
    // Ampersands last, so that "&amp;lt;" stays "&lt;".
    return QString(escapedText)
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
}

UASMessageHandler::UASMessageHandler(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

UASMessageHandler::~UASMessageHandler()
{
    // Receivers can still hear the final count of 0, as QObject drops its connections later, in
    // its own destructor.
    clearMessages();
}

void UASMessageHandler::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    connect(toolbox->multiVehicleManager(), &MultiVehicleManager::activeVehicleChanged, this,
            &UASMessageHandler::_activeVehicleChanged);
    emit textMessageReceived(nullptr);
    emit textMessageCountChanged(0);
}

// The old connection goes before the new one is made, even if the same vehicle is announced again;
// otherwise each text would be handled twice.
void UASMessageHandler::_activeVehicleChanged(Vehicle* vehicle)
{
    // The QPointer reads null once its vehicle is destroyed, and Qt has then removed the
    // connection itself.
    if (_activeVehicle) {
        disconnect(_activeVehicle, &Vehicle::textMessageReceived, this, &UASMessageHandler::handleTextMessage);
        _activeVehicle = nullptr;
        clearMessages();
        emit textMessageReceived(nullptr);
    }
    if (vehicle) {
        // Needed when there was no vehicle before and the branch above did not run. On a switch
        // between two vehicles the list is already empty, and the count of 0 is simply sent twice.
        clearMessages();
        _activeVehicle = vehicle;
        connect(_activeVehicle, &Vehicle::textMessageReceived, this, &UASMessageHandler::handleTextMessage);
    }
}

// Destroys the messages, so pointers obtained from messages() or from an earlier signal must not
// be used afterwards.
void UASMessageHandler::clearMessages()
{
    {
        QMutexLocker locker(&_mutex);
        _messages.clear();
        _errorCount = 0;
        _warningCount = 0;
        _normalCount = 0;
    }
    // Sent after the lock is released: the mutex is not recursive, and a receiver that calls a
    // take method from its slot would otherwise deadlock.
    emit textMessageCountChanged(0);
}

int UASMessageHandler::_take(int& count)
{
    // The counter comes in by reference so that it is first read under the lock. Reading and
    // zeroing in one locked step means no message counted in between is lost: 3 is returned and 0
    // left.
    QMutexLocker locker(&_mutex);
    return std::exchange(count, 0);
}

int UASMessageHandler::takeErrorCount()
{
    return _take(_errorCount);
}

int UASMessageHandler::takeWarningCount()
{
    return _take(_warningCount);
}

int UASMessageHandler::takeNormalCount()
{
    return _take(_normalCount);
}

int UASMessageHandler::errorCountTotal() const
{
    QMutexLocker locker(&_mutex);
    return _errorCountTotal;
}

// Called with the mutex held.
QString UASMessageHandler::_countAndStyle(int severity)
{
    if (severity >= MAV_SEVERITY_EMERGENCY && severity <= MAV_SEVERITY_ERROR) {
        ++_errorCount;
        ++_errorCountTotal;
        return errorStyle;
    }
    if (severity == MAV_SEVERITY_WARNING || severity == MAV_SEVERITY_NOTICE) {
        ++_warningCount;
        return warningStyle;
    }
    // Besides info and debug, this takes any value outside the known range, such as -1 or 9.
    ++_normalCount;
    return normalStyle;
}

void UASMessageHandler::handleTextMessage(int /*systemId*/, int componentId, int severity, const QString& text,
                                          const QString& description)
{
    // PX4 reports calibration progress in these lines; the calibration
    // screens read them, the message list would only fill up.
    if (_activeVehicle && _activeVehicle->firmwareType() == MAV_AUTOPILOT_PX4 &&
        text.startsWith(px4CalibrationPrefix)) {
        return;
    }

    QString messageText = htmlOf(text);
    if (!description.isEmpty()) {
        messageText += QStringLiteral("<br/><small><small>") + htmlOf(description) + QStringLiteral("</small></small>");
    }

    std::unique_ptr<UASMessage> message;
    {
        QMutexLocker locker(&_mutex);
        // The first component seen is remembered, and lines carry a component tag only once
        // another one reports. With components 1, 1, 190, 1 the first two lines have no tag, the
        // third has COMP:190 and the fourth COMP:1.
        if (_activeComponent < 0) {
            _activeComponent = componentId;
        } else if (componentId != _activeComponent) {
            _multipleComponents = true;
        }
        const QString style = _countAndStyle(severity);
        const QString time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
        const QString componentText = _multipleComponents ? QStringLiteral(" COMP:%1").arg(componentId) : QString();
        // One arg() call with all five strings replaces the markers in a single pass, so a "%1"
        // inside the vehicle's text stays as it is. Chained calls would substitute into it.
        const QString formattedText = QStringLiteral("<font style=\"%1\">[%2%3]%4 %5</font><br/>")
                                          .arg(style, time, componentText, severityText(severity), messageText);
        message = std::make_unique<UASMessage>(componentId, severity, messageText, formattedText);
    }

    // A receiver may clear the list, so the message is not used after the signals.
    const bool raise = _showErrorsInToolbar && message->severityIsError();
    // The local pointer still owns the message here, so a receiver that clears the list cannot
    // destroy it. It is not yet in messages(); the count signal below follows once it is.
    emit textMessageReceived(message.get());
    _messages.push_back(std::move(message));
    emit textMessageCountChanged(static_cast<int>(_messages.size()));

    if (raise) {
        // A dialog shows plain text: the HTML of the list would show as tags.
        QString shown = plainText(text);
        if (!description.isEmpty()) {
            shown += lineBreak + plainText(description);
        }
        _app->showCriticalVehicleMessage(shown);
    }
}
