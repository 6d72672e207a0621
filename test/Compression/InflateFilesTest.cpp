#include "CompressionTestData.h"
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

Q_DECLARE_METATYPE(InflateFunction)

// The file handling both decompressors share: each failure ends the call
// with one warning that names the function, before any output is made.
class InflateFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void fileFailuresAreReported_data();
    void fileFailuresAreReported();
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
    QVERIFY(!inflate(QDir(dir.path()).absoluteFilePath(input), dir.filePath(output)));
    QVERIFY(!QFileInfo::exists(dir.filePath("missing/out")));
}

TAV_REGISTER_TEST(InflateFilesTest)
#include "InflateFilesTest.moc"
