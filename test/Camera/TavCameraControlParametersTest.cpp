/*
 * Drives a ParameterCamera with small hand-written parameter definitions and checks how ranges,
 * exclusions and updates react when a value changes. The builders compose the XML, a test loads
 * it, and values then arrive either as camera messages through _camerasValue or as user changes
 * through setCookedValue. Results are read back from the option names of the facts, from signals
 * and from debug lines caught by LogRecorder. Timing and logging rules are static state shared by
 * the whole process, so initTestCase sets them before a test makes its camera and cleanupTestCase
 * puts the defaults back.
 */
#include "TavCameraControl.h"

#include "CameraParameterFixture.h"
#include "CameraTestSupport.h"
#include "Fact.h"
#include "LogRecorder.h"
#include "TavTestApplication.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace CameraParameterMessages;
using namespace CameraTestSupport;

namespace {

// Delay in milliseconds before a stale setting is read again, handed to the camera as
// paramUpdateMs. The burst test sets its own timer one millisecond past it.
constexpr int updateMs = 40;

// The rules go in as finished XML between the option's tags, without escaping, so nested
// exclusions and parameterranges keep their markup.
QString option(const QString& name, int value, const QString& rules = QString())
{
    return QStringLiteral("<option name=\"%1\" value=\"%2\">%3</option>").arg(name).arg(value).arg(rules);
}

// The extra XML, such as an updates block, lands between the description and the options. One
// arg() call with three texts fills the places in a single pass, so inserted XML is not searched
// for place markers again.
QString setting(const QString& name, const QString& options, const QString& extra = QString())
{
    return QStringLiteral("<parameter name=\"%1\" type=\"uint32\"><description>%1</description>%2"
                          "<options>%3</options></parameter>")
        .arg(name, extra, options);
}

// Builds one range rule for an option to carry. An empty condition drops the attribute altogether,
// which gives a range that applies without evaluating a test.
QString range(const QString& ranged, const QString& options, const QString& condition = QString())
{
    // Comparison signs have to be escaped: a bare less-than sign inside an attribute makes the XML
    // malformed, and a case such as A<9 would then fail at load instead of reaching the condition.
    const QString conditionAttribute =
        condition.isEmpty() ? QString() : QStringLiteral(" condition=\"%1\"").arg(condition.toHtmlEscaped());
    return QStringLiteral("<parameterrange parameter=\"%1\"%2>%3</parameterrange>")
        .arg(ranged, conditionAttribute, options);
}

// Values count up from 1 in each call, so a, b, c become 1, 2, 3 as in Q's own options, while c
// alone gets the value 1. The range tests compare option names, not these values.
QString roptions(const QStringList& names)
{
    QString options;
    for (int index = 0; index < names.size(); ++index) {
        options += QStringLiteral("<roption name=\"%1\" value=\"%2\"/>").arg(names[index]).arg(index + 1);
    }
    return options;
}

QString ranges(const QString& body)
{
    return QStringLiteral("<parameterranges>%1</parameterranges>").arg(body);
}

// A and B hold numbers for conditions; P=1 limits C to "a" under the
// condition of the case. Q is ranged by P (two ranges for one option, and
// an option whose range is the full set); R is ranged by T only while S=1;
// W is ranged by U while SS=1, a name that contains S.
QString rulesDefinition(const QString& condition)
{
    // The same three names that Q starts with, so P=2 applies a range that changes nothing on
    // display.
    const QString full = roptions({"a", "b", "c"});
    return setting(QStringLiteral("A"), option(QStringLiteral("n"), 1600))
        + setting(QStringLiteral("B"), option(QStringLiteral("n"), 5))
        + setting(QStringLiteral("P"),
                  option(QStringLiteral("zero"), 0)
                      + option(QStringLiteral("one"), 1,
                               ranges(range(QStringLiteral("Q"), roptions({"a", "b"}))
                                      + range(QStringLiteral("Q"), roptions({"c"}))
                                      + range(QStringLiteral("C"), roptions({"a"}), condition)))
                      + option(QStringLiteral("two"), 2, ranges(range(QStringLiteral("Q"), full))))
        + setting(QStringLiteral("Q"), option(QStringLiteral("a"), 1) + option(QStringLiteral("b"), 2)
                                           + option(QStringLiteral("c"), 3))
        + setting(QStringLiteral("C"), option(QStringLiteral("a"), 1) + option(QStringLiteral("b"), 2))
        + setting(QStringLiteral("S"), option(QStringLiteral("off"), 0) + option(QStringLiteral("on"), 1))
        + setting(QStringLiteral("SS"), option(QStringLiteral("off"), 0) + option(QStringLiteral("on"), 1))
        + setting(QStringLiteral("T"), option(QStringLiteral("off"), 0)
                                           + option(QStringLiteral("on"), 1,
                                                    ranges(range(QStringLiteral("R"), roptions({"x"}),
                                                                 QStringLiteral("S=1")))))
        + setting(QStringLiteral("R"), option(QStringLiteral("x"), 1) + option(QStringLiteral("y"), 2))
        + setting(QStringLiteral("U"), option(QStringLiteral("off"), 0)
                                           + option(QStringLiteral("on"), 1,
                                                    ranges(range(QStringLiteral("W"), roptions({"k"}),
                                                                 QStringLiteral("SS=1")))))
        + setting(QStringLiteral("W"), option(QStringLiteral("k"), 1) + option(QStringLiteral("l"), 2));
}

// MODE=1 hides SHUTTER; a change of MODE makes ISO and SHUTTER stale.
const QString exclusionsDefinition =
    setting(QStringLiteral("MODE"),
            option(QStringLiteral("photo"), 0)
                + option(QStringLiteral("video"), 1, QStringLiteral("<exclusions><exclude>SHUTTER</exclude></exclusions>")),
            QStringLiteral("<updates><update>ISO</update><update>SHUTTER</update><update>GONE</update></updates>"))
    + setting(QStringLiteral("ISO"), option(QStringLiteral("low"), 100) + option(QStringLiteral("high"), 1600))
    + setting(QStringLiteral("SHUTTER"), option(QStringLiteral("fast"), 1) + option(QStringLiteral("slow"), 2));

} // namespace

class TavCameraControlParametersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void conditionsDecideWhetherARangeApplies_data();
    void conditionsDecideWhetherARangeApplies();
    void rangesNarrowAndRestoreOptions_data();
    void rangesNarrowAndRestoreOptions();
    void nameInsideALongerNameRelatesToo();
    void exclusionsFollowEveryChange();
    void burstOfChangesReadsEachStaleSettingOnce();
    void updatesSettleAfterOneRoundOfReads_data();
    void updatesSettleAfterOneRoundOfReads();
    void answersForUnknownSettingsAreDropped();

private:
    static void _camerasValue(ParameterCamera& camera, const QString& name, int value);
};

void TavCameraControlParametersTest::initTestCase()
{
    // The write, read and settings timers are set to never, and the re-read of stale settings gets
    // a real delay, so that the requests counted in the log come from updates.
    TavCameraControl::Timing timing = drivenTiming();
    timing.settingsWithParametersMs = never;
    timing.settingsWithParametersRepeatMs = never;
    timing.paramWriteMs = never;
    timing.paramReadMs = never;
    timing.paramUpdateMs = updateMs;
    TavCameraControl::setTiming(timing);
    // The tests count debug lines of these two categories; with the categories off, those counts
    // would stay at zero.
    QLoggingCategory::setFilterRules(QStringLiteral("CameraControlVerboseLog.debug=true\nCameraIOLog.debug=true"));
}

void TavCameraControlParametersTest::cleanupTestCase()
{
    QLoggingCategory::setFilterRules(QString());
    TavCameraControl::setTiming(TavCameraControl::Timing());
}

// Delivers a value as the camera would report it. The handler is called directly, so the tests can
// check facts and signals right afterwards without an event loop.
void TavCameraControlParametersTest::_camerasValue(ParameterCamera& camera, const QString& name, int value)
{
    // The namespace is spelled out because the parameter named value hides the function of the
    // same name. The cast makes the payload match the announced uint32 type.
    camera.handleParamValue(CameraParameterMessages::value(name, MAV_PARAM_EXT_TYPE_UINT32, quint32(value)));
}

// The two counts are for one evaluation of the condition; the test doubles them. They show which
// tests were skipped, which the result alone cannot tell.
void TavCameraControlParametersTest::conditionsDecideWhetherARangeApplies_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("holds");
    QTest::addColumn<int>("testsEvaluated");
    QTest::addColumn<int>("invalid");

    // A is 1600 and B is 5.
    QTest::newRow("empty") << QString() << true << 0 << 0;
    QTest::newRow("one test") << "A=1600" << true << 1 << 0;
    // The connective has nothing after it, so the result of A=1600 stands and no second test is
    // counted.
    QTest::newRow("trailing connective") << "A=1600 AND" << true << 1 << 0;
    QTest::newRow("and in any case") << "A=1600 aNd B=6" << false << 2 << 0;
    QTest::newRow("or") << "A=16 OR B=5" << true << 2 << 0;
    QTest::newRow("xor means or") << "A=16 XOR B=5" << true << 2 << 0;
    QTest::newRow("comma means or") << "A=16 , B=5" << true << 2 << 0;
    // Read from left to right: A=16 is false, so OR goes on to B=5, which is true, so AND goes on
    // to A=1, which is false. That makes three tests.
    QTest::newRow("no precedence") << "A=16 OR B=5 AND A=1" << false << 3 << 0;
    // A false result before AND settles the outcome, so Nope, which names no setting, is not
    // looked up and no invalid condition is logged.
    QTest::newRow("false and skips an invalid test") << "A=16 AND Nope=1" << false << 1 << 0;
    QTest::newRow("true or skips an invalid test") << "A=1600 OR Nope=1" << true << 1 << 0;
    // Splitting at the equals sign leaves "A<" as the name, which no setting has, so the one test
    // is invalid and counts as false.
    QTest::newRow("<= splits at =") << "A<=5" << false << 1 << 1;
    // Spaces separate tests from connectives, so an operator must be written without them. Here
    // two invalid tests are counted instead of one comparison.
    QTest::newRow("spaces around the operator") << "A = 1600" << false << 2 << 2;
    QTest::newRow("not equal") << "A!=1600" << false << 1 << 0;
    // As text, 1600 would sort before 9 because 1 comes before 9, and this row and the next would
    // swap their results. They hold only if both sides are compared as numbers.
    QTest::newRow("numbers in numeric order, greater") << "A>9" << true << 1 << 0;
    QTest::newRow("numbers in numeric order, less") << "A<9" << false << 1 << 0;
    // x is no number, so both sides are compared as text, where 1600 sorts before x.
    QTest::newRow("texts in text order") << "A<x" << true << 1 << 0;
}

void TavCameraControlParametersTest::conditionsDecideWhetherARangeApplies()
{
    QFETCH(QString, condition);
    QFETCH(bool, holds);
    QFETCH(int, testsEvaluated);
    QFETCH(int, invalid);

    ParameterCamera camera;
    QVERIFY(camera.load(rulesDefinition(condition)));
    _camerasValue(camera, QStringLiteral("A"), 1600);
    _camerasValue(camera, QStringLiteral("B"), 5);
    // Recording starts once A and B have their values, so evaluations caused by setting them stay
    // out of the counts.
    const LogRecorder log;
    _camerasValue(camera, QStringLiteral("P"), 1);
    const QStringList limited{QStringLiteral("a")};
    // C has the options a and b of its own, so it shows a alone exactly when the range was
    // applied. Comparing that with holds covers both outcomes.
    QCOMPARE(camera.getFact(QStringLiteral("C"))->enumStrings() == limited, holds);
    // Once for the change of P and once for its value.
    QCOMPARE(log.linesWith(QStringLiteral("_processConditionTest(")).size(), 2 * testsEvaluated);
    QCOMPARE(log.linesWith(QStringLiteral("Invalid condition")).size(), 2 * invalid);
}

// The earlier steps prepare the state, and signalled counts the enumsChanged signals of the last
// step alone.
void TavCameraControlParametersTest::rangesNarrowAndRestoreOptions_data()
{
    QTest::addColumn<QStringList>("earlier");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("ranged");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("signalled");

    const QStringList full{"a", "b", "c"};
    // P=1 carries two ranges for Q, first a and b, then c. The first in document order is taken
    // and they are not merged, or Q would show all three.
    QTest::newRow("first matching range wins") << QStringList() << "P=1" << "Q" << QStringList{"a", "b"} << 1;
    QTest::newRow("option set already shown") << QStringList() << "P=2" << "Q" << full << 0;
    QTest::newRow("restored once") << QStringList{"P=1"} << "P=0" << "Q" << full << 1;
    QTest::newRow("nothing left to restore") << QStringList{"P=1", "P=0"} << "P=0" << "Q" << full << 0;
    // S has no ranges of its own. With T=1 already set, the change of S reaches R only because the
    // condition S=1 on T's range names it.
    QTest::newRow("related only through its condition")
        << QStringList{"T=1"} << "S=1" << "R" << QStringList{"x"} << 1;
    QTest::newRow("condition on a longer name") << QStringList{"U=1"} << "SS=1" << "W" << QStringList{"k"} << 1;
}

void TavCameraControlParametersTest::rangesNarrowAndRestoreOptions()
{
    QFETCH(QStringList, earlier);
    QFETCH(QString, last);
    QFETCH(QString, ranged);
    QFETCH(QStringList, options);
    QFETCH(int, signalled);

    ParameterCamera camera;
    QVERIFY(camera.load(rulesDefinition(QString())));
    // Splits a step such as P=1 into name and value and reports it as coming from the camera.
    const auto apply = [&camera](const QString& step) {
        const QStringList parts = step.split(QLatin1Char('='));
        _camerasValue(camera, parts[0], parts[1].toInt());
    };
    for (const QString& step : qAsConst(earlier)) {
        apply(step);
    }
    Fact* rangedSetting = camera.getFact(ranged);
    // The spy is made after the earlier steps, so their signals are not counted.
    QSignalSpy enums(rangedSetting, &Fact::enumsChanged);
    apply(last);
    QCOMPARE(rangedSetting->enumStrings(), options);
    QCOMPARE(enums.count(), signalled);
}

void TavCameraControlParametersTest::nameInsideALongerNameRelatesToo()
{
    ParameterCamera camera;
    QVERIFY(camera.load(rulesDefinition(QString())));
    _camerasValue(camera, QStringLiteral("U"), 1);
    const LogRecorder log;
    // S appears in "SS=1", so a change of S evaluates that range again.
    _camerasValue(camera, QStringLiteral("S"), 1);
    QVERIFY(!log.linesWith(QStringLiteral("_processConditionTest( \"SS=1\" )")).isEmpty());
    // SS is still 0, so the range evaluated again does not apply and W keeps both options.
    QCOMPARE(camera.getFact(QStringLiteral("W"))->enumStrings(), (QStringList{"k", "l"}));
}

// Takes MODE from 0 to 1 through a camera message and back to 0 through the fact. SHUTTER leaves
// the active list and returns to its old place, and each real change of the list is signalled
// once.
void TavCameraControlParametersTest::exclusionsFollowEveryChange()
{
    ParameterCamera camera;
    QVERIFY(camera.load(exclusionsDefinition));
    const QStringList all{"MODE", "ISO", "SHUTTER"};
    QCOMPARE(camera.activeSettings(), all);
    // Both spies are made after the load, so the signals of loading itself do not count.
    QSignalSpy active(&camera, &TavCameraControl::activeSettingsChanged);
    QSignalSpy ready(&camera, &TavCameraControl::parametersReady);
    _camerasValue(camera, QStringLiteral("MODE"), 1);
    QCOMPARE(camera.activeSettings(), (QStringList{"MODE", "ISO"}));
    QCOMPARE(active.count(), 1);
    // Complete parameters are announced again with the new list.
    QCOMPARE(ready.count(), 1);
    // The user's change works the same, and an unchanged list signals nothing.
    camera.getFact(QStringLiteral("ISO"))->setCookedValue(1600);
    QCOMPARE(active.count(), 1);
    camera.getFact(QStringLiteral("MODE"))->setCookedValue(0);
    QCOMPARE(camera.activeSettings(), all);
    QCOMPARE(active.count(), 2);
}

// MODE goes from 0 to 1 and back to 0 within one delay, and each change marks ISO and SHUTTER as
// stale. One request for each shows that the second change joined the pending read instead of
// adding another.
void TavCameraControlParametersTest::burstOfChangesReadsEachStaleSettingOnce()
{
    ParameterCamera camera;
    QVERIFY(camera.load(exclusionsDefinition));
    const LogRecorder log;
    _camerasValue(camera, QStringLiteral("MODE"), 1);
    camera.getFact(QStringLiteral("MODE"))->setCookedValue(0);
    // Started after the re-read timers with a longer delay, this one fires after them.
    QTimer after;
    after.setSingleShot(true);
    // A coarse timer may be off by about five percent, roughly 2 ms of 41, and could then fire
    // before the 40 ms re-read timers.
    after.setTimerType(Qt::PreciseTimer);
    QSignalSpy passed(&after, &QTimer::timeout);
    after.start(updateMs + 1);
    QVERIFY(passed.wait(waitMs));
    QCOMPARE(log.linesWith(QStringLiteral("Request parameter: \"ISO\"")).size(), 1);
    QCOMPARE(log.linesWith(QStringLiteral("Request parameter: \"SHUTTER\"")).size(), 1);
    // MODE does not list itself under its updates, so its own change asks for no read of it.
    QVERIFY(log.linesWith(QStringLiteral("Request parameter: \"MODE\"")).isEmpty());
}

void TavCameraControlParametersTest::updatesSettleAfterOneRoundOfReads_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("stale");

    const QString options = option(QStringLiteral("off"), 0) + option(QStringLiteral("on"), 1);
    const auto updating = [](const QString& stale) {
        return QStringLiteral("<updates><update>%1</update></updates>").arg(stale);
    };
    // X makes Y stale and Y makes X stale. If the answer for Y started another read, the two would
    // keep asking for each other without end.
    QTest::newRow("two settings that update each other")
        << setting(QStringLiteral("X"), options, updating(QStringLiteral("Y")))
               + setting(QStringLiteral("Y"), options, updating(QStringLiteral("X")))
        << "X"
        << "Y";
    QTest::newRow("a setting that updates itself")
        << setting(QStringLiteral("Z"), options, updating(QStringLiteral("Z"))) << "Z"
        << "Z";
}

void TavCameraControlParametersTest::updatesSettleAfterOneRoundOfReads()
{
    QFETCH(QString, definition);
    QFETCH(QString, changed);
    QFETCH(QString, stale);

    ParameterCamera camera;
    QVERIFY(camera.load(definition));
    const LogRecorder log;
    camera.getFact(changed)->setCookedValue(1);
    const QString request = QStringLiteral("Request parameter: \"%1\"").arg(stale);
    // Runs the event loop until the re-read delay has passed and the request appears in the log.
    QTRY_COMPARE_WITH_TIMEOUT(log.linesWith(request).size(), 1, waitMs);
    QVERIFY(camera.pendingUpdates().isEmpty());

    // The answer to that read, a new value or not, asks for nothing more.
    _camerasValue(camera, stale, 1);
    QVERIFY(camera.pendingUpdates().isEmpty());
}

// ISOX begins with the name of a real setting, so a lookup by prefix would show up as a changed
// ISO. Both the value and the acknowledgement must end in a log line and nothing else.
void TavCameraControlParametersTest::answersForUnknownSettingsAreDropped()
{
    ParameterCamera camera;
    QVERIFY(camera.load(exclusionsDefinition));
    const LogRecorder log;
    camera.handleParamValue(value(QStringLiteral("ISOX"), MAV_PARAM_EXT_TYPE_UINT32, 1u));
    camera.handleParamAck(ack(QStringLiteral("ISOX"), MAV_PARAM_EXT_TYPE_UINT32, 1u, PARAM_ACK_ACCEPTED));
    QCOMPARE(log.linesWith(QStringLiteral("Received PARAM_EXT_VALUE for unknown param: \"ISOX\"")).size(), 1);
    QCOMPARE(log.linesWith(QStringLiteral("Received PARAM_EXT_ACK for unknown param: \"ISOX\"")).size(), 1);
    // ISO has no default and still holds 0, so the 1 sent for ISOX did not reach it.
    QCOMPARE(camera.getFact(QStringLiteral("ISO"))->rawValue().toUInt(), 0u);
}

#include "TavCameraControlParametersTest.moc"

// The class is declared in a source file and has Q_OBJECT, so its generated moc code has to be
// included here, after the declaration.
TAV_REGISTER_APP_TEST(TavCameraControlParametersTest)
