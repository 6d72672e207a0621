#include "Vehicle.h"

#include "AppSettings.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavStreamedFile.h"
#include "TavToolbox.h"

#include <QDateTime>
#include <QDir>

namespace {

constexpr int csvLogIntervalMs = 1000;
const QString csvSeparator = QStringLiteral(",");

// kept says what became of the lines written before, where there were any.
void tellCsvLogStopped(const QFile& file, const QString& errorString, const QString& kept = QString())
{
    qCWarning(VehicleLog) << "csv logging stopped:" << file.fileName() << errorString << kept;
    QString text =
        Vehicle::tr("CSV telemetry logging stopped: could not write '%1': %2").arg(file.fileName(), errorString);
    if (!kept.isEmpty()) {
        text += QStringLiteral(". ") + kept;
    }
    tavApp()->showAppMessage(text);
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
    // Unbuffered: a line the disk refuses is met at that line, not some lines
    // later when Qt's buffer fills, and a line it takes in part is seen.
    if (!_csvLogFile.open(QIODevice::Append | QIODevice::Unbuffered)) {
        // Trying again every second would fail as silently as the disk does.
        _csvLogStopped = true;
        tellCsvLogStopped(_csvLogFile, _csvLogFile.errorString());
        return;
    }
    _csvLogEnd = _csvLogFile.size();
    _csvColumns = _csvColumnNames();
    qCDebug(VehicleLog) << "Facts logged to csv:" << _csvColumns;
    _writeCsvLine(QStringLiteral("Timestamp,") + _csvColumns.join(csvSeparator));
}

void Vehicle::_writeCsvLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    QString errorString;
    if (TavStreamedFile::write(_csvLogFile, bytes.constData(), bytes.size(), errorString)) {
        _csvLogEnd += bytes.size();
        return;
    }
    _stopCsvLog(errorString);
}

// The flight up to the refused line is worth keeping: only the part of that
// line the disk took is cut off. A file without its header holds nothing of
// the flight.
void Vehicle::_stopCsvLog(const QString& errorString)
{
    _csvLogStopped = true;
    if (_csvLogEnd == 0) {
        _csvLogFile.close();
        _csvLogFile.remove();
        tellCsvLogStopped(_csvLogFile, errorString);
        return;
    }
    QString kept = tr("The file keeps every line written before.");
    if (!_csvLogFile.resize(_csvLogEnd)) {
        kept = tr("Its last line may be cut: %1.").arg(_csvLogFile.errorString());
    }
    _csvLogFile.close();
    tellCsvLogStopped(_csvLogFile, errorString, kept);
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
