/*
 * Checks how ExifParser reads the capture time of a JPEG and writes GPS tags into it.
 * ExifTestImage builds the images in memory, with fields that select a layout or a defect.
 * writeGpsTags edits the byte array in place and returns whether it succeeded; tagged images are
 * saved to a temporary folder and read back through exiftoolTags, so the parser is not judged by
 * itself. Refused images must come back byte for byte unchanged.
 */
#include "ExifParser.h"

#include "ExifTestImage.h"
#include "TavTestRegistry.h"
#include "TriggerRecord.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TriggerRecord trigger(double latitude, double longitude, float altitude)
{
    TriggerRecord record;
    record.latitude = latitude;
    record.longitude = longitude;
    record.altitude = altitude;
    return record;
}

// An EXIF date names no time zone and is expected to be read as local time. Building the expected
// value in local time too lets the rows hold in whatever zone the test runs.
double localSeconds(const QDate& date, const QTime& time)
{
    return QDateTime(date, time).toMSecsSinceEpoch() / 1000.0;
}

} // namespace

class ExifParserTest : public QObject
{
    Q_OBJECT

private slots:
    void readsCaptureTime_data();
    void readsCaptureTime();
    void writesGpsTags_data();
    void writesGpsTags();
    void copyKeepsEveryTag_data();
    void copyKeepsEveryTag();
    void refusesImage_data();
    void refusesImage();
    void staysWithinTruncatedImages();
};

void ExifParserTest::readsCaptureTime_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<double>("expected");

    // Each call starts from a fresh image, so a row differs from a good one only in its date text.
    const auto withDate = [](const QByteArray& text) {
        ExifTestImage image;
        image.dateText = text;
        return image.jpeg();
    };
    QTest::newRow("camera date") << withDate("2024:05:17 10:20:30")
                                 << localSeconds(QDate(2024, 5, 17), QTime(10, 20, 30));
    // -1 is the answer when there is no usable capture time, whatever the reason.
    QTest::newRow("no time") << withDate("2024:05:17") << -1.0;
    QTest::newRow("short date") << withDate("2024:05 10:20:30") << -1.0;
    QTest::newRow("short time") << withDate("2024:05:17 10:20") << -1.0;
    QTest::newRow("letters") << withDate("yyyy:mm:dd hh:mm:ss") << -1.0;
    // The shape is right here but the calendar has no such month, so checking for digits and
    // colons is not enough.
    QTest::newRow("month 13") << withDate("2024:13:01 10:20:30") << -1.0;
    QTest::newRow("no EXIF") << ExifTestImage::plainJpeg() << -1.0;

    ExifTestImage farOffset;
    // The offset is 4294967291, so adding as little as 8 to it in 32 bits wraps round to 3, which
    // would look like a place inside the image.
    farOffset.dateOffset = std::numeric_limits<quint32>::max() - 4;
    QTest::newRow("date beyond the image") << farOffset.jpeg() << -1.0;
}

void ExifParserTest::readsCaptureTime()
{
    QFETCH(QByteArray, image);
    QFETCH(double, expected);

    // QCOMPARE allows doubles a relative difference of 1e-12, which for a time of about 1.7e9 s is
    // around 2 ms.
    QCOMPARE(ExifParser::readTime(image), expected);
}

void ExifParserTest::writesGpsTags_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<float>("altitude");
    QTest::addColumn<QString>("latitudeRef");
    QTest::addColumn<QString>("longitudeRef");

    // The sign goes into the reference letter: -33.5 is stored as 33.5 with S. The altitudes in
    // these rows are exact in a float, so they can be compared as doubles after the round trip.
    QTest::newRow("south east") << -33.5 << 151.25 << 430.5f << "S" << "E";
    QTest::newRow("north west") << 47.75 << -8.125 << 12.25f << "N" << "W";
    // Seconds are kept to the thousandth.
    QTest::newRow("seconds") << 46.5123 << 7.0615 << 1.0f << "N" << "E";
}

void ExifParserTest::writesGpsTags()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(float, altitude);
    QFETCH(QString, latitudeRef);
    QFETCH(QString, longitudeRef);

    const QByteArray original = ExifTestImage().jpeg();
    QByteArray image = original;
    QVERIFY(ExifParser::writeGpsTags(image, trigger(latitude, longitude, altitude)));
    // The new tags must leave the capture time readable by the parser itself, not only by the
    // external reader.
    QCOMPARE(ExifParser::readTime(image), ExifParser::readTime(original));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("tagged.jpg")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(image), qint64(image.size()));
    // Closing writes out what QFile still buffers; the reader opens the file by name and would
    // otherwise find it incomplete.
    file.close();

    const QList<QJsonObject> tags = exiftoolTags({file.fileName()});
    QCOMPARE(tags.size(), 1);
    const QJsonObject& read = tags.first();
    // A warning means that the reader found the EXIF structure inconsistent, even if the single
    // tags below come out right.
    QVERIFY2(!read.contains(QStringLiteral("ExifTool:Warning")),
             qPrintable(read.value(QStringLiteral("ExifTool:Warning")).toString()));
    QCOMPARE(read.value(QStringLiteral("GPS:GPSVersionID")).toString(), QStringLiteral("2 0 0 0"));
    QCOMPARE(read.value(QStringLiteral("GPS:GPSLatitudeRef")).toString(), latitudeRef);
    QCOMPARE(read.value(QStringLiteral("GPS:GPSLongitudeRef")).toString(), longitudeRef);
    // Degrees, whole minutes and thousandths of seconds, each truncated.
    const auto written = [](double angle) {
        // For 46.5123 this gives 46 degrees, 30 whole minutes from 0.5123 * 60 = 30.738, and about
        // 44.28 seconds from the remaining 0.738 minutes.
        const double magnitude = std::fabs(angle);
        const double minutes = std::trunc((magnitude - std::floor(magnitude)) * 60);
        const double seconds = std::trunc((magnitude * 60 - std::floor(magnitude * 60)) * 60000) / 1000;
        return std::trunc(magnitude) + minutes / 60 + seconds / 3600;
    };
    // The reader gives magnitudes here, with the hemisphere in the reference tag. The tight bound
    // checks the truncation to thousandths of a second.
    QVERIFY(std::fabs(read.value(QStringLiteral("GPS:GPSLatitude")).toDouble() - written(latitude)) < 1e-9);
    QVERIFY(std::fabs(read.value(QStringLiteral("GPS:GPSLongitude")).toDouble() - written(longitude)) < 1e-9);
    // Measured against the true angle the bound is wider: truncation may lose up to 0.001 seconds,
    // about 2.8e-7 degrees.
    QVERIFY(std::fabs(read.value(QStringLiteral("GPS:GPSLatitude")).toDouble() - std::fabs(latitude)) < 1e-6);
    // In EXIF an altitude reference of 0 means above sea level.
    QCOMPARE(read.value(QStringLiteral("GPS:GPSAltitudeRef")).toInt(), 0);
    QCOMPARE(read.value(QStringLiteral("GPS:GPSAltitude")).toDouble(), double(altitude));
    QCOMPARE(read.value(QStringLiteral("GPS:GPSMapDatum")).toString(), QStringLiteral("WGS-84"));
    // What was there before is still found where it was.
    QCOMPARE(read.value(QStringLiteral("IFD0:Orientation")).toInt(), 1);
    QCOMPARE(read.value(QStringLiteral("ExifIFD:CreateDate")).toString(), QStringLiteral("2024:05:17 10:20:30"));
    QCOMPARE(read.value(QStringLiteral("IFD1:Compression")).toInt(), 6);
}

void ExifParserTest::copyKeepsEveryTag_data()
{
    // The order of the blocks decides what lies behind the first directory, so both orders are
    // tried for data that the new tags might overwrite.
    QTest::addColumn<bool>("exifAfterThumbnail");

    QTest::newRow("EXIF directory before the thumbnail") << false;
    QTest::newRow("thumbnail and its image before the EXIF directory") << true;
}

void ExifParserTest::copyKeepsEveryTag()
{
    QFETCH(bool, exifAfterThumbnail);

    ExifTestImage camera;
    camera.exifAfterThumbnail = exifAfterThumbnail;
    const QByteArray original = camera.jpeg();
    QByteArray tagged = original;
    QVERIFY(ExifParser::writeGpsTags(tagged, trigger(47.75, -8.125, 12.25f)));

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QStringList files{folder.filePath(QStringLiteral("original.jpg")),
                            folder.filePath(QStringLiteral("tagged.jpg"))};
    const QList<QByteArray> images{original, tagged};
    // Each QFile is local to one pass, so its destructor closes and flushes it before the reader
    // is started.
    for (int i = 0; i < images.size(); ++i) {
        QFile file(files.at(i));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(images.at(i)), qint64(images.at(i).size()));
    }

    const QList<QJsonObject> tags = exiftoolTags(files);
    QCOMPARE(tags.size(), 2);
    const QJsonObject& before = tags.at(0);
    const QJsonObject& after = tags.at(1);
    QVERIFY2(!after.contains(QStringLiteral("ExifTool:Warning")),
             qPrintable(after.value(QStringLiteral("ExifTool:Warning")).toString()));
    // The thumbnail and the capture date are among them.
    QVERIFY(before.contains(QStringLiteral("ExifIFD:CreateDate")));
    // Makes sure the fixture has the layout the row asks for; without a thumbnail in the second
    // row the loop below would not notice its loss.
    QCOMPARE(before.contains(QStringLiteral("IFD1:ThumbnailImage")), exifAfterThumbnail);
    // The comparison goes one way, from the original to the copy, so the added GPS tags do not
    // disturb it. A lost tag yields an undefined value and fails.
    for (auto tag = before.begin(); tag != before.end(); ++tag) {
        // The file's own name, size and times differ.
        if (tag.key() == QLatin1String("SourceFile") || tag.key().startsWith(QLatin1String("System:"))) continue;
        QVERIFY2(after.value(tag.key()) == tag.value(), qPrintable(tag.key()));
    }
    QCOMPARE(after.value(QStringLiteral("GPS:GPSLatitudeRef")).toString(), QStringLiteral("N"));
    QCOMPARE(after.value(QStringLiteral("GPS:GPSMapDatum")).toString(), QStringLiteral("WGS-84"));
}

void ExifParserTest::refusesImage_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<double>("latitude");

    const QByteArray camera = ExifTestImage().jpeg();
    QTest::newRow("no EXIF segment") << ExifTestImage::plainJpeg() << 47.0;

    ExifTestImage motorola;
    // Big-endian EXIF data is refused as a whole, not converted.
    motorola.motorola = true;
    QTest::newRow("Motorola byte order") << motorola.jpeg() << 47.0;

    ExifTestImage noSpare;
    // The tags need the padding behind the first directory; without it the image is refused and
    // not enlarged.
    noSpare.spareBytes = 0;
    QTest::newRow("no spare bytes") << noSpare.jpeg() << 47.0;

    // The bytes after the first directory carry data instead of padding.
    QByteArray usedSpare = camera;
    // Offsets within EXIF data count from this byte order mark, the start of the TIFF header.
    const int tiff = usedSpare.indexOf("II*");
    // Skips the 8-byte header, the 2-byte entry count, two entries of 12 bytes and the 4-byte link
    // to the next directory, which is 38 bytes. Adding 5 hits the sixth spare byte, so looking at
    // the first one alone would miss it.
    usedSpare[tiff + 8 + 2 + 2 * 12 + 4 + 5] = 'x';
    QTest::newRow("spare bytes in use") << usedSpare << 47.0;

    QByteArray longSegment = camera;
    // The APP1 marker is followed by its length, two bytes with the high one first. The bytes set
    // here make that 0xFFF0, or 65520.
    const int app1 = longSegment.indexOf("\xFF\xE1");
    longSegment[app1 + 2] = char(0xFF);
    longSegment[app1 + 3] = char(0xF0);
    QTest::newRow("segment longer than the image") << longSegment << 47.0;

    QByteArray manyEntries = camera;
    // This is the low byte of the little-endian entry count, so the directory now claims 255
    // entries, or 3060 bytes. The position found in usedSpare holds here as well, since both are
    // copies of the same image.
    manyEntries[tiff + 8] = char(0xFF);
    QTest::newRow("directory beyond the segment") << manyEntries << 47.0;

    // The image is good in this row and the next, so the coordinate alone must cause the refusal.
    QTest::newRow("latitude not a number") << camera << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("latitude beyond the pole") << camera << 91.0;
}

void ExifParserTest::refusesImage()
{
    QFETCH(QByteArray, image);
    QFETCH(double, latitude);

    // QByteArray shares its data until one copy is written to, so an edit here leaves image as it
    // was for the comparison.
    QByteArray edited = image;
    QVERIFY(!ExifParser::writeGpsTags(edited, trigger(latitude, 8.0, 400.0f)));
    QCOMPARE(edited, image);
}

void ExifParserTest::staysWithinTruncatedImages()
{
    // Every cut of the image up to the end of its EXIF segment, each in a heap
    // block of its exact size, so the sanitizer sees any read beyond it.
    const QByteArray whole = ExifTestImage().jpeg();
    const int segmentEnd = ExifTestImage::exifSegmentEnd(whole);
    // The full segment length is left out, because from there on the EXIF data is complete and
    // writing may succeed.
    for (int length = 0; length < segmentEnd; ++length) {
        const std::vector<char> block(whole.constData(), whole.constData() + length);
        // fromRawData does not copy, so reads go to the block itself. The block is declared first
        // and therefore outlives the array that points into it.
        const QByteArray cut = QByteArray::fromRawData(block.data(), length);
        QByteArray edited = cut;
        QVERIFY2(!ExifParser::writeGpsTags(edited, trigger(47.0, 8.0, 400.0f)), qPrintable(QString::number(length)));
        QCOMPARE(edited, cut);
        // The result is not compared, as a longer cut may still hold the whole date; the call is
        // here for the reads it makes.
        ExifParser::readTime(cut);
    }
}

TAV_REGISTER_TEST(ExifParserTest)
#include "ExifParserTest.moc"
