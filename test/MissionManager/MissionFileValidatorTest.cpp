/*
 * Runs the static checks of MissionFileValidator against tables of boundary values and compares
 * both the verdict and the exact error text. Each test is a pair: the _data slot fills a table,
 * and the slot of the same name then runs once per row and fetches its columns by name. The
 * validator's functions return a verdict and write their result and error string through reference
 * arguments, apart from plannedHome, which returns a coordinate that is valid or not. The tests
 * share no state, so rows can be added or reordered freely.
 */
#include "MissionFileValidator.h"

#include "Fact.h"
#include "FactMetaData.h"
#include "MAVLinkLib.h"
#include "TavTestRegistry.h"

#include <QJsonValue>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

} // namespace

// The edges of what a mission file may bring: the limits themselves pass,
// one past them and every value that is no whole number fails by name.
class MissionFileValidatorTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds a table by name: the slot's own name plus _data. Renaming one of a pair
    // without the other leaves the test without its rows, and QFETCH then has nothing to fetch.
    void itemCountStopsAtTheSequenceLimit_data();
    void itemCountStopsAtTheSequenceLimit();
    void wholeNumbersInTheirRange_data();
    void wholeNumbersInTheirRange();
    void params_data();
    void params();
    void textLines_data();
    void textLines();
    void settingValueWithinItsMetaData_data();
    void settingValueWithinItsMetaData();
    void plannedHome_data();
    void plannedHome();
};

void MissionFileValidatorTest::itemCountStopsAtTheSequenceLimit_data()
{
    // Values are streamed in column order and must have exactly the column's type, hence the
    // qint64 casts on plain literals below.
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("ok");

    QTest::newRow("none") << qint64(0) << true;
    // With 65535 items the sequence numbers run from 0 to 65534, which is why 65534 is the last
    // one accepted as a sequence number and as a jump target further down.
    QTest::newRow("65535") << qint64(65535) << true;
    QTest::newRow("65536") << qint64(65536) << false;
    // The qint64 operand makes the addition 64 bits wide and gives 2147483648; in int it would
    // overflow. A count narrowed to int on its way to the check could turn negative and slip under
    // the limit.
    QTest::newRow("beyond int") << qint64(1) + std::numeric_limits<int>::max() << false;
}

void MissionFileValidatorTest::itemCountStopsAtTheSequenceLimit()
{
    QFETCH(qint64, count);
    QFETCH(bool, ok);

    QString errorString;
    QCOMPARE(MissionFileValidator::checkItemCount(count, errorString), ok);
    // The error string starts out empty and must stay so on success, so callers can rely on a
    // message being there exactly when the check fails.
    QCOMPARE(errorString.isEmpty(), ok);
    if (!ok) {
        QCOMPARE(errorString, QStringLiteral("The file holds %1 mission items; a mission holds at most 65535.")
                                  .arg(count));
    }
}

void MissionFileValidatorTest::wholeNumbersInTheirRange_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<double>("value");
    // One column holds both the expected number and the refusal mark. That works because no
    // accepted row expects -1: for "command -1" the check has to return false, and returning true
    // with the number -1 would still fail.
    QTest::addColumn<int>("result");

    // result -1: refused.
    QTest::newRow("command 0") << "command" << 0.0 << 0;
    QTest::newRow("command 65535") << "command" << 65535.0 << 65535;
    QTest::newRow("command 65536") << "command" << 65536.0 << -1;
    QTest::newRow("command -1") << "command" << -1.0 << -1;
    // Cutting off the fraction would give 16, a valid command, so this row shows that the value is
    // refused and not rounded.
    QTest::newRow("command with a fraction") << "command" << 16.5 << -1;
    QTest::newRow("command NaN") << "command" << notANumber << -1;
    QTest::newRow("command infinite") << "command" << infinity << -1;
    // 1e20 fits neither int nor a 64-bit integer, and converting such a double to an integer is
    // undefined in C++. The range has to be tested on the double before any conversion.
    QTest::newRow("command 1e20") << "command" << 1e20 << -1;
    // The generated MAVLink enums end in an _ENUM_END entry one past their highest value. Taking
    // the limits from it keeps these rows right when the headers gain new entries.
    QTest::newRow("last frame") << "frame" << double(MAV_FRAME_ENUM_END - 1) << int(MAV_FRAME_ENUM_END - 1);
    QTest::newRow("frame past the last") << "frame" << double(MAV_FRAME_ENUM_END) << -1;
    QTest::newRow("sequence number 65534") << "sequence" << 65534.0 << 65534;
    QTest::newRow("sequence number 65535") << "sequence" << 65535.0 << -1;
    QTest::newRow("last autopilot") << "firmware" << double(MAV_AUTOPILOT_ENUM_END - 1)
                                    << int(MAV_AUTOPILOT_ENUM_END - 1);
    QTest::newRow("autopilot past the last") << "firmware" << double(MAV_AUTOPILOT_ENUM_END) << -1;
    QTest::newRow("last vehicle type") << "vehicle" << double(MAV_TYPE_ENUM_END - 1) << int(MAV_TYPE_ENUM_END - 1);
    QTest::newRow("vehicle type past the last") << "vehicle" << double(MAV_TYPE_ENUM_END) << -1;
    QTest::newRow("item relative") << "item mode" << 1.0 << 1;
    QTest::newRow("item terrain frame") << "item mode" << 4.0 << 4;
    // The two altitude mode checks differ at their ends: 0 and 5 are refused for a single item
    // here but accepted for the whole plan below.
    QTest::newRow("item mixed") << "item mode" << 0.0 << -1;
    QTest::newRow("item none") << "item mode" << 5.0 << -1;
    QTest::newRow("plan mixed") << "plan mode" << 0.0 << 0;
    QTest::newRow("plan none") << "plan mode" << 5.0 << 5;
    QTest::newRow("plan 6") << "plan mode" << 6.0 << -1;
}

void MissionFileValidatorTest::wholeNumbersInTheirRange()
{
    QFETCH(QString, check);
    QFETCH(double, value);
    QFETCH(int, result);

    int number = -1;
    QString errorString;
    bool ok = false;
    if (check == QLatin1String("command")) {
        ok = MissionFileValidator::checkCommand(value, number, errorString);
    } else if (check == QLatin1String("frame")) {
        ok = MissionFileValidator::checkFrame(value, number, errorString);
    } else if (check == QLatin1String("sequence")) {
        // This check takes the name to put in its message as an argument, since it isn't tied to
        // one field.
        ok = MissionFileValidator::checkSequenceNumber(check, value, number, errorString);
    } else if (check == QLatin1String("firmware")) {
        ok = MissionFileValidator::checkFirmwareType(value, number, errorString);
    } else if (check == QLatin1String("vehicle")) {
        ok = MissionFileValidator::checkVehicleType(value, number, errorString);
    } else if (check == QLatin1String("item mode")) {
        ok = MissionFileValidator::checkItemAltitudeMode(value, number, errorString);
    } else {
        // Any name not matched above ends up here, so a new kind of check needs its own branch
        // before this one.
        ok = MissionFileValidator::checkPlanAltitudeMode(value, number, errorString);
    }
    QCOMPARE(ok, result != -1);
    QCOMPARE(errorString.isEmpty(), ok);
    if (ok) {
        QCOMPARE(number, result);
    } else {
        // The leading space means that something, the name of the value, must stand before the
        // phrase. QVERIFY2 prints the message actually received when this fails.
        QVERIFY2(errorString.contains(QStringLiteral(" has the invalid value ")), qPrintable(errorString));
    }
}

void MissionFileValidatorTest::params_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<double>("param1");
    QTest::addColumn<double>("param7");
    // An empty error means that the parameters must be accepted; there is no separate verdict
    // column.
    QTest::addColumn<QString>("error");

    QTest::newRow("NaN is not given") << int(MAV_CMD_NAV_WAYPOINT) << notANumber << notANumber << "";
    QTest::newRow("infinite altitude") << int(MAV_CMD_NAV_WAYPOINT) << 0.0 << -infinity
                                       << "param7 has the invalid value -inf";
    // Finite as a double, infinite as the float MAVLink sends: 2^128 is the
    // first power of two past the largest float.
    const double pastFloat = std::ldexp(1.0, 128);
    QTest::newRow("speed past a float") << int(MAV_CMD_DO_CHANGE_SPEED) << pastFloat << 0.0
                                        << "param1 has the invalid value 3.4028236692093846e+38";
    QTest::newRow("altitude below a float") << int(MAV_CMD_NAV_WAYPOINT) << 0.0 << -pastFloat
                                            << "param7 has the invalid value -3.4028236692093846e+38";
    // The largest float is about 3.40282347e+38 and widens to double without loss, so it sits just
    // below the 2^128 refused above.
    QTest::newRow("largest float") << int(MAV_CMD_DO_CHANGE_SPEED) << double(std::numeric_limits<float>::max())
                                   << 0.0 << "";
    QTest::newRow("jump to 0") << int(MAV_CMD_DO_JUMP) << 0.0 << 0.0 << "";
    QTest::newRow("jump to the last item") << int(MAV_CMD_DO_JUMP) << 65534.0 << 0.0 << "";
    QTest::newRow("jump past the last item") << int(MAV_CMD_DO_JUMP) << 65535.0 << 0.0
                                             << "jump target has the invalid value 65535";
    // NaN passes as param1 of a waypoint, but a jump needs a real target. The message names the
    // jump target instead of param1.
    QTest::newRow("jump to NaN") << int(MAV_CMD_DO_JUMP) << notANumber << 0.0
                                 << "jump target has the invalid value nan";
    // MAVLink carries the target in a float: its integral part is the item.
    QTest::newRow("jump to 2.7") << int(MAV_CMD_DO_JUMP) << 2.7 << 0.0 << "";
    QTest::newRow("NaN param 1 of another command") << int(MAV_CMD_DO_VTOL_TRANSITION) << notANumber << 0.0 << "";
}

void MissionFileValidatorTest::params()
{
    QFETCH(int, command);
    QFETCH(double, param1);
    QFETCH(double, param7);
    QFETCH(QString, error);

    // The array counts from 0, so param1 is at index 0 and param7 at index 6. The fixed values in
    // between are all finite, so a refusal can only come from the two columns under test.
    const MissionFileValidator::Params params = {param1, 0, 0, 0, 47, 8, param7};
    QString errorString;
    QCOMPARE(MissionFileValidator::checkParams(command, params, errorString), error.isEmpty());
    QCOMPARE(errorString, error);
}

void MissionFileValidatorTest::textLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");
    // Read only for accepted lines; refused rows carry -1 as a filler.
    QTest::addColumn<int>("command");

    // Twelve fields separated by tabs. The third is the frame (3), the fourth the command (16),
    // the eleventh param7 (50) and the last the autocontinue flag (1). The nan among the
    // parameters is accepted.
    QTest::newRow("waypoint") << "1\t0\t3\t16\t0\t0\t0\tnan\t47\t8\t50\t1"
                              << "" << int(MAV_CMD_NAV_WAYPOINT);
    QTest::newRow("spaces and a carriage return around numbers") << "1\t0\t3\t 16 \t0\t0\t0\t0\t47\t8\t50\t1\r"
                                                                 << "" << int(MAV_CMD_NAV_WAYPOINT);
    // A wrong number of fields gives the general message without a line number, while a bad value
    // in a complete line is reported with its line and name.
    QTest::newRow("eleven fields") << "1\t0\t3\t16\t0\t0\t0\t0\t47\t8\t50"
                                   << "The mission file is corrupted." << -1;
    QTest::newRow("negative command") << "1\t0\t3\t-16\t0\t0\t0\t0\t47\t8\t50\t1"
                                      << "Line 7: command has the invalid value -16" << -1;
}

void MissionFileValidatorTest::textLines()
{
    QFETCH(QString, line);
    QFETCH(QString, error);
    QFETCH(int, command);

    MissionFileValidator::TextLine textLine;
    QString errorString;
    QCOMPARE(MissionFileValidator::readTextLine(line, 7, textLine, errorString), error.isEmpty());
    QCOMPARE(errorString, error);
    if (error.isEmpty()) {
        QCOMPARE(textLine.command, command);
        // Frame, altitude and autocontinue are fixed here and not columns, so every accepted row
        // must carry 3, 50 and 1 in those fields.
        QCOMPARE(textLine.frame, int(MAV_FRAME_GLOBAL_RELATIVE_ALT));
        QCOMPARE(textLine.params[6], 50.0);
        QVERIFY(textLine.autoContinue);
    }
}

void MissionFileValidatorTest::settingValueWithinItsMetaData_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("error");

    QTest::newRow("at the minimum") << QJsonValue(1.0) << "";
    // Passes because this row's metadata has a minimum but no maximum; see the condition in the
    // test.
    QTest::newRow("large") << QJsonValue(300.0) << "";
    QTest::newRow("below the minimum") << QJsonValue(0.5)
                                       << "cruiseSpeed has the invalid value 0.5: Value must be within 1 and 100";
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "cruiseSpeed is not a number";
    // The text 15 would be in range as a number, yet a JSON string is not converted.
    QTest::newRow("string") << QJsonValue(QStringLiteral("15")) << "cruiseSpeed is not a number";
}

void MissionFileValidatorTest::settingValueWithinItsMetaData()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);

    // Declared before the Fact that is given its address, so it is destroyed after it.
    FactMetaData metaData(FactMetaData::ValueType_t::Double, QStringLiteral("speed"), nullptr);
    metaData.setRawMin(1.0);
    metaData.setDecimalPlaces(2);
    // The maximum is set only for the row whose expected message names both limits. There 0.5
    // falls below 1 to 100; with a maximum of 100 in every row, the 300 would be refused.
    if (error.contains(QStringLiteral("within"))) {
        metaData.setRawMax(100.0);
    }
    Fact setting(0, QStringLiteral("speed"), FactMetaData::ValueType_t::Double, nullptr);
    setting.setMetaData(&metaData);

    QString errorString;
    QCOMPARE(MissionFileValidator::checkSettingValue(QStringLiteral("cruiseSpeed"), value, setting, errorString),
             error.isEmpty());
    QCOMPARE(errorString, error);
}

void MissionFileValidatorTest::plannedHome_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("altitude");
    QTest::addColumn<bool>("valid");

    QTest::newRow("with altitude") << 47.0 << 8.0 << 488.0 << true;
    QTest::newRow("without altitude") << 47.0 << 8.0 << notANumber << true;
    // QGeoCoordinate itself counts 0, 0 as valid, so the refusal comes from plannedHome. The next
    // row shows that a single zero is still a proper position.
    QTest::newRow("at 0, 0") << 0.0 << 0.0 << 0.0 << false;
    QTest::newRow("on the equator") << 0.0 << 8.0 << 0.0 << true;
    QTest::newRow("latitude NaN") << notANumber << 8.0 << 0.0 << false;
}

void MissionFileValidatorTest::plannedHome()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, altitude);
    QFETCH(bool, valid);

    const QGeoCoordinate home = MissionFileValidator::plannedHome(latitude, longitude, altitude);
    QCOMPARE(home.isValid(), valid);
    if (valid) {
        QCOMPARE(home.latitude(), latitude);
        QCOMPARE(home.longitude(), longitude);
        // NaN never equals itself, so the test compares whether an altitude is present: a home
        // without one must keep NaN and not turn into 0.
        QCOMPARE(std::isnan(home.altitude()), std::isnan(altitude));
    }
}

// The class with Q_OBJECT is defined in a .cpp, so the moc output has to be included in this same
// source, after the class.
TAV_REGISTER_TEST(MissionFileValidatorTest)
#include "MissionFileValidatorTest.moc"
