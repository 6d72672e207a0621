#include "TavMapEngine.h"

#include "TavTestRegistry.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace {

// Ends the engine, and with it the worker thread, before the temporary HOME
// that holds its database goes away.
struct EngineScope {
    ~EngineScope() { TavMapEngine::destroyInstance(); }
};

} // namespace

// The map engine's own rules: size texts, cache limits, the cache folder and
// the removal of older cache layouts.
class TavMapEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void byteSizeToString_data();
    void byteSizeToString();
    void megabyteSizeToString_data();
    void megabyteSizeToString();
    void cacheLimits();
    void limitsOfAnotherTypeMeanTheDefault_data();
    void limitsOfAnotherTypeMeanTheDefault();
    void zoomIsClamped();
    void oldCachesAreWiped_data();
    void oldCachesAreWiped();
};

void TavMapEngineTest::initTestCase()
{
    // The texts below are those of an English locale.
    QVERIFY(TavMapEngine::locale().decimalPoint() == QLatin1Char('.'));
}

void TavMapEngineTest::cleanup()
{
    TavMapEngine::destroyInstance();
    QSettings().clear();
}

void TavMapEngineTest::byteSizeToString_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << quint64(0) << QStringLiteral("0");
    QTest::newRow("1023") << quint64(1023) << QStringLiteral("1,023");
    QTest::newRow("1024") << quint64(1024) << QStringLiteral("1.0kB");
    QTest::newRow("1048575") << quint64(1048575) << QStringLiteral("1,024.0kB");
    QTest::newRow("1048576") << quint64(1048576) << QStringLiteral("1.0MB");
    QTest::newRow("1073741824") << quint64(1073741824) << QStringLiteral("1.0GB");
    QTest::newRow("1.5 TB") << quint64(1649267441664) << QStringLiteral("1.5TB");
}

void TavMapEngineTest::byteSizeToString()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(TavMapEngine::byteSizeToString(bytes), text);
}

void TavMapEngineTest::megabyteSizeToString_data()
{
    QTest::addColumn<quint64>("megabytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("1023") << quint64(1023) << QStringLiteral("1,023 MB");
    QTest::newRow("1024") << quint64(1024) << QStringLiteral("1.00 GB");
    QTest::newRow("1048575") << quint64(1048575) << QStringLiteral("1,024.00 GB");
    QTest::newRow("1048576") << quint64(1048576) << QStringLiteral("1.00 TB");
}

void TavMapEngineTest::megabyteSizeToString()
{
    QFETCH(quint64, megabytes);
    QFETCH(QString, text);
    QCOMPARE(TavMapEngine::megabyteSizeToString(megabytes), text);
}

void TavMapEngineTest::cacheLimits()
{
    TempHome home;
    EngineScope scope;
    QSettings().clear();
    TavMapEngine* engine = TavMapEngine::instance();
    QCOMPARE(engine->maxDiskCacheMB(), 1024u);
    QCOMPARE(engine->maxMemoryCacheMB(), 128u);
    engine->setMaxDiskCacheMB(50);
    QCOMPARE(QSettings().value(QStringLiteral("MaxDiskCache")).toUInt(), 50u);
    engine->setMaxMemoryCacheMB(2048);
    QCOMPARE(engine->maxMemoryCacheMB(), 1024u);
    QCOMPARE(QSettings().value(QStringLiteral("MaxMemoryCache")).toUInt(), 1024u);

    TavMapEngine::destroyInstance();
    QSettings().setValue(QStringLiteral("MaxMemoryCache"), 5000);
    engine = TavMapEngine::instance();
    QCOMPARE(engine->maxMemoryCacheMB(), 1024u);
    QCOMPARE(engine->maxDiskCacheMB(), 50u);
}

void TavMapEngineTest::limitsOfAnotherTypeMeanTheDefault_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("text") << QVariant(QStringLiteral("plenty"));
    QTest::newRow("negative") << QVariant(-5);
    QTest::newRow("fraction") << QVariant(QStringLiteral("12.5"));
    QTest::newRow("list") << QVariant(QStringList{QStringLiteral("1"), QStringLiteral("2")});
}

void TavMapEngineTest::limitsOfAnotherTypeMeanTheDefault()
{
    QFETCH(QVariant, stored);
    TempHome home;
    EngineScope scope;
    QSettings().setValue(QStringLiteral("MaxDiskCache"), stored);
    QSettings().setValue(QStringLiteral("MaxMemoryCache"), stored);
    TavMapEngine* engine = TavMapEngine::instance();
    QCOMPARE(engine->maxDiskCacheMB(), 1024u);
    QCOMPARE(engine->maxMemoryCacheMB(), 128u);
}

void TavMapEngineTest::zoomIsClamped()
{
    TempHome home;
    EngineScope scope;
    TavMapEngine* engine = TavMapEngine::instance();
    const QString type = QStringLiteral("Bing Road");
    const auto count = [&](int zoom) {
        return engine->tileCountForArea(zoom, 8.0, 47.1, 8.1, 47.0, type).tileCount;
    };
    QCOMPARE(count(0), count(1));
    QCOMPARE(count(30), count(23));
    QVERIFY(count(23) > count(1));
    QCOMPARE(engine->tileCountForArea(5, 8.0, 47.1, 8.1, 47.0, QStringLiteral("No such map")).tileCount, 0u);
}

void TavMapEngineTest::oldCachesAreWiped_data()
{
    QTest::addColumn<QStringList>("oldFolders");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("reset");
    QTest::newRow("none") << QStringList() << false << false;
    QTest::newRow("both") << QStringList({QStringLiteral("TavMapCache55"), QStringLiteral("TavMapCache100")}) << false
                          << true;
    QTest::newRow("one") << QStringList({QStringLiteral("TavMapCache100")}) << false << true;
    // A cache moved elsewhere and linked back: the link goes, its files stay.
    QTest::newRow("relocated") << QStringList({QStringLiteral("TavMapCache55")}) << true << true;
}

void TavMapEngineTest::oldCachesAreWiped()
{
    QFETCH(QStringList, oldFolders);
    QFETCH(bool, linked);
    QFETCH(bool, reset);
    TempHome home;
    EngineScope scope;
    const QString cacheRoot = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Something outside the old cache that a link inside it points at.
    const QString outside = home.path() + QStringLiteral("/keep");
    QVERIFY(QDir().mkpath(outside));
    QFile kept(outside + QStringLiteral("/file"));
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.close();
    for (const QString& folder : oldFolders) {
        const QString path = cacheRoot + QLatin1Char('/') + folder;
        if (linked) {
            QVERIFY(QDir().mkpath(cacheRoot));
            QVERIFY(QFile::link(outside, path));
            continue;
        }
        QVERIFY(QDir().mkpath(path + QStringLiteral("/sub/.hidden")));
        QFile file(path + QStringLiteral("/sub/tile.db"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile::link(outside, path + QStringLiteral("/link")));
    }

    TavMapEngine* engine = TavMapEngine::instance();
    engine->init();
    QCOMPARE(engine->cacheWasReset(), reset);
    for (const QString& folder : oldFolders) {
        QVERIFY(!QFileInfo::exists(cacheRoot + QLatin1Char('/') + folder));
        QVERIFY(!QFileInfo(cacheRoot + QLatin1Char('/') + folder).isSymLink());
    }
    QVERIFY(QFile::exists(outside + QStringLiteral("/file")));
    QCOMPARE(engine->cachePath(), cacheRoot + QStringLiteral("/TavMapCache300"));
    QVERIFY(QDir(engine->cachePath()).exists());
}

TAV_REGISTER_TEST(TavMapEngineTest)

#include "TavMapEngineTest.moc"
