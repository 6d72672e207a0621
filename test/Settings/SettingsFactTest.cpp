/*
 * Checks how a single SettingsFact carries a value between the settings file and the program. Most
 * tests first put text into the file, through QSettings or raw through SettingsOnDisk, then build
 * metadata with _metaData(), create the fact and compare its value, its log lines and what the
 * file holds afterwards. The stored text has to be in place before the fact is created, because
 * that is when it is read. init() clears the shared section between runs, so a value left by one
 * row can't reach the next.
 */
#include "SettingsFact.h"
#include "FileContents.h"
#include "FileSizeLimit.h"
#include "LogRecorder.h"
#include "SettingsOnDisk.h"
#include "TavApplication.h"
#include "TavSettingsWriteCheck.h"
#include "TavTestApplication.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

// The name is repeated as the literal header "[SettingsFactTest]" in the appended raw text and in
// the expected log patterns. A change here must be made there too.
constexpr const char* testSection = "SettingsFactTest";
constexpr const char* testKey = "value";

using ValueType = FactMetaData::ValueType_t;

// The metadata of a setting under test.
struct MetaDataSpec {
    ValueType type;
    // The variant's own type counts as well as its value: the fallback test compares both, so
    // 14550u and 14550 are not interchangeable.
    QVariant rawDefault;
    // An invalid variant, written {} in the rows, means that _metaData() sets no limit on this
    // side.
    QVariant min;
    QVariant max;
    // When not empty, these become the enum values of the setting, each labelled with its own
    // text: 0u, 1u, 2u get the labels "0", "1", "2".
    QVariantList choices;
};
} // namespace

// The macro specialises a Qt template, so it stands at global scope, outside the unnamed
// namespace. Without it the struct could not be a data column or be fetched with QFETCH.
Q_DECLARE_METATYPE(MetaDataSpec)

// Settings facts read the settings file once, at creation, and write every
// change back at once. Each test works in a section of its own.
class SettingsFactTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readsStoredValueOrDefault_data();
    void readsStoredValueOrDefault();
    void badStoredValueFallsBackToDefault_data();
    void badStoredValueFallsBackToDefault();
    void badValuesLeaveRestOfFileIntact();
    void textsNeverReachTheLog();
    void changeIsWrittenAtOnceUnderItsSection();
    void changeOnAFullDiskIsToldAndWrittenWithRoom();
    void rootSettingIsStoredOutsideAnySection();
    void hiddenSettingIsForcedToDefault_data();
    void hiddenSettingIsForcedToDefault();
    void settingWithoutDefaultIgnoresStoredValue();

private:
    FactMetaData* _metaData(const MetaDataSpec& spec, const QString& name = QLatin1String(testKey));

    // Parent of all the metadata made here. The facts are locals of the test functions, so the
    // metadata they point to outlives them and is deleted with the test object.
    QObject _owner;
};

// Qt Test calls this before every test function and every data row. Only the section is cleared;
// tests that write keys at the root have to look after those themselves.
void SettingsFactTest::init()
{
    QSettings().remove(QLatin1String(testSection));
}

// Turns a spec into metadata owned by _owner. The default is set before the limits, so a default
// outside them, such as 0 with limits 6 to 48, is not handed to metadata that already has these
// limits.
FactMetaData* SettingsFactTest::_metaData(const MetaDataSpec& spec, const QString& name)
{
    auto* metaData = new FactMetaData(spec.type, name, &_owner);
    if (!spec.choices.isEmpty()) {
        QStringList labels;
        for (const QVariant& choice : spec.choices) {
            labels.append(choice.toString());
        }
        metaData->setEnumInfo(labels, spec.choices);
    }
    metaData->setRawDefaultValue(spec.rawDefault);
    if (spec.min.isValid()) {
        metaData->setRawMin(spec.min);
    }
    if (spec.max.isValid()) {
        metaData->setRawMax(spec.max);
    }
    return metaData;
}

void SettingsFactTest::readsStoredValueOrDefault_data()
{
    QTest::addColumn<MetaDataSpec>("spec");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariant>("expected");

    // The invalid variant in the stored column means that the test writes no key at all, which
    // differs from storing an empty text.
    QTest::newRow("nothing stored gives the default")
        << MetaDataSpec{ValueType::Uint32, 14550u, {}, {}, {}} << QVariant() << QVariant(14550u);
    // The file holds text, so the row stores "5760" and expects the unsigned number 5760u: the
    // fact must convert to the type of its metadata.
    QTest::newRow("stored number") << MetaDataSpec{ValueType::Uint32, 14550u, {}, {}, {}} << QVariant("5760")
                                   << QVariant(5760u);
    QTest::newRow("stored false") << MetaDataSpec{ValueType::Bool, true, {}, {}, {}} << QVariant("false")
                                  << QVariant(false);
    QTest::newRow("stored double") << MetaDataSpec{ValueType::Double, 2.0, {}, {}, {}} << QVariant("3.5")
                                   << QVariant(3.5);
    QTest::newRow("stored text") << MetaDataSpec{ValueType::String, "Bing", {}, {}, {}} << QVariant("Esri")
                                 << QVariant("Esri");
    // QSettings quotes a text with a comma when it writes it, so it comes back as one text.
    // Unquoted, the same characters would read as a list, which textsNeverReachTheLog() uses.
    QTest::newRow("stored text with commas")
        << MetaDataSpec{ValueType::String, "", {}, {}, {}} << QVariant("a, b") << QVariant("a, b");
    // An empty text is a proper value for a text setting and must win over the default "Bing". For
    // a number the same empty text counts as bad.
    QTest::newRow("stored empty text") << MetaDataSpec{ValueType::String, "Bing", {}, {}, {}} << QVariant("")
                                       << QVariant("");
    QTest::newRow("stored choice") << MetaDataSpec{ValueType::Uint32, 2u, {}, {}, QVariantList{0u, 1u, 2u}}
                                   << QVariant("1") << QVariant(1u);
    // The application font size: 0 stands for the system's size.
    QTest::newRow("stored default outside the limits")
        << MetaDataSpec{ValueType::Uint32, 0u, 6u, 48u, {}} << QVariant("0") << QVariant(0u);
}

void SettingsFactTest::readsStoredValueOrDefault()
{
    QFETCH(MetaDataSpec, spec);
    QFETCH(QVariant, stored);
    QFETCH(QVariant, expected);

    QSettings settings;
    settings.beginGroup(QLatin1String(testSection));
    if (stored.isValid()) {
        settings.setValue(testKey, stored);
    }
    // Puts the pending write into the file before the fact is created and before the file itself
    // is examined at the end.
    settings.sync();

    // Must exist before the fact, since a complaint about the stored value would be logged during
    // construction.
    const LogRecorder recorder;
    SettingsFact fact(QLatin1String(testSection), _metaData(spec), nullptr);
    QCOMPARE(fact.rawValue(), expected);
    // QVariant may compare equal across number types, so a signed 5760 would pass the comparison
    // above. The type is therefore checked on its own.
    QCOMPARE(fact.rawValue().userType(), expected.userType());
    QVERIFY(fact.visible());
    QVERIFY(recorder.linesWith(QStringLiteral("SettingsFactTest/value")).isEmpty());
    // Reading alone writes nothing.
    QCOMPARE(SettingsOnDisk::value(QLatin1String(testSection), QLatin1String(testKey)).isNull(), !stored.isValid());
}

void SettingsFactTest::badStoredValueFallsBackToDefault_data()
{
    QTest::addColumn<MetaDataSpec>("spec");
    QTest::addColumn<QString>("stored");

    QTest::newRow("text for a number") << MetaDataSpec{ValueType::Uint32, 14550u, {}, {}, {}} << "abc";
    QTest::newRow("empty text for a number") << MetaDataSpec{ValueType::Uint32, 14550u, {}, {}, {}} << "";
    QTest::newRow("negative for unsigned") << MetaDataSpec{ValueType::Uint32, 14550u, {}, {}, {}} << "-5";
    // 300 does not fit in eight bits, whose largest value is 255. A plain cast would give 44; the
    // row expects the default 2 instead.
    QTest::newRow("above the type") << MetaDataSpec{ValueType::Uint8, 2u, {}, {}, {}} << "300";
    QTest::newRow("above max") << MetaDataSpec{ValueType::Uint32, 13u, 1u, 20u, {}} << "25";
    // Only the lower limit is set here, so 0.5 fails against 1.0 while no upper limit takes part.
    QTest::newRow("below min") << MetaDataSpec{ValueType::Double, 15.0, 1.0, {}, {}} << "0.5";
    QTest::newRow("not a number for double") << MetaDataSpec{ValueType::Double, 15.0, {}, {}, {}} << "fast";
    QTest::newRow("not a boolean") << MetaDataSpec{ValueType::Bool, true, {}, {}, {}} << "banana";
    // Only a proper boolean text is accepted: "2" must not count as true just because it isn't
    // zero. As the default is also true, it is the expected warning that shows the rejection.
    QTest::newRow("number for a boolean") << MetaDataSpec{ValueType::Bool, true, {}, {}, {}} << "2";
    QTest::newRow("not one of the choices")
        << MetaDataSpec{ValueType::Uint32, 2u, {}, {}, QVariantList{0u, 1u, 2u}} << "7";
}

void SettingsFactTest::badStoredValueFallsBackToDefault()
{
    QFETCH(MetaDataSpec, spec);
    QFETCH(QString, stored);

    QSettings settings;
    settings.setValue(QStringLiteral("%1/%2").arg(testSection, testKey), stored);
    settings.sync();

    // Has to come before the fact is created, as the warning appears during construction. Qt Test
    // also fails the test if the announced message does not arrive, so this line checks that the
    // user is told.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("^Setting SettingsFactTest/value holds .* using its default")));
    SettingsFact fact(QLatin1String(testSection), _metaData(spec), nullptr);
    QCOMPARE(fact.rawValue(), spec.rawDefault);
    QCOMPARE(fact.rawValue().userType(), spec.rawDefault.userType());
}

void SettingsFactTest::badValuesLeaveRestOfFileIntact()
{
    // Appended as raw text to resemble a file edited by hand. The leading line break keeps the
    // section header on a line of its own whatever the file ended with.
    SettingsOnDisk::append("\n[SettingsFactTest]\n"
                           "udpPort=garbage\n"
                           "unknownKey=kept\n"
                           "rtspUrl=rtsp://camera/stream\n");

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("SettingsFactTest/udpPort holds garbage")));
    SettingsFact udpPort(QLatin1String(testSection),
                         _metaData({ValueType::Uint16, 5600u, 1025u, {}, {}}, QStringLiteral("udpPort")), nullptr);
    SettingsFact rtspUrl(QLatin1String(testSection),
                         _metaData({ValueType::String, QString(), {}, {}, {}}, QStringLiteral("rtspUrl")), nullptr);
    QCOMPARE(udpPort.rawValue(), QVariant(5600u));
    QCOMPARE(rtspUrl.rawValue(), QVariant("rtsp://camera/stream"));

    // Rewriting the file keeps what the program did not understand, so the
    // user can still repair it.
    rtspUrl.setRawValue(QStringLiteral("rtsp://camera/other"));
    QCOMPARE(SettingsOnDisk::value(QLatin1String(testSection), QStringLiteral("rtspUrl")),
             QStringLiteral("rtsp://camera/other"));
    QCOMPARE(SettingsOnDisk::value(QLatin1String(testSection), QStringLiteral("unknownKey")), QStringLiteral("kept"));
    // The fact works with 5600, yet the file still says "garbage": falling back to the default
    // must not overwrite the stored text, even when another setting causes a rewrite.
    QCOMPARE(SettingsOnDisk::value(QLatin1String(testSection), QStringLiteral("udpPort")), QStringLiteral("garbage"));
}

void SettingsFactTest::textsNeverReachTheLog()
{
    // Typed by hand without quotes, a token with a comma reads as a list.
    SettingsOnDisk::append("\n[SettingsFactTest]\nmapboxToken=pk.secret1, secret2\n");

    const LogRecorder recorder;
    SettingsFact token(QLatin1String(testSection),
                       _metaData({ValueType::String, QString(), {}, {}, {}}, QStringLiteral("mapboxToken")), nullptr);

    // The unquoted comma splits the stored text into two entries, so it is not accepted as a text
    // and the empty default is used.
    QCOMPARE(token.rawValue(), QVariant(QString()));
    // Exactly one line must name the setting, so the user can find the problem, while the next
    // check makes sure that no part of the value is in the log.
    QCOMPARE(recorder.linesWith(QStringLiteral("SettingsFactTest/mapboxToken")).count(), 1);
    QVERIFY(recorder.linesWith(QStringLiteral("secret")).isEmpty());
}

void SettingsFactTest::changeIsWrittenAtOnceUnderItsSection()
{
    SettingsFact fact(QLatin1String(testSection), _metaData({ValueType::Uint32, 14550u, {}, {}, {}}), nullptr);
    QSignalSpy rawValueSpy(&fact, &Fact::rawValueChanged);

    fact.setRawValue(14551u);
    QCOMPARE(rawValueSpy.count(), 1);
    QCOMPARE(SettingsOnDisk::value(QLatin1String(testSection), QLatin1String(testKey)), QStringLiteral("14551"));

    // The metadata has no units or conversion set by this test, so the cooked value 14552 must
    // arrive in the file as the same raw number.
    fact.setCookedValue(14552u);
    QCOMPARE(SettingsOnDisk::value(QLatin1String(testSection), QLatin1String(testKey)), QStringLiteral("14552"));

    // A second fact on the same key, with the default 14550, can only get 14552 from what the
    // first one stored.
    SettingsFact reread(QLatin1String(testSection), _metaData({ValueType::Uint32, 14550u, {}, {}, {}}), nullptr);
    QCOMPARE(reread.rawValue(), QVariant(14552u));
}

// A file-size limit stands in for a disk with room for half the file. The
// settings check learns of the change by itself, as of any other writer's.
void SettingsFactTest::changeOnAFullDiskIsToldAndWrittenWithRoom()
{
    TavSettingsWriteCheck* check = tavApp()->settingsWriteCheck();
    SettingsFact fact(QLatin1String(testSection), _metaData({ValueType::Uint32, 14550u, {}, {}, {}}), nullptr);
    fact.setRawValue(14551u);
    // Brings the file to a known saved state first, so that the bytes kept in the next step are a
    // complete file with 14551 in it.
    QVERIFY(check->saveNow());
    const QByteArray earlier = fileContents(SettingsOnDisk::fileName());
    {
        // The limit lasts until the end of this block. A file of 400 bytes, for example, could
        // only be written up to byte 200, so saving the whole of it must fail.
        const FileSizeLimit diskFull(earlier.size() / 2);
        fact.setRawValue(14552u);
        QTRY_VERIFY_WITH_TIMEOUT(!check->saved(), TavTestWaits::arrivalMs);
        QVERIFY2(check->failure().contains(QStringLiteral("File too large")), qPrintable(check->failure()));
        // The failed save must leave the old file byte for byte, neither cut short nor half
        // replaced.
        QCOMPARE(fileContents(SettingsOnDisk::fileName()), earlier);
    }
    // Nothing is set again after the limit is lifted: the pending 14552 has to reach the file by
    // itself once there is room.
    QTRY_VERIFY_WITH_TIMEOUT(check->saved(), TavTestWaits::arrivalMs);
    QCOMPARE(SettingsOnDisk::value(QLatin1String(testSection), QLatin1String(testKey)), QStringLiteral("14552"));
}

void SettingsFactTest::rootSettingIsStoredOutsideAnySection()
{
    const QString key = QStringLiteral("settingsFactTestRootKey");
    SettingsFact fact(QString(), _metaData({ValueType::Bool, false, {}, {}, {}}, key), nullptr);
    fact.setRawValue(true);

    QCOMPARE(SettingsOnDisk::value(QString(), key), QStringLiteral("true"));
    QVERIFY(QSettings().contains(key));
    // init() only clears the test section, so this key at the root has to be removed by hand.
    QSettings().remove(key);
}

void SettingsFactTest::hiddenSettingIsForcedToDefault_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("jsonDefault");
    QTest::addColumn<QVariant>("expected");

    // The core plugin hides these two settings of the application group and
    // gives usePairing the default false.
    QTest::newRow("usePairing") << "usePairing" << QVariant(true) << QVariant(false);
    QTest::newRow("androidSaveToSDCard") << "androidSaveToSDCard" << QVariant(false) << QVariant(false);
}

void SettingsFactTest::hiddenSettingIsForcedToDefault()
{
    QFETCH(QString, name);
    QFETCH(QVariant, jsonDefault);
    QFETCH(QVariant, expected);

    // Stores the opposite of the expected value. If the fact took the stored value for a hidden
    // setting, the comparison below would see true instead of false.
    QSettings().setValue(name, !expected.toBool());
    QSettings().sync();

    SettingsFact fact(QString(), _metaData({ValueType::Bool, jsonDefault, {}, {}, {}}, name), nullptr);
    QVERIFY(!fact.visible());
    QCOMPARE(fact.rawValue(), expected);
    // Unlike an ordinary read, creating a hidden setting changes the file: the stored "true" must
    // have been replaced by "false".
    QCOMPARE(SettingsOnDisk::value(QString(), name), expected.toString());
}

void SettingsFactTest::settingWithoutDefaultIgnoresStoredValue()
{
    QSettings().setValue(QStringLiteral("%1/%2").arg(testSection, testKey), 7);
    QSettings().sync();

    // Built directly because _metaData() would always set a default, and the lack of one is what
    // matters here.
    auto* metaData = new FactMetaData(ValueType::Uint32, QLatin1String(testKey), &_owner);
    SettingsFact fact(QLatin1String(testSection), metaData, nullptr);
    // The stored 7 would be valid for the type, but without a default the fact stays at zero.
    QCOMPARE(fact.rawValue(), QVariant(0));
}

TAV_REGISTER_APP_TEST(SettingsFactTest)

#include "SettingsFactTest.moc"
