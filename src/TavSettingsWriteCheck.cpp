#include "TavSettingsWriteCheck.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QSettings>

TavSettingsWriteCheck::TavSettingsWriteCheck(Notify notify, QObject* parent)
    : QObject(parent)
    , _notify(std::move(notify))
{
    _delay.setSingleShot(true);
    _delay.setInterval(checkDelayMs);
    connect(&_delay, &QTimer::timeout, this, &TavSettingsWriteCheck::check);
}

void TavSettingsWriteCheck::written()
{
    if (!_delay.isActive()) {
        _delay.start();
    }
}

void TavSettingsWriteCheck::check()
{
    _delay.stop();
    QSettings settings;
    // The keys of this file alone, as it is the one read back.
    settings.setFallbacksEnabled(false);
    if (_writeAllAgain) {
        // Qt writes a file only when it holds changes: every value, still
        // held in memory, is made a change again so the file is rewritten.
        for (const QString& key : settings.allKeys()) {
            settings.setValue(key, settings.value(key));
        }
    }
    // Changes an earlier write could not store are still pending: this
    // writes them again.
    settings.sync();
    _writeAllAgain = settings.status() == QSettings::AccessError || !_fileHoldsEveryKey(settings);
    if (!_writeAllAgain) {
        _failureTold = false;
        _setFailure(QString());
        return;
    }
    _setFailure(tr("Unable to save settings to %1. The latest changes are lost when %2 closes unless the file can be "
                   "written again.")
                    .arg(settings.fileName(), QCoreApplication::applicationName()));
    if (_failureTold) {
        return;
    }
    _failureTold = true;
    qWarning() << "Settings could not be written to" << settings.fileName();
    _notify(_failure);
}

bool TavSettingsWriteCheck::saveNow()
{
    check();
    return saved();
}

void TavSettingsWriteCheck::_setFailure(const QString& failure)
{
    if (failure == _failure) {
        return;
    }
    const bool wasSaved = saved();
    _failure = failure;
    emit failureChanged(_failure);
    if (saved() != wasSaved) {
        emit savedChanged(saved());
    }
}

// Where part of the new file fits on the disk, Qt 5.15 renames the cut file
// over the earlier one and reports success. Qt writes one line a key, ending
// each with a line break, so a cut file either ends inside a line or lacks the
// key lines after the cut. It is read as bytes: a settings object on the same
// path would answer from what Qt holds in memory, not from the file.
bool TavSettingsWriteCheck::_fileHoldsEveryKey(const QSettings& settings)
{
    QFile file(settings.fileName());
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
    }
    int keyLines = 0;
    for (const QByteArray& line : bytes.split('\n')) {
        const QByteArray text = line.trimmed();
        if (!text.isEmpty() && !text.startsWith('[')) {
            ++keyLines;
        }
    }
    return (bytes.isEmpty() || bytes.endsWith('\n')) && keyLines == settings.allKeys().size();
}
