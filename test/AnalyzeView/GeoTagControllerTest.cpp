/*
 * Runs geotagging jobs in a temporary folder and checks the error, the progress and the files they
 * leave behind. A test writes images and a made-up log, hands their paths to the controller as
 * URLs, and then either lets _runJob() follow the job to its end or watches inProgressChanged
 * itself. Positions in the log depend on the trigger's index alone, so the tags read back with
 * exiftool show which trigger went to which image. init() gives each test, and each data row, its
 * own folder and controller.
 */
#include "GeoTagController.h"

#include "ExifTestImage.h"
#include "FileSizeLimit.h"
#include "PX4LegacyLogTestWriter.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "ULogTestWriter.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

namespace {

constexpr int jobTimeoutMs = TavTestWaits::arrivalMs;
constexpr quint16 captureId = 4;

// makeLog() must append its payload in exactly this order and with these widths: 8 + 8 + 4 + 8 + 8
// + 4 + 4 + 16 + 1 = 61 bytes.
const QString captureFields = QStringLiteral(
    "uint64_t timestamp;uint64_t timestamp_utc;uint32_t seq;double lat;double lon;float alt;"
    "float ground_distance;float[4] q;uint8_t result;");

enum class LogKind { ULog, Legacy, ULogWithoutCaptures };

// Positions in whole quarter degrees, which the tags keep exactly.
double triggerLatitude(int trigger)
{
    // Trigger 3 gives -10.75. The values stay south of the equator, which is why the tags are
    // expected with the reference S.
    return -10.0 - 0.25 * trigger;
}

double triggerLongitude(int trigger)
{
    return 20.0 + 0.5 * trigger;
}

// Triggers are one second apart, and trigger i gets position i whatever its sequence number. A
// list starting at 1 therefore still puts the first position in the first trigger, which lets a
// test see a pairing shifted by one.
QByteArray makeLog(LogKind kind, const QList<quint32>& sequences)
{
    if (kind == LogKind::Legacy) {
        PX4LegacyLogTestWriter writer;
        for (int i = 0; i < sequences.size(); ++i) {
            writer.addTrigger(quint64(1000000 * (i + 1)), qint32(sequences[i]));
            // This log holds degrees as integers scaled by 1e7: trigger 1, at -10.25, is written
            // as -102500000.
            writer.addPosition(qint32(triggerLatitude(i) * 1e7), qint32(triggerLongitude(i) * 1e7), 400.0f);
            writer.addOther();
        }
        return writer.data();
    }
    ULogTestWriter writer;
    writer.addFormat(QStringLiteral("camera_capture"), captureFields);
    // Returning here leaves a log that describes camera_capture but neither subscribes to it nor
    // holds any.
    if (kind == LogKind::ULogWithoutCaptures) return writer.data();
    writer.addSubscription(captureId, QStringLiteral("camera_capture"));
    for (int i = 0; i < sequences.size(); ++i) {
        QByteArray payload;
        ULogTestWriter::appendValue<quint64>(payload, quint64(1000000 * (i + 1)));
        ULogTestWriter::appendValue<quint64>(payload, quint64(1000000 * (i + 1)));
        ULogTestWriter::appendValue<quint32>(payload, sequences[i]);
        ULogTestWriter::appendDouble(payload, triggerLatitude(i));
        ULogTestWriter::appendDouble(payload, triggerLongitude(i));
        ULogTestWriter::appendFloat(payload, 400.0f);
        ULogTestWriter::appendFloat(payload, 30.0f);
        for (int q = 0; q < 4; ++q) ULogTestWriter::appendFloat(payload, 0.5f);
        payload.append(char(1));
        writer.addData(captureId, payload);
    }
    return writer.data();
}

QList<quint32> sequenceRange(quint32 first, int count)
{
    QList<quint32> sequences;
    for (int i = 0; i < count; ++i) sequences.append(first + quint32(i));
    return sequences;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too. On a FIFO the open waits for a reader, so the tests
    // that use one need the job to be reading, or about to.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString url(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

QString imageName(int index)
{
    return QStringLiteral("IMG_%1.jpg").arg(index, 4, 10, QLatin1Char('0'));
}

} // namespace

// QTest::addColumn and QFETCH need LogKind as a metatype, and the macro has to stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(LogKind)

class GeoTagControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pairsTriggersWithImages_data();
    void pairsTriggersWithImages();
    void endsWithError_data();
    void endsWithError();
    void fullDiskLeavesNoHalfImage();
    void replacesEarlierTaggedImages();
    void writesIntoSaveFolder();
    void leavesForeignTaggedFolderAlone_data();
    void leavesForeignTaggedFolderAlone();
    void refusesChangesWhileTagging();
    void cancels();

private:
    QString _imagePath() const { return _root->filePath(QStringLiteral("images")); }
    QString _taggedPath() const { return _imagePath() + QStringLiteral("/TAGGED"); }
    QString _logPath(const QString& name = QStringLiteral("flight.ulg")) const { return _root->filePath(name); }
    void _writeImages(int count, const ExifTestImage& image = {});
    // Starts the job and waits until its thread has finished.
    void _runJob();

    std::unique_ptr<QTemporaryDir> _root;
    std::unique_ptr<GeoTagController> _controller;
};

void GeoTagControllerTest::init()
{
    _root = std::make_unique<QTemporaryDir>();
    QVERIFY(_root->isValid());
    QVERIFY(QDir().mkpath(_imagePath()));
    _controller = std::make_unique<GeoTagController>();
}

void GeoTagControllerTest::cleanup()
{
    _controller.reset();
    _root.reset();
}

// All images get the same bytes, so tagged copies differ from one another by their tags. A failed
// QVERIFY leaves just this helper, not the test that called it.
void GeoTagControllerTest::_writeImages(int count, const ExifTestImage& image)
{
    const QByteArray bytes = image.jpeg();
    for (int i = 0; i < count; ++i) {
        QVERIFY(writeFile(_imagePath() + QLatin1Char('/') + imageName(i), bytes));
    }
}

void GeoTagControllerTest::_runJob()
{
    // What a binding reads at each change: true once started, false only
    // after the job's progress and error have arrived, however fast the job
    // ends.
    QList<QPair<bool, QString>> seen;
    // Ends the connection when this method returns, also from a failed check, and goes out of
    // scope before seen, which the lambda writes to.
    const QObject receiver;
    connect(_controller.get(), &GeoTagController::inProgressChanged, &receiver,
            [this, &seen] { seen.append({_controller->inProgress(), _controller->errorMessage()}); });
    _controller->startTagging();
    QVERIFY(_controller->inProgress());
    // Two changes are expected, start and end; the wait runs the event loop, through which the
    // worker's signals can arrive.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, jobTimeoutMs);
    QCOMPARE(seen.first(), qMakePair(true, QString()));
    QCOMPARE(seen.last(), qMakePair(false, _controller->errorMessage()));
}

// firstTagged is the index of the first image copied and tagged the number of copies;
// pairsTriggersWithImages() writes ten images for each row.
void GeoTagControllerTest::pairsTriggersWithImages_data()
{
    QTest::addColumn<LogKind>("kind");
    QTest::addColumn<QString>("logName");
    QTest::addColumn<QList<quint32>>("sequences");
    QTest::addColumn<QByteArray>("dateText");
    QTest::addColumn<int>("firstTagged");
    QTest::addColumn<int>("tagged");
    QTest::addColumn<QString>("error");

    const QByteArray date("2024:05:17 10:20:30");
    // Twelve triggers for ten images: the two left over are no error here, since all ten images
    // have been tagged by then.
    QTest::newRow("ULog, sequences 0 to 11") << LogKind::ULog << "flight.ulg" << sequenceRange(0, 12) << date << 0
                                              << 10 << QString();
    // Trigger 0 goes to image 1 and trigger 8 to image 9, which makes nine copies; trigger 9 then
    // asks for image 10, one past the last index.
    QTest::newRow("ULog, sequences 1 to 12")
        << LogKind::ULog << "flight.ulg" << sequenceRange(1, 12) << date << 1 << 9
        << "Geotagging failed. Requesting image #10, but only 10 images present.";
    QTest::newRow("older log, sequences 0 to 11") << LogKind::Legacy << "flight.px4log" << sequenceRange(0, 12)
                                                   << date << 0 << 10 << QString();
    // Pairing goes by sequence number, so dates that cannot be read change nothing in the expected
    // result.
    QTest::newRow("undecodable capture dates") << LogKind::ULog << "flight.ulg" << sequenceRange(0, 12)
                                               << QByteArray("unknown") << 0 << 10 << QString();
    QTest::newRow("fewer triggers than images") << LogKind::ULog << "flight.ulg" << sequenceRange(0, 4) << date << 0
                                                << 4 << QString();
}

void GeoTagControllerTest::pairsTriggersWithImages()
{
    QFETCH(LogKind, kind);
    QFETCH(QString, logName);
    QFETCH(QList<quint32>, sequences);
    QFETCH(QByteArray, dateText);
    QFETCH(int, firstTagged);
    QFETCH(int, tagged);
    QFETCH(QString, error);

    ExifTestImage image;
    image.dateText = dateText;
    _writeImages(10, image);
    // Must be left out of both the image count and the copies.
    QVERIFY(writeFile(_imagePath() + QStringLiteral("/notes.txt"), "not an image"));
    QVERIFY(writeFile(_logPath(logName), makeLog(kind, sequences)));

    _controller->setLogFile(url(_logPath(logName)));
    _controller->setImageDirectory(url(_imagePath()));
    QCOMPARE(_controller->logFile(), _logPath(logName));
    QCOMPARE(_controller->imageDirectory(), _imagePath());
    QSignalSpy progress(_controller.get(), &GeoTagController::progressChanged);
    _runJob();
    QCOMPARE(_controller->errorMessage(), error);

    QList<double> steps;
    for (const QList<QVariant>& step : progress) steps.append(step.first().toDouble());
    QVERIFY(!steps.isEmpty());
    QCOMPARE(steps.first(), 1.0);
    QVERIFY(std::is_sorted(steps.cbegin(), steps.cend()));
    // The full 100 is reached just when no error is expected: a job that stops early has to end
    // below it.
    QCOMPARE(steps.last() == 100.0, error.isEmpty());

    const QStringList copies = QDir(_taggedPath()).entryList(QDir::Files, QDir::Name);
    QStringList expectedCopies;
    QStringList files;
    for (int i = firstTagged; i < firstTagged + tagged; ++i) {
        expectedCopies.append(imageName(i));
        files.append(_taggedPath() + QLatin1Char('/') + imageName(i));
    }
    QCOMPARE(copies, expectedCopies);

    const QList<QJsonObject> tags = exiftoolTags(files);
    // exiftoolTags() keeps the order of files, so entry i belongs to trigger i. Comparing the size
    // first also keeps the loop from indexing an empty list when exiftool failed.
    QCOMPARE(tags.size(), tagged);
    for (int i = 0; i < tagged; ++i) {
        // Trigger i tags the image at its sequence number.
        QCOMPARE(tags[i].value(QStringLiteral("GPS:GPSLatitudeRef")).toString(), QStringLiteral("S"));
        // The tag holds the latitude without its sign, the reference holds the hemisphere: trigger
        // 2 at -10.5 reads back as 10.5.
        QCOMPARE(tags[i].value(QStringLiteral("GPS:GPSLatitude")).toDouble(), -triggerLatitude(i));
        QCOMPARE(tags[i].value(QStringLiteral("GPS:GPSLongitude")).toDouble(), triggerLongitude(i));
        QCOMPARE(tags[i].value(QStringLiteral("GPS:GPSAltitude")).toDouble(), 400.0);
    }
}

// A row with starts false is refused within startTagging(), before a job runs. The image bytes are
// compared again at the end of endsWithError(), so a row also shows that its original was left
// alone.
void GeoTagControllerTest::endsWithError_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("imageName");
    QTest::addColumn<LogKind>("kind");
    QTest::addColumn<QString>("logName");
    QTest::addColumn<QString>("saveFolder");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("error");

    const QByteArray camera = ExifTestImage().jpeg();
    // The bytes are a valid JPEG; the extension alone makes the folder count as having no images.
    QTest::newRow("no JPEG images") << camera << "IMG_0001.png" << LogKind::ULog << "flight.ulg" << QString()
                                    << true
                                    << "The image directory doesn't contain images, make sure your images are of the "
                                       "JPG format";
    // The upper-case extension has to pass as JPG, or the error would be the one about missing
    // images.
    QTest::newRow("ULog without camera captures")
        << camera << "IMG_0001.JPG" << LogKind::ULogWithoutCaptures << "flight.ulg" << QString() << true
        << "Could not detect camera_capture packets in ULog - tagging cancelled";
    // An empty name makes endsWithError() point the controller at absent.ulg, which is never
    // written.
    QTest::newRow("log missing") << camera << "IMG_0001.jpg" << LogKind::ULog << "" << QString() << true
                                 << "Geotagging failed. Couldn't open log file.";
    QTest::newRow("save folder missing") << camera << "IMG_0001.jpg" << LogKind::ULog << "flight.ulg" << "missing"
                                         << false << "Cannot find the save directory.";
    // The trailing dot spells the same folder differently, so a plain comparison of the two path
    // strings would not notice it.
    QTest::newRow("save folder is the image folder") << camera << "IMG_0001.jpg" << LogKind::ULog << "flight.ulg"
                                                     << "images/." << false
                                                     << "The save folder must not be the image folder.";

    ExifTestImage motorola;
    motorola.motorola = true;
    QTest::newRow("Motorola byte order") << motorola.jpeg() << "IMG_0001.jpg" << LogKind::ULog << "flight.ulg"
                                         << QString() << true << "Geotagging failed. Couldn't write to image.";
    // Cuts off the last eight bytes of the segment and everything after it, so the segment's
    // length field promises more than the file holds.
    QTest::newRow("truncated EXIF") << camera.left(ExifTestImage::exifSegmentEnd(camera) - 8) << "IMG_0001.jpg"
                                    << LogKind::ULog << "flight.ulg" << QString() << true
                                    << "Geotagging failed. Couldn't write to image.";
    QTest::newRow("no EXIF") << ExifTestImage::plainJpeg() << "IMG_0001.jpg" << LogKind::ULog << "flight.ulg"
                             << QString() << true << "Geotagging failed. Couldn't write to image.";
}

void GeoTagControllerTest::endsWithError()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, imageName);
    QFETCH(LogKind, kind);
    QFETCH(QString, logName);
    QFETCH(QString, saveFolder);
    QFETCH(bool, starts);
    QFETCH(QString, error);

    QVERIFY(writeFile(_imagePath() + QLatin1Char('/') + imageName, image));
    QVERIFY(writeFile(_logPath(QStringLiteral("flight.ulg")), makeLog(kind, sequenceRange(0, 1))));
    _controller->setLogFile(url(_logPath(logName.isEmpty() ? QStringLiteral("absent.ulg") : logName)));
    _controller->setImageDirectory(url(_imagePath()));
    if (!saveFolder.isEmpty()) _controller->setSaveDirectory(url(_root->filePath(saveFolder)));

    if (starts) {
        _runJob();
    } else {
        // The spy has to exist before the start, or a short-lived change to in progress would go
        // unseen.
        QSignalSpy inProgress(_controller.get(), &GeoTagController::inProgressChanged);
        _controller->startTagging();
        QVERIFY(!_controller->inProgress());
        QCOMPARE(inProgress.count(), 0);
    }
    QCOMPARE(_controller->errorMessage(), error);
    // entryList() gives an empty list for a missing folder as well, so this holds whether or not
    // TAGGED was created.
    QCOMPARE(QDir(_taggedPath()).entryList(QDir::Files), QStringList());
    QFile original(_imagePath() + QLatin1Char('/') + imageName);
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), image);
}

void GeoTagControllerTest::fullDiskLeavesNoHalfImage()
{
    const QByteArray image = ExifTestImage().jpeg();
    _writeImages(3);
    QVERIFY(writeFile(_logPath(), makeLog(LogKind::ULog, sequenceRange(0, 3))));
    _controller->setLogFile(url(_logPath()));
    _controller->setImageDirectory(url(_imagePath()));

    {
        // Room for half a tagged image.
        const FileSizeLimit limit(image.size() / 2);
        // The limit lasts for this block alone, so the checks after it run without it.
        _runJob();
    }

    QVERIFY2(_controller->errorMessage().startsWith(QStringLiteral("Geotagging failed. Couldn't write to an image.")) &&
                 _controller->errorMessage().contains(imageName(0)) &&
                 _controller->errorMessage().contains(QStringLiteral("File too large")),
             qPrintable(_controller->errorMessage()));
    // Hidden files are listed too, so that a temporary file left beside the copies would be found.
    QCOMPARE(QDir(_taggedPath()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void GeoTagControllerTest::replacesEarlierTaggedImages()
{
    _writeImages(2);
    QVERIFY(writeFile(_logPath(), makeLog(LogKind::ULog, sequenceRange(0, 2))));
    // A nested folder and a loose file, so that emptying TAGGED has to go below its first level.
    QVERIFY(QDir().mkpath(_taggedPath() + QStringLiteral("/old")));
    QVERIFY(writeFile(_taggedPath() + QStringLiteral("/old/IMG_9999.jpg"), "earlier copy"));
    QVERIFY(writeFile(_taggedPath() + QStringLiteral("/IMG_9998.jpg"), "earlier copy"));

    _controller->setLogFile(url(_logPath()));
    _controller->setImageDirectory(url(_imagePath()));
    // The notice appears as soon as the image folder is set, before any job; _runJob() then
    // expects it cleared at the start.
    QCOMPARE(_controller->errorMessage(),
             QStringLiteral("Images have alreay been tagged. Existing images will be removed."));

    _runJob();
    QCOMPARE(_controller->errorMessage(), QString());
    QCOMPARE(QDir(_taggedPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{imageName(0), imageName(1)}));
}

// Unlike TAGGED, a folder chosen for saving keeps what it held before: the earlier file must stand
// beside the new copies.
void GeoTagControllerTest::writesIntoSaveFolder()
{
    _writeImages(2);
    QVERIFY(writeFile(_logPath(), makeLog(LogKind::ULog, sequenceRange(0, 2))));
    const QString saveFolder = _root->filePath(QStringLiteral("save"));
    QVERIFY(QDir().mkpath(saveFolder));
    QVERIFY(writeFile(saveFolder + QStringLiteral("/EARLIER.JPG"), "earlier copy"));

    _controller->setLogFile(url(_logPath()));
    _controller->setImageDirectory(url(_imagePath()));
    QSignalSpy saveChanged(_controller.get(), &GeoTagController::saveDirectoryChanged);
    _controller->setSaveDirectory(url(saveFolder));
    QCOMPARE(_controller->errorMessage(), QStringLiteral("The save folder already contains images."));
    QCOMPARE(saveChanged.count(), 1);
    QCOMPARE(_controller->saveDirectory(), saveFolder);

    _runJob();
    QCOMPARE(_controller->errorMessage(), QString());
    QCOMPARE(QDir(saveFolder).entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("EARLIER.JPG"), imageName(0), imageName(1)}));
    QVERIFY(!QFileInfo::exists(_taggedPath()));
}

void GeoTagControllerTest::leavesForeignTaggedFolderAlone_data()
{
    QTest::addColumn<bool>("link");

    QTest::newRow("symbolic link") << true;
    QTest::newRow("plain file") << false;
}

// TAGGED is here a link to a folder elsewhere or a plain file, not a folder of earlier copies.
// Deleting through the link would take keep.jpg with it, so the start must be refused and both be
// left in place.
void GeoTagControllerTest::leavesForeignTaggedFolderAlone()
{
    QFETCH(bool, link);

    _writeImages(1);
    QVERIFY(writeFile(_logPath(), makeLog(LogKind::ULog, sequenceRange(0, 1))));
    const QString elsewhere = _root->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(writeFile(elsewhere + QStringLiteral("/keep.jpg"), "someone else's"));
    if (link) {
        QVERIFY(QFile::link(elsewhere, _taggedPath()));
    } else {
        QVERIFY(writeFile(_taggedPath(), "a file"));
    }

    _controller->setLogFile(url(_logPath()));
    _controller->setImageDirectory(url(_imagePath()));
    QSignalSpy inProgress(_controller.get(), &GeoTagController::inProgressChanged);
    _controller->startTagging();
    QCOMPARE(_controller->errorMessage(), QStringLiteral("Couldn't replace the previously tagged images"));
    QVERIFY(!_controller->inProgress());
    QCOMPARE(inProgress.count(), 0);
    QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/keep.jpg")));
    QCOMPARE(QFileInfo(_taggedPath()).isSymLink(), link);
}

void GeoTagControllerTest::refusesChangesWhileTagging()
{
    // The job waits in reading the log until the test writes it.
    _writeImages(2);
    // Opening a FIFO for reading blocks until someone opens it for writing, which holds the job at
    // a known point.
    QVERIFY(::mkfifo(QFile::encodeName(_logPath()).constData(), 0600) == 0);
    _controller->setLogFile(url(_logPath()));
    _controller->setImageDirectory(url(_imagePath()));
    QSignalSpy inProgress(_controller.get(), &GeoTagController::inProgressChanged);
    _controller->startTagging();
    QVERIFY(_controller->inProgress());

    const QString other = _root->filePath(QStringLiteral("other"));
    QVERIFY(QDir().mkpath(other));
    // None of these four calls may take effect while the job runs; a second start would also show
    // as extra changes in the count below.
    _controller->setImageDirectory(url(other));
    _controller->setSaveDirectory(url(other));
    _controller->setLogFile(url(other + QStringLiteral("/other.ulg")));
    _controller->startTagging();
    QCOMPARE(_controller->imageDirectory(), _imagePath());
    QCOMPARE(_controller->saveDirectory(), QString());
    QCOMPARE(_controller->logFile(), _logPath());

    // Opening the FIFO for writing releases the job, which then reads a normal log.
    QVERIFY(writeFile(_logPath(), makeLog(LogKind::ULog, sequenceRange(0, 2))));
    QTRY_COMPARE_WITH_TIMEOUT(inProgress.count(), 2, jobTimeoutMs);
    QCOMPARE(_controller->errorMessage(), QString());
    QCOMPARE(QDir(_taggedPath()).entryList(QDir::Files, QDir::Name), (QStringList{imageName(0), imageName(1)}));
}

void GeoTagControllerTest::cancels()
{
    _writeImages(2);
    QVERIFY(::mkfifo(QFile::encodeName(_logPath()).constData(), 0600) == 0);
    _controller->setLogFile(url(_logPath()));
    _controller->setImageDirectory(url(_imagePath()));
    QSignalSpy inProgress(_controller.get(), &GeoTagController::inProgressChanged);
    QSignalSpy progress(_controller.get(), &GeoTagController::progressChanged);
    _controller->startTagging();
    // The last image's time is read; the job now waits for the log, with no
    // check in between, so the cancel is seen after the log was read.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().first().toDouble() == 30.0, jobTimeoutMs);
    // Cancelled before the log is written: the job has no triggers yet, so it cannot have begun to
    // write copies.
    _controller->cancelTagging();

    // Still needed after the cancel, or the job would stay blocked in its read and never end.
    QVERIFY(writeFile(_logPath(), makeLog(LogKind::ULog, sequenceRange(0, 2))));
    QTRY_COMPARE_WITH_TIMEOUT(inProgress.count(), 2, jobTimeoutMs);
    QCOMPARE(_controller->errorMessage(), QStringLiteral("Tagging cancelled"));
    QVERIFY(_controller->progress() < 100);
    QCOMPARE(QDir(_taggedPath()).entryList(QDir::Files), QStringList());
}

// The class with Q_OBJECT sits in this source file, so the generated .moc has to be included at
// its end.
TAV_REGISTER_TEST(GeoTagControllerTest)
#include "GeoTagControllerTest.moc"
