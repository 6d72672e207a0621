/*
 * Checks how a single command description is read from JSON, how an override is laid over it, and
 * what an assignment copies. Each test loads JSON written in this file, so no resource files are
 * involved. The second argument of loadJsonInfo separates full objects, which carry the names,
 * from overrides, which must not. Loading comes first in each test; merging and copying then work
 * on the loaded objects, and getParamInfo shows the outcome through its pointer and its show flag.
 */
#include "MissionCommandUIInfo.h"

#include "MissionCmdParamInfo.h"
#include "TavTestRegistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Malformed text gives an empty object instead of an error, which loadErrors checks for before it
// trusts a failure.
QJsonObject parse(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// Shared by three tests. Parameter 4 has a null default, permitted because nanUnchanged is set,
// and no limits.
const QByteArray waypointInfoJson = R"({"id":16,"rawName":"MAV_CMD_NAV_WAYPOINT","friendlyName":"Waypoint",
    "description":"Travel to a position in 3D space.","specifiesCoordinate":true,"friendlyEdit":true,"category":"Basic",
    "param1":{"label":"Hold","units":"secs","default":0,"decimalPlaces":0,"min":0},
    "param2":{"label":"Acceptance","units":"m","default":0,"decimalPlaces":2,"min":0},
    "param3":{"label":"Pass Radius","units":"m","default":0,"decimalPlaces":2},
    "param4":{"label":"Yaw","units":"deg","nanUnchanged":true,"default":null,"decimalPlaces":2}})";

} // namespace

class MissionCommandUIInfoTest : public QObject
{
    Q_OBJECT

private slots:
    void fullObjectLoads();
    void loadErrors_data();
    void loadErrors();
    void parameterValues_data();
    void parameterValues();
    void overridesMergeAndShowParametersAgain();
    void copyIsDeep();
};

void MissionCommandUIInfoTest::fullObjectLoads()
{
    MissionCommandUIInfo info;
    QString errorString;
    QVERIFY2(info.loadJsonInfo(parse(waypointInfoJson), true, errorString), qPrintable(errorString));
    QCOMPARE(info.intCommand(), 16);
    QCOMPARE(info.rawName(), QStringLiteral("MAV_CMD_NAV_WAYPOINT"));
    QCOMPARE(info.friendlyName(), QStringLiteral("Waypoint"));
    QCOMPARE(info.category(), QStringLiteral("Basic"));
    QVERIFY(info.specifiesCoordinate());
    QVERIFY(!info.isStandaloneCoordinate());
    QVERIFY(info.friendlyEdit());

    bool show = false;
    const MissionCmdParamInfo* yaw = info.getParamInfo(4, show);
    QVERIFY(yaw);
    QVERIFY(show);
    QCOMPARE(yaw->label(), QStringLiteral("Yaw"));
    QVERIFY(yaw->nanUnchanged());
    // JSON has no NaN, so null stands for it in the file.
    QVERIFY(std::isnan(yaw->defaultValue()));
    // Limits missing from the file become the full double range. The lower one is lowest(), since
    // min() would be the smallest positive value.
    QCOMPARE(yaw->max(), std::numeric_limits<double>::max());
    QCOMPARE(yaw->min(), std::numeric_limits<double>::lowest());

    // Preset to true so that the check below proves the call itself wrote false. The JSON has no
    // param5, so the pointer is null.
    show = true;
    QVERIFY(!info.getParamInfo(5, show));
    QVERIFY(!show);

    // A full object without names or flags gets the defaults.
    MissionCommandUIInfo bare;
    // With just an id and a raw name, the raw name doubles as friendly name and the category
    // becomes "Advanced". No parameter is described, so friendlyEdit stays off.
    QVERIFY(bare.loadJsonInfo(parse(R"({"id":300,"rawName":"MAV_CMD_MISSION_START"})"), true, errorString));
    QCOMPARE(bare.friendlyName(), QStringLiteral("MAV_CMD_MISSION_START"));
    QCOMPARE(bare.category(), QStringLiteral("Advanced"));
    QCOMPARE(bare.description(), QString());
    QVERIFY(!bare.friendlyEdit());
}

void MissionCommandUIInfoTest::loadErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("error");

    // QJsonObject keeps its keys sorted, so "aaa" is reported although "zzz" is written first.
    // Messages given before a raw name is taken over begin with a bare space; later ones begin
    // with that name, here "R".
    QTest::newRow("unknown key") << QByteArray(R"({"id":16,"zzz":1,"aaa":2})") << false << " Unknown key: aaa";
    QTest::newRow("missing id") << QByteArray(R"({"rawName":"X"})") << true
                                << " The following required keys are missing: id";
    QTest::newRow("missing rawName") << QByteArray(R"({"id":16})") << true
                                     << " The following required keys are missing: rawName";
    // Refused even though the name equals the one the base uses: an override may not state it at
    // all.
    QTest::newRow("override with rawName") << QByteArray(R"({"id":16,"rawName":"MAV_CMD_NAV_WAYPOINT"})") << false
                                           << " Only the full object should specify rawName or friendlyName";
    QTest::newRow("override with friendlyName") << QByteArray(R"({"id":16,"friendlyName":"W"})") << false
                                                << " Only the full object should specify rawName or friendlyName";
    // The number 1 is not accepted for true; the message gives the key, the type found and the
    // type expected.
    QTest::newRow("flag not bool") << QByteArray(R"({"id":16,"specifiesCoordinate":1})") << false
                                   << " Incorrect value type - key:type:expected specifiesCoordinate:Double:Bool";
    // Setting friendlyEdit outright demands a description and a friendlyName. Describing a
    // parameter also turns the flag on, but without these checks, as parameterValues shows.
    QTest::newRow("friendly edit without description")
        << QByteArray(R"({"id":16,"rawName":"R","friendlyName":"F","friendlyEdit":true})") << true
        << "R Missing description for friendly edit";
    QTest::newRow("friendly edit without friendlyName")
        << QByteArray(R"({"id":16,"rawName":"R","description":"D","friendlyEdit":true})") << true
        << "R Missing friendlyName for friendly edit";
    QTest::newRow("unknown param key") << QByteArray(R"({"id":16,"param1":{"label":"A","unit":"m"}})") << false
                                       << " Unknown param key: unit";
    QTest::newRow("param without label") << QByteArray(R"({"id":16,"rawName":"R","param3":{"units":"m"}})") << true
                                         << "R param object missing label key: param3";
    QTest::newRow("bad enum value") << QByteArray(R"({"id":16,"rawName":"R",
        "param1":{"label":"A","enumStrings":"a,b","enumValues":"1,x"}})") << true << "R Bad enumValue: x";
    QTest::newRow("enum count mismatch") << QByteArray(R"({"id":16,"rawName":"R",
        "param1":{"label":"A","enumStrings":"a,b,c","enumValues":"1,2"}})")
                                         << true << "R enum strings/values count mismatch, label:'A' enumStrings:'a,b,c'";
    // The counterpart of the waypoint's yaw: a null default is an error unless nanUnchanged allows
    // NaN.
    QTest::newRow("null default without nanUnchanged") << QByteArray(R"({"id":16,"rawName":"R",
        "param2":{"label":"A","default":null}})") << true
                                                       << "Param 2 default value was null/NaN but NaN is not allowed";
}

void MissionCommandUIInfoTest::loadErrors()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, full);
    QFETCH(QString, error);

    const QJsonObject object = parse(json);
    // Catches a typing error in a row's JSON, which would otherwise let the load fail for the
    // wrong reason.
    QVERIFY(!object.isEmpty());
    MissionCommandUIInfo info;
    QString errorString;
    QVERIFY(!info.loadJsonInfo(object, full, errorString));
    QCOMPARE(errorString, error);
}

void MissionCommandUIInfoTest::parameterValues_data()
{
    QTest::addColumn<QByteArray>("param");
    QTest::addColumn<int>("decimalPlaces");
    QTest::addColumn<double>("defaultValue");
    QTest::addColumn<QStringList>("enumStrings");
    QTest::addColumn<int>("enumValueCount");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");

    const double lowest = std::numeric_limits<double>::lowest();
    const double highest = std::numeric_limits<double>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // "A,,B" splits into two labels once the empty piece is dropped, so it matches the two values
    // "1,2" and is not a count mismatch.
    QTest::newRow("empty enum label dropped") << QByteArray(R"({"label":"A","enumStrings":"A,,B","enumValues":"1,2"})")
                                              << -1 << 0.0 << QStringList{"A", "B"} << 2 << lowest << highest;
    // A fraction is no valid count of places, so the result is -1, the same as when the key is
    // absent.
    QTest::newRow("decimalPlaces 1.5") << QByteArray(R"({"label":"A","decimalPlaces":1.5})") << -1 << 0.0
                                       << QStringList() << 0 << lowest << highest;
    // Without a default the value is normally 0, but NaN once nanUnchanged is set.
    QTest::newRow("nanUnchanged without default") << QByteArray(R"({"label":"A","nanUnchanged":true})") << -1 << nan
                                                  << QStringList() << 0 << lowest << highest;
    // Text is not converted: "5" reads as 0, not 5, while the numeric decimalPlaces beside it
    // still counts.
    QTest::newRow("string default reads 0") << QByteArray(R"({"label":"A","default":"5","decimalPlaces":3})") << 3
                                            << 0.0 << QStringList() << 0 << lowest << highest;
    // The numeric min of -1 is used; the text "9" is ignored, so max stays at the top of the
    // double range.
    QTest::newRow("limits") << QByteArray(R"({"label":"A","default":4,"min":-1,"max":"9"})") << -1 << 4.0
                            << QStringList() << 0 << -1.0 << highest;
}

void MissionCommandUIInfoTest::parameterValues()
{
    QFETCH(QByteArray, param);
    QFETCH(int, decimalPlaces);
    QFETCH(double, defaultValue);
    QFETCH(QStringList, enumStrings);
    QFETCH(int, enumValueCount);
    QFETCH(double, min);
    QFETCH(double, max);

    MissionCommandUIInfo info;
    QString errorString;
    const QByteArray json = R"({"id":93,"rawName":"R","param2":)" + param + "}";
    QVERIFY2(info.loadJsonInfo(parse(json), true, errorString), qPrintable(errorString));
    // Describing a parameter makes the command friendly-edited, without
    // the friendly-edit checks.
    QVERIFY(info.friendlyEdit());

    bool show = false;
    const MissionCmdParamInfo* paramInfo = info.getParamInfo(2, show);
    QVERIFY(paramInfo);
    QVERIFY(show);
    QCOMPARE(paramInfo->param(), 2);
    QCOMPARE(paramInfo->decimalPlaces(), decimalPlaces);
    // NaN does not equal itself, so first both sides must agree on being NaN, and the values are
    // compared just for real numbers.
    QCOMPARE(std::isnan(paramInfo->defaultValue()), std::isnan(defaultValue));
    if (!std::isnan(defaultValue)) {
        QCOMPARE(paramInfo->defaultValue(), defaultValue);
    }
    QCOMPARE(paramInfo->enumStrings(), enumStrings);
    QCOMPARE(paramInfo->enumValues().count(), enumValueCount);
    QCOMPARE(paramInfo->min(), min);
    QCOMPARE(paramInfo->max(), max);
}

void MissionCommandUIInfoTest::overridesMergeAndShowParametersAgain()
{
    MissionCommandUIInfo base;
    MissionCommandUIInfo removing;
    MissionCommandUIInfo describing;
    QString errorString;
    QVERIFY(base.loadJsonInfo(parse(waypointInfoJson), true, errorString));
    // The empty piece in "2,,3" is skipped; parameters 2 and 3 are removed.
    QVERIFY(removing.loadJsonInfo(parse(R"({"id":16,"paramRemove":"2,,3","category":"Loiter"})"), false,
                                  errorString));
    QVERIFY(describing.loadJsonInfo(parse(R"({"id":16,"param3":{"label":"Orbit","default":5}})"), false,
                                    errorString));

    MissionCommandUIInfo merged;
    // Assigned in a separate statement so that operator= runs; writing it in the declaration would
    // call a copy constructor.
    merged = base;
    merged._applyOverride(removing);
    QCOMPARE(merged.category(), QStringLiteral("Loiter"));
    QCOMPARE(merged.friendlyName(), QStringLiteral("Waypoint"));
    bool show = true;
    // Removal hides a parameter without discarding its description: the pointer stays valid and
    // show turns false.
    QVERIFY(merged.getParamInfo(2, show));
    QVERIFY(!show);
    QVERIFY(merged.getParamInfo(3, show));
    QVERIFY(!show);
    QVERIFY(merged.getParamInfo(1, show));
    QVERIFY(show);

    merged._applyOverride(describing);
    const MissionCmdParamInfo* orbit = merged.getParamInfo(3, show);
    QVERIFY(show);
    // The merged object hands out the override's own parameter info, not a copy, so the override
    // has to stay alive as long as the result is used.
    QCOMPARE(orbit, describing.getParamInfo(3, show));
    QCOMPARE(orbit->label(), QStringLiteral("Orbit"));
    // Describing parameter 3 brings back that one alone; parameter 2 stays hidden.
    QVERIFY(merged.getParamInfo(2, show));
    QVERIFY(!show);
}

void MissionCommandUIInfoTest::copyIsDeep()
{
    MissionCommandUIInfo base;
    QString errorString;
    QVERIFY(base.loadJsonInfo(parse(waypointInfoJson), true, errorString));
    MissionCommandUIInfo copy;
    copy = base;
    bool show = false;
    const MissionCmdParamInfo* original = base.getParamInfo(1, show);
    const MissionCmdParamInfo* copied = copy.getParamInfo(1, show);
    QVERIFY(copied != original);
    // As a QObject child of the copy, the parameter info is deleted with the copy and does not
    // depend on the life of base.
    QCOMPARE(copied->parent(), &copy);
    QCOMPARE(copied->label(), original->label());
    QCOMPARE(copied->min(), original->min());
    QCOMPARE(copy.intCommand(), 16);
}

TAV_REGISTER_TEST(MissionCommandUIInfoTest)
#include "MissionCommandUIInfoTest.moc"
