#include "Vehicle.h"

#include "AppSettings.h"
#include "SettingsManager.h"
#include "TavToolbox.h"

#include <QDateTime>
#include <QDir>
#include <QTextStream>

namespace {

constexpr int csvLogIntervalMs = 1000;
const QString csvSeparator = QStringLiteral(",");

} // namespace

void Vehicle::_initCsvLog()
{
    _csvLogTimer.setInterval(csvLogIntervalMs);
    connect(&_csvLogTimer, &QTimer::timeout, this, &Vehicle::_writeCsvTelemetryLine);
    _csvLogTimer.start();
}

// The vehicle's facts in the order they were added, then each group's
// facts, groups by name.
QStringList Vehicle::_csvColumnNames()
{
    QStringList columns = factNames();
    for (const QString& groupName : factGroupNames()) {
        for (const QString& factName : getFactGroup(groupName)->factNames()) {
            columns.append(QStringLiteral("%1.%2").arg(groupName, factName));
        }
    }
    return columns;
}

void Vehicle::_initializeCsv()
{
    AppSettings* appSettings = _toolbox->settingsManager()->appSettings();
    if (!appSettings->saveCsvTelemetry()->rawValue().toBool()) {
        return;
    }
    const QString fileName = QStringLiteral("%1 vehicle%2.csv")
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")))
                                 .arg(_id);
    _csvLogFile.setFileName(QDir(appSettings->telemetrySavePath()).absoluteFilePath(fileName));
    if (!_csvLogFile.open(QIODevice::Append | QIODevice::Text)) {
        qCWarning(VehicleLog) << "unable to open file for csv logging, Stopping csv logging!"
                              << _csvLogFile.fileName() << _csvLogFile.errorString();
        return;
    }
    _csvColumns = _csvColumnNames();
    qCDebug(VehicleLog) << "Facts logged to csv:" << _csvColumns;
    QTextStream stream(&_csvLogFile);
    stream << "Timestamp," << _csvColumns.join(csvSeparator) << "\n";
}

void Vehicle::_writeCsvTelemetryLine()
{
    if (!_csvLogFile.isOpen() &&
        (_armed || _toolbox->settingsManager()->appSettings()->telemetrySaveNotArmed()->rawValue().toBool())) {
        _initializeCsv();
    }
    if (!_csvLogFile.isOpen()) {
        return;
    }

    QStringList values{QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))};
    // The header's columns, also when groups came or went since.
    for (const QString& column : qAsConst(_csvColumns)) {
        const Fact* fact = getFact(column);
        values.append(fact ? fact->valueString() : QString());
    }
    QTextStream stream(&_csvLogFile);
    stream << values.join(csvSeparator) << "\n";
}
