#include "TavSettingsWriteCheck.h"

#include "TavFileWriter.h"
#include "TavSettingsFormat.h"
#include "TavSettingsIniCodec.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// About the size of Qt's lock file: where that could not be written, this
// cannot either, and the system says why.
constexpr int reasonProbeBytes = 64;

TavSettingsIniCodec::Map heldValues(const QSettings& settings)
{
    TavSettingsIniCodec::Map values;
    for (const QString& key : settings.allKeys()) {
        values.insert(key, settings.value(key));
    }
    return values;
}

} // namespace

TavSettingsWriteCheck::TavSettingsWriteCheck(Notify notify, QObject* parent)
    : QObject(parent)
    , _notify(std::move(notify))
    , _settings(QSettings().fileName(), QSettings::defaultFormat())
{
    _tellUnreadLines();
    _timer.setInterval(checkIntervalMs);
    connect(&_timer, &QTimer::timeout, this, &TavSettingsWriteCheck::_check);
    _timer.start();
}

bool TavSettingsWriteCheck::saveNow()
{
    _check();
    return saved();
}

void TavSettingsWriteCheck::saveAtExit()
{
    // The window is gone by now: telling the pilot belongs to the window's
    // close sequence, through saveNow(). This writes what the tools stored
    // as they went.
    if (!saveNow()) {
        qWarning() << "Settings not saved as the program ends:" << _failure;
    }
}

void TavSettingsWriteCheck::_check()
{
    const quint64 attemptsBefore = TavSettingsFormat::lastWrite().attempts;
    // Opening the file writes what Qt holds unwritten, whoever changed it;
    // with nothing pending it costs a look at the file's size and time.
    const QSettings probe(fileName(), _settings.format());
    _tellUnreadLines();
    // At start unchanged values are written again: where the file holds
    // them already, nothing is lost.
    if (probe.status() != QSettings::AccessError || _fileHoldsEveryValue(probe)) {
        _setFailure(QString());
        return;
    }
    const TavSettingsFormat::Write write = TavSettingsFormat::lastWrite();
    if (write.attempts != attemptsBefore) {
        _reason = write.error;
    } else if (saved() || _reason.isEmpty()) {
        // Qt could not make its lock file and gives no reason.
        _reason = _systemReason();
    }
    _setFailure(tr("Unable to save settings to %1: %2. The latest changes are lost when %3 closes unless the file "
                   "can be written again.")
                    .arg(fileName(), _reason, QCoreApplication::applicationName()));
}

bool TavSettingsWriteCheck::_fileHoldsEveryValue(const QSettings& held) const
{
    QFile file(fileName());
    QByteArray text;
    if (file.open(QIODevice::ReadOnly)) {
        text = file.read(qint64(TavSettingsIniCodec::maxFileBytes) + 1);
    }
    QList<TavSettingsIniCodec::Fault> faults;
    // Compared as written: a number Qt holds reads back from the file as text.
    return TavSettingsIniCodec::write(heldValues(held)) ==
           TavSettingsIniCodec::write(TavSettingsIniCodec::read(text, faults));
}

QString TavSettingsWriteCheck::_systemReason() const
{
    QTemporaryFile file(QFileInfo(fileName()).dir().filePath(QStringLiteral(".settings-check-XXXXXX")));
    if (!file.open()) {
        return file.errorString();
    }
    QString reason;
    if (!TavFileWriter::writeSynced(file, QByteArray(reasonProbeBytes, ' '), reason)) {
        return reason;
    }
    return QFileInfo(fileName()).isWritable() ? tr("the reason is unknown") : tr("the file is read-only");
}

void TavSettingsWriteCheck::_tellUnreadLines()
{
    const QStringList lines = TavSettingsFormat::takeUnreadLines(fileName());
    if (!lines.isEmpty()) {
        _notify(tr("Some settings in %1 could not be read and are not used: %2")
                    .arg(fileName(), lines.join(QStringLiteral(", "))));
    }
}

void TavSettingsWriteCheck::_setFailure(const QString& failure)
{
    if (failure == _failure) {
        return;
    }
    const bool wasSaved = saved();
    _failure = failure;
    emit failureChanged(_failure);
    if (saved() == wasSaved) {
        return;
    }
    emit savedChanged(saved());
    if (!saved()) {
        qWarning() << "Settings could not be written to" << fileName() << _reason;
        if (!_failureInSight) {
            _notify(_failure);
        }
    }
}
