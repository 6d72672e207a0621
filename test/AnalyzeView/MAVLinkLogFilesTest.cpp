/*
 * Builds a log file of 42 bytes in a temporary directory, with or without a marker file beside it,
 * and checks the name, size and upload state that a MAVLinkLogFiles record takes from them.
 */
#include "MAVLinkLogFiles.h"

#include "TavTestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class MAVLinkLogFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void readsExistingFile_data();
    void readsExistingFile();
};

void MAVLinkLogFilesTest::readsExistingFile_data()
{
    QTest::addColumn<QString>("markerName");
    QTest::addColumn<bool>("newFile");
    QTest::addColumn<uint>("size");
    QTest::addColumn<bool>("uploaded");

    // A log counts as uploaded if a file with its base name and the ending .uploaded lies beside
    // it.
    QTest::newRow("with its marker") << QStringLiteral("001-flight.uploaded") << false << 42u << true;
    QTest::newRow("marker of another log") << QStringLiteral("002-flight.uploaded") << false << 42u << false;
    QTest::newRow("no marker") << QString() << false << 42u << false;
    // A new recording starts at size 0 and not uploaded, although this row has both the 42 bytes
    // and a matching marker on disk.
    QTest::newRow("new recording") << QStringLiteral("001-flight.uploaded") << true << 0u << false;
}

void MAVLinkLogFilesTest::readsExistingFile()
{
    QFETCH(QString, markerName);
    QFETCH(bool, newFile);
    QFETCH(uint, size);
    QFETCH(bool, uploaded);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("001-flight.ulg"));
    QFile log(path);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write(QByteArray(42, 'u'));
    // Closing writes out the buffered bytes, so the record can see the full size.
    log.close();
    if (!markerName.isEmpty()) {
        QFile marker(dir.filePath(markerName));
        // Opening for writing creates the marker. It stays empty, as only its presence matters.
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }

    const MAVLinkLogFiles record(nullptr, path, newFile);
    QCOMPARE(record.name(), QStringLiteral("001-flight"));
    QCOMPARE(record.size(), size);
    QCOMPARE(record.uploaded(), uploaded);
    QVERIFY(!record.selected());
    QVERIFY(!record.writing());
}

TAV_REGISTER_TEST(MAVLinkLogFilesTest)
#include "MAVLinkLogFilesTest.moc"
