/*
 * Tests how a group of facts batches value signals, finds facts by path and gives them metadata
 * from a JSON file. init() builds a fresh group holding the fact lat and a child group gps with
 * the fact hdop, whose update timer is too slow to fire during a test. Tests call
 * _updateAllValues() to make a tick by hand, or build their own group when they need a different
 * rate or an empty one. Lookup tests are table-driven, with a _data slot supplying the rows.
 * cleanup() deletes the group before its folder.
 */
#include "Fact.h"
#include "FactGroup.h"
#include "FactMetaData.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QFile>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Type = FactMetaData::ValueType_t;

// A group as telemetry groups build one: facts and child groups added by
// the subclass, ticks driven by hand where timing must not matter.
class TestFactGroup : public FactGroup
{
public:
    // The using declarations below make the base's underscore members callable from the tests, so
    // that they can add facts and trigger ticks directly.
    TestFactGroup(int updateRateMsecs, const QString& metaDataFile, QObject* parent = nullptr)
        : FactGroup(updateRateMsecs, metaDataFile, parent)
    {
    }

    using FactGroup::_addFact;
    using FactGroup::_addFactGroup;
    using FactGroup::_setTelemetryAvailable;
    using FactGroup::_updateAllValues;

    // The fact is a child of this group and is deleted with it, so callers must not delete the
    // pointer. The new fact is returned even if the group refuses its name as a duplicate.
    Fact* addFact(const QString& name)
    {
        auto* fact = new Fact(0, name, Type::Double, this);
        _addFact(fact, name);
        return fact;
    }
};

// Collects the warnings logged while it lives, for checks that there are none.
class WarningCatcher
{
public:
    // Keeps the handler that was active so the destructor can put it back. Meanwhile messages are
    // not passed on, so QTest::ignoreMessage() sees none of them and types other than warnings are
    // dropped.
    WarningCatcher() { _previous = qInstallMessageHandler(&WarningCatcher::_handler); }
    ~WarningCatcher() { qInstallMessageHandler(_previous); }

    // Static because Qt takes a plain function pointer as handler, with no object attached. The
    // list therefore outlives the catcher and must be cleared before a new one is used.
    static QStringList warnings;

private:
    static void _handler(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message)
    {
        if (type == QtWarningMsg) {
            warnings.append(message);
        }
    }

    QtMessageHandler _previous;
};
QStringList WarningCatcher::warnings;

// Facts stay batched for the whole test with this rate.
constexpr int neverTicks = 600000;

} // namespace

class FactGroupTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void valueChangedIsBatchedPerTick();
    void updateTimerDeliversBatch();
    void rateZeroSignalsAtOnce();
    void liveUpdatesSwitchBatchingOff();
    void getFact_data();
    void getFact();
    void factExistsWarnsOnlyForBadPaths_data();
    void factExistsWarnsOnlyForBadPaths();
    void getFactGroup();
    void duplicatesKeepTheFirst();
    void factTakesMetaDataAndDefaultOfItsName();
    void namesKeepTheirOrders();
    void telemetryAvailableSignalsOnChange();
    void missingMetaDataFileLeavesGroupUsable();

private:
    QString _metaDataFile;
    QScopedPointer<QTemporaryDir> _dir;
    // Declared after _dir, so it is also destroyed before the folder that holds its metadata file.
    QScopedPointer<TestFactGroup> _group;
    // Owned by their groups: both pointers are valid from init() until cleanup() and are not reset
    // there.
    Fact* _lat = nullptr;
    Fact* _hdop = nullptr;
};

void FactGroupTest::init()
{
    _dir.reset(new QTemporaryDir);
    QVERIFY(_dir->isValid());
    _metaDataFile = _dir->filePath(QStringLiteral("Test.FactGroup.json"));
    QFile file(_metaDataFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The gaps are deliberate: there is no entry for hdop, only lat has a default, and "Upper"
    // starts with a capital to test exact-name lookup.
    file.write(R"({
        "fileType": "FactMetaData", "version": 1,
        "Tav.MetaData.Facts": [
            {"name": "lat", "type": "Double", "default": 47.5, "decimalPlaces": 7},
            {"name": "lon", "type": "Double"},
            {"name": "Upper", "type": "Double"}
        ]
    })");
    // Closing flushes the text to disk before the first group is given the path.
    file.close();

    _group.reset(new TestFactGroup(neverTicks, _metaDataFile));
    _lat = _group->addFact(QStringLiteral("lat"));
    // The child group belongs to _group, so resetting _group deletes gps and its facts too.
    auto* gps = new TestFactGroup(neverTicks, _metaDataFile, _group.data());
    _hdop = gps->addFact(QStringLiteral("hdop"));
    _group->_addFactGroup(gps, QStringLiteral("gps"));
}

void FactGroupTest::cleanup()
{
    _group.reset();
    _dir.reset();
}

void FactGroupTest::valueChangedIsBatchedPerTick()
{
    Fact* lon = _group->addFact(QStringLiteral("lon"));
    QSignalSpy latValue(_lat, &Fact::valueChanged);
    QSignalSpy latRaw(_lat, &Fact::rawValueChanged);
    QSignalSpy latContainer(_lat, &Fact::_containerRawValueChanged);
    QSignalSpy lonValue(lon, &Fact::valueChanged);

    // Three changes between ticks. The raw signal comes for all three at once, while the container
    // signal comes for the two setRawValue() calls only, since _containerSetRawValue() is the
    // route by which a container itself sets the value.
    _lat->setRawValue(1.0);
    _lat->setRawValue(2.0);
    _lat->_containerSetRawValue(3.0);
    QCOMPARE(latRaw.count(), 3);
    QCOMPARE(latContainer.count(), 2);
    QCOMPARE(latValue.count(), 0);

    // The tick merges the three changes into one signal with the latest value, 3.0. lon was not
    // touched and stays silent.
    _group->_updateAllValues();
    QCOMPARE(latValue.count(), 1);
    QCOMPARE(latValue.first().first(), QVariant(3.0));
    QCOMPARE(lonValue.count(), 0);

    // A second tick without a change in between sends nothing, so the first one must have cleared
    // the pending mark.
    _group->_updateAllValues();
    QCOMPARE(latValue.count(), 1);
}

void FactGroupTest::updateTimerDeliversBatch()
{
    // A group of its own with a 20 ms timer, because the one from init() would take ten minutes to
    // tick.
    TestFactGroup group(20, _metaDataFile);
    Fact* lat = group.addFact(QStringLiteral("lat"));
    QSignalSpy valueSpy(lat, &Fact::valueChanged);
    lat->setRawValue(8.5);
    // No event loop has run since the value was set, so the timer cannot have fired yet, however
    // slow the machine is.
    QCOMPARE(valueSpy.count(), 0);
    // wait() runs the event loop, which lets the timer fire and ends the wait as soon as the
    // signal comes.
    QVERIFY(valueSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(valueSpy.count(), 1);
    QCOMPARE(valueSpy.first().first(), QVariant(8.5));
}

void FactGroupTest::rateZeroSignalsAtOnce()
{
    TestFactGroup group(0, _metaDataFile);
    Fact* lat = group.addFact(QStringLiteral("lat"));
    QSignalSpy valueSpy(lat, &Fact::valueChanged);
    lat->setRawValue(1.0);
    QCOMPARE(valueSpy.count(), 1);

    // With rate 0 there is no tick to deliver a batch, so switching live updates off must not
    // start batching, or the change to 2.0 would never be signalled.
    group.setLiveUpdates(false);
    QVERIFY(lat->sendValueChangedSignals());
    lat->setRawValue(2.0);
    QCOMPARE(valueSpy.count(), 2);
}

void FactGroupTest::liveUpdatesSwitchBatchingOff()
{
    QSignalSpy valueSpy(_lat, &Fact::valueChanged);
    // Live updates bypass the batch: the signal comes within setRawValue(), without a tick.
    _group->setLiveUpdates(true);
    _lat->setRawValue(1.0);
    QCOMPARE(valueSpy.count(), 1);

    // Back to batching: the count stays at 1 until the tick by hand raises it to 2.
    _group->setLiveUpdates(false);
    _lat->setRawValue(2.0);
    QCOMPARE(valueSpy.count(), 1);
    _group->_updateAllValues();
    QCOMPARE(valueSpy.count(), 2);
}

void FactGroupTest::getFact_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("warning");

    QTest::newRow("exact") << "lat" << "lat" << "";
    // Only the first letter may differ in case, which lets a name written with a capital find a
    // lower-case fact.
    QTest::newRow("first letter upper") << "Lat" << "lat" << "";
    QTest::newRow("child group fact") << "gps.hdop" << "hdop" << "";
    QTest::newRow("child path camel cased") << "Gps.Hdop" << "hdop" << "";
    // This row and the next show that the leniency works one way: "Lat" finds "lat", but "upper"
    // does not find "Upper".
    QTest::newRow("added with capital, asked as written") << "Upper" << "Upper" << "";
    QTest::newRow("added with capital, asked lower-cased") << "upper" << "" << "Unknown Fact \"upper\"";
    // The warning names just the last part of the path, because the child group looks up "nothing"
    // on its own.
    QTest::newRow("unknown in child") << "gps.nothing" << "" << "Unknown Fact \"nothing\"";
    QTest::newRow("two levels") << "a.b.c" << "" << "Only single level of hierarchy supported";
    QTest::newRow("unknown child group") << "wind.speed" << "" << "Unknown FactGroup \"wind\"";
    QTest::newRow("empty name") << "" << "" << "Unknown Fact \"\"";
}

void FactGroupTest::getFact()
{
    QFETCH(QString, name);
    QFETCH(QString, found);
    QFETCH(QString, warning);

    // init() only puts "Upper" in the metadata file; the fact itself is added here for the two
    // rows that ask for it.
    _group->addFact(QStringLiteral("Upper"));
    if (!warning.isEmpty()) {
        // Besides hiding the message, this makes the test fail if the warning does not come.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    }
    Fact* fact = _group->getFact(name);
    // A null fact counts as an empty name, which matches the empty found column of the failing
    // rows.
    QCOMPARE(fact ? fact->name() : QString(), found);
    if (fact) {
        // Facts handed to QML must stay owned by C++, or the QML garbage collector could delete
        // them while the group still uses them.
        QCOMPARE(QQmlEngine::objectOwnership(fact), QQmlEngine::CppOwnership);
    }
}

void FactGroupTest::factExistsWarnsOnlyForBadPaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("warning");

    QTest::newRow("exact") << "lat" << true << "";
    QTest::newRow("first letter upper") << "Lat" << true << "";
    QTest::newRow("child group fact") << "gps.hdop" << true << "";
    // Here factExists() differs from getFact(): a name that is merely absent gives false without a
    // warning, also inside a child group. Only a malformed path or an unknown group is reported.
    QTest::newRow("unknown plain name") << "speed" << false << "";
    QTest::newRow("empty name") << "" << false << "";
    QTest::newRow("unknown in child") << "gps.nothing" << false << "";
    QTest::newRow("two levels") << "a.b.c" << false << "Only single level of hierarchy supported";
    QTest::newRow("unknown child group") << "wind.speed" << false << "Unknown FactGroup \"wind\"";
}

void FactGroupTest::factExistsWarnsOnlyForBadPaths()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(QString, warning);

    // The list is shared between rows, so warnings of an earlier row would otherwise be counted
    // again.
    WarningCatcher::warnings.clear();
    bool actual = false;
    {
        // The inner block limits the catcher to this one call; the previous handler is back before
        // the comparisons run.
        WarningCatcher catcher;
        actual = _group->factExists(name);
    }
    QCOMPARE(actual, exists);
    // Comparing whole lists catches a missing warning, an unexpected one and a repeated one alike.
    QCOMPARE(WarningCatcher::warnings, warning.isEmpty() ? QStringList() : QStringList(warning));
}

void FactGroupTest::getFactGroup()
{
    // The capital shows that group names get the same first-letter leniency as fact names.
    FactGroup* gps = _group->getFactGroup(QStringLiteral("Gps"));
    QVERIFY(gps);
    QCOMPARE(gps->getFact(QStringLiteral("hdop")), _hdop);
    QCOMPARE(QQmlEngine::objectOwnership(gps), QQmlEngine::CppOwnership);

    QTest::ignoreMessage(QtWarningMsg, "Unknown FactGroup \"wind\"");
    QVERIFY(!_group->getFactGroup(QStringLiteral("wind")));
    QTest::ignoreMessage(QtWarningMsg, "Unknown FactGroup \"\"");
    QVERIFY(!_group->getFactGroup(QString()));
}

void FactGroupTest::duplicatesKeepTheFirst()
{
    // Both spies start after init() has added lat and gps, so they count only what the duplicates
    // cause, which must be nothing.
    QSignalSpy namesSpy(_group.data(), &FactGroup::factNamesChanged);
    QSignalSpy groupNamesSpy(_group.data(), &FactGroup::factGroupNamesChanged);
    // Although the group refuses this fact, it is the fact's parent and still deletes it.
    auto* second = new Fact(0, QStringLiteral("lat"), Type::Double, _group.data());
    QTest::ignoreMessage(QtWarningMsg, "Duplicate Fact \"lat\"");
    _group->_addFact(second, QStringLiteral("lat"));
    QCOMPARE(_group->getFact(QStringLiteral("lat")), _lat);
    QCOMPARE(_group->factNames(), QStringList({"lat"}));

    QTest::ignoreMessage(QtWarningMsg, "Duplicate FactGroup \"gps\"");
    _group->_addFactGroup(new TestFactGroup(neverTicks, _metaDataFile, _group.data()), QStringLiteral("gps"));
    // The refused group has no hdop fact, so finding the original one proves that gps still leads
    // to the first group.
    QCOMPARE(_group->getFact(QStringLiteral("gps.hdop")), _hdop);
    QCOMPARE(namesSpy.count(), 0);
    QCOMPARE(groupNamesSpy.count(), 0);
}

void FactGroupTest::factTakesMetaDataAndDefaultOfItsName()
{
    // The parent tells where metadata came from: an entry read from the file belongs to the group,
    // while metadata a fact made itself belongs to that fact.
    QCOMPARE(_lat->metaData()->parent(), _group.data());
    QCOMPARE(_lat->rawValue(), QVariant(47.5));
    QCOMPARE(_lat->decimalPlaces(), 7);
    // Adding a fact to a group with a non-zero rate turns off its immediate signals.
    QVERIFY(!_lat->sendValueChangedSignals());

    // No entry of that name: the fact keeps the metadata it made itself.
    QCOMPARE(_hdop->metaData()->parent(), _hdop);
    QCOMPARE(_hdop->rawValue(), QVariant(0));

    // Lookup in the file is by the exact name.
    Fact* upper = _group->addFact(QStringLiteral("upper"));
    // The file has only "Upper", so "upper" gets no entry; the first-letter leniency of getFact()
    // does not apply to metadata.
    QCOMPARE(upper->metaData()->parent(), upper);
}

void FactGroupTest::namesKeepTheirOrders()
{
    TestFactGroup group(neverTicks, _metaDataFile);
    QSignalSpy namesSpy(&group, &FactGroup::factNamesChanged);
    QSignalSpy groupNamesSpy(&group, &FactGroup::factGroupNamesChanged);
    // Chosen so that the order of adding differs from the alphabetical one. Facts are listed as
    // added (zeta, alpha, mid), groups sorted (alpha, mid, zeta).
    for (const char* name : {"zeta", "alpha", "mid"}) {
        group.addFact(QString::fromLatin1(name));
        group._addFactGroup(new TestFactGroup(neverTicks, _metaDataFile, &group), QString::fromLatin1(name));
    }
    QCOMPARE(group.factNames(), QStringList({"zeta", "alpha", "mid"}));
    QCOMPARE(group.factGroupNames(), QStringList({"alpha", "mid", "zeta"}));
    // One signal per addition, three for facts and three for groups.
    QCOMPARE(namesSpy.count(), 3);
    QCOMPARE(groupNamesSpy.count(), 3);
}

void FactGroupTest::telemetryAvailableSignalsOnChange()
{
    QVERIFY(!_group->telemetryAvailable());
    QSignalSpy spy(_group.data(), &FactGroup::telemetryAvailableChanged);
    _group->_setTelemetryAvailable(true);
    // Setting the same value again must not signal, so the count stays at 1.
    _group->_setTelemetryAvailable(true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first(), QVariant(true));
    QVERIFY(_group->telemetryAvailable());
}

void FactGroupTest::missingMetaDataFileLeavesGroupUsable()
{
    // Registered before the constructor runs, since the warning has to be expected before it is
    // logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Internal Error: Unable to open file"));
    TestFactGroup group(0, _dir->filePath(QStringLiteral("missing.json")));
    Fact* lat = group.addFact(QStringLiteral("lat"));
    // Without the file, the 47.5 default is not available and the fact starts at 0.
    QCOMPARE(lat->rawValue(), QVariant(0));
    QCOMPARE(group.getFact(QStringLiteral("lat")), lat);
    // C++ ownership matters for a group on the stack as well, because QML must not try to delete
    // it.
    QCOMPARE(QQmlEngine::objectOwnership(&group), QQmlEngine::CppOwnership);
}

TAV_REGISTER_TEST(FactGroupTest)
#include "FactGroupTest.moc"
