#include "AppLogModel.h"

#include "AppSettings.h"
#include "FileSizeLimit.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// The console log mirrored to its file, in a program started with
// --log-output.
class AppLogModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fullDiskStopsTheMirrorWithOneMessage();
};

void AppLogModelTest::initTestCase()
{
    // The main window shows what the user is told.
    QVERIFY(tavApp()->_initNormalBoot());
    QVERIFY(tavApp()->logOutput());
}

// A file-size limit a few bytes past the file's end stands in for a disk
// that fills while the program runs.
void AppLogModelTest::fullDiskStopsTheMirrorWithOneMessage()
{
    const QString folder = tavApp()->toolbox()->settingsManager()->appSettings()->crashSavePath();
    QVERIFY(!folder.isEmpty());
    const QString path = QDir(folder).filePath(QLatin1String(AppLogModel::consoleLogFileName));
    AppLogModel model;
    model.threadsafeLog(QStringLiteral("a line the disk takes"));
    const QByteArray taken = contents(path);
    QCOMPARE(taken, QByteArray("a line the disk takes\n"));

    tavApp()->showAppMessage(QStringLiteral("marker"));
    {
        const FileSizeLimit diskFull(taken.size() + 4);
        model.threadsafeLog(QStringLiteral("a line the disk cuts short"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(),
                              QStringLiteral("Write console log output file failed %1 : File too large").arg(path),
                              TavTestWaits::arrivalMs);
    const QByteArray cut = contents(path);
    QVERIFY2(cut.startsWith(taken), cut.constData());

    // Space freed again: the mirror has ended and says nothing more.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    model.threadsafeLog(QStringLiteral("a line after the mirror ended"));
    QCOMPARE(contents(path), cut);
    QCOMPARE(TavTestApplication::shownMessage(), QStringLiteral("marker"));
    QCOMPARE(model.rowCount(), 3);
}

namespace {
const bool AppLogModelTestRegistered = TavTestRegistry::registerTestClass(
    "AppLogModelTest", [] { return new AppLogModelTest; },
    {[](int& argc, char** argv) {
         return TavTestApplication::createWithArguments(argc, argv, {QStringLiteral("--log-output")});
     },
     TavTestApplication::destroy});
}

#include "AppLogModelTest.moc"
