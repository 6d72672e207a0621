// User messages, telemetry-log saving, the newer-version notice, quit
// handling and queued-signal compression of the application object.

#include "TavApplication.h"

#include "AppSettings.h"
#include "SettingsManager.h"
#include "TavCorePlugin.h"
#include "TavFileDownload.h"
#include "TavStreamedFile.h"
#include "TavToolbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTextStream>

#include <tuple>

#include <private/qobject_p.h>
#include <private/qthread_p.h>

namespace {

constexpr const char* telemetryLogExtension = "tlog";
// This one format both writes the names in saveTelemetryLogOnMainThread and recognises them in
// isTelemetryLogName, so a change affects both. The time uses dashes because Windows does not
// allow colons in file names.
constexpr const char* telemetryLogDateFormat = "yyyy-MM-dd hh-mm-ss";

// Only the start of the text counts. "PreArm" must match exactly, while "preflight" matches in any
// case, so "PREFLIGHT FAIL" is caught and "prearm: x" is not.
bool startsWithPreflightText(const QString& message)
{
    return message.startsWith(QLatin1String("PreArm"), Qt::CaseSensitive) ||
           message.startsWith(QLatin1String("preflight"), Qt::CaseInsensitive);
}

// The names logs are saved under: the date, a number where that was taken,
// the extension.
bool isTelemetryLogName(const QString& name)
{
    const QString extension = QLatin1Char('.') + QLatin1String(telemetryLogExtension);
    if (!name.endsWith(extension)) {
        return false;
    }
    // Strips the number that a name collision adds: a date followed by ".2.tlog" loses the
    // extension, then ".2", and leaves the bare date. A leading zero does not match, so ".0" or
    // ".01" stays and makes the date parse fail.
    static const QRegularExpression number(QStringLiteral("\\.[1-9][0-9]*$"));
    const QString date = name.chopped(extension.size()).remove(number);
    return QDateTime::fromString(date, QLatin1String(telemetryLogDateFormat)).isValid();
}

} // namespace

// With a root QML object the dialog is requested at once. Before that, the message joins
// _delayedAppMessages with its title already resolved, and a timer tries again.
void TavApplication::showAppMessage(const QString& message, const QString& title)
{
    const QString dialogTitle = title.isEmpty() ? applicationName() : title;

    if (QObject* rootQmlObject = _rootQmlObject()) {
        // Functions written in QML take and return QVariant, so the strings are wrapped in one and
        // the result is received only to be dropped.
        QVariant ignoredReturn;
        QMetaObject::invokeMethod(rootQmlObject, "_showMessageDialog", Q_RETURN_ARG(QVariant, ignoredReturn),
                                  Q_ARG(QVariant, dialogTitle), Q_ARG(QVariant, message));
        return;
    }
    _delayedAppMessages.append({dialogTitle, message});
    // Each queued message starts its own timer. The first to fire once the root object exists
    // shows the whole list, and the later ones find it empty.
    QTimer::singleShot(_delayedMessageIntervalMs, this, &TavApplication::_showDelayedAppMessages);
}

void TavApplication::_showDelayedAppMessages()
{
    if (!_rootQmlObject()) {
        QTimer::singleShot(_delayedMessageIntervalMs, this, &TavApplication::_showDelayedAppMessages);
        return;
    }
    // The list is emptied before anything is shown, because showAppMessage appends to the same
    // list if the root object is gone again. The loop walks a local copy, in the order the
    // messages arrived.
    const QList<QPair<QString, QString>> delayed = std::exchange(_delayedAppMessages, {});
    for (const auto& [title, message] : delayed) {
        showAppMessage(message, title);
    }
}

// Turns a quit request into an ordinary window close, so that the window can have its say first.
// The base class handles the quit itself only when there is no window or the window has set
// _forceClose.
bool TavApplication::event(QEvent* event)
{
    if (event->type() != QEvent::Quit) {
        return QApplication::event(event);
    }
    QQuickWindow* window = mainWindow();
    if (!window) {
        return QApplication::event(event);
    }
    const bool forceClose = window->property("_forceClose").toBool();
    qDebug() << "Quit event" << forceClose;
    if (forceClose) {
        return QApplication::event(event);
    }
    window->close();
    // The event counts as handled but never reaches the base class, so the event loop keeps
    // running until a later quit finds _forceClose set.
    event->ignore();
    return true;
}

void TavApplication::closeOnTerminationSignal()
{
    QObject* const rootQmlObject = _rootQmlObject();
    QVariant ignoredReturn;
    // invokeMethod returns false when the root object has no such function to call, so a missing
    // window and a missing _beginClose both end in a plain quit.
    if (!rootQmlObject ||
        !QMetaObject::invokeMethod(rootQmlObject, "_beginClose", Q_RETURN_ARG(QVariant, ignoredReturn))) {
        quit();
    }
}

// This slot and the two after it drop their title, so the dialog carries the application name and
// the three severities look alike to the user.
void TavApplication::informationMessageBoxOnMainThread(const QString& /*title*/, const QString& message)
{
    showAppMessage(message);
}

void TavApplication::warningMessageBoxOnMainThread(const QString& /*title*/, const QString& message)
{
    showAppMessage(message);
}

void TavApplication::criticalMessageBoxOnMainThread(const QString& /*title*/, const QString& message)
{
    showAppMessage(message);
}

void TavApplication::showCriticalVehicleMessage(const QString& message)
{
    if (startsWithPreflightText(message)) {
        return;
    }
    QObject* rootQmlObject = _rootQmlObject();
    if (!rootQmlObject) {
        // Not queued: a vehicle message is stale by the time a window exists.
        qWarning() << "Internal error";
        return;
    }
    QVariant ignoredReturn;
    QMetaObject::invokeMethod(rootQmlObject, "showCriticalVehicleMessage", Q_RETURN_ARG(QVariant, ignoredReturn),
                              Q_ARG(QVariant, message));
}

void TavApplication::showRebootAppMessage(const QString& message, const QString& title)
{
    const QTime now = _timeOfDay();
    // The time is stored even when the notice is held back, so the interval runs from the last
    // request and not from the last notice shown.
    const QTime previous = std::exchange(_lastRebootMessageTime, now);
    // An invalid previous time means this is the first request. With requests at 0, 100, 200 and
    // 320 seconds, the first is shown, the next two come only 100 seconds after their predecessor
    // and are dropped, and the last is shown because exactly 120000 ms have passed.
    if (!previous.isValid() || previous.msecsTo(now) >= _rebootMessageIntervalMs) {
        showAppMessage(message, title);
    }
}

// Without a root object the request is dropped, not queued as showAppMessage does with its text.
void TavApplication::showSetupView()
{
    if (QObject* rootQmlObject = _rootQmlObject()) {
        QMetaObject::invokeMethod(rootQmlObject, "showSetupTool");
    }
}

void TavApplication::qmlAttemptWindowClose()
{
    if (QObject* rootQmlObject = _rootQmlObject()) {
        QMetaObject::invokeMethod(rootQmlObject, "attemptWindowClose");
    }
}

void TavApplication::reportMissingParameter(int componentId, const QString& name)
{
    const QPair<int, QString> missingParam(componentId, name);
    // The component is part of the key: the same name missing from two components gives two
    // entries, while a repeat from one component is listed once.
    if (!_missingParams.contains(missingParam)) {
        _missingParams.append(missingParam);
    }
    // Starting a running timer restarts its countdown, so a burst of reports is gathered until a
    // full interval passes without a new one.
    _missingParamsDelayedDisplayTimer.start();
}

void TavApplication::_missingParamsDisplay()
{
    if (_missingParams.isEmpty()) {
        return;
    }
    QStringList params;
    for (const auto& [componentId, name] : qAsConst(_missingParams)) {
        // Component 1 and name ABC give "1:ABC". The name is inserted last, so a percent sign in
        // it is not taken for a placeholder.
        params.append(QStringLiteral("%1:%2").arg(componentId).arg(name));
    }
    _missingParams.clear();
    showAppMessage(tr("Parameters are missing from firmware. You may be running a version of firmware which is not "
                      "fully supported or your firmware has a bug in it. Missing params: %1")
                       .arg(params.join(QStringLiteral(", "))));
}

// Only finds the reason and shows nothing, so that the save path can join it with the location of
// the kept log. The toolbox must already exist.
QString TavApplication::_telemetrySavePathProblem() const
{
    const QString saveDirPath = _toolbox->settingsManager()->appSettings()->telemetrySavePath();
    // Has to come before the directory test, since QDir treats an empty path as the current
    // directory, which exists.
    if (saveDirPath.isEmpty()) {
        return tr("Unable to save telemetry log. Application save directory is not set.");
    }
    if (!QDir(saveDirPath).exists()) {
        return tr("Unable to save telemetry log. Telemetry save directory \"%1\" does not exist.").arg(saveDirPath);
    }
    return QString();
}

// Returns true when the path can be used; otherwise the user has already been told why.
bool TavApplication::_checkTelemetrySavePath()
{
    const QString problem = _telemetrySavePathProblem();
    if (!problem.isEmpty()) {
        showAppMessage(problem);
    }
    return problem.isEmpty();
}

void TavApplication::checkTelemetrySavePathOnMainThread()
{
    _checkTelemetrySavePath();
}

// Copies the recorded log under a free, dated name and removes the original last. Each failure
// goes through _keepTelemetryLog and leaves the original in place.
void TavApplication::saveTelemetryLogOnMainThread(const QString& tempLogfile)
{
    const QString problem = _telemetrySavePathProblem();
    if (!problem.isEmpty()) {
        _keepTelemetryLog(tempLogfile, problem);
        return;
    }
    const QDir saveDir(_toolbox->settingsManager()->appSettings()->telemetrySavePath());
    TavStreamedFile::removeUnfinishedCopies(saveDir.absolutePath(), isTelemetryLogName);
    // The middle part is empty at first and then ".1", ".2" and so on, placed before the
    // extension. isTelemetryLogName expects exactly this shape.
    const QString nameFormat = QStringLiteral("%1%2.%3");
    QString saveFileName = nameFormat.arg(QDateTime::currentDateTime().toString(telemetryLogDateFormat), QString(),
                                          QLatin1String(telemetryLogExtension));
    // Any entry takes a name, a dangling link too: a log is never saved over one.
    for (int index = 1; TavStreamedFile::nameTaken(saveDir.absoluteFilePath(saveFileName)); ++index) {
        // The clock is read again for each attempt while the index keeps counting, so a numbered
        // name may carry a later second than the first name tried.
        saveFileName = nameFormat.arg(QDateTime::currentDateTime().toString(telemetryLogDateFormat),
                                      QStringLiteral(".%1").arg(index), QLatin1String(telemetryLogExtension));
    }

    const QString saveFilePath = saveDir.absoluteFilePath(saveFileName);
    QString errorString;
    if (!TavStreamedFile::copy(tempLogfile, saveFilePath, errorString)) {
        _keepTelemetryLog(tempLogfile, tr("Unable to save telemetry log. Error copying telemetry to '%1': '%2'.")
                                           .arg(saveFilePath, errorString));
        return;
    }
    // Reached only after the copy has succeeded; removing the original any earlier could lose the
    // log.
    QFile::remove(tempLogfile);
}

void TavApplication::_keepTelemetryLog(const QString& tempLogfile, const QString& reason)
{
    // The flight's only record: it is never deleted unsaved.
    qWarning() << "Telemetry log kept unsaved in" << tempLogfile;
    showAppMessage(reason + QLatin1Char(' ') +
                   tr("The log is kept in '%1' and offered again at the next start.").arg(tempLogfile));
}

// The three outputs are written only on success, so a caller's values survive text that does not
// parse.
bool TavApplication::_parseVersionText(const QString& versionString, int& majorVersion, int& minorVersion,
                                       int& buildVersion)
{
    // The pattern is not anchored: "Tav v4.2.10-beta" yields 4, 2 and 10, while "4.2.10" without
    // the v is refused.
    static const QRegularExpression versionPattern(QStringLiteral("v(\\d+)\\.(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = versionPattern.match(versionString);
    if (!match.hasMatch() || match.lastCapturedIndex() != 3) {
        return false;
    }
    majorVersion = match.captured(1).toInt();
    minorVersion = match.captured(2).toInt();
    buildVersion = match.captured(3).toInt();
    return true;
}

void TavApplication::_checkForNewVersion()
{
    // Stores the running version in the members that the download slot compares with later. If the
    // version text does not parse there is nothing to compare, and no download starts.
    if (!_parseVersionText(applicationVersion(), _majorVersion, _minorVersion, _buildVersion)) {
        return;
    }
    const QString versionCheckFile = _toolbox->corePlugin()->versionCheckFileUrl();
    if (versionCheckFile.isEmpty()) {
        return;
    }
    auto* download = new TavFileDownload(this);
    connect(download, &TavFileDownload::downloadComplete, this,
            &TavApplication::_tavCurrentStableVersionDownloadComplete);
    // The completion slot deletes the object after a download; when none could be started, it is
    // deleted here.
    if (!download->download(versionCheckFile)) {
        download->deleteLater();
    }
}

// Must be reached through the download object's signal, because it uses sender() without a null
// check.
void TavApplication::_tavCurrentStableVersionDownloadComplete(const QString& /*remoteFile*/, const QString& localFile,
                                                              const QString& errorMsg)
{
    if (!errorMsg.isEmpty()) {
        qDebug() << "Download Tav stable version failed" << errorMsg;
    } else {
        QFile versionFile(localFile);
        if (versionFile.open(QIODevice::ReadOnly)) {
            const QString versionLine = QTextStream(&versionFile).readLine();
            qDebug() << versionLine;
            int majorVersion = 0;
            int minorVersion = 0;
            int buildVersion = 0;
            // The tuples compare number by number from the left, so 4.10.0 is newer than 4.9.5. An
            // equal version brings no message.
            if (_parseVersionText(versionLine, majorVersion, minorVersion, buildVersion) &&
                std::tie(majorVersion, minorVersion, buildVersion) >
                    std::tie(_majorVersion, _minorVersion, _buildVersion)) {
                showAppMessage(tr("There is a newer version of %1 available. You can download it from %2.")
                                   .arg(applicationName(), _toolbox->corePlugin()->versionDownloadSite()),
                               tr("New Version Available"));
            }
        }
    }
    // Runs after success and failure alike. The QFile above has gone out of scope and is closed by
    // now, which matters on Windows, where an open file generally cannot be deleted.
    TavFileDownload::removeDownloadedFile(localFile);
    // The sender is still emitting its signal, so it must not be deleted directly.
    sender()->deleteLater();
}

int TavApplication::CompressedSignalList::_signalIndex(const QMetaMethod& method)
{
    if (method.methodType() != QMetaMethod::Signal) {
        qWarning() << "Internal error: TavApplication::CompressedSignalList::_signalIndex not a signal"
                   << method.methodType();
        return -1;
    }
    int signalIndex = -1;
    const QMetaObject* metaObject = method.enclosingMetaObject();
    // Method indexes start with those of the base classes, so inherited signals are counted too.
    // For a signal, a slot and another signal in a row, the last has method index 2 but signal
    // index 1. That is the numbering signalId() uses in compressEvent.
    for (int methodIndex = 0; methodIndex <= method.methodIndex(); ++methodIndex) {
        if (metaObject->method(methodIndex).methodType() == QMetaMethod::Signal) {
            ++signalIndex;
        }
    }
    return signalIndex;
}

void TavApplication::CompressedSignalList::add(const QMetaMethod& method)
{
    const int signalIndex = _signalIndex(method);
    if (signalIndex != -1) {
        // The key is the class that declares the signal, even if the method was looked up through
        // a derived class; contains() relies on this.
        _signals[method.enclosingMetaObject()].insert(signalIndex);
    }
}

bool TavApplication::CompressedSignalList::contains(const QMetaObject* metaObject, int signalIndex) const
{
    // A signal registered by the class that declares it is compressed for
    // senders of every class derived from it as well.
    for (const QMetaObject* type = metaObject; type; type = type->superClass()) {
        // The same index is valid at each step up, because a derived class numbers its own signals
        // after the inherited ones. An unrelated class with an equal index does not match, as only
        // ancestors are visited.
        const auto it = _signals.constFind(type);
        if (it != _signals.constEnd() && it->contains(signalIndex)) {
            return true;
        }
    }
    return false;
}

void TavApplication::addCompressedSignal(const QMetaMethod& method)
{
    // Registrations happen on the GUI thread while objects are set up, before
    // other threads post the signals they name.
    _compressedSignals.add(method);
}

// Qt calls this while posting an event, with the posted-event lock held, so posting to the same
// thread from here would block. True means the event has been taken over; false lets the caller
// append it to the queue.
bool TavApplication::compressEvent(QEvent* event, QObject* receiver, QPostEventList* postedEvents)
{
    if (event->type() != QEvent::MetaCall) {
        return QApplication::compressEvent(event, receiver, postedEvents);
    }
    const auto* metaCallEvent = static_cast<const QMetaCallEvent*>(event);
    // A queued call need not stem from a signal: one made through QMetaObject::invokeMethod can
    // have no sender, and is left to the base class.
    if (!metaCallEvent->sender() ||
        !_compressedSignals.contains(metaCallEvent->sender()->metaObject(), metaCallEvent->signalId())) {
        return QApplication::compressEvent(event, receiver, postedEvents);
    }

    QPostEvent* pending = _compressedCallHints.pendingCallFor(postedEvents, receiver, metaCallEvent);
    if (!pending) {
        return false;
    }
    // Deleting an event still marked as posted would take the posted-event
    // lock that our caller holds; assigning a fresh event clears the mark.
    static_cast<QEvent&>(*pending->event) = QEvent(pending->event->type());
    delete pending->event;
    // The new call takes over the old one's queue entry. If values 1, 2 and 3 are posted before
    // delivery, the receiver gets one call with 3, at the place where 1 was queued.
    pending->event = event;
    return true;
}
