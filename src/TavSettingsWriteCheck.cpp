#include "TavSettingsWriteCheck.h"

#include <QCoreApplication>
#include <QDebug>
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
    // Changes an earlier write could not store are still pending: this
    // writes them again.
    settings.sync();
    if (settings.status() != QSettings::AccessError) {
        _failureTold = false;
        return;
    }
    if (_failureTold) {
        return;
    }
    _failureTold = true;
    qWarning() << "Settings could not be written to" << settings.fileName();
    _notify(tr("Unable to save settings to %1. The latest changes are lost when %2 closes unless the file can be "
               "written again.")
                .arg(settings.fileName(), QCoreApplication::applicationName()));
}
