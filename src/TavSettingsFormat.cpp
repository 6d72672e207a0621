#include "TavSettingsFormat.h"

#include "TavFileWriter.h"
#include "TavLoggingCategory.h"
#include "TavSettingsIniCodec.h"
#include "TavStreamedFile.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QMutexLocker>

TAV_LOGGING_CATEGORY(TavSettingsFormatLog, "TavSettingsFormatLog")

namespace {

// What the latest read of a file left out, and what that read gave the keys
// those lines name.
struct LeftOut {
    QList<TavSettingsIniCodec::Fault> faults;
    QSettings::SettingsMap valuesRead;
};

// Settings are read and written on any thread that holds a QSettings.
struct SharedState {
    QMutex mutex;
    // Guarded by mutex:
    TavSettingsFormat::Write lastWrite;
    QHash<QString, QStringList> unreadLines;
    // What the latest read of each file left out, written back by each write.
    QHash<QString, LeftOut> leftOut;
    // Why each write of a file too large to read, which stayed where it is,
    // is refused.
    QHash<QString, QString> refusals;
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

// A line naming a key set since the read gives way to the setting: written
// after it, the line would be what Qt reads for the key, and each start would
// name it again.
QList<TavSettingsIniCodec::Fault> stillLeftOut(const LeftOut& leftOut, const QSettings::SettingsMap& map)
{
    QList<TavSettingsIniCodec::Fault> kept;
    for (const TavSettingsIniCodec::Fault& fault : leftOut.faults) {
        const auto set = map.constFind(fault.key);
        if (fault.text.isEmpty() || set == map.cend() || set.value() == leftOut.valuesRead.value(fault.key)) {
            kept.append(fault);
        }
    }
    return kept;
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

void TavSettingsFormat::removeDeadLock(const QString& fileName)
{
    const QString lockName = fileName + QLatin1String(".lock");
    if (!TavStreamedFile::nameTaken(lockName)) {
        return;
    }
    QLockFile lock(lockName);
    qint64 pid = 0;
    QString host;
    QString application;
    const QString owner = lock.getLockInfo(&pid, &host, &application)
                              ? QStringLiteral("process %1 of %2 on %3").arg(pid).arg(application, host)
                              : QStringLiteral("no process");
    // A holder keeps a system lock on the file while it holds it: only a lock
    // left by a process that is gone can be taken and removed.
    if (lock.removeStaleLockFile()) {
        qCWarning(TavSettingsFormatLog) << "removed the settings lock" << lockName << "naming" << owner
                                        << "that no process holds";
    } else {
        qCWarning(TavSettingsFormatLog) << "the settings lock" << lockName << "naming" << owner
                                        << "is held; settings are written once it is free";
    }
}

// A line that could not be read is left out, not the file: Qt would treat a
// file it cannot read as empty and write only the newest values over it.
bool TavSettingsFormat::_read(QIODevice& device, QSettings::SettingsMap& map)
{
    const QString fileName = fileNameOf(device);
    const QByteArray text = device.read(qint64(TavSettingsIniCodec::maxFileBytes) + 1);
    if (text.size() > TavSettingsIniCodec::maxFileBytes) {
        map.clear();
        const QString refusal = _setAside(fileName);
        const QMutexLocker locker(&shared().mutex);
        shared().leftOut.remove(fileName);
        if (refusal.isEmpty()) {
            shared().refusals.remove(fileName);
        } else {
            shared().refusals.insert(fileName, refusal);
        }
        return true;
    }
    QList<TavSettingsIniCodec::Fault> faults;
    map = TavSettingsIniCodec::read(text, faults);
    QStringList lines;
    LeftOut leftOut{faults, {}};
    for (const TavSettingsIniCodec::Fault& fault : qAsConst(faults)) {
        if (map.contains(fault.key)) {
            leftOut.valuesRead.insert(fault.key, map.value(fault.key));
        }
        const QString key = fault.key.isEmpty() ? QStringLiteral("?") : fault.key;
        lines.append(QStringLiteral("%1 (line %2: %3)").arg(key).arg(fault.line).arg(fault.reason));
        qCWarning(TavSettingsFormatLog).noquote() << "left out of" << fileName << lines.last();
    }
    const QMutexLocker locker(&shared().mutex);
    shared().refusals.remove(fileName);
    if (lines.isEmpty()) {
        shared().unreadLines.remove(fileName);
        shared().leftOut.remove(fileName);
    } else {
        shared().unreadLines.insert(fileName, lines);
        shared().leftOut.insert(fileName, leftOut);
    }
    return true;
}

// The file goes under a name of its own beside it, never over another file;
// the settings start from their defaults. Where it cannot go, it stays and
// the reason is returned, for the writes to refuse.
QString TavSettingsFormat::_setAside(const QString& fileName)
{
    const QString tooLarge =
        QStringLiteral("the file is larger than %1 bytes").arg(TavSettingsIniCodec::maxFileBytes);
    QString errorString;
    for (int i = 1; i <= setAsideNames; ++i) {
        const QString aside = QStringLiteral("%1.too-large-%2").arg(fileName).arg(i);
        if (TavStreamedFile::rename(fileName, aside, errorString)) {
            const QString line = QStringLiteral("all of them (%1; it is kept as %2, and the settings start from "
                                                "their defaults)")
                                     .arg(tooLarge, aside);
            qCWarning(TavSettingsFormatLog).noquote() << fileName << line;
            const QMutexLocker locker(&shared().mutex);
            shared().unreadLines.insert(fileName, {line});
            return QString();
        }
        if (!TavStreamedFile::nameTaken(aside)) {
            break;
        }
    }
    const QString line = QStringLiteral("all of them (%1 and cannot be moved aside: %2; it is kept as it is, and "
                                        "no setting is saved)")
                             .arg(tooLarge, errorString);
    qCWarning(TavSettingsFormatLog).noquote() << fileName << line;
    const QMutexLocker locker(&shared().mutex);
    shared().unreadLines.insert(fileName, {line});
    return tooLarge + QStringLiteral(" and is kept as it is");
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
        const QString fileName = file->fileName();
        // Qt reads no file that is gone or empty, and writes in its place
        // what it holds: what the file's last read left out or refused went
        // with the file.
        const bool fileGone = QFileInfo(fileName).size() == 0;
        LeftOut leftOut;
        {
            const QMutexLocker locker(&shared().mutex);
            if (fileGone) {
                shared().refusals.remove(fileName);
                shared().leftOut.remove(fileName);
            }
            errorString = shared().refusals.value(fileName);
            leftOut = shared().leftOut.value(fileName);
        }
        written = errorString.isEmpty() &&
                  TavFileWriter::writeSynced(*file, TavSettingsIniCodec::write(map, stillLeftOut(leftOut, map)),
                                             errorString);
    }
    const QMutexLocker locker(&shared().mutex);
    ++shared().lastWrite.attempts;
    shared().lastWrite.error = errorString;
    return written;
}
