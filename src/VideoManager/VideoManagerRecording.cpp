/*
 * Starts and stops recordings on both receivers, saves still images and trims the recordings
 * folder. A start passes its checks first, then makes room, names one file per receiver and hands
 * each to _startRecordingOn. The shared state is _openRecordings: it is filled just before a
 * receiver is asked to record, and it both blocks a second start and shields files from the
 * cleanup. Stills take two steps, as grabImage only notes the name and _onScreenshotComplete
 * publishes it once the receiver reports success.
 */
#include "VideoManager.h"

#include "AppSettings.h"
#include "SettingsManager.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "VideoSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Recording, still images and the storage limit of the recordings.

namespace {

// Indexed by the recordingFormat setting.
const char* const recordingExtensions[] = {"mkv", "mov", "mp4"};
// The storage limit counts in units of 1024 x 1024 bytes, so a setting of 2 means 2097152 bytes.
constexpr quint64 bytesPerMegabyte = 1048576;

} // namespace

// Only the main receiver is required; a missing or idle thermal receiver is passed over in
// _startRecordingOn. The checks come before _videoFile is assigned, so a refused start leaves the
// name of the earlier recording in place.
void VideoManager::startRecording(const QString& videoFile)
{
    if (_unitTestsRunning()) {
        return;
    }
    if (!_receivers[mainReceiver]) {
        _app->showAppMessage(tr("Video receiver is not ready."));
        return;
    }
    // Refused before anything changes, also while the receiver has not yet
    // answered a start: the subtitles would move to a new name while the
    // video goes on into the old one.
    if (!_openRecordings[mainReceiver].isEmpty()) {
        qCWarning(VideoManagerLog) << "A recording runs already into" << _openRecordings[mainReceiver]
                                   << "- start refused";
        return;
    }
    // The checked number serves twice, as the index into recordingExtensions and as the
    // FILE_FORMAT cast below, so the table and the enum must keep the same order.
    const auto format = Tav::checkedIntegral<int>(_videoSettings->recordingFormat()->rawValue().toDouble(),
                                                  VideoReceiver::FILE_FORMAT_MKV, VideoReceiver::FILE_FORMAT_MP4);
    if (!format) {
        _app->showAppMessage(tr("Invalid video format defined."));
        return;
    }
    const QString extension = QLatin1String(recordingExtensions[*format]);
    // Room is made before the new files exist, so what they will grow to is not part of this sum.
    _cleanupOldVideos();

    const QString savePath = _toolbox->settingsManager()->appSettings()->videoSavePath();
    if (savePath.isEmpty()) {
        _app->showAppMessage(tr("Unabled to record video. Video save path must be specified in Settings."));
        return;
    }
    _videoFile = recordingFile(savePath, videoFile, extension, false);
    const QString thermalFile = recordingFile(savePath, videoFile, extension, true);
    const auto fileFormat = static_cast<VideoReceiver::FILE_FORMAT>(*format);
    _startRecordingOn(mainReceiver, _videoFile, fileFormat);
    _startRecordingOn(thermalReceiver, thermalFile, fileFormat);
}

void VideoManager::_startRecordingOn(int id, const QString& file, VideoReceiver::FILE_FORMAT format)
{
    // A receiver still recording would refuse, and its open file would
    // no longer be known.
    if (!_receivers[id] || !_started[id] || !_openRecordings[id].isEmpty()) {
        return;
    }
    // Noted before the request, so the entry is already there should the receiver answer during
    // the call.
    _openRecordings[id] = file;
    _receivers[id]->startRecording(file, format);
}

// Folder "/v", name "a" and extension "mkv" give "/v/a.mkv" for the main receiver and "/v/a.2.mkv"
// for the thermal one. Both end in the plain extension, so the cleanup patterns match either.
QString VideoManager::recordingFile(const QString& folder, const QString& name, const QString& extension,
                                    bool thermal)
{
    const QString fileName =
        name.isEmpty() ? QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss")) : name;
    return QStringLiteral("%1/%2.%3%4").arg(folder, fileName, thermal ? QStringLiteral("2.") : QString(), extension);
}

// Only passes the request on. The entries in _openRecordings stay as they are here, so a start
// made straight afterwards is still refused.
void VideoManager::stopRecording()
{
    if (_unitTestsRunning()) {
        return;
    }
    for (VideoReceiver* receiver : _receivers) {
        if (receiver) {
            receiver->stopRecording();
        }
    }
}

void VideoManager::_cleanupOldVideos()
{
    if (!_videoSettings->enableStorageLimit()->rawValue().toBool()) {
        return;
    }
    const QString savePath = _toolbox->settingsManager()->appSettings()->videoSavePath();
    if (savePath.isEmpty()) {
        return;
    }
    // Built from the table that names the recordings, so an extension added there is cleaned up as
    // well.
    QStringList patterns;
    for (const char* extension : recordingExtensions) {
        patterns.append(QStringLiteral("*.%1").arg(QLatin1String(extension)));
    }
    QDir folder(savePath);
    folder.setNameFilters(patterns);
    // Name filters match without regard to case; the newest come first.
    folder.setFilter(QDir::Files | QDir::Readable | QDir::Writable | QDir::NoSymLinks);
    folder.setSorting(QDir::Time);
    QFileInfoList videos = folder.entryInfoList();

    // Summed before the open files leave the list; the other way round their sizes would be lost
    // from the total.
    quint64 total = 0;
    for (const QFileInfo& video : qAsConst(videos)) {
        total += static_cast<quint64>(video.size());
    }
    // An open recording counts towards the limit but is never removed.
    for (const QString& open : _openRecordings) {
        if (!open.isEmpty()) {
            videos.removeAll(QFileInfo(open));
        }
    }
    const auto maxMegabytes = Tav::checkedIntegral<quint32>(_videoSettings->maxVideoSize()->rawValue().toDouble());
    if (!maxMegabytes) {
        qCWarning(VideoManagerLog) << "Storage limit out of range:" << _videoSettings->maxVideoSize()->rawValue();
        return;
    }
    // The product needs 64 bits: a setting of 4096 already gives 4294967296, one more than a
    // 32-bit value can hold.
    const quint64 limit = static_cast<quint64>(*maxMegabytes) * bytesPerMegabyte;
    // Reaching the limit exactly still removes a file. With a limit of 2097152 and three files of
    // 1048576 bytes, the total goes from 3145728 to 2097152 and then to 1048576, so one file
    // remains.
    while (total >= limit && !videos.isEmpty()) {
        // The list gets shorter on each pass, so the loop ends even if a file cannot be removed.
        const QFileInfo oldest = videos.takeLast();
        total -= static_cast<quint64>(oldest.size());
        qCDebug(VideoManagerLog) << "Removing old video file:" << oldest.filePath();
        if (!QFile::remove(oldest.filePath())) {
            qCWarning(VideoManagerLog) << "Unable to remove old video file:" << oldest.filePath();
        }
    }
}

void VideoManager::grabImage(const QString& imageFile)
{
    if (_unitTestsRunning() || !_receivers[mainReceiver]) {
        return;
    }
    QString file = imageFile;
    if (file.isEmpty()) {
        const QString photoPath = _toolbox->settingsManager()->appSettings()->photoSavePath();
        if (photoPath.isEmpty()) {
            qCWarning(VideoManagerLog) << "No photo folder to grab an image into: set a save path in Settings";
            return;
        }
        // Milliseconds in the name keep several grabs within one second apart.
        file = QStringLiteral("%1/%2.jpg")
                   .arg(photoPath, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz")));
    }
    _pendingImageFile = file;
    _receivers[mainReceiver]->takeScreenshot(file);
}

// After a failed grab imageFile keeps the last good picture and no signal is sent.
void VideoManager::_onScreenshotComplete(VideoReceiver::STATUS status)
{
    if (status != VideoReceiver::STATUS_OK) {
        qCDebug(VideoManagerLog) << "Image grab not available, status:" << status;
        return;
    }
    _imageFile = _pendingImageFile;
    emit imageFileChanged();
}
