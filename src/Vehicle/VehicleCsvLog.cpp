#include "Vehicle.h"

#include "AppSettings.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavStreamedFile.h"
#include "TavToolbox.h"

#include <QDateTime>
#include <QDir>
#include <QTextStream>

namespace {

constexpr int csvLogIntervalMs = 1000;
const QString csvSeparator = QStringLiteral(",");

void tellCsvLogStopped(const QFile& file, const QString& errorString)
{
    qCWarning(VehicleLog) << "csv logging stopped:" << file.fileName() << errorString;
    tavApp()->showAppMessage(
        Vehicle::tr("CSV telemetry logging stopped: could not write '%1': %2").arg(file.fileName(), errorString));
}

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
        // Trying again every second would fail as silently as the disk does.
        _csvLogStopped = true;
        tellCsvLogStopped(_csvLogFile, _csvLogFile.errorString());
        return;
    }
    _csvColumns = _csvColumnNames();
    qCDebug(VehicleLog) << "Facts logged to csv:" << _csvColumns;
    _writeCsvLine(QStringLiteral("Timestamp,") + _csvColumns.join(csvSeparator));
}

// Each line is handed to the system at once: a full disk stops the log at the
// line it refused, not some lines later when a buffer fills.
void Vehicle::_writeCsvLine(const QString& line)
{
    QTextStream(&_csvLogFile) << line << "\n";
    QString errorString;
    if (TavStreamedFile::flush(_csvLogFile, errorString)) {
        return;
    }
    // A log cut at an unknown line is not kept as if it were the flight's.
    _csvLogStopped = true;
    _csvLogFile.close();
    _csvLogFile.remove();
    tellCsvLogStopped(_csvLogFile, errorString);
}

void Vehicle::_writeCsvTelemetryLine()
{
    if (_csvLogStopped) {
        return;
    }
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
    _writeCsvLine(values.join(csvSeparator));
}
