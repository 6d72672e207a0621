/*
 * Checks what a Condition makes of an expression string and how it evaluates against the
 * parameters of the simulated vehicle. Each row of evaluate_data gives an expression with the
 * result, parameter name, value and Fact it should lead to, and evaluate builds one Condition per
 * row and compares them. All rows share the vehicle that initTestCase connects, and no row writes
 * a parameter, so their order does not matter.
 */
#include "Condition.h"

#include "ActuatorTestVehicle.h"
#include "Fact.h"
#include "TavTestApplication.h"

#include <QLoggingCategory>
#include <QTest>

// The messageType column stores a QtMsgType in a QVariant, which needs the type declared to the
// meta type system.
Q_DECLARE_METATYPE(QtMsgType)

// Conditions on the parameters of a connected simulated PX4 vehicle.
class ConditionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void evaluate_data();
    void evaluate();

private:
    ActuatorTestVehicle _vehicle;
};

void ConditionTest::initTestCase()
{
    // A row fails when the message it announces never arrives, so debug output has to be on for
    // the rows that expect a QtDebugMsg.
    QLoggingCategory::setFilterRules(QStringLiteral("ActuatorsConfigLog.debug=true"));
    QVERIFY(_vehicle.connect());
}

void ConditionTest::cleanupTestCase()
{
    QVERIFY(_vehicle.disconnect());
}

// The results rest on the vehicle holding 3 in CA_SV_CS_COUNT, 4 in CA_ROTOR_COUNT, -1 in
// PWM_MAIN_FAIL1 and 1 in PWM_MAIN_EN.
void ConditionTest::evaluate_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("hasFact");
    QTest::addColumn<QtMsgType>("messageType");
    QTest::addColumn<QString>("message");

    const QString none;
    QTest::newRow("empty") << "" << true << none << 0 << false << QtDebugMsg << none;
    QTest::newRow("true") << "true" << true << none << 0 << false << QtDebugMsg << none;
    QTest::newRow("false") << "false" << false << none << 0 << false << QtDebugMsg << none;
    QTest::newRow("at least 4 holding 3") << "CA_SV_CS_COUNT>=4" << false << "CA_SV_CS_COUNT" << 4 << true
                                          << QtDebugMsg << R"(Condition: Param: "CA_SV_CS_COUNT" op: ">=" value: 4)";
    QTest::newRow("at least 4 holding 4") << "CA_ROTOR_COUNT>=4" << true << "CA_ROTOR_COUNT" << 4 << true
                                          << QtDebugMsg << none;
    QTest::newRow("equal to -1") << "PWM_MAIN_FAIL1==-1" << true << "PWM_MAIN_FAIL1" << -1 << true << QtDebugMsg
                                 << none;
    QTest::newRow("not equal") << "PWM_MAIN_EN!=1" << false << "PWM_MAIN_EN" << 1 << true << QtDebugMsg << none;
    QTest::newRow("less than") << "CA_SV_CS_COUNT<4" << true << "CA_SV_CS_COUNT" << 4 << true << QtDebugMsg << none;
    QTest::newRow("at most") << "CA_SV_CS_COUNT<=2" << false << "CA_SV_CS_COUNT" << 2 << true << QtDebugMsg << none;
    QTest::newRow("greater") << "CA_ROTOR_COUNT>3" << true << "CA_ROTOR_COUNT" << 3 << true << QtDebugMsg << none;
    // With blanks the text is not taken as a comparison: no parameter is kept and the result is
    // true, although 3 >= 4 would be false.
    QTest::newRow("blanks") << "CA_SV_CS_COUNT >= 4" << true << none << 0 << false << QtDebugMsg << none;
    // The parameter, value and Fact are still kept here; only the operation is unknown, and that
    // evaluates to true with a warning.
    QTest::newRow("single equals") << "CA_SV_CS_COUNT=4" << true << "CA_SV_CS_COUNT" << 4 << true << QtWarningMsg
                                   << R"(Unknown condition operation:  "=")";
    QTest::newRow("fraction") << "CA_SV_CS_COUNT>1.5" << true << none << 0 << false << QtDebugMsg << none;
    // 99999999999 is above the int maximum of 2147483647, so the whole comparison is dropped and
    // the result is true.
    QTest::newRow("value beyond an int") << "CA_SV_CS_COUNT>99999999999" << true << none << 0 << false
                                         << QtWarningMsg << R"(Condition value out of range: "99999999999")";
    // An unusable parameter, of float type here or missing in the next row, gives false and no
    // Fact, but its name and value stay readable.
    QTest::newRow("float parameter") << "CA_ROTOR0_PX>0" << false << "CA_ROTOR0_PX" << 0 << false << QtDebugMsg
                                     << "Condition: Unsupported param type: 8";
    QTest::newRow("missing parameter") << "NO_SUCH_PARAM==1" << false << "NO_SUCH_PARAM" << 1 << false
                                       << QtDebugMsg << R"(Condition: Param does not exist: "NO_SUCH_PARAM")";
}

void ConditionTest::evaluate()
{
    QFETCH(QString, expression);
    QFETCH(bool, result);
    QFETCH(QString, parameter);
    QFETCH(int, value);
    QFETCH(bool, hasFact);
    QFETCH(QtMsgType, messageType);
    QFETCH(QString, message);
    // This has to come before the Condition is built, since only messages logged after the call
    // are matched.
    if (!message.isEmpty()) {
        QTest::ignoreMessage(messageType, qPrintable(message));
    }

    const Condition condition(expression, _vehicle.parameters());

    QCOMPARE(condition.evaluate(), result);
    QCOMPARE(condition.parameter(), parameter);
    QCOMPARE(condition.value(), value);
    QCOMPARE(condition.fact() != nullptr, hasFact);
}

#include "ConditionTest.moc"

TAV_REGISTER_APP_TEST(ConditionTest)
