/*
 * Writes copies of a folder's JPEG images with GPS tags taken from the trigger records of a log.
 * run() goes through fixed stages: list the images, read their capture times, parse the triggers,
 * pair triggers with images and write the copies. The stages hand their results on through member
 * lists, so their order matters. A stage that fails or notices a cancel emits error() itself and
 * returns false, and run() then ends without reporting the final progress.
 */
#include "GeoTagWorker.h"

#include "ExifParser.h"
#include "PX4LegacyLogParser.h"
#include "TavFileWriter.h"
#include "TavLoggingCategory.h"
#include "ULogParser.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

// Percentages at the borders of the stages. The two loops over the images add up to stageSpan to
// their starting value: the first moves from 20 to below 40, the second from 80 to below 100.
constexpr double startProgress = 1;
constexpr double imagesListedProgress = 20;
constexpr double logReadProgress = 60;
constexpr double pairedProgress = 80;
constexpr double doneProgress = 100;
constexpr double stageSpan = 20;

} // namespace

GeoTagWorker::GeoTagWorker(QObject* parent)
    : QThread(parent)
{
}

QString GeoTagWorker::taggedDirectory() const
{
    return _imageDirectory + QStringLiteral("/TAGGED");
}

void GeoTagWorker::startJob()
{
    if (isRunning()) return;
    // Cleared here rather than in run(), so a cancel right after the start
    // is not lost.
    _cancel = false;
    start();
}

QFileInfoList GeoTagWorker::imageFiles(const QString& directory)
{
    // The pairing relies on this order, which compares names character by character: IMG_10.jpg
    // comes before IMG_2.jpg. Read-only files and links are left out and so take no place in the
    // numbering.
    return QDir(directory).entryInfoList({QStringLiteral("*.jpg"), QStringLiteral("*.JPG")},
                                         QDir::Files | QDir::Readable | QDir::Writable | QDir::NoSymLinks,
                                         QDir::Name);
}

void GeoTagWorker::run()
{
    emit progressChanged(startProgress);
    _images = imageFiles(_imageDirectory);
    if (_images.isEmpty()) {
        emit error(tr("The image directory doesn't contain images, make sure your images are of the JPG format"));
        return;
    }
    emit progressChanged(imagesListedProgress);
    if (!_readCaptureTimes() || !_readTriggers()) return;

    emit progressChanged(logReadProgress);
    qCDebug(GeotaggingLog) << "Found " << _triggers.size() << " trigger logs.";
    if (_cancelled()) return;

    _triggerFiltering();
    emit progressChanged(pairedProgress);
    if (_cancelled() || !_tagImages() || _cancelled()) return;
    emit progressChanged(doneProgress);
}

bool GeoTagWorker::_readCaptureTimes()
{
    _captureTimes.clear();
    const int count = _images.size();
    for (int i = 0; i < count; ++i) {
        QByteArray image;
        // All images are opened here, before the log is parsed, so one that cannot be opened ends
        // the job before a copy is written.
        if (!_readFile(_images[i].absoluteFilePath(), image, tr("Geotagging failed. Couldn't open an image."))) {
            return false;
        }
        _captureTimes.append(ExifParser::readTime(image));
        // With 4 images this reports 20, 25, 30 and 35.
        emit progressChanged(imagesListedProgress + stageSpan / count * i);
        if (_cancelled()) return false;
    }
    return true;
}

bool GeoTagWorker::_readTriggers()
{
    QByteArray log;
    if (!_readFile(_logFile, log, tr("Geotagging failed. Couldn't open log file."))) return false;

    _triggers.clear();
    QString errorString;
    // The file name alone picks the parser. The legacy one hands back no reason, so its failure
    // gets the general text below.
    const bool read = _logFile.endsWith(QStringLiteral(".ulg"))
                          ? ULogParser().readTriggers(log, _triggers, errorString)
                          : PX4LegacyLogParser::readTriggers(log, _triggers);
    if (read) return true;
    if (_cancelled()) return false;
    qCDebug(GeotaggingLog) << "Log parsing failed";
    emit error(tr("%1 - tagging cancelled").arg(errorString.isEmpty() ? tr("Log parsing failed") : errorString));
    return false;
}

void GeoTagWorker::_triggerFiltering()
{
    _imageIndices.clear();
    _triggerIndices.clear();
    if (_triggers.size() < _images.size()) {
        qCDebug(GeotaggingLog) << "Detected missing feedback packets.";
    } else if (_images.size() < _triggers.size()) {
        qCDebug(GeotaggingLog) << "Detected missing image frames.";
    }
    // Trigger i tags the image whose place in the name-sorted list is the
    // trigger's sequence number.
    const int pairs = std::min(_triggers.size(), _images.size());
    for (int i = 0; i < pairs; ++i) {
        // With 5 triggers and 3 images, triggers 0 to 2 are used; if trigger 2 carries sequence
        // number 4, the range check in _tagImages() ends the job.
        _imageIndices.append(_triggers[i].imageSequence);
        _triggerIndices.append(i);
    }
}

bool GeoTagWorker::_tagImages()
{
    const QString outputDirectory = _saveDirectory.isEmpty() ? taggedDirectory() : _saveDirectory;
    const int count = std::min(_imageIndices.size(), _images.size());
    for (int i = 0; i < count; ++i) {
        const quint32 index = _imageIndices[i];
        // The sequence number comes from the log, not from the folder, so it is checked before it
        // indexes the list.
        if (index >= quint32(_images.size())) {
            emit error(tr("Geotagging failed. Requesting image #%1, but only %2 images present.")
                           .arg(index)
                           .arg(_images.size()));
            return false;
        }
        const QFileInfo& source = _images[int(index)];
        QByteArray image;
        if (!_readFile(source.absoluteFilePath(), image, tr("Geotagging failed. Couldn't open an image."))) {
            return false;
        }
        // The tags go into the bytes in memory; the source file is just read.
        if (!ExifParser::writeGpsTags(image, _triggers[_triggerIndices[i]])) {
            qCWarning(GeotaggingLog) << "No room for GPS tags in" << source.absoluteFilePath();
            emit error(tr("Geotagging failed. Couldn't write to image."));
            return false;
        }
        const QString output = outputDirectory + QLatin1Char('/') + source.fileName();
        QString errorString;
        if (!TavFileWriter::write(output, image, errorString)) {
            qCWarning(GeotaggingLog) << "Writing" << output << "failed:" << errorString;
            // Passing both values to one arg() call keeps a percent sign in the path from being
            // taken for a placeholder.
            emit error(tr("Geotagging failed. Couldn't write to an image.") + QLatin1Char(' ') +
                       tr("'%1': %2").arg(output, errorString));
            return false;
        }
        emit progressChanged(pairedProgress + stageSpan / count * i);
        if (_cancelled()) return false;
    }
    return true;
}

bool GeoTagWorker::_readFile(const QString& path, QByteArray& bytes, const QString& failure)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(GeotaggingLog) << "Opening" << path << "failed:" << file.errorString();
        emit error(failure);
        return false;
    }
    bytes = file.readAll();
    return true;
}

bool GeoTagWorker::_cancelled()
{
    if (!_cancel) return false;
    qCDebug(GeotaggingLog) << "Tagging cancelled";
    // Emitted on each call that finds the flag set, so callers must leave the job at once or the
    // message would be sent twice.
    emit error(tr("Tagging cancelled"));
    return true;
}
