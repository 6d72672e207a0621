/*
 * Checks that a FactFloatAsBool shows the sign of a float Fact as a switch: on for a positive
 * value, off for a negative one or zero. Setting the switch flips the sign and keeps the
 * magnitude, and a change of the parameter moves the switch. Each test builds its own Fact, so no
 * vehicle is needed.
 */
#include "FactFloatAsBool.h"

#include "TavTestRegistry.h"

#include <QTest>

class FactFloatAsBoolTest : public QObject
{
    Q_OBJECT

private slots:
    void switchFlipsTheSign_data();
    void switchFlipsTheSign();
    void followsTheParameter();
};

void FactFloatAsBoolTest::switchFlipsTheSign_data()
{
    QTest::addColumn<float>("start");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("switchTo");
    QTest::addColumn<float>("written");
    QTest::addColumn<bool>("shownAfter");

    // Only the sign may change: switching on turns -0.05 into 0.05, and the row below goes the
    // other way.
    QTest::newRow("negative on") << -0.05f << false << true << 0.05f << true;
    QTest::newRow("positive off") << 0.05f << true << false << -0.05f << false;
    // Zero has no sign to flip: the switch goes back to what the parameter says.
    QTest::newRow("zero on") << 0.0f << false << true << 0.0f << false;
}

void FactFloatAsBoolTest::switchFlipsTheSign()
{
    QFETCH(float, start);
    QFETCH(bool, shown);
    QFETCH(bool, switchTo);
    QFETCH(float, written);
    QFETCH(bool, shownAfter);
    QObject owner;
    Fact parameter(1, QStringLiteral("CA_ROTOR0_KM"), FactMetaData::ValueType_t::Float, &owner);
    parameter.setRawValue(start);
    FactFloatAsBool spin(&owner, &parameter);
    QCOMPARE(spin.rawValue().toBool(), shown);

    spin.setRawValue(switchTo);

    QCOMPARE(parameter.rawValue().toFloat(), written);
    QCOMPARE(spin.rawValue().toBool(), shownAfter);
}

void FactFloatAsBoolTest::followsTheParameter()
{
    QObject owner;
    Fact parameter(1, QStringLiteral("CA_ROTOR0_KM"), FactMetaData::ValueType_t::Float, &owner);
    parameter.setRawValue(-0.05f);
    FactFloatAsBool spin(&owner, &parameter);

    parameter.setRawValue(0.2f);
    QCOMPARE(spin.rawValue().toBool(), true);
    // Following the parameter must not write to it, so 0.2 has to be still there after the switch
    // turned on.
    QCOMPARE(parameter.rawValue().toFloat(), 0.2f);
    parameter.setRawValue(0.0f);
    // The switch was on for 0.2, so this shows that reaching zero turns it off.
    QCOMPARE(spin.rawValue().toBool(), false);
}

TAV_REGISTER_TEST(FactFloatAsBoolTest)
#include "FactFloatAsBoolTest.moc"
