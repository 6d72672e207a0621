/*
 * Checks the subtitle file that is written beside a video recording: its header, its cues, its
 * name and its end when a write fails or the vehicle goes. The first step stores a telemetry bar
 * layout that the cases then rely on. Each recording case builds its own writer with a function
 * that hands it the vehicle, sets an interval too long to fire, and calls the capture step by
 * hand, so the number of cues is known exactly. The results are read back from the file on disk,
 * under a video name of the case's own in the home folder.
 */
#include "SubtitleWriter.h"

#include "FactValueGrid.h"
#include "FileSizeLimit.h"
#include "InstrumentValueData.h"
#include "MultiVehicleManager.h"
#include "QmlObjectListModel.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Ticks are taken by hand: the timer never fires during a test.
constexpr int neverMs = 10 * 60 * 1000;

// Seven facts in three columns of three rows; the last column's two other
// cells have none.
const char* const factNames[] = {"AltitudeRelative", "DistanceToHome", "ClimbRate", "GroundSpeed",
                                 "FlightTime",       "FlightDistance", "ThrottlePct"};

// The exact start of a subtitle file, compared byte for byte. It is plain ASCII, so its length in
// bytes also serves as a count of characters when a case cuts it off, and as a file size when a
// row sets the disk limit.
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

// A file that cannot be opened reads as an empty string, which then fails the caller's comparison
// instead of needing a check of its own.
QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

class SubtitleWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cuesHoldTheBarsFactsInThreeColumns();
    void tickWithoutVehicleHoldsTheCueClock();
    void olderLongerFileKeepsNoTail();
    void goneVehicleEndsTheCues();
    void failedWriteEndsTheSubtitles_data();
    void failedWriteEndsTheSubtitles();
    void subtitleFileSitsBesideTheVideo_data();
    void subtitleFileSitsBesideTheVideo();

private:
    QString _videoFile(const QString& name) const { return QDir::home().filePath(name); }
    Vehicle* _offlineVehicle() const { return tavApp()->toolbox()->multiVehicleManager()->offlineEditingVehicle(); }
};

// Lays out the bar once for all cases. The grid object is local and no writer is handed it: the
// layout has to come to the writers through the stored settings, so the group names matter here.
void SubtitleWriterTest::initTestCase()
{
    // The telemetry bar as the user laid it out.
    FactValueGrid grid;
    grid.setUserSettingsGroup(QStringLiteral("TelemetryBarUserSettings"));
    grid.setDefaultSettingsGroup(QStringLiteral("TelemetryBarDefaultSettings"));
    grid.componentComplete();
    // The default layout may have several columns and rows. Cutting it down to one of each first
    // makes the size after the appends 3 by 3 whatever the defaults are.
    while (grid.columns()->count() > 1) {
        grid.deleteLastColumn();
    }
    while (grid.rowCount() > 1) {
        grid.deleteLastRow();
    }
    grid.appendColumn();
    grid.appendColumn();
    grid.appendRow();
    grid.appendRow();
    QCOMPARE(grid.columns()->count(), 3);
    QCOMPARE(grid.rowCount(), 3);
    int cell = 0;
    for (const char* factName : factNames) {
        // Cells are filled column by column: cell 5 goes to column 1, row 2, and cell 6, the last
        // of the seven facts, to column 2, row 0. That leaves rows 1 and 2 of the last column for
        // the loop below.
        auto* column = grid.columns()->value<QmlObjectListModel>(cell / 3);
        auto* value = column->value<InstrumentValueData>(cell % 3);
        value->setFact(QLatin1String(InstrumentValueData::vehicleFactGroupName), QLatin1String(factName));
        QVERIFY2(value->fact(), factName);
        ++cell;
    }
    // Facts this vehicle does not have, as of another firmware.
    auto* lastColumn = grid.columns()->value<QmlObjectListModel>(2);
    for (int row = 1; row < 3; ++row) {
        auto* value = lastColumn->value<InstrumentValueData>(row);
        value->setFact(QLatin1String(InstrumentValueData::vehicleFactGroupName), QStringLiteral("NoSuchFact"));
        QVERIFY(!value->fact());
    }
}

void SubtitleWriterTest::cuesHoldTheBarsFactsInThreeColumns()
{
    SubtitleWriter writer([this] { return _offlineVehicle(); });
    writer.setCaptureIntervalMs(neverMs);
    const QString video = _videoFile(QStringLiteral("golden.mkv"));
    writer.startCapturingTelemetry(video);
    // Two ticks by hand stand for two intervals of recording; the timer adds none.
    writer._captureTelemetry();
    writer._captureTelemetry();
    writer.stopCapturingTelemetry();

    QFile golden(QStringLiteral(":/golden/subtitles.ass"));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QString expected = QString::fromUtf8(golden.readAll());
    // The reference text holds a placeholder where the day stands, since that changes with each
    // run. It is filled in the system locale's short form, so the test does not depend on the
    // machine's language.
    expected.replace(QStringLiteral("@DATE@"),
                     QDate::currentDate().toString(QLocale::system().dateFormat(QLocale::ShortFormat)));
    QCOMPARE(readAll(QDir::home().filePath(QStringLiteral("golden.ass"))), expected);
}

void SubtitleWriterTest::tickWithoutVehicleHoldsTheCueClock()
{
    Vehicle* vehicle = nullptr;
    // The variable is captured by reference: assigning it later in the case changes what the
    // writer is given at its next tick.
    SubtitleWriter writer([&vehicle] { return vehicle; });
    writer.setCaptureIntervalMs(neverMs);
    const QString video = _videoFile(QStringLiteral("held.mkv"));
    writer.startCapturingTelemetry(video);
    // This tick finds no vehicle and must write no cue and leave the clock at zero. Had it moved
    // the clock, the cue of the next tick would start at 0:00:01.0.
    writer._captureTelemetry();
    vehicle = _offlineVehicle();
    writer._captureTelemetry();
    writer.stopCapturingTelemetry();

    const QString text = readAll(SubtitleWriter::subtitleFileFor(video));
    QVERIFY(text.startsWith(QLatin1String(header)));
    // What follows the header is split into lines, and the empty piece after the last line break
    // is dropped, so the count is that of the dialogue lines.
    const QStringList cues = text.mid(int(qstrlen(header))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One cue of seven lines, and it is the first second's.
    QCOMPARE(cues.count(), 7);
    for (const QString& line : cues) {
        QVERIFY2(line.startsWith(QLatin1String("Dialogue: 0,0:00:00.0,0:00:01.0,Default,")), qPrintable(line));
    }
}

void SubtitleWriterTest::olderLongerFileKeepsNoTail()
{
    const QString video = _videoFile(QStringLiteral("again.mkv"));
    QFile old(SubtitleWriter::subtitleFileFor(video));
    QVERIFY(old.open(QIODevice::WriteOnly));
    // 64 KiB is far longer than the header. If the writer opened the file without emptying it, the
    // rest of the x characters would follow the header and the comparison below would fail.
    old.write(QByteArray(64 * 1024, 'x'));
    old.close();

    SubtitleWriter writer([this] { return _offlineVehicle(); });
    writer.setCaptureIntervalMs(neverMs);
    writer.startCapturingTelemetry(video);
    // No tick was taken, so the header alone is the whole expected file.
    writer.stopCapturingTelemetry();
    QCOMPARE(readAll(old.fileName()), QString::fromUtf8(header));
}

void SubtitleWriterTest::goneVehicleEndsTheCues()
{
    // A vehicle of its own that the test removes while recording.
    QPointer<Vehicle> vehicle =
        new Vehicle(MAV_AUTOPILOT_PX4, MAV_TYPE_QUADROTOR, tavApp()->toolbox()->firmwarePluginManager(), nullptr);
    // The function reads the guarded pointer anew on each call: the vehicle at first, null once it
    // is deleted, and whatever is assigned after that.
    SubtitleWriter writer([&vehicle] { return vehicle.data(); });
    writer.setCaptureIntervalMs(neverMs);
    const QString video = _videoFile(QStringLiteral("gone.mkv"));
    writer.startCapturingTelemetry(video);
    writer._captureTelemetry();
    delete vehicle.data();
    QVERIFY(!vehicle);
    // Another vehicle is active now: the gone one's facts are not read.
    vehicle = _offlineVehicle();
    writer._captureTelemetry();
    writer.stopCapturingTelemetry();

    const QString text = readAll(SubtitleWriter::subtitleFileFor(video));
    const QStringList cues = text.mid(int(qstrlen(header))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Seven lines are the one cue from before the removal; a cue read from the second vehicle
    // would make them fourteen.
    QCOMPARE(cues.count(), 7);
}

void SubtitleWriterTest::failedWriteEndsTheSubtitles_data()
{
    QTest::addColumn<QString>("video");
    // The largest file the disk takes; 0 for no limit.
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing folder") << "missing/flight.mkv" << qint64(0) << "No such file or directory";
    QTest::newRow("full at the header") << "header.mkv" << qint64(100) << "File too large";
    // The header fits whole and 100 bytes of the first cue after it, so the failure comes at the
    // tick. In the row above, 100 bytes do not even hold the header, so it comes at the start.
    QTest::newRow("full at the first cue") << "cue.mkv" << qint64(qstrlen(header) + 100) << "File too large";
}

// The failure is told once, with the file and the system's reason, and
// nothing more is written into that file.
void SubtitleWriterTest::failedWriteEndsTheSubtitles()
{
    QFETCH(QString, video);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);

    SubtitleWriter writer([this] { return _offlineVehicle(); });
    writer.setCaptureIntervalMs(neverMs);
    // Watched before the start, because two of the rows may fail there already.
    QSignalSpy failures(&writer, &SubtitleWriter::writeFailed);
    const QString subtitles = SubtitleWriter::subtitleFileFor(_videoFile(video));
    {
        // The limit lasts to the end of this block, which is what gives the disk room again below.
        // A row with limit 0 makes no limit object at all.
        const std::unique_ptr<FileSizeLimit> fullDisk = limit > 0 ? std::make_unique<FileSizeLimit>(limit) : nullptr;
        writer.startCapturingTelemetry(_videoFile(video));
        writer._captureTelemetry();
        writer._captureTelemetry();
    }
    // Two ticks followed the start, yet one report is expected: after the first failure the writer
    // is done with this file.
    QCOMPARE(failures.count(), 1);
    QCOMPARE(failures.at(0).at(0).toString(), subtitles);
    QCOMPARE(failures.at(0).at(1).toString(), reason);

    // With room again, the next tick writes nothing.
    const qint64 size = QFileInfo(subtitles).size();
    writer._captureTelemetry();
    writer.stopCapturingTelemetry();
    QCOMPARE(QFileInfo(subtitles).size(), size);
    QCOMPARE(failures.count(), 1);
}

void SubtitleWriterTest::subtitleFileSitsBesideTheVideo_data()
{
    QTest::addColumn<QString>("video");
    QTest::addColumn<QString>("subtitles");

    QTest::newRow("time name") << "/data/Video/2024-03-03_14.05.09.mkv" << "/data/Video/2024-03-03_14.05.09.ass";
    // Just the last suffix is replaced. Cutting at the first dot would turn this name into
    // flight.ass, and the time name above into one that has lost its minutes and seconds.
    QTest::newRow("two dots") << "/data/Video/flight.2.mp4" << "/data/Video/flight.2.ass";
}

void SubtitleWriterTest::subtitleFileSitsBesideTheVideo()
{
    QFETCH(QString, video);
    QFETCH(QString, subtitles);

    QCOMPARE(SubtitleWriter::subtitleFileFor(video), subtitles);
}

#include "SubtitleWriterTest.moc"

TAV_REGISTER_APP_TEST(SubtitleWriterTest)
