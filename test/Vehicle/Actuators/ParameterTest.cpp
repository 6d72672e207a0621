/*
 * Checks how a Parameter is filled from a JSON object and how its name template becomes a concrete
 * parameter name. Each test runs once per row of its _data slot: one sends the row's JSON through
 * parse() and compares five fields, the other sets name and offset by hand and calls
 * nameForIndex(). Debug logging is switched on once beforehand, as one row expects a log message.
 */
#include "Parameter.h"

#include "TavTestRegistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTest>

// QTest keeps column values in QVariants, which need the enum declared as a metatype.
Q_DECLARE_METATYPE(Parameter::DisplayOption)

class ParameterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void parseReadsKeys_data();
    void parseReadsKeys();
    void nameTemplateTakesIndex_data();
    void nameTemplateTakesIndex();
};

void ParameterTest::initTestCase()
{
    // QTest::ignoreMessage fails a test whose message never arrives, so debug output must be
    // enabled before the unknown show-as row runs.
    QLoggingCategory::setFilterRules(QStringLiteral("ActuatorsConfigLog.debug=true"));
}

void ParameterTest::parseReadsKeys_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("indexOffset");
    QTest::addColumn<Parameter::DisplayOption>("displayOption");
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QString>("debug");

    using D = Parameter::DisplayOption;
    QTest::newRow("all keys") << QByteArray(R"({"label": "Rev", "name": "PWM_REV", "index-offset": -1,
                                               "show-as": "bitset", "advanced": true})")
                              << "Rev" << "PWM_REV" << -1 << D::Bitset << true << QString();
    QTest::newRow("true if positive") << QByteArray(R"({"name": "KM${i}", "show-as": "true-if-positive"})") << ""
                                      << "KM${i}" << 0 << D::TrueIfPositive << false << QString();
    QTest::newRow("no keys") << QByteArray("{}") << "" << "" << 0 << D::Default << false << QString();
    QTest::newRow("empty show-as") << QByteArray(R"({"show-as": ""})") << "" << "" << 0 << D::Default << false
                                   << QString();
    QTest::newRow("unknown show-as") << QByteArray(R"({"show-as": "sideways"})") << "" << "" << 0 << D::Default
                                     << false << R"(Unknown param display option (show-as): "sideways")";
    // A value of the wrong JSON type counts as a missing key: the text "2" is not converted to an
    // offset of 2.
    QTest::newRow("wrong types") << QByteArray(R"({"label": 3, "name": ["A"], "index-offset": "2",
                                                  "show-as": 1, "advanced": "yes"})")
                                 << "" << "" << 0 << D::Default << false << QString();
    // An offset that is no whole number falls back to 0; 1.5 is not cut to 1.
    QTest::newRow("fractional offset") << QByteArray(R"({"index-offset": 1.5})") << "" << "" << 0 << D::Default
                                       << false << QString();
    QTest::newRow("offset beyond any index") << QByteArray(R"({"index-offset": 1e12})") << "" << "" << 0
                                             << D::Default << false << QString();
}

void ParameterTest::parseReadsKeys()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, label);
    QFETCH(QString, name);
    QFETCH(int, indexOffset);
    QFETCH(Parameter::DisplayOption, displayOption);
    QFETCH(bool, advanced);
    QFETCH(QString, debug);
    // Must come before parse(), during which the message is expected.
    if (!debug.isEmpty()) {
        QTest::ignoreMessage(QtDebugMsg, qPrintable(debug));
    }

    Parameter parameter;
    // Text that is not valid JSON yields an empty object here, so a typo in a row behaves like the
    // "no keys" row.
    parameter.parse(QJsonDocument::fromJson(json).object());

    QCOMPARE(parameter.label, label);
    QCOMPARE(parameter.name, name);
    QCOMPARE(parameter.indexOffset, indexOffset);
    QCOMPARE(parameter.displayOption, displayOption);
    QCOMPARE(parameter.advanced, advanced);
}

void ParameterTest::nameTemplateTakesIndex_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");

    QTest::newRow("offset 0") << "PWM_MAIN_FUNC${i}" << 3 << 0 << "PWM_MAIN_FUNC3";
    QTest::newRow("offset -1") << "PWM_MAIN_FUNC${i}" << 3 << -1 << "PWM_MAIN_FUNC2";
    QTest::newRow("twice") << "CA_SV${i}_TRQ${i}" << 3 << 0 << "CA_SV3_TRQ3";
    QTest::newRow("no template") << "PWM_MAIN_REV" << 3 << 0 << "PWM_MAIN_REV";
}

void ParameterTest::nameTemplateTakesIndex()
{
    QFETCH(QString, name);
    QFETCH(int, channel);
    QFETCH(int, offset);
    QFETCH(QString, expected);
    Parameter parameter;
    parameter.name = name;
    parameter.indexOffset = offset;
    // The caller adds the offset and nameForIndex() inserts the number it gets: channel 3 with
    // offset -1 passes 2 and gives PWM_MAIN_FUNC2.
    QCOMPARE(parameter.nameForIndex(channel + parameter.indexOffset), expected);
}

TAV_REGISTER_TEST(ParameterTest)
#include "ParameterTest.moc"
