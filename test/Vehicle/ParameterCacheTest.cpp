/*
 * Pins down how ParameterCache stores, hashes and checks one component's parameters. Before each
 * test, init makes an empty temporary folder, a cache working inside it and an owner for the
 * facts, and cleanup drops them, so no test sees another's files. Sets are written as CacheMaps of
 * name to type and value; _facts turns them into the Facts that writeParamCache takes, and
 * readCacheFile reads the result back without the class's help. The hash tests stand in for the
 * vehicle by computing its hash over a second map, which may differ from the cached one.
 */
#include "ParameterCache.h"

#include "Fact.h"
#include "FileSizeLimit.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

#include <cstring>
#include <memory>

namespace {

using ValueType = FactMetaData::ValueType_t;
using CacheMap = ParameterCache::CacheMap;

// With the autopilot component these give the file name 1_1.v2, which several tests below spell
// out literally; changing either value breaks those names and the warning patterns.
constexpr int vehicleId = 1;
constexpr int autopilot = 1;
// The sender's ids differ from the target's, vehicle 1 and component 100, so a message with sender
// and target swapped fails the checks.
constexpr uint8_t gcsSystemId = 255;
constexpr uint8_t gcsComponentId = 190;
constexpr int waitMs = TavTestWaits::arrivalMs;

// The type goes in as an int beside the value, as the map holds it. Nothing here checks that the
// QVariant suits the type, so callers pick matching literals: 4001u for Uint32, a float through
// fromValue for Float.
CacheMap::mapped_type entry(ValueType type, const QVariant& value)
{
    return qMakePair(static_cast<int>(type), value);
}

// Parameters whose names start with "VOL_" count as volatile, the way the
// vehicle's metadata would mark them.
bool volatileByName(const QString& name, ValueType)
{
    // Case matters and the type plays no part: VOL_COUNTER is volatile, BAT_CAPACITY is not.
    return name.startsWith(QLatin1String("VOL_"));
}

// Reads with a plain QDataStream instead of ParameterCache, so a fault shared by the class's own
// writing and reading cannot hide. A file that does not open gives an empty map, which then fails
// the comparison with the expected non-empty set.
CacheMap readCacheFile(const QString& path)
{
    QFile file(path);
    CacheMap values;
    if (file.open(QIODevice::ReadOnly)) {
        QDataStream stream(&file);
        stream >> values;
    }
    return values;
}

} // namespace

class ParameterCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cacheFileIsNamedAfterVehicleAndComponent_data();
    void cacheFileIsNamedAfterVehicleAndComponent();
    void cacheFileIsAQtStreamOfTheFacts();
    void writeReplacesTheWholeFile();
    void failedWriteKeepsTheOldFile();
    void fullDiskKeepsTheEarlierFile();
    void parameterHashIsTheVehiclesHash_data();
    void parameterHashIsTheVehiclesHash();
    void tryCacheHashLoad_data();
    void tryCacheHashLoad();
    void damagedCacheFileNeverMatches_data();
    void damagedCacheFileNeverMatches();
    void cutCacheFileIsRefusedThenRebuilt();
    void hashCheckMessageCarriesTheHashBits_data();
    void hashCheckMessageCarriesTheHashBits();
    void loadCompleteProgressRisesThenResets();

private:
    // Facts of one component, as the parameter manager holds them.
    QMap<QString, Fact*> _facts(const CacheMap& values);

    // The folder is declared first so that, even without cleanup, it is destroyed last, after the
    // cache and the facts.
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<ParameterCache> _cache;
    // Parent of the facts made by _facts; the tests themselves hold only raw pointers.
    std::unique_ptr<QObject> _factOwner;
};

void ParameterCacheTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    // The folder does not exist at this point; the file name test relies on the cache having made
    // it by the time a path was asked for.
    _cache = std::make_unique<ParameterCache>(QDir(_dir->filePath("settings/ParamCache")));
    _factOwner = std::make_unique<QObject>();
}

// Runs after each data row too, in the reverse order of init, so the folder is removed only once
// nothing that could use it is left.
void ParameterCacheTest::cleanup()
{
    _factOwner.reset();
    _cache.reset();
    _dir.reset();
}

// The pointers stay valid until cleanup, when their parent is deleted; callers must neither delete
// them nor keep them in another test.
QMap<QString, Fact*> ParameterCacheTest::_facts(const CacheMap& values)
{
    QMap<QString, Fact*> facts;
    for (auto value = values.cbegin(); value != values.cend(); ++value) {
        // The facts carry the autopilot's component id even when a test writes them for component
        // 100. The file's component comes from the argument to writeParamCache.
        auto* fact = new Fact(autopilot, value.key(), static_cast<ValueType>(value.value().first), _factOwner.get());
        fact->_containerSetRawValue(value.value().second);
        facts[value.key()] = fact;
    }
    return facts;
}

void ParameterCacheTest::cacheFileIsNamedAfterVehicleAndComponent_data()
{
    QTest::addColumn<int>("vehicle");
    QTest::addColumn<int>("component");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("autopilot") << 1 << 1 << "1_1.v2";
    QTest::newRow("second component") << 1 << 100 << "1_100.v2";
    QTest::newRow("other vehicle") << 255 << 1 << "255_1.v2";
}

void ParameterCacheTest::cacheFileIsNamedAfterVehicleAndComponent()
{
    QFETCH(int, vehicle);
    QFETCH(int, component);
    QFETCH(QString, fileName);

    QCOMPARE(_cache->paramCacheFilePath(vehicle, component),
             QDir(_dir->filePath("settings/ParamCache")).absoluteFilePath(fileName));
    QVERIFY(QDir(_dir->filePath("settings/ParamCache")).exists());
}

void ParameterCacheTest::cacheFileIsAQtStreamOfTheFacts()
{
    const CacheMap values = {{"BAT_CAPACITY", entry(ValueType::Float, QVariant::fromValue(5000.5f))},
                             {"MAV_SYS_ID", entry(ValueType::Int32, 1)},
                             {"SYS_AUTOSTART", entry(ValueType::Uint32, 4001u)}};
    QVERIFY(_cache->writeParamCache(vehicleId, autopilot, _facts(values)));

    // The raw bytes are read through this handle and the whole map through a second one that
    // readCacheFile opens, so the four bytes consumed here do not shift the later read.
    QFile file(_cache->paramCacheFilePath(vehicleId, autopilot));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Entry count first, big-endian as Qt streams write it.
    QCOMPARE(file.read(4), QByteArray::fromHex("00000003"));
    QCOMPARE(readCacheFile(file.fileName()), values);
}

void ParameterCacheTest::writeReplacesTheWholeFile()
{
    // The two sets share no name, so a write that merged instead of replacing would leave A or B
    // in the file.
    const CacheMap first = {{"A", entry(ValueType::Int32, 1)}, {"B", entry(ValueType::Int32, 2)}};
    const CacheMap second = {{"C", entry(ValueType::Int8, 3)}};
    QVERIFY(_cache->writeParamCache(vehicleId, autopilot, _facts(first)));
    QVERIFY(_cache->writeParamCache(vehicleId, autopilot, _facts(second)));

    QCOMPARE(readCacheFile(_cache->paramCacheFilePath(vehicleId, autopilot)), second);
    // Written aside and renamed: no temporary file is left beside it.
    QCOMPARE(QDir(_dir->filePath("settings/ParamCache")).entryList(QDir::Files | QDir::Hidden),
             QStringList({"1_1.v2"}));
}

void ParameterCacheTest::failedWriteKeepsTheOldFile()
{
    const CacheMap kept = {{"A", entry(ValueType::Int32, 1)}};
    QVERIFY(_cache->writeParamCache(vehicleId, autopilot, _facts(kept)));
    // A folder in the way of the second component's file makes its write fail.
    QVERIFY(QDir().mkpath(_cache->paramCacheFilePath(vehicleId, 100) + "/blocker"));

    // Must be set up before the call that warns. It also makes the warning compulsory: the test
    // fails if no matching message arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Parameter cache write failed .*1_100\\.v2"));
    QVERIFY(!_cache->writeParamCache(vehicleId, 100, _facts({{"B", entry(ValueType::Int32, 2)}})));

    QCOMPARE(readCacheFile(_cache->paramCacheFilePath(vehicleId, autopilot)), kept);
    // Only plain files are listed, so the blocking folder 1_100.v2 does not appear, while a
    // temporary file left by the failed write would.
    QCOMPARE(QDir(_dir->filePath("settings/ParamCache")).entryList(QDir::Files | QDir::Hidden),
             QStringList({"1_1.v2"}));
}

void ParameterCacheTest::fullDiskKeepsTheEarlierFile()
{
    const CacheMap kept = {{"A", entry(ValueType::Int32, 1)}};
    QVERIFY(_cache->writeParamCache(vehicleId, autopilot, _facts(kept)));
    const QString path = _cache->paramCacheFilePath(vehicleId, autopilot);
    QFile keptFile(path);
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    // Kept as raw bytes, both to give the size limit below and to compare the file exactly
    // afterwards.
    const QByteArray keptBytes = keptFile.readAll();
    keptFile.close();

    CacheMap larger;
    // Two hundred entries cannot fit into the size of a file that holds one, so the limit is sure
    // to be hit.
    for (int i = 0; i < 200; ++i) {
        larger[QStringLiteral("PARAM_%1").arg(i)] = entry(ValueType::Int32, i);
    }
    // A file size limit plays the full disk, hence the system's text for a file grown too large,
    // not the one for a device without space.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Parameter cache write failed .*1_1\\.v2 File too large"));
    // Starts as true so that only a false returned by the write can pass the check below.
    bool written = true;
    {
        // The braces end the limit before the checks, which keeps it away from the rest of the
        // test. The limit equals the earlier file's size, so cutting that file and rewriting it in
        // place could leave the same length but other bytes; comparing contents catches this.
        const FileSizeLimit diskFull(keptBytes.size());
        written = _cache->writeParamCache(vehicleId, autopilot, _facts(larger));
    }
    QVERIFY(!written);

    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    QCOMPARE(keptFile.readAll(), keptBytes);
    QCOMPARE(QDir(_dir->filePath("settings/ParamCache")).entryList(QDir::Files | QDir::Hidden),
             QStringList({"1_1.v2"}));
}

void ParameterCacheTest::parameterHashIsTheVehiclesHash_data()
{
    QTest::addColumn<CacheMap>("values");
    QTest::addColumn<quint32>("hash");

    // Expected values from an independent implementation of the vehicle's
    // CRC over names and little-endian values.
    QTest::newRow("empty set") << CacheMap() << quint32(0);
    // The value 4001 is 0x0FA1, so its little-endian bytes are a1 0f 00 00.
    QTest::newRow("one Int32") << CacheMap{{"SYS_AUTOSTART", entry(ValueType::Int32, 4001)}} << quint32(0x8b5000c6);
    // Covers values of one, two, four and eight bytes, negative integers and both floating-point
    // types. A CRC depends on the order of its input, so this number also fixes the order in which
    // the entries are hashed.
    QTest::newRow("every width") << CacheMap{{"F_UINT8", entry(ValueType::Uint8, 200u)},
                                             {"A_FLOAT", entry(ValueType::Float, QVariant::fromValue(0.5f))},
                                             {"E_INT64", entry(ValueType::Int64, qint64(-2))},
                                             {"B_INT8", entry(ValueType::Int8, -1)},
                                             {"D_DOUBLE", entry(ValueType::Double, 1.5)},
                                             {"C_UINT16", entry(ValueType::Uint16, 0xBEEFu)}}
                                 << quint32(0x617eef42);
    // The string's text must not affect the result; only the name S does.
    QTest::newRow("type without a width hashes the name only")
        << CacheMap{{"S", entry(ValueType::String, "never read")}} << quint32(0xf262004e);
    // Same hash as the single Int32 row: a volatile entry adds neither its name nor its value.
    QTest::newRow("volatile parameters left out")
        << CacheMap{{"SYS_AUTOSTART", entry(ValueType::Int32, 4001)}, {"VOL_COUNTER", entry(ValueType::Int32, 17)}}
        << quint32(0x8b5000c6);
}

void ParameterCacheTest::parameterHashIsTheVehiclesHash()
{
    QFETCH(CacheMap, values);
    QFETCH(quint32, hash);

    QCOMPARE(ParameterCache::parameterHash(values, volatileByName), hash);
}

// Each row gives the set written beforehand, the component it is written for, the set the vehicle
// holds and the expected result. A component of -1 means that nothing is written.
void ParameterCacheTest::tryCacheHashLoad_data()
{
    QTest::addColumn<CacheMap>("cached");
    QTest::addColumn<int>("cachedComponent");
    QTest::addColumn<CacheMap>("vehicle");
    QTest::addColumn<int>("result");

    const CacheMap set = {{"MAV_SYS_ID", entry(ValueType::Int32, 1)},
                          {"BAT_CAPACITY", entry(ValueType::Float, QVariant::fromValue(5000.0f))},
                          {"VOL_COUNTER", entry(ValueType::Int32, 3)}};
    CacheMap volatileChanged = set;
    volatileChanged["VOL_COUNTER"] = entry(ValueType::Int32, 4);
    CacheMap valueChanged = set;
    valueChanged["BAT_CAPACITY"] = entry(ValueType::Float, QVariant::fromValue(5000.5f));

    const int match = static_cast<int>(ParameterCache::HashCheck::Match);
    const int mismatch = static_cast<int>(ParameterCache::HashCheck::Mismatch);
    const int noFile = static_cast<int>(ParameterCache::HashCheck::NoCacheFile);
    QTest::newRow("unchanged set") << set << autopilot << set << match;
    // VOL_COUNTER goes from 3 to 4 without changing the hash, so the cache still counts as
    // current.
    QTest::newRow("only a volatile value changed") << set << autopilot << volatileChanged << match;
    QTest::newRow("one value changed") << set << autopilot << valueChanged << mismatch;
    // An empty set hashes to 0, and a readable file with no entries must match it: 0 is a real
    // hash, not a sign that none was given.
    QTest::newRow("empty set and hash 0") << CacheMap() << autopilot << CacheMap() << match;
    QTest::newRow("no cache file") << set << -1 << set << noFile;
    // The file 1_100.v2 exists here, but the check asks for component 1 and must not fall back on
    // it.
    QTest::newRow("only another component cached") << set << 100 << set << noFile;
}

void ParameterCacheTest::tryCacheHashLoad()
{
    QFETCH(CacheMap, cached);
    QFETCH(int, cachedComponent);
    QFETCH(CacheMap, vehicle);
    QFETCH(int, result);

    if (cachedComponent >= 0) {
        QVERIFY(_cache->writeParamCache(vehicleId, cachedComponent, _facts(cached)));
    }
    // Uses the same function as the cache; that its numbers are right is proved separately by
    // parameterHashIsTheVehiclesHash.
    const QVariant vehicleHash = ParameterCache::parameterHash(vehicle, volatileByName);

    CacheMap cachedValues;
    const auto check = _cache->tryCacheHashLoad(vehicleId, autopilot, vehicleHash, volatileByName, cachedValues);
    QCOMPARE(static_cast<int>(check), result);
    // A readable file hands out its values on a mismatch as well as on a match. They are the
    // cached ones: in the row with only a volatile change, VOL_COUNTER comes back as 3, not the
    // vehicle's 4.
    QCOMPARE(cachedValues, cachedComponent == autopilot ? cached : CacheMap());
}

void ParameterCacheTest::damagedCacheFileNeverMatches_data()
{
    QTest::addColumn<QByteArray>("content");

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("count without entries") << QByteArray::fromHex("00000002");
    // Claims 4294967295 entries with two bytes behind them, so a reader must stop at the end of
    // the data and not rely on the count.
    QTest::newRow("huge count") << QByteArray::fromHex("ffffffff0000");
    // Taken as a big-endian count, the first four letters are 0x6e6f7420, about 1.85 billion
    // entries.
    QTest::newRow("garbage") << QByteArray("not a parameter cache at all");
}

void ParameterCacheTest::damagedCacheFileNeverMatches()
{
    QFETCH(QByteArray, content);

    // Written directly, past writeParamCache. In the row without content, opening still creates a
    // file of zero bytes, which must count as damaged and not as missing.
    QFile file(_cache->paramCacheFilePath(vehicleId, autopilot));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    // Even against the hash of an empty set: a damaged file has no values.
    CacheMap cachedValues{{"stale", entry(ValueType::Int32, 1)}};
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Parameter cache file damaged "));
    QCOMPARE(_cache->tryCacheHashLoad(vehicleId, autopilot, 0u, volatileByName, cachedValues),
             ParameterCache::HashCheck::Mismatch);
    // The stale entry put in beforehand must be gone: a refused file clears the caller's map.
    QCOMPARE(cachedValues, CacheMap());
}

// What a full disk left of an earlier write: the start of a good file.
void ParameterCacheTest::cutCacheFileIsRefusedThenRebuilt()
{
    CacheMap values;
    for (int i = 0; i < 20; ++i) {
        values[QStringLiteral("PARAM_%1").arg(i)] = entry(ValueType::Int32, i);
    }
    QVERIFY(_cache->writeParamCache(vehicleId, autopilot, _facts(values)));
    const QString path = _cache->paramCacheFilePath(vehicleId, autopilot);
    // Half the file still starts with the count of 20 but lacks the later entries, so the damage
    // shows only while the entries are read.
    QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
    // The hash of the full set, so the refusal comes from the cut alone and not from a changed
    // parameter.
    const QVariant vehicleHash = ParameterCache::parameterHash(values, volatileByName);

    CacheMap cachedValues;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Parameter cache file damaged "));
    QCOMPARE(_cache->tryCacheHashLoad(vehicleId, autopilot, vehicleHash, volatileByName, cachedValues),
             ParameterCache::HashCheck::Mismatch);
    QCOMPARE(cachedValues, CacheMap());

    // The set the vehicle then sends replaces the cut file.
    QVERIFY(_cache->writeParamCache(vehicleId, autopilot, _facts(values)));
    QCOMPARE(_cache->tryCacheHashLoad(vehicleId, autopilot, vehicleHash, volatileByName, cachedValues),
             ParameterCache::HashCheck::Match);
    QCOMPARE(cachedValues, values);
}

void ParameterCacheTest::hashCheckMessageCarriesTheHashBits_data()
{
    QTest::addColumn<quint32>("hash");

    QTest::newRow("zero") << quint32(0);
    QTest::newRow("ordinary") << quint32(0xdeadbeef);
    // All exponent bits set and the top fraction bit clear. Passing it through floating-point
    // conversions can set that bit, giving 0x7fc00001, so the hash must travel as copied bits.
    QTest::newRow("signalling NaN pattern") << quint32(0x7f800001);
    QTest::newRow("all ones") << quint32(0xffffffff);
}

void ParameterCacheTest::hashCheckMessageCarriesTheHashBits()
{
    QFETCH(quint32, hash);

    const mavlink_message_t message =
        ParameterCache::hashCheckMessage(gcsSystemId, gcsComponentId, MAVLINK_COMM_1, vehicleId, 100, hash);
    QCOMPARE(static_cast<uint32_t>(message.msgid), MAVLINK_MSG_ID_PARAM_SET);
    QCOMPARE(message.sysid, gcsSystemId);
    QCOMPARE(message.compid, gcsComponentId);

    mavlink_param_set_t paramSet;
    mavlink_msg_param_set_decode(&message, &paramSet);
    QCOMPARE(paramSet.target_system, uint8_t(vehicleId));
    QCOMPARE(paramSet.target_component, uint8_t(100));
    QCOMPARE(paramSet.param_type, uint8_t(MAV_PARAM_TYPE_UINT32));
    // The id field is 16 bytes wide and the name takes 11, so the remaining five must be zero.
    // Comparing the whole field also catches leftovers behind the name.
    QCOMPARE(QByteArray(paramSet.param_id, sizeof(paramSet.param_id)),
             QByteArray("_HASH_CHECK").leftJustified(16, '\0'));
    quint32 bits = 0;
    // Copies the float field's bits back into an integer; a numeric conversion would give a
    // different number.
    std::memcpy(&bits, &paramSet.param_value, sizeof(bits));
    QCOMPARE(bits, hash);
}

void ParameterCacheTest::loadCompleteProgressRisesThenResets()
{
    // Connected before the animation starts, so that its first value is not missed.
    QSignalSpy progressSpy(_cache.get(), &ParameterCache::loadProgressAnimated);
    _cache->animateLoadComplete();

    // A last value of 0 alone would not do, since the animation may also begin with 0; asking for
    // more than two values keeps the wait from ending there.
    QTRY_VERIFY_WITH_TIMEOUT(
        !progressSpy.isEmpty() && progressSpy.last().first().toDouble() == 0.0 && progressSpy.count() > 2, waitMs);
    QList<double> progress;
    for (const QList<QVariant>& arguments : qAsConst(progressSpy)) {
        progress.append(arguments.first().toDouble());
    }
    // Rising to 1, then one reset to 0.
    const int top = progress.indexOf(1.0);
    // The index is -1 if 1 was not reported, and 0 would mean a jump straight to the end with
    // nothing rising before it.
    QVERIFY2(top > 0, "progress never reached 1");
    // Exactly one value may follow the first 1: with 10 values, the 1 is at index 8 and the reset
    // at index 9.
    QCOMPARE(top, progress.size() - 2);
    // Equal neighbours are allowed; only a step back before the top fails.
    for (int i = 1; i <= top; ++i) {
        QVERIFY(progress.at(i) >= progress.at(i - 1));
    }
    // A finished animation must not stay behind as a child of the cache, or one more would gather
    // with each completed load.
    QVERIFY(_cache->findChildren<QVariantAnimation*>().isEmpty());
}

TAV_REGISTER_TEST(ParameterCacheTest)
#include "ParameterCacheTest.moc"
