/*
 * Checks that TavFileWriter replaces a file completely or not at all: after a success the target
 * holds the new content, after a failure the earlier one, and in both cases no other file is left
 * beside it. init() gives each case an empty folder, and most tests first write an earlier file
 * there through the writer itself. Failures are produced by helper objects that are alive only
 * during the write under test.
 */
#include "TavFileWriter.h"

#include "FileContents.h"
#include "FileSizeLimit.h"
#include "RefusedSync.h"
#include "TavTestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Its length matters as well as its text: these 36 bytes serve as the size limit in the failure
// test, so new content has to be longer to be cut short.
const QByteArray earlier("the earlier file, which must survive");

} // namespace

class TavFileWriterTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void replacesTheFileWhenWhole_data();
    void replacesTheFileWhenWhole();
    void failureKeepsTheEarlierFile_data();
    void failureKeepsTheEarlierFile();
    void deviceIsWrittenIntoNotReplaced();
    void copyOfAPrivateFileStaysPrivate();

private:
    QString _target() const { return QDir(_dir->path()).filePath(QStringLiteral("route.vkplan")); }
    // Hidden files are included so that a leftover temporary file with a leading dot is noticed.
    QStringList _entries() const { return QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden); }

    std::unique_ptr<QTemporaryDir> _dir;
};

void TavFileWriterTest::init()
{
    // Assigning the new folder destroys the previous one and removes its files, which is why there
    // is no cleanup().
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

void TavFileWriterTest::replacesTheFileWhenWhole_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new file") << false;
    QTest::newRow("over an earlier file") << true;
}

void TavFileWriterTest::replacesTheFileWhenWhole()
{
    QFETCH(bool, existing);
    if (existing) {
        QString errorString;
        QVERIFY2(TavFileWriter::write(_target(), earlier, errorString), qPrintable(errorString));
    }
    const QByteArray content(100000, 'x');
    QString errorString;
    QVERIFY2(TavFileWriter::write(_target(), content, errorString), qPrintable(errorString));
    QCOMPARE(fileContents(_target()), content);
    QCOMPARE(_entries(), QStringList{QStringLiteral("route.vkplan")});
}

// A file-size limit stands in for a full disk: the write that passes it is
// cut short, and the next one fails with the system's reason. A disk may
// also take every byte and fail only when asked to store them.
void TavFileWriterTest::failureKeepsTheEarlierFile_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("streamed");
    QTest::addColumn<bool>("syncFails");
    QTest::addColumn<QString>("reason");
    // A small body can sit in a buffer until it is flushed, while a large one reaches the disk
    // during the write, so the failure may surface at different steps.
    QTest::newRow("full disk, a few bytes") << 4000 << false << false << QStringLiteral("File too large");
    QTest::newRow("full disk, many bytes") << 100000 << false << false << QStringLiteral("File too large");
    QTest::newRow("full disk, through a stream") << 4000 << true << false << QStringLiteral("File too large");
    QTest::newRow("bytes refused at the sync") << 4000 << false << true << QStringLiteral("Input/output error");
}

void TavFileWriterTest::failureKeepsTheEarlierFile()
{
    QFETCH(int, size);
    QFETCH(bool, streamed);
    QFETCH(bool, syncFails);
    QFETCH(QString, reason);
    QString errorString;
    QVERIFY2(TavFileWriter::write(_target(), earlier, errorString), qPrintable(errorString));

    const QByteArray content(size, 'y');
    bool written = false;
    {
        // At most one of the two is created, and both end with this block, so the checks below run
        // under normal conditions.
        std::unique_ptr<FileSizeLimit> diskFull;
        std::unique_ptr<RefusedSync> refusedSync;
        if (syncFails) {
            refusedSync = std::make_unique<RefusedSync>();
        } else {
            diskFull = std::make_unique<FileSizeLimit>(earlier.size());
        }
        if (streamed) {
            written = TavFileWriter::write(
                _target(),
                [&content](QIODevice& device) {
                    // For 4000 bytes this makes 40 writes of 100 and ignores their results, so the
                    // writer itself has to notice that one failed.
                    for (int i = 0; i < content.size(); i += 100) device.write(content.mid(i, 100));
                },
                errorString);
        } else {
            written = TavFileWriter::write(_target(), content, errorString);
        }
    }
    QVERIFY(!written);
    QVERIFY2(errorString.contains(reason), qPrintable(errorString));
    QCOMPARE(fileContents(_target()), earlier);
    QCOMPARE(_entries(), QStringList{QStringLiteral("route.vkplan")});
}

// Renamed over, the device would become an ordinary file for every program
// of the machine.
void TavFileWriterTest::deviceIsWrittenIntoNotReplaced()
{
    const QString device = QStringLiteral("/dev/full");
    // The test needs a device that refuses every write for lack of space; where the path is
    // missing or is an ordinary file, it is skipped.
    if (!QFileInfo(device).exists() || QFileInfo(device).isFile()) {
        QSKIP("no such device here");
    }
    QString errorString;
    QVERIFY(!TavFileWriter::write(device, QByteArray("bytes"), errorString));
    QCOMPARE(errorString, QStringLiteral("No space left on device"));
    // Still not a regular file, so the failed write did not put one in the device's place.
    QVERIFY(!QFileInfo(device).isFile());
}

// The settings copied at a first start hold access tokens.
void TavFileWriterTest::copyOfAPrivateFileStaysPrivate()
{
    const QString source = QDir(_dir->path()).filePath(QStringLiteral("secret.ini"));
    QString errorString;
    QVERIFY2(TavFileWriter::write(source, earlier, errorString), qPrintable(errorString));
    // On Unix, Qt reports the rights of the current user beside those of the owner, so both pairs
    // are needed for the exact comparison at the end.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadUser | QFileDevice::WriteUser;
    QVERIFY(QFile::setPermissions(source, ownerOnly));

    QVERIFY2(TavFileWriter::copy(source, _target(), errorString), qPrintable(errorString));
    QCOMPARE(fileContents(_target()), earlier);
    // Compared as a whole and not through a mask, so an added right for group or others fails, and
    // so does a lost one for the owner.
    QCOMPARE(QFile::permissions(_target()), ownerOnly);
}

TAV_REGISTER_TEST(TavFileWriterTest)
#include "TavFileWriterTest.moc"
