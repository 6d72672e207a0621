/*
 * Checks how FirmwareImage loads .bin, .px4, .apj and .ihx files, which messages it sends, and
 * which files it writes or leaves alone when a load fails. Qt Test runs init() before and
 * cleanup() after each test function, and each row of a data-driven one, so every run starts with
 * an empty temporary folder and a new FirmwareImage. A test builds the content of a firmware file
 * with the helpers, stores it through _write(), loads it and then compares the result, the
 * messages and the files on disk. The metadata cache files belong to the application rather than
 * to the temporary folder, so they are state the tests share and must clear.
 */
#include "FirmwareImage.h"

#include "FileSizeLimit.h"
#include "FirmwareTestFiles.h"
#include "TavApplication.h"
#include "TavTestApplication.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr quint32 fmuV2BoardId = 9;
// The check of the two ids is not symmetric: a board with id 255 takes an image made for 9, but a
// board with id 9 refuses an image made for 255. Both directions have a row below.
constexpr quint32 fmuV3BoardId = 255;
const char* const unpackedImageName = "PX4FlashUpgrade.bin";

// A section as firmware files carry it: a zlib stream (qCompress without
// its 4-byte length), base64-encoded.
QByteArray packed(const QByteArray& data)
{
    return qCompress(data).mid(4).toBase64();
}

// The marker goes into an XML comment, so it must not contain two hyphens in a row. It makes one
// document differ from another, and a long marker makes the file as large as a test needs.
QByteArray px4MetaDataXml(const QByteArray& marker)
{
    return "<?xml version='1.0' encoding='UTF-8'?>\n<parameters>\n  <version>3</version>\n"
           "  <parameter_version_major>1</parameter_version_major>\n"
           "  <parameter_version_minor>999</parameter_version_minor>\n  <!-- " +
           marker + " -->\n</parameters>\n";
}

// One "key": value line each, written as firmware builders write them.
using JsonEntries = QList<QPair<QByteArray, QByteArray>>;

// Builds the text by hand rather than through QJsonObject, which would sort the keys and drop
// duplicates; the tests depend on order, on repeated keys and on exact blanks. Values are inserted
// as they are, so the caller must put string values through quoted().
QByteArray jsonText(const JsonEntries& entries)
{
    QByteArrayList lines;
    for (const auto& entry : entries) {
        lines.append("    \"" + entry.first + "\": " + entry.second);
    }
    return "{\n" + lines.join(",\n") + "\n}\n";
}

QByteArray quoted(const QByteArray& text)
{
    return '"' + text + '"';
}

// The order is fixed: the fault rows pick entries by index, with 0 for board_id, 1 for image_size
// and 2 for image. The size is that of the unpacked data, not of the base64 text.
JsonEntries imageEntries(const QByteArray& image, quint32 boardId = fmuV2BoardId)
{
    return {{"board_id", QByteArray::number(boardId)},
            {"image_size", QByteArray::number(image.size())},
            {"image", quoted(packed(image))}};
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives a marker text instead of an empty array, so a missing
    // file is not mistaken for an empty one and shows clearly in a failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

using FirmwareTestFiles::ihxEnd;
using FirmwareTestFiles::ihxRecord;
using FirmwareTestFiles::pattern;

} // namespace

class FirmwareImageTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void binaryFileIsProgrammedAsItIs();
    void unreadableFilesAreRefused_data();
    void unreadableFilesAreRefused();
    void jsonImageIsUnpackedBesideTheDownload_data();
    void jsonImageIsUnpackedBesideTheDownload();
    void jsonImageFaultsFailTheLoad_data();
    void jsonImageFaultsFailTheLoad();
    void lastSeparatorOfAKeyCounts();
    void metaDataGoesToTheCacheFiles();
    void missingMetaDataIsReportedOnceEachAndLoads();
    void unwritableMetaDataDoesNotFailTheLoad();
    void fullDiskKeepsTheEarlierFiles();
    void ihxRecordsJoinIntoBlocks();
    void ihxFaultsFailTheLoad_data();
    void ihxFaultsFailTheLoad();

private:
    QString _write(const QString& name, const QByteArray& content);
    bool _load(const QString& path, quint32 boardId);
    // Holds for downloads made with _write(), which puts them in the same folder: the image is
    // unpacked next to the file it came from, under a fixed name.
    QString _unpackedPath() const { return _dir->filePath(QLatin1String(unpackedImageName)); }

    // Declared before _image so that it is destroyed after it, the same order cleanup() uses.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<FirmwareImage> _image;
    // Status messages in the order they came, from _image only. _load() empties the list, so it
    // describes the latest load.
    QStringList _messages;
};

void FirmwareImageTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    _messages.clear();
    // The cache paths are the application's own, which lets the tests look for the metadata where
    // the application keeps it.
    _image = std::make_unique<FirmwareImage>(
        FirmwareImage::MetaDataFiles{tavApp()->cachedParameterMetaDataFile(), tavApp()->cachedAirframeMetaDataFile()},
        nullptr);
    connect(_image.get(), &FirmwareImage::statusMessage, this, [this](const QString& message) { _messages.append(message); });
}

void FirmwareImageTest::cleanup()
{
    _image.reset();
    _dir.reset();
    // These files lie outside the temporary folder and would outlive the test.
    // missingMetaDataIsReportedOnceEachAndLoads() expects them to be absent, so a leftover would
    // make it fail.
    QFile::remove(tavApp()->cachedParameterMetaDataFile());
    QFile::remove(tavApp()->cachedAirframeMetaDataFile());
}

QString FirmwareImageTest::_write(const QString& name, const QByteArray& content)
{
    return FirmwareTestFiles::write(_dir->filePath(name), content);
}

bool FirmwareImageTest::_load(const QString& path, quint32 boardId)
{
    _messages.clear();
    return _image->load(path, boardId);
}

void FirmwareImageTest::binaryFileIsProgrammedAsItIs()
{
    // 1001 is not a multiple of 4. A .bin file is used in place and keeps its length, while a JSON
    // image of the same size is filled up to 1004 bytes when unpacked.
    const QString path = _write(QStringLiteral("firmware.bin"), pattern(1001));

    QVERIFY(_load(path, fmuV2BoardId));
    QVERIFY(_image->isBinFormat());
    QCOMPARE(_image->binFilePath(), path);
    QCOMPARE(_image->imageSize(), 1001u);
    QCOMPARE(readFile(path), pattern(1001));
}

void FirmwareImageTest::unreadableFilesAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("message");

    // Extensions are told apart by case, as the firmware servers name them.
    QTest::newRow("upper-case BIN") << "firmware.BIN" << true << "Unsupported file format";
    QTest::newRow("no extension") << "firmware" << true << "Unsupported file format";
    // Qt Test builds the rows before init() has made the temporary folder, so the path is not
    // known here. %1 holds its place until the test function fills it in.
    QTest::newRow("missing bin") << "missing.bin" << false << "Unabled to open firmware file %1, No such file or directory";
    QTest::newRow("missing px4") << "missing.px4" << false
                                 << "Unable to open firmware file %1, error: No such file or directory";
    QTest::newRow("missing ihx") << "missing.ihx" << false
                                 << "Unable to open firmware file %1, error: No such file or directory";
}

void FirmwareImageTest::unreadableFilesAreRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(QString, message);

    // A missing file still gets a path inside the temporary folder, which is new for each row, so
    // nothing can exist there by chance.
    const QString path = exists ? _write(name, pattern(16)) : _dir->filePath(name);
    QVERIFY(!_load(path, fmuV2BoardId));
    // value() gives an empty string for an index out of range, so a load that sent no message
    // fails the comparison instead of reading outside the list. arg() is called only when there is
    // a place marker, as Qt prints a warning otherwise.
    QCOMPARE(_messages.value(_messages.size() - 1), message.contains(QLatin1String("%1")) ? message.arg(path) : message);
}

void FirmwareImageTest::jsonImageIsUnpackedBesideTheDownload_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<quint32>("fileBoardId");
    QTest::addColumn<quint32>("boardId");
    QTest::addColumn<QByteArray>("fill");

    // 1001 bytes leave 1 over after 250 words of 4 bytes, so 3 bytes of 0xFF complete the last
    // word. The sizes 1024 and 64 in the other rows divide evenly and need no fill.
    QTest::newRow("px4 filled to a word") << "firmware.px4" << 1001 << fmuV2BoardId << fmuV2BoardId
                                          << QByteArray(3, '\xFF');
    QTest::newRow("apj whole words") << "firmware.apj" << 1024 << fmuV2BoardId << fmuV2BoardId << QByteArray();
    QTest::newRow("fmu-v2 image on fmu-v3 board") << "firmware.px4" << 64 << fmuV2BoardId << fmuV3BoardId
                                                  << QByteArray();
}

void FirmwareImageTest::jsonImageIsUnpackedBesideTheDownload()
{
    QFETCH(QString, name);
    QFETCH(int, imageSize);
    QFETCH(quint32, fileBoardId);
    QFETCH(quint32, boardId);
    QFETCH(QByteArray, fill);

    // An unpacked image of an earlier flash is replaced.
    _write(QLatin1String(unpackedImageName), pattern(4096, 99));
    const QByteArray image = pattern(imageSize);
    const QString path = _write(name, jsonText(imageEntries(image, fileBoardId)));

    QVERIFY2(_load(path, boardId), qPrintable(_messages.join('\n')));
    QVERIFY(_image->isBinFormat());
    // The size reported is the one stated in the file, without the fill: 1001 in the first row,
    // although the unpacked file has 1004 bytes.
    QCOMPARE(_image->imageSize(), static_cast<quint32>(imageSize));
    QCOMPARE(_image->binFilePath(), _unpackedPath());
    // Comparing the whole file also shows that nothing is left of the earlier image. That one had
    // 4096 bytes, more than any row unpacks, so writing over it without cutting it would leave a
    // tail.
    QCOMPARE(readFile(_unpackedPath()), image + fill);
    // 12 is what is reported when the file has no mav_autopilot key, as here;
    // metaDataGoesToTheCacheFiles() covers a file that has one.
    QVERIFY(_messages.contains(QStringLiteral("MAV_AUTOPILOT = 12")));
    QVERIFY(_messages.contains(QStringLiteral("Successfully decompressed image")));
}

void FirmwareImageTest::jsonImageFaultsFailTheLoad_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint32>("boardId");
    QTest::addColumn<QString>("message");

    const QByteArray image = pattern(1000);
    const JsonEntries good = imageEntries(image);
    const QByteArray goodText = jsonText(good);

    QTest::newRow("truncated") << goodText.left(goodText.size() / 2) << fmuV2BoardId
                               << "Supplied file is not a valid JSON document";
    // This is well-formed JSON, but its top level is an array. The loader needs an object and
    // reports both cases with the same message.
    QTest::newRow("array document") << QByteArray("[1, 2]") << fmuV2BoardId
                                    << "Supplied file is not a valid JSON document";
    QTest::newRow("fmu-v3 image on fmu-v2 board")
        << jsonText(imageEntries(image, fmuV3BoardId)) << fmuV2BoardId
        << "Downloaded firmware board id does not match hardware board id: 255 != 9";
    // The negative number is a valid JSON number, so it passes the type check, but it is reported
    // as 0 and then fails the comparison with the board's id.
    QTest::newRow("unusable board id") << jsonText({{"board_id", "-3"}, good[1], good[2]}) << fmuV2BoardId
                                       << "Downloaded firmware board id does not match hardware board id: 0 != 9";
    QTest::newRow("board id as text") << jsonText({{"board_id", "\"9\""}, good[1], good[2]}) << fmuV2BoardId
                                      << "Firmware file has invalid key: Incorrect value type - key:type:expected "
                                         "board_id:String:Double";
    QTest::newRow("no image size") << jsonText({good[0], good[2]}) << fmuV2BoardId
                                   << "Firmware file missing required key: The following required keys are missing: "
                                      "image_size";
    QTest::newRow("image size 0") << jsonText({good[0], {"image_size", "0"}, good[2]}) << fmuV2BoardId
                                  << "Firmware file has invalid decompressed size for image_size";
    // The largest value 32 unsigned bits can hold. The size is refused as such, before the
    // unpacked data is compared with it.
    QTest::newRow("image size beyond any flash")
        << jsonText({good[0], {"image_size", "4294967295"}, good[2]}) << fmuV2BoardId
        << "Firmware file has invalid decompressed size for image_size";
    // The image has 1000 bytes. One byte less and one byte more are both refused, so the stated
    // size must match exactly and is not just an upper limit.
    QTest::newRow("stated size smaller") << jsonText({good[0], {"image_size", "999"}, good[2]}) << fmuV2BoardId
                                         << "Size for decompressed 999 does not match stored size: Expected(999) "
                                            "Actual(1000)";
    QTest::newRow("stated size larger") << jsonText({good[0], {"image_size", "1001"}, good[2]}) << fmuV2BoardId
                                        << "Size for decompressed 1001 does not match stored size: Expected(1001) "
                                           "Actual(1000)";
    // Valid JSON, but not as the firmware builders write it.
    QByteArray noBlank = goodText;
    // A JSON parser sees no difference, yet the load fails: the compressed bytes are looked up in
    // the raw text, where the blank after the colon counts.
    noBlank.replace("\"image\": \"", "\"image\":\"");
    QTest::newRow("no blank after the colon") << noBlank << fmuV2BoardId
                                              << "Could not find compressed bytes for image in Firmware file";
    // Valid base64, but the decoded bytes start with 0x00, which cannot begin a zlib stream.
    // Unpacking yields nothing, and that is reported as an image of length 0.
    QTest::newRow("not a zlib stream") << jsonText({good[0], good[1], {"image", quoted(pattern(600).toBase64())}})
                                       << fmuV2BoardId << "Firmware file has 0 length image";
    // Keeps only the first 40 bytes of the stream, so the header is good but the data ends early.
    // No partial image may come out of it.
    QTest::newRow("cut zlib stream") << jsonText({good[0], good[1], {"image", quoted(qCompress(image).mid(4, 40).toBase64())}})
                                     << fmuV2BoardId << "Firmware file has 0 length image";
}

void FirmwareImageTest::jsonImageFaultsFailTheLoad()
{
    QFETCH(QByteArray, text);
    QFETCH(quint32, boardId);
    QFETCH(QString, message);

    const QString path = _write(QStringLiteral("firmware.px4"), text);
    QVERIFY(!_load(path, boardId));
    QCOMPARE(_messages.value(_messages.size() - 1), message);
    // The folder was empty before the load, so an unpacked image found here could only come from
    // the failed load.
    QVERIFY(!QFileInfo::exists(_unpackedPath()));
}

void FirmwareImageTest::lastSeparatorOfAKeyCounts()
{
    const QByteArray image = pattern(200);
    JsonEntries entries = imageEntries(image);
    // The file now has two image keys, the first with other bytes. Both images have 200 bytes, so
    // image_size fits either one and only the content shows that the later one was taken.
    entries.prepend({"image", quoted(packed(pattern(200, 5)))});
    const QString path = _write(QStringLiteral("firmware.px4"), jsonText(entries));

    QVERIFY2(_load(path, fmuV2BoardId), qPrintable(_messages.join('\n')));
    QCOMPARE(readFile(_unpackedPath()), image);
}

void FirmwareImageTest::metaDataGoesToTheCacheFiles()
{
    const QByteArray parameters = px4MetaDataXml("from the image");
    const QByteArray airframes = "<airframes><airframe id=\"4001\"/></airframes>\n";
    JsonEntries entries = imageEntries(pattern(100));
    entries << QPair<QByteArray, QByteArray>{"parameter_xml_size", QByteArray::number(parameters.size())}
            << QPair<QByteArray, QByteArray>{"parameter_xml", quoted(packed(parameters))}
            << QPair<QByteArray, QByteArray>{"airframe_xml_size", QByteArray::number(airframes.size())}
            << QPair<QByteArray, QByteArray>{"airframe_xml", quoted(packed(airframes))}
            << QPair<QByteArray, QByteArray>{"mav_autopilot", "3"};
    const QString path = _write(QStringLiteral("firmware.apj"), jsonText(entries));

    QVERIFY2(_load(path, fmuV2BoardId), qPrintable(_messages.join('\n')));
    QCOMPARE(readFile(tavApp()->cachedParameterMetaDataFile()), parameters);
    QCOMPARE(readFile(tavApp()->cachedAirframeMetaDataFile()), airframes);
    // Newer than the built-in metadata, so the parameter cache keeps it too.
    const QDir settingsDir = QFileInfo(QSettings().fileName()).dir();
    QCOMPARE(readFile(settingsDir.filePath(QStringLiteral("ParameterFactMetaData.12.1.xml"))), parameters);
    // cleanup() does not know this copy beside the settings file, so it is removed here, and the
    // check also proves that it was there.
    QVERIFY(QFile::remove(settingsDir.filePath(QStringLiteral("ParameterFactMetaData.12.1.xml"))));
    QVERIFY(_messages.contains(QStringLiteral("MAV_AUTOPILOT = 3")));
    QVERIFY(_messages.contains(QStringLiteral("Successfully decompressed parameter_xml")));
    QVERIFY(_messages.contains(QStringLiteral("Successfully decompressed airframe_xml")));
}

void FirmwareImageTest::missingMetaDataIsReportedOnceEachAndLoads()
{
    const QString path = _write(QStringLiteral("firmware.apj"), jsonText(imageEntries(pattern(100))));

    QVERIFY(_load(path, fmuV2BoardId));
    // An exact count, because a repeated message would pass a plain contains(). Metadata is
    // optional: the load succeeds and no cache file is created.
    QCOMPARE(_messages.count(QStringLiteral("Firmware file missing parameter_xml_size key")), 1);
    QCOMPARE(_messages.count(QStringLiteral("Firmware file missing airframe_xml_size key")), 1);
    QVERIFY(!QFileInfo::exists(tavApp()->cachedParameterMetaDataFile()));
    QVERIFY(!QFileInfo::exists(tavApp()->cachedAirframeMetaDataFile()));
}

void FirmwareImageTest::unwritableMetaDataDoesNotFailTheLoad()
{
    // A folder where the cache file should be cannot be opened for writing.
    const QString blockedPath = _dir->filePath(QStringLiteral("blocked"));
    QVERIFY(QDir().mkpath(blockedPath));
    // A separate image with its own paths, since the one from init() points to the real cache
    // files. Its messages do not reach _messages, which is why a spy collects them.
    FirmwareImage image(FirmwareImage::MetaDataFiles{blockedPath, blockedPath}, nullptr);
    QSignalSpy messages(&image, &FirmwareImage::statusMessage);
    const QByteArray parameters = px4MetaDataXml("blocked");
    JsonEntries entries = imageEntries(pattern(100));
    entries << QPair<QByteArray, QByteArray>{"parameter_xml_size", QByteArray::number(parameters.size())}
            << QPair<QByteArray, QByteArray>{"parameter_xml", quoted(packed(parameters))};
    const QString path = _write(QStringLiteral("firmware.px4"), jsonText(entries));

    QVERIFY(image.load(path, fmuV2BoardId));
    QStringList texts;
    for (const QList<QVariant>& message : messages) {
        texts.append(message.at(0).toString());
    }
    // Only the start of the message is matched, as the error text after it comes from the system.
    // Exactly one message may contain it.
    QVERIFY2(texts.filter(QStringLiteral("Unable to open parameter meta data file %1 for writing, error: ").arg(blockedPath))
                     .size() == 1,
             qPrintable(texts.join('\n')));
    // The image is still unpacked in full after the metadata failed. 100 bytes are whole words, so
    // there is no fill to expect.
    QCOMPARE(readFile(_unpackedPath()), pattern(100));
}

void FirmwareImageTest::fullDiskKeepsTheEarlierFiles()
{
    const QString parameterFile = tavApp()->cachedParameterMetaDataFile();
    const QString airframeFile = tavApp()->cachedAirframeMetaDataFile();
    const QByteArray earlierParameters = px4MetaDataXml("earlier");
    const QByteArray earlierAirframes("<airframes><!-- earlier --></airframes>\n");
    const QByteArray earlierImage = pattern(64, 99);
    // Opening a file for writing does not create its folder, and write() ends the whole test run
    // if the file cannot be opened.
    QVERIFY(QDir().mkpath(QFileInfo(parameterFile).absolutePath()));
    QVERIFY(QDir().mkpath(QFileInfo(airframeFile).absolutePath()));
    QVERIFY(!FirmwareTestFiles::write(parameterFile, earlierParameters).isEmpty());
    QVERIFY(!FirmwareTestFiles::write(airframeFile, earlierAirframes).isEmpty());
    _write(QLatin1String(unpackedImageName), earlierImage);
    const QDir settingsDir = QFileInfo(QSettings().fileName()).dir();
    const QString px4Cache = settingsDir.filePath(QStringLiteral("ParameterFactMetaData.12.1.xml"));
    // A copy may remain from metaDataGoesToTheCacheFiles() if that test stopped before removing
    // it, and would break the check below that nothing was cached.
    QFile::remove(px4Cache);

    // All three new contents are far larger than the limit of 64 bytes set below, even the
    // smallest with its 4000 filler bytes, so none of them can be written completely.
    const QByteArray parameters = px4MetaDataXml(QByteArray(4000, 'p'));
    const QByteArray airframes = "<airframes><!-- " + QByteArray(4000, 'a') + " --></airframes>\n";
    JsonEntries entries = imageEntries(pattern(8192));
    entries << QPair<QByteArray, QByteArray>{"parameter_xml_size", QByteArray::number(parameters.size())}
            << QPair<QByteArray, QByteArray>{"parameter_xml", quoted(packed(parameters))}
            << QPair<QByteArray, QByteArray>{"airframe_xml_size", QByteArray::number(airframes.size())}
            << QPair<QByteArray, QByteArray>{"airframe_xml", quoted(packed(airframes))};
    const QString path = _write(QStringLiteral("firmware.px4"), jsonText(entries));
    // Hidden files are listed too, so that a temporary file left behind by a failed write shows up
    // when the listing is repeated after the load.
    const QStringList metaDataFolderBefore =
        QFileInfo(parameterFile).dir().entryList(QDir::Files | QDir::Hidden);

    bool loaded = true;
    {
        // The limit is the size of the earlier image, 64 bytes. It is set after the download and
        // the earlier files were written, since they must be stored whole, and its scope covers
        // nothing but the load.
        const FileSizeLimit diskFull(earlierImage.size());
        loaded = _load(path, fmuV2BoardId);
    }

    QVERIFY(!loaded);
    QVERIFY2(_messages.contains(QStringLiteral("Write failed for parameter meta data file, error: File too large")),
             qPrintable(_messages.join('\n')));
    QVERIFY(_messages.contains(QStringLiteral("Write failed for airframe meta data file, error: File too large")));
    QVERIFY(_messages.contains(QStringLiteral("Write failed for decompressed image file, error: File too large")));
    // A failed write must leave the old content complete, neither emptied nor cut short. The same
    // holds for the airframes and the unpacked image.
    QCOMPARE(readFile(parameterFile), earlierParameters);
    QCOMPARE(readFile(airframeFile), earlierAirframes);
    QCOMPARE(readFile(_unpackedPath()), earlierImage);
    // Nothing cached from a file that was not written.
    QVERIFY(!QFileInfo::exists(px4Cache));
    QCOMPARE(QFileInfo(parameterFile).dir().entryList(QDir::Files | QDir::Hidden), metaDataFolderBefore);
    QStringList downloadFolder = QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden);
    downloadFolder.sort();
    // Upper-case letters sort before lower-case ones, so PX4FlashUpgrade.bin comes first. Any
    // third file would be a leftover of the failed load.
    QCOMPARE(downloadFolder, QStringList({QLatin1String(unpackedImageName), QStringLiteral("firmware.px4")}));
}

void FirmwareImageTest::ihxRecordsJoinIntoBlocks()
{
    const QByteArray first = pattern(16, 1);
    const QByteArray second = pattern(16, 2);
    const QByteArray third = pattern(5, 3);
    // Text after the checksum is skipped.
    QByteArray text = ihxRecord(0, 0x0000, first) + ihxRecord(0, 0x0010, second);
    // Placed before the line end of the second record, so its checksum stays intact and only the
    // extra text is tested.
    text.insert(text.size() - 2, " trailing");
    text += ihxRecord(0, 0x0100, third) + ihxEnd();
    const QString path = _write(QStringLiteral("radio.ihx"), text);

    QVERIFY2(_load(path, 0), qPrintable(_messages.join('\n')));
    QVERIFY(!_image->isBinFormat());
    QCOMPARE(_image->imageSize(), 37u);
    // The second record starts at 0x0010, exactly where the 16 bytes of the first end, so the two
    // form one block of 32 bytes. The third starts at 0x0100, past the end at 0x0020, and opens a
    // new block. The image size counts data bytes only: 16 + 16 + 5 = 37, without the gap.
    QCOMPARE(_image->ihxBlockCount(), quint16(2));
    // Starts with a value no block has, so the comparison with 0x0000 proves that the address was
    // really set.
    quint16 address = 0xFFFF;
    QByteArray bytes;
    QVERIFY(_image->ihxBlock(0, address, bytes));
    QCOMPARE(address, quint16(0x0000));
    QCOMPARE(bytes, first + second);
    QVERIFY(_image->ihxBlock(1, address, bytes));
    QCOMPARE(address, quint16(0x0100));
    QCOMPARE(bytes, third);
    // Block indexes start at 0, so 2 is the first one past the end and must be refused.
    QVERIFY(!_image->ihxBlock(2, address, bytes));
}

void FirmwareImageTest::ihxFaultsFailTheLoad_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    const QByteArray data = ihxRecord(0, 0x0000, pattern(16));
    // The record is well formed and its checksum is right, so the type alone makes the load fail.
    QTest::newRow("extended linear address") << data + ihxRecord(4, 0, QByteArray::fromHex("0800")) + ihxEnd()
                                             << "Unsupported record type in file: 4";
    // An end record is required: running out of lines is reported just like an empty file, because
    // no further line begins with a colon.
    QTest::newRow("no end record") << data << "Incorrectly formatted .ihx file, line does not begin with :";
    QTest::newRow("empty file") << QByteArray() << "Incorrectly formatted .ihx file, line does not begin with :";
    QTest::newRow("truncated") << data + data.left(20) << "Incorrectly formatted line in .ihx file, line too short";
    // Cuts 4 characters, the two checksum digits and the line end, then puts the line end back.
    // The byte count in the record still promises 16 data bytes and a checksum.
    QTest::newRow("no checksum") << data.left(data.size() - 4) + "\r\n" + ihxEnd()
                                 << "Incorrectly formatted line in .ihx file, line too short";
    // ZZ takes the place of the first data byte, as the 11 characters skipped are the colon, 8
    // header digits and 2 data digits. The line keeps its length but has too few valid hex digits.
    QTest::newRow("not hex") << QByteArray(":10000000ZZ") + data.mid(11) + ihxEnd()
                             << "Incorrectly formatted line in .ihx file, line too short";
    // A damaged radio image must not load.
    QTest::newRow("wrong checksum") << data + ihxRecord(0, 0x0010, pattern(16), 1) + ihxEnd()
                                    << "Incorrect checksum in .ihx file, line 2";
    // The end record is checked like a data record: its checksum becomes 0x7F instead of 0xFF, and
    // the load fails although all the data before it was good.
    QTest::newRow("wrong end checksum") << data + ihxRecord(1, 0, {}, 0x80) << "Incorrect checksum in .ihx file, line 2";
}

void FirmwareImageTest::ihxFaultsFailTheLoad()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);

    const QString path = _write(QStringLiteral("radio.ihx"), text);
    QVERIFY(!_load(path, 0));
    QCOMPARE(_messages.value(_messages.size() - 1), message);
}

TAV_REGISTER_APP_TEST(FirmwareImageTest)
#include "FirmwareImageTest.moc"
