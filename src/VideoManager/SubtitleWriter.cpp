/*
 * Writes the telemetry grid's facts into an ASS subtitle file named after a video. A start
 * collects the facts, opens the file, writes the header and lets a timer run; each tick then
 * appends one cue made of three name and value columns and a date line. The cue clock in _endTime
 * hands the end of one cue to the next as its start, so the times in the file don't depend on how
 * punctual the timer is. A stop, a failed write or the loss of the facts' vehicle ends the
 * ticking.
 */
#include "SubtitleWriter.h"

#include "Fact.h"
#include "FactValueGrid.h"
#include "InstrumentValueData.h"
#include "QmlObjectListModel.h"
#include "TavLoggingCategory.h"
#include "TavStreamedFile.h"
#include "Vehicle.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

TAV_LOGGING_CATEGORY(SubtitleWriterLog, "SubtitleWriterLog")

namespace {

// The positions used for the cues are in the 1920 by 1080 space declared here, and their Dialogue
// lines must keep the field order of the last Format line.
const char* const header = "[Script Info]\n"
                           "Title: Tavrion Subtitle Telemetry file\n"
                           "ScriptType: v4.00+\n"
                           "WrapStyle: 0\n"
                           "ScaledBorderAndShadow: yes\n"
                           "YCbCr Matrix: TV.601\n"
                           "PlayResX: 1920\n"
                           "PlayResY: 1080\n"
                           "\n"
                           "[V4+ Styles]\n"
                           "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
                           "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
                           "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                           "Style: Default,Monospace,30,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,"
                           "100,0,0,1,2,2,1,10,10,10,1\n"
                           "\n"
                           "[Events]\n"
                           "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// Names stand right-aligned 10 script pixels left of their values.
constexpr int firstNamesX = 295;
constexpr int firstValuesX = 305;
// The third column's values start at 305 + 2 * 655 = 1615, still inside the 1920 wide script.
constexpr int columnStepX = 655;

} // namespace

SubtitleWriter::SubtitleWriter(ActiveVehicle activeVehicle, QObject* parent)
    : QObject(parent)
    , _activeVehicle(std::move(activeVehicle))
{
    _captureTimer.setInterval(_cueMs);
    connect(&_captureTimer, &QTimer::timeout, this, &SubtitleWriter::_captureTelemetry);
}

QString SubtitleWriter::subtitleFileFor(const QString& videoFile)
{
    // Just the last suffix is replaced: /v/flight.01.mkv gives /v/flight.01.ass.
    const QFileInfo video(videoFile);
    return QStringLiteral("%1/%2.ass").arg(video.path(), video.completeBaseName());
}

void SubtitleWriter::startCapturingTelemetry(const QString& videoFile)
{
    _collectFacts();
    // Cue times count from the start of the recording. A default QTime is invalid and would stay
    // so when milliseconds are added.
    _endTime = QTime(0, 0);

    // QFile must not be renamed while open, and an earlier recording may have left it open.
    _file.close();
    _file.setFileName(subtitleFileFor(videoFile));
    qCDebug(SubtitleWriterLog) << "Writing overlay to file:" << _file.fileName();
    // Truncated: an older, longer file of the same name keeps no tail.
    // Unbuffered: each cue reaches the file when it is written, or fails then.
    if (!_file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
        _fail(_file.errorString());
        return;
    }
    if (_write(QByteArray(header))) {
        _captureTimer.start();
    }
}

bool SubtitleWriter::_write(const QByteArray& bytes)
{
    QString reason;
    if (TavStreamedFile::write(_file, bytes.constData(), bytes.size(), reason)) {
        return true;
    }
    _fail(reason);
    return false;
}

void SubtitleWriter::_fail(const QString& reason)
{
    qCWarning(SubtitleWriterLog) << "Unable to write subtitle data to file" << _file.fileName() << reason;
    // The writer is stopped and closed before the signal goes out, so a later stop finds no open
    // file and reports nothing twice.
    _captureTimer.stop();
    _file.close();
    emit writeFailed(_file.fileName(), reason);
}

void SubtitleWriter::stopCapturingTelemetry()
{
    qCDebug(SubtitleWriterLog) << "Stopping writing";
    _captureTimer.stop();
    if (!_file.isOpen()) {
        return;
    }
    // Cues the system only cached may still be refused on their way to the disk.
    QString reason;
    if (!TavStreamedFile::finish(_file, reason)) {
        emit writeFailed(_file.fileName(), reason);
    }
}

void SubtitleWriter::_collectFacts()
{
    _facts.clear();
    // Without this, the end of an earlier recording's vehicle would cut off the new recording's
    // cues.
    if (_factVehicle) {
        disconnect(_factVehicle, &QObject::destroyed, this, &SubtitleWriter::_vehicleGone);
    }
    // The grid's cells take their facts from the active vehicle of now.
    _factVehicle = _activeVehicle();
    _factVehicleGone = false;
    if (_factVehicle) {
        connect(_factVehicle, &QObject::destroyed, this, &SubtitleWriter::_vehicleGone);
    }

    // A temporary grid is set up as QML would do it: properties first, then componentComplete(),
    // and then its columns are read.
    auto* grid = new FactValueGrid();
    grid->setProperty("userSettingsGroup", QStringLiteral("TelemetryBarUserSettings"));
    grid->setProperty("defaultSettingsGroup", QStringLiteral("TelemetryBarDefaultSettings"));
    grid->componentComplete();
    const QmlObjectListModel* columns = grid->columns();
    for (int column = 0; column < columns->count(); ++column) {
        const auto* cells = columns->value<QmlObjectListModel>(column);
        for (int row = 0; cells && row < cells->count(); ++row) {
            const auto* cell = cells->value<InstrumentValueData>(row);
            // A cell showing only a label has nothing to write.
            if (cell && cell->fact()) {
                _facts.append(cell->fact());
            }
        }
    }
    grid->deleteLater();
}

void SubtitleWriter::_vehicleGone()
{
    qCWarning(SubtitleWriterLog) << "The recording's vehicle is gone: no further cues for" << _file.fileName();
    // The pointers would dangle from here on. The file stays open until stopCapturingTelemetry()
    // finishes it.
    _facts.clear();
    _factVehicleGone = true;
    _captureTimer.stop();
}

QString SubtitleWriter::_cueTime(const QTime& time)
{
    // One decimal of the seconds.
    return time.toString(QStringLiteral("H:mm:ss.zzz")).chopped(2);
}

void SubtitleWriter::_captureTelemetry()
{
    // Nothing goes on in a file that failed.
    if (_factVehicleGone || !_file.isOpen()) {
        return;
    }
    if (!_activeVehicle()) {
        qCWarning(SubtitleWriterLog) << "Attempting to capture fact data with no active vehicle!";
        return;
    }

    QStringList names;
    QStringList values;
    for (const Fact* fact : qAsConst(_facts)) {
        names.append(QStringLiteral("%1:").arg(fact->shortDescription()));
        values.append(QStringLiteral("%2 %3").arg(fact->valueString(), fact->cookedUnits()));
    }

    // The third cue, for example, runs from 0:00:02.0 to 0:00:03.0, however late its tick came.
    const QTime start = _endTime;
    _endTime = start.addMSecs(_cueMs);
    const QString startText = _cueTime(start);
    const QString endText = _cueTime(_endTime);

    // Rounded up so that no fact is left over: 8 facts give 3 rows, filled 3, 3 and 2. With 4
    // facts there are 2 rows and the last column is empty.
    const int rows = static_cast<int>(std::ceil(static_cast<float>(_facts.count()) / static_cast<float>(_columnCount)));
    QString cue;
    for (int column = 0; column < _columnCount; ++column) {
        const int first = column * rows;
        const QString columnNames = names.mid(first, rows).join(QStringLiteral("\\N"));
        const QString columnValues = values.mid(first, rows).join(QStringLiteral("\\N"));
        // The position is filled in first and the texts together in a second pass, so a percent
        // sign in a fact's text is not taken for a place marker. The an3 tag anchors the names at
        // their bottom right corner.
        cue += QStringLiteral("Dialogue: 0,%2,%3,Default,,0,0,0,,{\\an3\\pos(%1,1075)}%4\n")
                   .arg(firstNamesX + columnStepX * column)
                   .arg(startText, endText, columnNames);
        // The style's alignment 1 anchors the values at bottom left, so with equal row counts they
        // line up with their names.
        cue += QStringLiteral("Dialogue: 0,%2,%3,Default,,0,0,0,,{\\pos(%1,1075)}%4\n")
                   .arg(firstValuesX + columnStepX * column)
                   .arg(startText, endText, columnValues);
    }
    cue += QStringLiteral("Dialogue: 0,%1,%2,Default,,0,0,0,,{\\pos(10,35)}%3\n")
               .arg(startText, endText, QDate::currentDate().toString(QLocale::system().dateFormat(QLocale::ShortFormat)));
    _write(cue.toUtf8());
}
