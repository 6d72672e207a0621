#include "TavSettingsFormat.h"

#include "TavFileWriter.h"
#include "TavLoggingCategory.h"
#include "TavSettingsIniCodec.h"

#include <QFileDevice>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

TAV_LOGGING_CATEGORY(TavSettingsFormatLog, "TavSettingsFormatLog")

namespace {

// Settings are read and written on any thread that holds a QSettings.
struct SharedState {
    QMutex mutex;
    // Guarded by mutex:
    TavSettingsFormat::Write lastWrite;
    QHash<QString, QStringList> unreadLines;
};

SharedState& shared()
{
    static SharedState state;
    return state;
}

QString fileNameOf(const QIODevice& device)
{
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    return file ? file->fileName() : QString();
}

} // namespace

QSettings::Format TavSettingsFormat::install()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), &TavSettingsFormat::_read, &TavSettingsFormat::_write,
                                  Qt::CaseSensitive);
    QSettings::setDefaultFormat(format);
    return format;
}

TavSettingsFormat::Write TavSettingsFormat::lastWrite()
{
    const QMutexLocker locker(&shared().mutex);
    return shared().lastWrite;
}

QStringList TavSettingsFormat::takeUnreadLines(const QString& fileName)
{
    const QMutexLocker locker(&shared().mutex);
    return shared().unreadLines.take(fileName);
}

// A line that could not be read is left out, not the file: Qt would treat a
// file it cannot read as empty and write only the newest values over it.
bool TavSettingsFormat::_read(QIODevice& device, QSettings::SettingsMap& map)
{
    QList<TavSettingsIniCodec::Fault> faults;
    map = TavSettingsIniCodec::read(device.read(qint64(TavSettingsIniCodec::maxFileBytes) + 1), faults);
    QStringList lines;
    const QString fileName = fileNameOf(device);
    for (const TavSettingsIniCodec::Fault& fault : qAsConst(faults)) {
        const QString key = fault.key.isEmpty() ? QStringLiteral("?") : fault.key;
        lines.append(QStringLiteral("%1 (line %2: %3)").arg(key).arg(fault.line).arg(fault.reason));
        qCWarning(TavSettingsFormatLog).noquote() << "left out of" << fileName << lines.last();
    }
    const QMutexLocker locker(&shared().mutex);
    if (lines.isEmpty()) {
        shared().unreadLines.remove(fileName);
    } else {
        shared().unreadLines.insert(fileName, lines);
    }
    return true;
}

bool TavSettingsFormat::_write(QIODevice& device, const QSettings::SettingsMap& map)
{
    auto* file = qobject_cast<QFileDevice*>(&device);
    QString errorString;
    bool written = false;
    if (!file) {
        // Qt hands every format the file it renames once the write succeeded.
        qCCritical(TavSettingsFormatLog) << "settings handed to a device that is no file";
        errorString = QStringLiteral("not a file");
    } else {
        written = TavFileWriter::writeSynced(*file, TavSettingsIniCodec::write(map), errorString);
    }
    const QMutexLocker locker(&shared().mutex);
    ++shared().lastWrite.attempts;
    shared().lastWrite.error = errorString;
    return written;
}
