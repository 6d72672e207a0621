/*
 * Holds what the log list shows about one recorded file. The constructor reads the disk once;
 * after that the setters change the values, and each emits its signal even when the value is the
 * same.
 */
#include "MAVLinkLogFiles.h"

#include "MAVLinkLogManager.h"

#include <QFileInfo>

#include <limits>

namespace {
const QString uLogExtension = QStringLiteral(".ulg");
const QString uploadedExtension = QStringLiteral(".uploaded");
} // namespace

MAVLinkLogFiles::MAVLinkLogFiles(MAVLinkLogManager* manager, const QString& filePath, bool newFile)
    : QObject(manager)
    , _manager(manager)
    , _name(QFileInfo(filePath).completeBaseName())
{
    // A new file starts at size 0 and not uploaded, even if a marker of that name exists.
    if (newFile) return;
    const QFileInfo info(filePath);
    // The property is 32-bit; a larger file shows the largest size it can.
    _size = uint(qMin<qint64>(info.size(), std::numeric_limits<uint>::max()));
    _uploaded = QFileInfo::exists(uploadedMarkerPath(filePath));
}

QString MAVLinkLogFiles::uploadedMarkerPath(const QString& logPath)
{
    QString marker = logPath;
    // "flight.ulg" becomes "flight.uploaded", while a name with another ending keeps it, as in
    // "flight.log.uploaded".
    if (marker.endsWith(uLogExtension)) marker.chop(uLogExtension.size());
    return marker + uploadedExtension;
}

void MAVLinkLogFiles::setSelected(bool selected)
{
    _selected = selected;
    emit selectedChanged();
    // The manager's count depends on this flag, so it is announced after the new value is stored.
    if (_manager) emit _manager->selectedCountChanged();
}

void MAVLinkLogFiles::setSize(uint size)
{
    _size = size;
    emit sizeChanged();
}

void MAVLinkLogFiles::setUploading(bool uploading)
{
    _uploading = uploading;
    emit uploadingChanged();
}

void MAVLinkLogFiles::setProgress(qreal progress)
{
    _progress = progress;
    emit progressChanged();
}

void MAVLinkLogFiles::setWriting(bool writing)
{
    _writing = writing;
    emit writingChanged();
}

void MAVLinkLogFiles::setUploaded(bool uploaded)
{
    _uploaded = uploaded;
    emit uploadedChanged();
}
