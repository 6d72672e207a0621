/*
 * Puts the xz and gzip decompressors through the same file failures, passing them as function
 * pointers so that one test body serves both. A slot ending in _data fills a table, and Qt Test
 * runs the slot of the same name once per row. The first pair covers a missing input, a missing
 * output folder and a read error; the second makes writing fail partway and checks that an older
 * output survives. Rows share no files, since the test bodies make their own temporary folder on
 * each run.
 */
#include "CompressionTestData.h"
#include "FileSizeLimit.h"
#include "TavLZMA.h"
#include "TavTestRegistry.h"
#include "TavZlib.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace CompressionTestData;

namespace {

using InflateFunction = bool (*)(const QString&, const QString&);

} // namespace

// Lets the function pointer travel through the test table, whose cells QFETCH reads back by type.
// The macro has to stand outside the unnamed namespace, after the alias it names.
Q_DECLARE_METATYPE(InflateFunction)

// The file handling both decompressors share: each failure ends the call
// with one warning that names the function, before any output is made.
class InflateFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void fileFailuresAreReported_data();
    void fileFailuresAreReported();
    void fullDiskKeepsTheEarlierOutput_data();
    void fullDiskKeepsTheEarlierOutput();
};

void InflateFilesTest::fileFailuresAreReported_data()
{
    QTest::addColumn<InflateFunction>("inflate");
    QTest::addColumn<QByteArray>("validInput");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("expectedWarning");

    // Opens like any file, but reading its first page fails with EIO.
    const QString unreadable = QStringLiteral("/proc/self/mem");
    const struct {
        const char* name;
        InflateFunction inflate;
        QByteArray validInput;
    } functions[] = {
        {"TavLZMA::inflateLZMAFile", &TavLZMA::inflateLZMAFile, xzCompress("data")},
        {"TavZlib::inflateGzipFile", &TavZlib::inflateGzipFile, deflateCompress("data", gzipWindowBits)},
    };
    for (const auto& function : functions) {
        const QString prefix = QStringLiteral("^%1: ").arg(QLatin1String(function.name));
        QTest::addRow("%s: input missing", function.name)
            << function.inflate << function.validInput << "missing" << "out" << prefix + "open input file failed";
        QTest::addRow("%s: output folder missing", function.name)
            << function.inflate << function.validInput << "in" << "missing/out" << prefix + "open output file failed";
        QTest::addRow("%s: input read error", function.name)
            << function.inflate << function.validInput << unreadable << "out" << prefix + "input file read failed:";
    }
}

void InflateFilesTest::fileFailuresAreReported()
{
    QFETCH(InflateFunction, inflate);
    QFETCH(QByteArray, validInput);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, expectedWarning);

    if (input.startsWith(QLatin1String("/proc")) && !QFileInfo::exists(input)) {
        QSKIP("no /proc here");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("in"), validInput));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(expectedWarning));
    // absoluteFilePath() puts "in" and "missing" inside the temporary folder but returns an
    // absolute path such as /proc/self/mem unchanged.
    QVERIFY(!inflate(QDir(dir.path()).absoluteFilePath(input), dir.filePath(output)));
    QVERIFY(!QFileInfo::exists(dir.filePath("missing/out")));
}

void InflateFilesTest::fullDiskKeepsTheEarlierOutput_data()
{
    QTest::addColumn<InflateFunction>("inflate");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expectedWarning");

    // Incompressible content, so the 65536 bytes to be written lie far beyond the 28-byte limit
    // set in the test.
    const QByteArray original = pseudoRandomBytes(64 * 1024);
    QTest::newRow("xz") << &TavLZMA::inflateLZMAFile << xzCompress(original)
                        << "^TavLZMA::inflateLZMAFile: output file write failed: .*File too large";
    QTest::newRow("gzip") << &TavZlib::inflateGzipFile << deflateCompress(original, gzipWindowBits)
                          << "^TavZlib::inflateGzipFile: output file write failed: .*File too large";
}

void InflateFilesTest::fullDiskKeepsTheEarlierOutput()
{
    QFETCH(InflateFunction, inflate);
    QFETCH(QByteArray, input);
    QFETCH(QString, expectedWarning);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("in"), input));
    const QByteArray earlier("the output of an earlier run");
    QVERIFY(writeFile(dir.filePath("out"), earlier));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(expectedWarning));
    bool inflated = true;
    {
        // The limit equals the earlier output's length, so the old file fits and the new one
        // cannot. The braces end the object's life before the checks that follow.
        const FileSizeLimit diskFull(earlier.size());
        inflated = inflate(dir.filePath("in"), dir.filePath("out"));
    }
    QVERIFY(!inflated);
    QCOMPARE(readFile(dir.filePath("out")), earlier);
    // Hidden files are listed too, so a temporary file left behind by the failed write would show
    // up as an extra name.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"in", "out"}));
}

TAV_REGISTER_TEST(InflateFilesTest)
#include "InflateFilesTest.moc"
