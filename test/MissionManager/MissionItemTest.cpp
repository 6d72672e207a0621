/*
 * Checks a mission item on its own: constructors, JSON and tab-separated text forms, values
 * derived from command and parameters, change signals and copying. Table-driven cases come in
 * pairs: a slot ending in _data fills the rows, and the slot of the same name runs once per row.
 * Parameters are mostly compared as one line of text built by paramsText, because NaN, which marks
 * a parameter as not given, is unequal to itself. Accepted input must set the expected fields, and
 * refused input must leave the item and its signals untouched. The cases build their own items, so
 * they share no state.
 */
#include "MissionItem.h"

#include "MAVLinkLib.h"
#include "TavTestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

#include <cmath>
#include <limits>

namespace {

const double notGiven = std::numeric_limits<double>::quiet_NaN();

// Text that is not valid JSON gives an empty object here without any error, so a typing mistake in
// a literal shows up only as a load that behaves unexpectedly.
QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Parameters as NaN-aware text, so a table can compare them.
QString paramsText(const MissionItem& item)
{
    QStringList texts;
    // The order of this list fixes the order of the text: param1 to param4 first, then latitude,
    // longitude and altitude for items that have a position.
    for (double param : {item.param1(), item.param2(), item.param3(), item.param4(), item.param5(), item.param6(),
                         item.param7()}) {
        // QString::number keeps six significant digits by default. 47.1 becomes "47.1", but two
        // values that differ only from the seventh digit on would compare as equal, so expected
        // values in the tables should stay short.
        texts << (std::isnan(param) ? QStringLiteral("nan") : QString::number(param));
    }
    return texts.join(QLatin1Char(','));
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared,
// except that the _data slots only supply rows for their partners.
class MissionItemTest : public QObject
{
    Q_OBJECT

private slots:
    void constructorsStartWithWaypointDefaults();
    void saveWritesNanAsNullAndLoadReadsItBack();
    void loadJson_data();
    void loadJson();
    void refusedObjectLeavesItemAsItWas();
    void loadLeavesCallersObjectUntouched();
    void loadTextLine_data();
    void loadTextLine();
    void derivedValues_data();
    void derivedValues();
    void parameterSignalsCarryDerivedValues();
    void copyCarriesEveryField();
};

void MissionItemTest::constructorsStartWithWaypointDefaults()
{
    MissionItem item;
    QCOMPARE(item.command(), int(MAV_CMD_NAV_WAYPOINT));
    QCOMPARE(item.frame(), int(MAV_FRAME_GLOBAL_RELATIVE_ALT));
    QCOMPARE(item.autoContinue(), true);
    QCOMPARE(item.sequenceNumber(), 0);
    // A new item has sequence number 0 but jump id -1, so -1 means that no id was given. The load
    // cases expect the same value when the key is absent.
    QCOMPARE(item.doJumpId(), -1);
    QCOMPARE(item.isCurrentItem(), false);
    QCOMPARE(paramsText(item), QStringLiteral("0,0,0,0,0,0,0"));
    QCOMPARE(item.autoContinueFact()->name(), QStringLiteral("AutoContinue"));
    // The label of param5 depends on how the item was built: "Latitude:" is expected on this
    // default item and "Lat/X:" on the loiter item below.
    QCOMPARE(item.param5Fact()->name(), QStringLiteral("Latitude:"));

    // After the seven parameters come autoContinue and then isCurrentItem. Both are bools, so
    // swapping them would compile; giving them different values here makes the checks below notice
    // it.
    MissionItem given(4, MAV_CMD_NAV_LOITER_TIME, MAV_FRAME_GLOBAL, 1, 2, 3, notGiven, 47.1, 8.5, 30, false, true, nullptr);
    QCOMPARE(given.sequenceNumber(), 4);
    QCOMPARE(given.command(), int(MAV_CMD_NAV_LOITER_TIME));
    QCOMPARE(given.frame(), int(MAV_FRAME_GLOBAL));
    QCOMPARE(given.autoContinue(), false);
    QCOMPARE(given.isCurrentItem(), true);
    QCOMPARE(paramsText(given), QStringLiteral("1,2,3,nan,47.1,8.5,30"));
    QCOMPARE(given.param5Fact()->name(), QStringLiteral("Lat/X:"));
}

void MissionItemTest::saveWritesNanAsNullAndLoadReadsItBack()
{
    // Sequence number 7 is the only number given that could serve as a jump id. The saved doJumpId
    // is expected to be 7, so it follows from the sequence number for an item built this way.
    MissionItem item(7, MAV_CMD_NAV_WAYPOINT, MAV_FRAME_GLOBAL_RELATIVE_ALT, 1, 2, 3, notGiven, 47.1, 8.5, 30, true, false,
                     nullptr);
    // The object already holds a key when save gets it. Save has to add its own keys and keep this
    // one, because a caller may have written other data first.
    QJsonObject json;
    json[QStringLiteral("AltitudeMode")] = 1;
    item.save(json);

    QCOMPARE(json.value("type").toString(), QStringLiteral("SimpleItem"));
    QCOMPARE(json.value("doJumpId").toInt(), 7);
    QCOMPARE(json.value("AltitudeMode").toInt(), 1);
    const QJsonArray params = json.value("params").toArray();
    QCOMPARE(params.count(), 7);
    // Index 3 is param4, the one given as NaN. JSON has no NaN, so null takes its place.
    QVERIFY(params.at(3).isNull());

    // Through text, as a file would carry it.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
    // The item is loaded under sequence number 3 while the JSON carries jump id 7. The two must
    // stay separate: the number comes from the call and the id from the object.
    MissionItem loaded;
    QString errorString;
    QVERIFY2(loaded.load(reread, 3, errorString), qPrintable(errorString));
    QCOMPARE(paramsText(loaded), QStringLiteral("1,2,3,nan,47.1,8.5,30"));
    QCOMPARE(loaded.doJumpId(), 7);
    QCOMPARE(loaded.sequenceNumber(), 3);
}

// The columns params and doJumpId matter only in rows with ok set, and error only in the others.
// An error of "*" accepts whatever text is reported, as long as there is some.
void MissionItemTest::loadJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("params");
    QTest::addColumn<int>("doJumpId");
    QTest::addColumn<QString>("error");

    QTest::newRow("current form") << QByteArray(R"({"type":"SimpleItem","frame":3,"command":16,"autoContinue":true,
        "doJumpId":5,"params":[1,2,3,4,47.1,8.5,30]})") << true << "1,2,3,4,47.1,8.5,30" << 5 << "";
    // Without the key the jump id must be -1 and not the sequence number 2 that loadJson passes
    // in.
    QTest::newRow("no doJumpId") << QByteArray(R"({"type":"SimpleItem","frame":3,"command":16,"autoContinue":true,
        "params":[1,2,3,4,5,6,7]})") << true << "1,2,3,4,5,6,7" << -1 << "";
    // The reverse of what save does: null in entries 1, 4 and 7 becomes NaN, so position entries
    // may be null just as the first four may.
    QTest::newRow("nulls read as NaN") << QByteArray(R"({"type":"SimpleItem","frame":3,"command":16,
        "autoContinue":true,"params":[null,2,3,null,5,6,null]})") << true << "nan,2,3,nan,5,6,nan" << -1 << "";
    // The oldest form has four separate parameter keys and a coordinate. Its latitude, longitude
    // and altitude must end up as param5, param6 and param7, giving the same text as the current
    // form.
    QTest::newRow("version 1 with coordinate") << QByteArray(R"({"type":"missionItem","param1":1,"param2":2,
        "param3":3,"param4":4,"coordinate":[47.1,8.5,30],"frame":3,"command":16,"autoContinue":true})")
                                               << true << "1,2,3,4,47.1,8.5,30" << -1 << "";
    // Here params holds four entries and the coordinate supplies the other three, so an array of
    // four is acceptable only together with a coordinate.
    QTest::newRow("version 2") << QByteArray(R"({"type":"SimpleItem","params":[1,2,3,4],
        "coordinate":[47.1,8.5,30],"frame":3,"command":16,"autoContinue":true})")
                               << true << "1,2,3,4,47.1,8.5,30" << -1 << "";
    // Wrong types are treated differently by position: a string in entry 5 is read as 0 and the
    // load succeeds, whereas a string in entry 2 is refused in the next row.
    QTest::newRow("string in entry 5 reads 0") << QByteArray(R"({"type":"SimpleItem","frame":3,"command":16,
        "autoContinue":true,"params":[1,2,3,4,"x",6,7]})") << true << "1,2,3,4,0,6,7" << -1 << "";

    // The message counts parameters from 1 and gives the type as the number of QJsonValue::Type: 3
    // is a string, and in the rows that follow 1 is a bool and 5 an object.
    QTest::newRow("string in entry 2") << QByteArray(R"({"type":"SimpleItem","frame":3,"command":16,
        "autoContinue":true,"params":[1,"x",3,4,5,6,7]})") << false << "" << -1
                                       << "Param 2 incorrect type 3, must be double or null";
    QTest::newRow("bool in entry 1") << QByteArray(R"({"type":"SimpleItem","frame":3,"command":16,
        "autoContinue":true,"params":[true,2,3,4,5,6,7]})") << false << "" << -1
                                     << "Param 1 incorrect type 1, must be double or null";
    QTest::newRow("object in entry 4") << QByteArray(R"({"type":"SimpleItem","frame":3,"command":16,
        "autoContinue":true,"params":[1,2,3,{},5,6,7]})") << false << "" << -1
                                       << "Param 4 incorrect type 5, must be double or null";
    // With no coordinate to add, the four parameters stay four, and the check for seven values
    // refuses the object.
    QTest::newRow("version 1 without coordinate") << QByteArray(R"({"type":"missionItem","param1":1,"param2":2,
        "param3":3,"param4":4,"frame":3,"command":16,"autoContinue":true})")
                                                  << false << "" << -1 << "params key must contains 7 values";
    QTest::newRow("version 1 missing param4") << QByteArray(R"({"type":"missionItem","param1":1,"param2":2,
        "param3":3,"frame":3,"command":16,"autoContinue":true})")
                                              << false << "" << -1
                                              << "The following required keys are missing: param4";
    // The coordinate has two entries instead of three. The exact wording is left open by "*", so
    // only the refusal and a non-empty message are checked.
    QTest::newRow("version 2 without altitude") << QByteArray(R"({"type":"SimpleItem","params":[1,2,3,4],
        "coordinate":[47.1,8.5],"frame":3,"command":16,"autoContinue":true})") << false << "" << -1 << "*";
    QTest::newRow("wrong type") << QByteArray(R"({"type":"ComplexItem","frame":3,"command":16,"autoContinue":true,
        "params":[1,2,3,4,5,6,7]})") << false << "" << -1 << "Type found: ComplexItem must be: SimpleItem";
    QTest::newRow("missing autoContinue") << QByteArray(R"({"type":"SimpleItem","frame":3,"command":16,
        "params":[1,2,3,4,5,6,7]})") << false << "" << -1
                                          << "The following required keys are missing: autoContinue";
    // The text "5" is not converted: a jump id has to be a JSON number, and the message names the
    // key, the type found and the type expected.
    QTest::newRow("doJumpId not a number") << QByteArray(R"({"type":"SimpleItem","frame":3,"command":16,
        "autoContinue":true,"doJumpId":"5","params":[1,2,3,4,5,6,7]})")
                                           << false << "" << -1
                                           << "Incorrect value type - key:type:expected doJumpId:String:Double";
    // Numbers that stand for an enum or an item number are whole and in the range MAVLink carries.
    QTest::newRow("command beyond 16 bits") << QByteArray(R"({"type":"SimpleItem","frame":3,"command":70000,
        "autoContinue":true,"params":[0,0,0,0,5,6,7]})") << false << "" << -1
                                            << "command has the invalid value 70000";
    // A plain conversion to int would turn 16.5 into 16, a valid waypoint command, so the fraction
    // has to be noticed before converting.
    QTest::newRow("command with a fraction") << QByteArray(R"({"type":"SimpleItem","frame":3,"command":16.5,
        "autoContinue":true,"params":[0,0,0,0,5,6,7]})") << false << "" << -1
                                             << "command has the invalid value 16.5";
    QTest::newRow("frame not a MAVLink frame") << QByteArray(R"({"type":"SimpleItem","frame":99,"command":16,
        "autoContinue":true,"params":[0,0,0,0,5,6,7]})") << false << "" << -1 << "frame has the invalid value 99";
    QTest::newRow("negative frame") << QByteArray(R"({"type":"SimpleItem","frame":-1,"command":16,
        "autoContinue":true,"params":[0,0,0,0,5,6,7]})") << false << "" << -1 << "frame has the invalid value -1";
    // 1e20 is far outside the range of int, and converting such a double is undefined behaviour in
    // C++. The range has to be tested on the double itself.
    QTest::newRow("doJumpId 1e20") << QByteArray(R"({"type":"SimpleItem","frame":3,"command":16,"autoContinue":true,
        "doJumpId":1e20,"params":[0,0,0,0,5,6,7]})") << false << "" << -1
                                   << "doJumpId has the invalid value 1e+20";
    // Command 177 is MAV_CMD_DO_JUMP, whose param1 is the target item. Null is allowed for other
    // commands and reads as NaN, but a jump needs a real number, so the message shows nan.
    QTest::newRow("jump to a null target") << QByteArray(R"({"type":"SimpleItem","frame":2,"command":177,
        "autoContinue":true,"params":[null,3,0,0,0,0,0]})") << false << "" << -1
                                           << "jump target has the invalid value nan";
    QTest::newRow("jump to 1e20") << QByteArray(R"({"type":"SimpleItem","frame":2,"command":177,"autoContinue":true,
        "params":[1e20,3,0,0,0,0,0]})") << false << "" << -1 << "jump target has the invalid value 1e+20";
    QTest::newRow("jump to a negative item") << QByteArray(R"({"type":"SimpleItem","frame":2,"command":177,
        "autoContinue":true,"params":[-2,3,0,0,0,0,0]})") << false << "" << -1
                                             << "jump target has the invalid value -2";
}

void MissionItemTest::loadJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QString, params);
    QFETCH(int, doJumpId);
    QFETCH(QString, error);

    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // Guards the table itself. A row with broken JSON would give an empty object, which load could
    // refuse for the wrong reason and so appear to pass.
    QVERIFY(!object.isEmpty());
    MissionItem item;
    QString errorString;
    QCOMPARE(item.load(object, 2, errorString), ok);
    if (!ok) {
        QVERIFY(!errorString.isEmpty());
        if (error != QLatin1String("*")) {
            QCOMPARE(errorString, error);
        }
        return;
    }
    QCOMPARE(paramsText(item), params);
    QCOMPARE(item.doJumpId(), doJumpId);
    QCOMPARE(item.sequenceNumber(), 2);
    // Every accepted row uses command 16, which is the waypoint. A new accepted row with another
    // command would need its own column for this check.
    QCOMPARE(item.command(), int(MAV_CMD_NAV_WAYPOINT));
}

void MissionItemTest::refusedObjectLeavesItemAsItWas()
{
    // Command, frame, autoContinue and sequence number all differ from what the refused load
    // offers, for example land against command 22 and number 4 against 9. If load assigned fields
    // before finishing its checks, one of the comparisons would show it.
    MissionItem item(4, MAV_CMD_NAV_LAND, MAV_FRAME_GLOBAL, 1, 2, 3, 4, 5, 6, 7, false, true, nullptr);
    // Both spies exist before the load, so they would also catch a field that is changed and then
    // set back, which comparing the final values cannot see.
    QSignalSpy sequenceSpy(&item, &MissionItem::sequenceNumberChanged);
    QSignalSpy commandSpy(item.commandFact(), &Fact::rawValueChanged);

    QString errorString;
    // The only bad entry is the string in param 2. The other keys are valid, so they are the ones
    // that could slip through early.
    QVERIFY(!item.load(parse(R"({"type":"SimpleItem","frame":3,"command":22,"autoContinue":true,
        "params":[1,"x",3,4,5,6,7]})"), 9, errorString));

    QCOMPARE(item.command(), int(MAV_CMD_NAV_LAND));
    QCOMPARE(item.frame(), int(MAV_FRAME_GLOBAL));
    QCOMPARE(item.sequenceNumber(), 4);
    QCOMPARE(item.isCurrentItem(), true);
    QCOMPARE(item.autoContinue(), false);
    QCOMPARE(paramsText(item), QStringLiteral("1,2,3,4,5,6,7"));
    QCOMPARE(sequenceSpy.count(), 0);
    QCOMPARE(commandSpy.count(), 0);
}

void MissionItemTest::loadLeavesCallersObjectUntouched()
{
    const QJsonObject v1 = parse(R"({"type":"missionItem","param1":1,"param2":2,"param3":3,"param4":4,
        "coordinate":[47.1,8.5,30],"frame":3,"command":16,"autoContinue":true})");
    // Taken before the load for comparison. Bringing the version 1 form to seven parameters must
    // happen on load's own copy, so the caller's object may neither lose param1 nor gain params.
    const QJsonObject copy = v1;
    MissionItem item;
    QString errorString;
    QVERIFY2(item.load(v1, 0, errorString), qPrintable(errorString));
    QCOMPARE(v1, copy);
    QVERIFY(v1.contains("param1"));
    QVERIFY(!v1.contains("params"));
}

// A line has twelve fields separated by tabs: sequence number, current flag, frame, command, seven
// parameters and autoContinue. The count must match exactly.
void MissionItemTest::loadTextLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("params");

    QTest::newRow("12 fields") << "3\t1\t3\t16\t1.5\t2\t3\t4\t47.1\t8.5\t30\t1" << true << "1.5,2,3,4,47.1,8.5,30";
    // Text that is not a number reads as 0 in the integer fields too, so this row yields sequence
    // number 0, frame 0 and command 0, all of which are in range.
    QTest::newRow("non-numeric fields read 0") << "x\ty\tz\tw\ta\t2\t3\t4\t47.1\t8.5\t30\tq" << true
                                               << "0,2,3,4,47.1,8.5,30";
    QTest::newRow("empty fields read 0") << "3\t0\t3\t16\t\t\t\t\t\t\t\t1" << true << "0,0,0,0,0,0,0";
    QTest::newRow("11 fields") << "3\t1\t3\t16\t1\t2\t3\t4\t47.1\t8.5\t30" << false << "";
    QTest::newRow("13 fields") << "3\t1\t3\t16\t1\t2\t3\t4\t47.1\t8.5\t30\t1\t9" << false << "";
    // Splitting keeps empty parts, so a tab at the end creates a thirteenth, empty field and the
    // line is refused like the row before it.
    QTest::newRow("trailing tab") << "3\t1\t3\t16\t1\t2\t3\t4\t47.1\t8.5\t30\t1\t" << false << "";
    // The word nan is a number to the parser and stays NaN, unlike other text, which reads 0. It
    // is accepted here in param4 but refused as a jump target further down.
    QTest::newRow("nan parameter is not given") << "3\t0\t3\t16\t0\t0\t0\tnan\t47.1\t8.5\t30\t1" << true
                                                << "0,0,0,nan,47.1,8.5,30";
    QTest::newRow("command beyond 16 bits") << "3\t0\t3\t70000\t0\t0\t0\t0\t47.1\t8.5\t30\t1" << false << "";
    QTest::newRow("negative command") << "3\t0\t3\t-5\t0\t0\t0\t0\t47.1\t8.5\t30\t1" << false << "";
    QTest::newRow("frame not a MAVLink frame") << "3\t0\t77\t16\t0\t0\t0\t0\t47.1\t8.5\t30\t1" << false << "";
    // Infinity is no substitute for a missing value: nan is accepted as a parameter, inf is not.
    QTest::newRow("infinite altitude") << "3\t0\t3\t16\t0\t0\t0\t0\t47.1\t8.5\tinf\t1" << false << "";
    QTest::newRow("jump to nan") << "3\t0\t2\t177\tnan\t3\t0\t0\t0\t0\t0\t1" << false << "";
    QTest::newRow("jump to 1e20") << "3\t0\t2\t177\t1e20\t3\t0\t0\t0\t0\t0\t1" << false << "";
}

void MissionItemTest::loadTextLine()
{
    QFETCH(QString, line);
    QFETCH(bool, ok);
    QFETCH(QString, params);

    // The value 9 is used throughout because no row has it as its sequence number or as a
    // parameter, so leftovers of a refused line are easy to tell from the original state.
    MissionItem item(9, MAV_CMD_NAV_LAND, MAV_FRAME_GLOBAL, 9, 9, 9, 9, 9, 9, 9, false, false, nullptr);
    QSignalSpy sequenceSpy(&item, &MissionItem::sequenceNumberChanged);
    // A second line follows the tested one, so the end of the case can show where the stream
    // stands. The string must outlive the stream, which works on it through a pointer.
    QString text = line + QStringLiteral("\nnext line");
    QTextStream stream(&text);
    QCOMPARE(item.load(stream), ok);
    if (!ok) {
        QCOMPARE(item.sequenceNumber(), 9);
        QCOMPARE(item.command(), int(MAV_CMD_NAV_LAND));
        QCOMPARE(paramsText(item), QStringLiteral("9,9,9,9,9,9,9"));
        QCOMPARE(sequenceSpy.count(), 0);
        return;
    }
    QCOMPARE(paramsText(item), params);
    const QStringList fields = line.split(QLatin1Char('\t'));
    // The expectations are taken from the line itself with toInt, which gives 0 for text that is
    // no number. The row with letters therefore needs no columns of its own.
    QCOMPARE(item.sequenceNumber(), fields.at(0).toInt());
    QCOMPARE(item.isCurrentItem(), fields.at(1).toInt() == 1);
    QCOMPARE(item.frame(), fields.at(2).toInt());
    QCOMPARE(item.command(), fields.at(3).toInt());
    QCOMPARE(item.autoContinue(), fields.at(11).toInt() == 1);
    // The signal is expected only on a real change. The rows give 3 or 0 instead of 9, so one
    // signal is due; a row numbered 9 would expect none.
    QCOMPARE(sequenceSpy.count(), item.sequenceNumber() == 9 ? 0 : 1);
    // Only one line was read.
    QCOMPARE(stream.readLine(), QStringLiteral("next line"));
}

// NaN in the speed, yaw and pitch columns means that the item must report no such value. Param4
// has no column because derivedValues always passes 0 for it.
void MissionItemTest::derivedValues_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<double>("param1");
    QTest::addColumn<double>("param2");
    QTest::addColumn<double>("param3");
    QTest::addColumn<double>("param5");
    QTest::addColumn<double>("param6");
    QTest::addColumn<double>("param7");
    QTest::addColumn<bool>("validCoordinate");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("yaw");
    QTest::addColumn<double>("pitch");

    QTest::newRow("waypoint") << int(MAV_CMD_NAV_WAYPOINT) << 0.0 << 0.0 << 0.0 << 47.1 << 8.5 << 30.0 << true
                              << notGiven << notGiven << notGiven;
    // A position needs both latitude and longitude. The next row shows that a missing altitude
    // alone leaves the coordinate valid, as QGeoCoordinate allows a position without height.
    QTest::newRow("longitude NaN") << int(MAV_CMD_NAV_WAYPOINT) << 0.0 << 0.0 << 0.0 << 47.1 << notGiven << 30.0 << false
                                   << notGiven << notGiven << notGiven;
    QTest::newRow("altitude NaN") << int(MAV_CMD_NAV_WAYPOINT) << 0.0 << 0.0 << 0.0 << 47.1 << 8.5 << notGiven << true
                                  << notGiven << notGiven << notGiven;
    QTest::newRow("speed") << int(MAV_CMD_DO_CHANGE_SPEED) << 1.0 << 12.5 << 0.0 << 0.0 << 0.0 << 0.0 << true << 12.5
                           << notGiven << notGiven;
    // A speed of 0 counts as no speed given, so NaN is expected and not 0.
    // parameterSignalsCarryDerivedValues relies on the same rule.
    QTest::newRow("speed 0") << int(MAV_CMD_DO_CHANGE_SPEED) << 1.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << true << notGiven
                             << notGiven << notGiven;
    // Param7 holds the mount mode. 2.7 is cut to 2, MAVLink targeting, and then param3 gives the
    // yaw of 45 and param1 the pitch of -30.
    QTest::newRow("mount targeting 2.7") << int(MAV_CMD_DO_MOUNT_CONTROL) << -30.0 << 0.0 << 45.0 << 0.0 << 0.0 << 2.7
                                         << true << notGiven << 45.0 << -30.0;
    // The same angles under mode 1 are ignored, because the mount is not being pointed by them.
    QTest::newRow("mount neutral") << int(MAV_CMD_DO_MOUNT_CONTROL) << -30.0 << 0.0 << 45.0 << 0.0 << 0.0 << 1.0
                                   << true << notGiven << notGiven << notGiven;
    // A mode that is no number is no mode: nothing is cast.
    QTest::newRow("mount mode NaN") << int(MAV_CMD_DO_MOUNT_CONTROL) << -30.0 << 0.0 << 45.0 << 0.0 << 0.0 << notGiven
                                    << true << notGiven << notGiven << notGiven;
    QTest::newRow("mount mode 1e20") << int(MAV_CMD_DO_MOUNT_CONTROL) << -30.0 << 0.0 << 45.0 << 0.0 << 0.0 << 1e20
                                     << true << notGiven << notGiven << notGiven;
}

void MissionItemTest::derivedValues()
{
    QFETCH(int, command);
    QFETCH(double, param1);
    QFETCH(double, param2);
    QFETCH(double, param3);
    QFETCH(double, param5);
    QFETCH(double, param6);
    QFETCH(double, param7);
    QFETCH(bool, validCoordinate);
    QFETCH(double, speed);
    QFETCH(double, yaw);
    QFETCH(double, pitch);

    const MissionItem item(0, command, MAV_FRAME_GLOBAL_RELATIVE_ALT, param1, param2, param3, 0, param5, param6,
                           param7, true, false, nullptr);
    QCOMPARE(item.coordinate().isValid(), validCoordinate);
    if (validCoordinate) {
        QCOMPARE(item.coordinate().latitude(), param5);
        // Altitude is checked only for being given or not; its number is not compared.
        QCOMPARE(std::isnan(item.coordinate().altitude()), std::isnan(param7));
    }
    QVERIFY(item.relativeAltitude());
    // NaN-ness is compared before the values, so a speed or angle that is unexpectedly present or
    // absent fails here. The numbers below are then compared only when they exist.
    QCOMPARE(std::isnan(item.specifiedFlightSpeed()), std::isnan(speed));
    QCOMPARE(std::isnan(item.specifiedGimbalYaw()), std::isnan(yaw));
    QCOMPARE(std::isnan(item.specifiedGimbalPitch()), std::isnan(pitch));
    if (!std::isnan(speed)) {
        QCOMPARE(item.specifiedFlightSpeed(), speed);
    }
    // The test on yaw covers pitch as well, since the rows give either both angles or neither. A
    // row with just one of them would need a separate condition.
    if (!std::isnan(yaw)) {
        QCOMPARE(item.specifiedGimbalYaw(), yaw);
        QCOMPARE(item.specifiedGimbalPitch(), pitch);
    }
}

void MissionItemTest::parameterSignalsCarryDerivedValues()
{
    MissionItem item(0, MAV_CMD_DO_CHANGE_SPEED, MAV_FRAME_MISSION, 1, 5, 0, 0, 0, 0, 0, true, false, nullptr);
    QSignalSpy speedSpy(&item, &MissionItem::specifiedFlightSpeedChanged);
    item.setParam2(8);
    // Going from 5 to 8 gives one signal carrying the new speed. Setting 8 again must not add a
    // second one.
    QCOMPARE(speedSpy.count(), 1);
    QCOMPARE(speedSpy.at(0).at(0).toDouble(), 8.0);
    item.setParam2(8);
    QCOMPARE(speedSpy.count(), 1);
    // No speed to announce.
    item.setParam2(0);
    QCOMPARE(speedSpy.count(), 1);

    // Command and mode are set before the spies are made, so whatever these two changes emit is
    // not counted below.
    item.setCommand(MAV_CMD_DO_MOUNT_CONTROL);
    item.setParam7(MAV_MOUNT_MODE_MAVLINK_TARGETING);
    QSignalSpy yawSpy(&item, &MissionItem::specifiedGimbalYawChanged);
    QSignalSpy pitchSpy(&item, &MissionItem::specifiedGimbalPitchChanged);
    item.setParam3(90);
    item.setParam1(-45);
    // One signal each after two parameter changes shows that param3 announces only yaw and param1
    // only pitch. If either announced both, the counts would be 2.
    QCOMPARE(yawSpy.count(), 1);
    QCOMPARE(yawSpy.at(0).at(0).toDouble(), 90.0);
    QCOMPARE(pitchSpy.count(), 1);
    QCOMPARE(pitchSpy.at(0).at(0).toDouble(), -45.0);
}

void MissionItemTest::copyCarriesEveryField()
{
    MissionItem source;
    QString errorString;
    // Loading from JSON lets the jump id, 11, differ from the sequence number, 6. A copy that
    // derived one from the other would be caught, as would one that fell back to the defaults.
    QVERIFY(source.load(parse(R"({"type":"SimpleItem","frame":2,"command":21,"autoContinue":false,"doJumpId":11,
        "params":[1,null,3,4,5,6,7]})"), 6, errorString));
    // The JSON has no key for the current flag, so it is set by hand to differ from the default of
    // false.
    source.setIsCurrentItem(true);

    const MissionItem copy(source, nullptr);
    QCOMPARE(copy.command(), 21);
    QCOMPARE(copy.frame(), 2);
    QCOMPARE(copy.autoContinue(), false);
    QCOMPARE(copy.doJumpId(), 11);
    QCOMPARE(copy.sequenceNumber(), 6);
    QCOMPARE(copy.isCurrentItem(), true);
    QCOMPARE(paramsText(copy), QStringLiteral("1,nan,3,4,5,6,7"));
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it; otherwise the meta-object would be missing at link time.
TAV_REGISTER_TEST(MissionItemTest)
#include "MissionItemTest.moc"
