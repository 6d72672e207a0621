/*
 * Records the log stream of the active PX4 vehicle into ULog files, lists those files and posts
 * the selected ones to the review service. Stream payloads reach _mavlinkLogData and go on to the
 * processor held in _processor; while that pointer is null, no recording is open. The start
 * command is answered later, so _startWaits and _startOwed carry its state between startLogging
 * and _startAnswered. Uploads run as a chain: uploadLog sends the first selected record that
 * qualifies, and _uploadFinished calls it again until none is left. setToolbox has to run first,
 * since it finds the folder, lists the old recordings and connects to vehicle changes.
 */
#include "MAVLinkLogManager.h"

#include "AppSettings.h"
#include "Fact.h"
#include "MAVLinkLogFiles.h"
#include "MAVLinkLogProcessor.h"
#include "MultiVehicleManager.h"
#include "QmlObjectListModel.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavReplySizeLimit.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QSettings>

TAV_LOGGING_CATEGORY(MAVLinkLogManagerLog, "MAVLinkLogManagerLog")

namespace {

// The group and key names locate values that users have already stored. Renaming one makes the old
// value unreachable, and the next start falls back to the default.
const QString settingsGroup = QStringLiteral("MAVLinkLogGroup");
const QString emailKey = QStringLiteral("Email");
const QString descriptionKey = QStringLiteral("Description");
const QString uploadURLKey = QStringLiteral("LogURL");
const QString videoURLKey = QStringLiteral("VideoURL");
const QString autoUploadKey = QStringLiteral("EnableAutoUpload");
const QString autoStartKey = QStringLiteral("EnableAutoStart");
const QString deleteKey = QStringLiteral("EnableDelete");
const QString windSpeedKey = QStringLiteral("WindSpeed");
const QString ratingKey = QStringLiteral("RateKey");
const QString publicLogKey = QStringLiteral("PublicLog");
const QString uLogExtension = QStringLiteral(".ulg");
const QString defaultDescription = QStringLiteral("Tavrion Session");
constexpr int httpOk = 200;

// The name goes between the quotes unescaped, so it must hold no quote itself; the callers pass
// fixed words. Free text belongs in the value, which travels as the UTF-8 body.
QHttpPart textPart(const QString& name, const QString& value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
    part.setBody(value.toUtf8());
    return part;
}

// A stored value of the wrong type is as good as none.
QString storedString(const QSettings& settings, const QString& key, const QString& fallback)
{
    const QVariant value = settings.value(key);
    return value.isValid() && value.canConvert<QString>() ? value.toString() : fallback;
}

// Compares the text form, so a real boolean and the words "true" and "false" from a settings file
// read alike. Other text, such as "1" or "TRUE", gives the fallback and a warning; a missing key
// gives the fallback silently.
bool storedBool(const QSettings& settings, const QString& key, bool fallback)
{
    const QVariant value = settings.value(key);
    if (!value.isValid()) return fallback;
    const QString text = value.toString();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    qCWarning(MAVLinkLogManagerLog) << "Ignoring stored" << key << "that is no boolean:" << text;
    return fallback;
}

// A missing key reads as empty text, which fails to parse, so it yields the fallback too. The
// contains() check keeps the warning for values that are present but malformed, such as "12.5".
int storedInt(const QSettings& settings, const QString& key, int fallback)
{
    bool ok = false;
    const int value = settings.value(key).toString().toInt(&ok);
    if (settings.contains(key) && !ok) {
        qCWarning(MAVLinkLogManagerLog) << "Ignoring stored" << key << "that is no integer:" << settings.value(key);
    }
    return ok ? value : fallback;
}

} // namespace

const QString MAVLinkLogManager::defaultUploadURL = QStringLiteral("https://logs.px4.io/upload");

MAVLinkLogManager::MAVLinkLogManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , _logFiles(new QmlObjectListModel(this))
{
    _loadSettings();
}

MAVLinkLogManager::~MAVLinkLogManager() = default;

// Without a usable folder this returns before connecting to activeVehicleChanged. _vehicle then
// stays null, canStartLog() stays false and no recording is begun.
void MAVLinkLogManager::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    // Keeps the QML engine from claiming this object and deleting it through its garbage collector
    // while the C++ side still uses it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    qmlRegisterUncreatableType<MAVLinkLogManager>("Tavrion.MAVLinkLogManager", 1, 0, "MAVLinkLogManager",
                                                  QStringLiteral("Reference only"));

    _logFolder = toolbox->settingsManager()->appSettings()->logSavePath();
    // Without a save folder there is nowhere to record to.
    if (_logFolder.isEmpty() || !QDir().mkpath(_logFolder)) {
        qCWarning(MAVLinkLogManagerLog) << "Could not create MAVLink log download path:" << _logFolder;
        _loggingDisabled = true;
        return;
    }
    const QDir folder(_logFolder);
    const QStringList names = folder.entryList({QLatin1Char('*') + uLogExtension}, QDir::Files, QDir::Name);
    // Recordings from earlier sessions become records as well, so they can be selected for upload
    // or deletion like new ones.
    for (const QString& name : names) _insertSorted(new MAVLinkLogFiles(this, folder.filePath(name)));
    qCDebug(MAVLinkLogManagerLog) << "MAVLink logs directory:" << _logFolder;
    connect(toolbox->multiVehicleManager(), &MultiVehicleManager::activeVehicleChanged, this,
            &MAVLinkLogManager::_activeVehicleChanged);
}

// A denial holds until _activeVehicleChanged takes on the next PX4 vehicle and clears it. A start
// that merely failed does not block another try.
bool MAVLinkLogManager::canStartLog() const
{
    return _vehicle && !_loggingDenied;
}

// Walks to the first record with a greater name and inserts before it, so the list stays in
// ascending order and an equal name goes after the one already there. File names begin with the
// padded vehicle number and then the time, which groups recordings by vehicle and orders them by
// age within each group.
void MAVLinkLogManager::_insertSorted(MAVLinkLogFiles* record)
{
    int index = 0;
    while (index < _logFiles->count()) {
        const auto* other = qobject_cast<MAVLinkLogFiles*>(_logFiles->get(index));
        if (other && other->name() > record->name()) break;
        ++index;
    }
    _logFiles->insert(index, record);
}

// Lets go of the old vehicle completely before looking at the new one. A vehicle with other
// firmware than PX4 leaves _vehicle null, so recording is unavailable while it is active.
void MAVLinkLogManager::_activeVehicleChanged(Vehicle* vehicle)
{
    if (_vehicle) {
        disconnect(_vehicle, nullptr, this, nullptr);
        // Has to run while _vehicle still points to the old vehicle, because the stop command goes
        // out through it.
        stopLogging();
        // An answer the vehicle left still owes is no answer for the next one.
        delete _vehicleRequests;
        // The answer that would have cleared this flag can no longer arrive. Left set, it would
        // hold back the next vehicle's first start for good.
        _startWaits = false;
        _vehicle = nullptr;
        emit canStartLogChanged();
    }
    if (!vehicle || vehicle->firmwareType() != MAV_AUTOPILOT_PX4) return;
    _vehicle = vehicle;
    _vehicleRequests = new QObject(this);
    _loggingDenied = false;
    connect(vehicle, &Vehicle::armedChanged, this, &MAVLinkLogManager::_armedChanged);
    connect(vehicle, &Vehicle::mavlinkLogData, this, &MAVLinkLogManager::_mavlinkLogData);
    connect(vehicle, &Vehicle::mavCommandResult, this, &MAVLinkLogManager::_mavCommandResult);
    emit canStartLogChanged();
}

// With auto start on, arming starts a recording and disarming ends the running one, even if that
// one was started by hand. Arming during a recording changes nothing, as startLogging refuses a
// second one.
void MAVLinkLogManager::_armedChanged(bool armed)
{
    if (!_vehicle || !_enableAutoStart) return;
    if (armed) {
        startLogging();
    } else if (_logRunning) {
        stopLogging();
    }
}

void MAVLinkLogManager::_setLogRunning(bool running)
{
    _logRunning = running;
    emit logRunningChanged();
}

// Opens the file before the command goes out, so the first payload, which carries the file header,
// already has somewhere to go. The checks run in order: _createNewLog comes last because it reads
// the vehicle's id and leaves a file on disk.
void MAVLinkLogManager::startLogging()
{
    // With persistence switched off no recording may reach the disk, whether asked for by the user
    // or by arming.
    if (_toolbox->settingsManager()->appSettings()->disableAllPersistence()->rawValue().toBool()) return;
    // A second start while recording would replace the recording that the
    // vehicle's stream is going into.
    if (_processor || !canStartLog() || !_createNewLog()) return;
    _setLogRunning(true);
    // The vehicle takes one start at a time: a start asked while the last
    // one still waits for its answer goes out once that answer came.
    if (_startWaits) {
        // Example: start, stop and start again before the vehicle answers. The second start only
        // sets this flag; _startAnswered sees it when the first answer comes and sends the command
        // then.
        _startOwed = true;
        return;
    }
    _sendStart();
}

void MAVLinkLogManager::_sendStart()
{
    // Set before the command is sent, so an answer delivered during the call itself is not
    // overwritten by a late assignment.
    _startWaits = true;
    Vehicle::MavCmdAckHandlerInfo_s handlerInfo;
    handlerInfo.onResult = _startResult;
    handlerInfo.resultContext = this;
    // Ties the answer to an object that _activeVehicleChanged deletes, so a late answer from the
    // old vehicle is not taken for one from the new vehicle.
    handlerInfo.bindTo(_vehicleRequests);
    _vehicle->_sendMavCommandWorker(false, false, &handlerInfo, _vehicle->defaultComponentId(), MAV_CMD_LOGGING_START,
                                    MAV_FRAME_GLOBAL, 0.0f, 0.0f, 0.0f, 0.0f, 0.0, 0.0, 0.0f);
}

// The handler is a plain function pointer, so the manager travels as the context that _sendStart
// put into handlerInfo.
void MAVLinkLogManager::_startResult(void* resultContext, int /*componentId*/, const mavlink_command_ack_t& ack,
                                     Vehicle::MavCmdResultFailureCode_t /*failureCode*/)
{
    static_cast<MAVLinkLogManager*>(resultContext)->_startAnswered(ack.result);
}

// Settles the one outstanding start. If a newer recording is waiting, this answer says nothing
// about it and its own start goes out now. Otherwise an accepted start leaves the recording
// running, and a refused one removes the file that startLogging had opened in advance.
void MAVLinkLogManager::_startAnswered(uint8_t result)
{
    _startWaits = false;
    const bool accepted = result == MAV_RESULT_ACCEPTED;
    if (result == MAV_RESULT_DENIED) {
        _loggingDenied = true;
        qCWarning(MAVLinkLogManagerLog) << "Start MAVLink log command denied.";
        emit canStartLogChanged();
    } else if (!accepted) {
        qCWarning(MAVLinkLogManagerLog) << "Start MAVLink log command failed.";
    }
    // The answer was to the start of a recording stopped since; the one
    // recording now still needs its own start.
    if (_startOwed) {
        _startOwed = false;
        if (_vehicle) _sendStart();
        return;
    }
    // The recording may have been stopped while the answer was on its way; then there is no file
    // left to withdraw.
    if (accepted || !_processor) return;
    _processor->close();
    if (MAVLinkLogFiles* record = _processor->record()) _deleteLog(record);
    // _deleteLog has already ended the recording if the record was found. Repeating it is harmless
    // and covers the case where the record is gone.
    _endRecording();
}

// Leaves _processor set only on success. The reset on failure matters, because startLogging takes
// a non-null _processor for a running recording and would refuse later starts.
bool MAVLinkLogManager::_createNewLog()
{
    _processor = std::make_unique<MAVLinkLogProcessor>();
    if (!_processor->create(this, _logFolder, static_cast<quint8>(_vehicle->id()))) {
        qCWarning(MAVLinkLogManagerLog) << "Could not create MAVLink log file:" << _processor->fileName();
        _processor.reset();
        return false;
    }
    _insertSorted(_processor->record());
    emit logFilesChanged();
    return true;
}

// The vehicle is told to stop even if no recording is open here. A file that cannot be finished
// properly is discarded instead of being kept or uploaded.
void MAVLinkLogManager::stopLogging()
{
    if (_vehicle) _vehicle->stopMavlinkLog();
    if (!_processor) return;
    if (!_processor->finish()) {
        _discardCutLog();
        return;
    }
    // Fetched before _endRecording, which destroys the processor that is asked for it.
    MAVLinkLogFiles* record = _processor->record();
    _endRecording();
    if (!record) return;
    record->setWriting(false);
    if (!_enableAutoUpload) return;
    record->setSelected(true);
    // During a running upload the record is only selected. _uploadFinished calls uploadLog again,
    // which then picks it up.
    if (!uploading()) uploadLog();
}

// Drops a start still owed to this recording; otherwise the coming answer would make the vehicle
// stream with no file open. Destroying the processor also closes its file.
void MAVLinkLogManager::_endRecording()
{
    _startOwed = false;
    _processor.reset();
    _setLogRunning(false);
}

// Payloads can still arrive after a recording has ended, so data without an open file is dropped
// with a warning.
void MAVLinkLogManager::_mavlinkLogData(Vehicle* /*vehicle*/, uint8_t /*target_system*/,
                                        uint8_t /*target_component*/, uint16_t sequence, uint8_t first_message,
                                        const QByteArray& data, bool /*acked*/)
{
    if (!_processor || !_processor->isOpen() || !_processor->record()) {
        qCWarning(MAVLinkLogManagerLog) << "MAVLink log data received when not expected.";
        return;
    }
    if (_processor->processStreamData(sequence, first_message, data)) return;
    qCWarning(MAVLinkLogManagerLog) << "Error writing MAVLink log file:" << _processor->fileName();
    // Separates a disk failure, which costs the file, from a first payload too short to hold the
    // file header, which only ends the recording.
    if (_processor->writeFailed()) {
        _discardCutLog();
        return;
    }
    _endRecording();
    if (_vehicle) _vehicle->stopMavlinkLog();
}

// A log the disk cut short is no log to keep or upload: the pilot is told,
// the file removed and the recording ended.
void MAVLinkLogManager::_discardCutLog()
{
    // The message below needs the file name and error text, and _deleteLog destroys the processor
    // that holds them. So the order is close, tell, delete.
    _processor->close();
    tavApp()->showAppMessage(tr("Log recording stopped: could not write '%1': %2")
                                 .arg(_processor->fileName(), _processor->errorString()));
    // Ends the recording with the file.
    _deleteLog(_processor->record());
}

void MAVLinkLogManager::_mavCommandResult(int /*vehicleId*/, int /*component*/, int command, int result,
                                          int /*failureCode*/)
{
    // A stop ends no request here: its failure is only told.
    if (command != MAV_CMD_LOGGING_STOP || result == MAV_RESULT_ACCEPTED) return;
    qCWarning(MAVLinkLogManagerLog) << "Stop MAVLink log command failed.";
}

// Returns the first selected record in list order, so uploads go by name. Callers loop until this
// returns null, so each round must deselect the record or take it out of the list, or the loop
// would not end.
MAVLinkLogFiles* MAVLinkLogManager::_firstSelected() const
{
    for (int i = 0; i < _logFiles->count(); ++i) {
        auto* record = qobject_cast<MAVLinkLogFiles*>(_logFiles->get(i));
        if (!record) {
            qCWarning(MAVLinkLogManagerLog) << "Internal error";
            continue;
        }
        if (record->selected()) return record;
    }
    return nullptr;
}

void MAVLinkLogManager::deleteLog()
{
    while (MAVLinkLogFiles* record = _firstSelected()) _deleteLog(record);
}

// Ends the recording first if the file is the one being written, which closes it before the
// removal. The upload marker goes too, so that it does not outlive its log.
void MAVLinkLogManager::_deleteLog(MAVLinkLogFiles* record)
{
    // The recording of a deleted file cannot go on into it.
    if (_processor && _processor->record() == record) {
        if (_vehicle) _vehicle->stopMavlinkLog();
        _endRecording();
    }
    const QString path = _logPath(record);
    if (!QFile::remove(path)) qCWarning(MAVLinkLogManagerLog) << "Could not delete MAVLink log file:" << _logFolder;
    const QString marker = MAVLinkLogFiles::uploadedMarkerPath(path);
    if (QFile::exists(marker)) QFile::remove(marker);
    // The record leaves the list even if the file could not be removed. deleteLog relies on this,
    // since a record that stayed selected would be found again forever.
    _logFiles->removeOne(record);
    // Deferred because callers further up still hold the pointer, as _uploadFinished does with
    // _currentUpload.
    record->deleteLater();
    emit logFilesChanged();
}

// Reads the whole group before calling the setters, which write each value back through _store. A
// malformed stored value is thereby replaced with its fallback.
void MAVLinkLogManager::_loadSettings()
{
    QSettings settings;
    settings.beginGroup(settingsGroup);
    const QString email = storedString(settings, emailKey, QString());
    const QString description = storedString(settings, descriptionKey, defaultDescription);
    const QString uploadURL = storedString(settings, uploadURLKey, defaultUploadURL);
    const QString videoURL = storedString(settings, videoURLKey, QString());
    const bool autoUpload = storedBool(settings, autoUploadKey, true);
    const bool autoStart = storedBool(settings, autoStartKey, false);
    const bool deleteAfter = storedBool(settings, deleteKey, false);
    const int windSpeed = storedInt(settings, windSpeedKey, -1);
    const QString rating = storedString(settings, ratingKey, QStringLiteral("notset"));
    const bool publicLog = storedBool(settings, publicLogKey, true);
    settings.endGroup();

    setEmailAddress(email);
    setDescription(description);
    setUploadURL(uploadURL);
    setVideoURL(videoURL);
    setEnableAutoUpload(autoUpload);
    setEnableAutoStart(autoStart);
    setDeleteAfterUpload(deleteAfter);
    setWindSpeed(windSpeed);
    setRating(rating);
    setPublicLog(publicLog);
}

// Each call opens its own QSettings, so the group ends with the call and the change is handed over
// when the object is destroyed.
void MAVLinkLogManager::_store(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.beginGroup(settingsGroup);
    settings.setValue(key, value);
}

// The persistent setters share one order: member, store, signal. A slot that reads the property
// back on the signal then sees the new value. The signal is sent even if the value did not change.
void MAVLinkLogManager::setEmailAddress(const QString& emailAddress)
{
    _emailAddress = emailAddress;
    _store(emailKey, emailAddress);
    emit emailAddressChanged();
}

void MAVLinkLogManager::setDescription(const QString& description)
{
    _description = description;
    _store(descriptionKey, description);
    emit descriptionChanged();
}

void MAVLinkLogManager::setUploadURL(const QString& uploadURL)
{
    _uploadURL = uploadURL.isEmpty() ? defaultUploadURL : uploadURL;
    _store(uploadURLKey, _uploadURL);
    emit uploadURLChanged();
}

// Not stored, unlike the other upload fields, so feedback lasts only as long as this object.
void MAVLinkLogManager::setFeedback(const QString& feedback)
{
    _feedback = feedback;
    emit feedbackChanged();
}

void MAVLinkLogManager::setVideoURL(const QString& videoURL)
{
    _videoURL = videoURL;
    _store(videoURLKey, videoURL);
    emit videoURLChanged();
}

void MAVLinkLogManager::setEnableAutoUpload(bool enable)
{
    _enableAutoUpload = enable;
    _store(autoUploadKey, enable);
    emit enableAutoUploadChanged();
}

void MAVLinkLogManager::setEnableAutoStart(bool enable)
{
    _enableAutoStart = enable;
    _store(autoStartKey, enable);
    emit enableAutoStartChanged();
}

void MAVLinkLogManager::setDeleteAfterUpload(bool enable)
{
    _deleteAfterUpload = enable;
    _store(deleteKey, enable);
    emit deleteAfterUploadChanged();
}

void MAVLinkLogManager::setPublicLog(bool publicLog)
{
    _publicLog = publicLog;
    _store(publicLogKey, publicLog);
    emit publicLogChanged();
}

void MAVLinkLogManager::setWindSpeed(int windSpeed)
{
    _windSpeed = windSpeed;
    _store(windSpeedKey, windSpeed);
    emit windSpeedChanged();
}

void MAVLinkLogManager::setRating(const QString& rating)
{
    _rating = rating;
    _store(ratingKey, rating);
    emit ratingChanged();
}

// Rebuilds the path from the record's name, which carries no extension. The log is therefore
// expected directly inside _logFolder.
QString MAVLinkLogManager::_logPath(const MAVLinkLogFiles* record) const
{
    return _logFolder + QLatin1Char('/') + record->name() + uLogExtension;
}

bool MAVLinkLogManager::uploading() const
{
    return _currentUpload != nullptr;
}

// Starts at most one upload per call. With A already uploaded and B and C selected as well, A is
// deselected and skipped, B is sent, and C stays selected until _uploadFinished calls again. When
// nothing is left, _currentUpload becomes null and uploading() turns false.
void MAVLinkLogManager::uploadLog()
{
    if (_currentUpload) _currentUpload->setUploading(false);
    while (MAVLinkLogFiles* record = _firstSelected()) {
        // Deselecting before the checks guarantees progress: a record that is skipped or fails to
        // start is not found again in the next round.
        record->setSelected(false);
        if (record->uploaded() || _emailAddress.isEmpty() || _uploadURL.isEmpty()) continue;
        record->setUploading(true);
        record->setProgress(0);
        // A record whose upload could not start is not left marked as
        // uploading: the walk goes on with the next one.
        if (!_sendLog(_logPath(record))) {
            record->setUploading(false);
            continue;
        }
        _currentUpload = record;
        emit uploadingChanged();
        return;
    }
    _currentUpload = nullptr;
    emit uploadingChanged();
}

// Builds the form and posts it, returning true once the request is under way; the outcome comes
// later in _uploadFinished. A false return means nothing was sent and no object is left behind.
bool MAVLinkLogManager::_sendLog(const QString& logPath)
{
    QString description = _description;
    if (description.isEmpty()) {
        qCWarning(MAVLinkLogManagerLog) << "Log description missing. Using defaults.";
        // The default serves this upload only; the user's empty description stays as it is.
        description = defaultDescription;
    }
    if (_emailAddress.isEmpty()) {
        qCWarning(MAVLinkLogManagerLog) << "User email missing.";
        return false;
    }
    if (_uploadURL.isEmpty()) {
        qCWarning(MAVLinkLogManagerLog) << "Upload URL missing.";
        return false;
    }
    if (!QFileInfo::exists(logPath)) {
        qCWarning(MAVLinkLogManagerLog) << "Log file missing:" << logPath;
        return false;
    }
    auto* file = new QFile(logPath);
    if (!file->open(QIODevice::ReadOnly)) {
        qCWarning(MAVLinkLogManagerLog) << "Could not open log file:" << logPath << file->errorString();
        // The file has no parent yet, so this early exit must delete it by hand.
        delete file;
        return false;
    }

    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    // Qt reads the log from this device while sending, so the file must stay open until the reply
    // is done. The form owns the file and later the reply owns the form, so deleting the reply
    // frees all three.
    file->setParent(form);
    form->append(textPart(QStringLiteral("email"), _emailAddress));
    form->append(textPart(QStringLiteral("description"), description));
    form->append(textPart(QStringLiteral("source"), QStringLiteral("Tavrion")));
    form->append(textPart(QStringLiteral("version"), QCoreApplication::applicationVersion()));
    form->append(textPart(QStringLiteral("type"), QStringLiteral("flightreport")));
    form->append(textPart(QStringLiteral("windSpeed"), QString::number(_windSpeed)));
    form->append(textPart(QStringLiteral("rating"), _rating));
    form->append(textPart(QStringLiteral("public"), _publicLog ? QStringLiteral("true") : QStringLiteral("false")));
    form->append(textPart(QStringLiteral("feedback"), _feedback.isEmpty() ? QStringLiteral("None Given") : _feedback));
    form->append(textPart(QStringLiteral("videoUrl"), _videoURL.isEmpty() ? QStringLiteral("None") : _videoURL));
    QHttpPart logPart;
    logPart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    const QString fileName = QFileInfo(logPath).fileName();
    logPart.setHeader(QNetworkRequest::ContentDispositionHeader,
                      QStringLiteral("form-data; name=\"filearg\"; filename=\"%1\"").arg(fileName));
    logPart.setBodyDevice(file);
    form->append(logPart);

    if (!_networkManager) _networkManager = new QNetworkAccessManager(this);
    const QUrl url(_uploadURL);
    QNetworkRequest request(url);
    // Follows redirects but refuses one that leads from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // The system's proxy for this address is set just for the post and the earlier one put back
    // afterwards. An empty proxy list means a direct connection.
    const QNetworkProxy savedProxy = _networkManager->proxy();
    const QList<QNetworkProxy> systemProxies = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    _networkManager->setProxy(systemProxies.value(0, QNetworkProxy(QNetworkProxy::NoProxy)));
    QNetworkReply* reply = _networkManager->post(request, form);
    _networkManager->setProxy(savedProxy);
    form->setParent(reply);
    new TavReplySizeLimit(reply, maxAnswerBytes);
    connect(reply, &QNetworkReply::finished, this, &MAVLinkLogManager::_uploadFinished);
    // cancelUpload reaches the reply through this signal. abort() makes the reply emit finished,
    // so a cancelled upload also ends in _uploadFinished.
    connect(this, &MAVLinkLogManager::abortUpload, reply, &QNetworkReply::abort);
    connect(reply, &QNetworkReply::uploadProgress, this, &MAVLinkLogManager::_uploadProgress);
    qCDebug(MAVLinkLogManagerLog) << "Log" << QFileInfo(logPath).baseName() << "Uploading." << file->size()
                                  << "bytes.";
    return true;
}

// Qt can report a total of zero, which must not be divided by. Otherwise the progress is a
// fraction: 512 of 2048 bytes gives 0.25.
void MAVLinkLogManager::_uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    if (bytesTotal != 0 && _currentUpload) _currentUpload->setProgress(double(bytesSent) / double(bytesTotal));
    qCDebug(MAVLinkLogManagerLog) << bytesSent << "of" << bytesTotal;
}

// Passes the answer on whatever the status, so listeners also see the text of a refusal. Only 200
// counts as success; another 2xx code is treated as a failure.
bool MAVLinkLogManager::_processUploadResponse(int httpStatus, const QByteArray& answer)
{
    qCDebug(MAVLinkLogManagerLog) << "Uploaded response:" << QString::fromUtf8(answer);
    emit readyRead(answer);
    return httpStatus == httpOk;
}

void MAVLinkLogManager::_uploadFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) return;
    // Without an HTTP answer the attribute is missing and reads as 0, which counts as a failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply is closed and has no answer to read.
    const QByteArray answer = reply->isOpen() ? reply->readAll() : QByteArray();
    // Both checks are needed, because a connection that breaks after the headers still carries
    // status 200. The response is processed first so that readyRead goes out on failures too.
    if (_processUploadResponse(status, answer) && reply->error() == QNetworkReply::NoError) {
        qCDebug(MAVLinkLogManagerLog) << "Log uploaded.";
        emit succeed();
        if (_currentUpload && _deleteAfterUpload) {
            _deleteLog(_currentUpload);
            // The record lives on until its deferred deletion, so the QPointer is not null yet.
            // Clearing it keeps uploadLog from touching a record already off the list.
            _currentUpload = nullptr;
        } else if (_currentUpload) {
            _currentUpload->setUploaded(true);
            // An empty file beside the log serves as the marker. If it cannot be created, the
            // record still counts as uploaded for this session.
            QFile marker(MAVLinkLogFiles::uploadedMarkerPath(_logPath(_currentUpload)));
            if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                qCWarning(MAVLinkLogManagerLog) << "Could not mark" << marker.fileName() << "as uploaded:"
                                                << marker.errorString();
            }
        }
    } else {
        qCWarning(MAVLinkLogManagerLog).noquote()
            << QStringLiteral("Log Upload Error: %1 status: %2").arg(reply->errorString(), QString::number(status));
        emit failed();
    }
    reply->deleteLater();
    // Continues the chain after success and failure alike, so one failed log does not hold up the
    // rest. It also takes the uploading mark off the finished record.
    uploadLog();
}

// Deselects the waiting records before aborting. The abort leads to _uploadFinished and uploadLog,
// which would otherwise start the next one.
void MAVLinkLogManager::cancelUpload()
{
    for (int i = 0; i < _logFiles->count(); ++i) {
        auto* record = qobject_cast<MAVLinkLogFiles*>(_logFiles->get(i));
        if (!record) {
            qCWarning(MAVLinkLogManagerLog) << "Internal error";
            continue;
        }
        if (record != _currentUpload) record->setSelected(false);
    }
    if (_currentUpload) emit abortUpload();
}
