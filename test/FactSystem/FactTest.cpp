/*
 * Pins down how a Fact stores, converts, describes and announces its value. Most tests build a
 * fact on the stack, adjust its metadata, write through one of its setters and compare the stored
 * raw value, the translated (cooked) value or the text. Where the order of signals matters, a
 * SignalLog is attached after construction and emptied between steps, so each comparison covers
 * the latest step. Table-driven tests take their rows from the matching _data method. The last
 * test boots the main window and drives the application's clock to check the reboot notices.
 */
#include "Fact.h"
#include "TavApplication.h"
#include "TavTestApplication.h"

#include <QQmlApplicationEngine>
#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QTime>

#include <cmath>
#include <limits>

namespace {

using Type = FactMetaData::ValueType_t;

// Serves in either direction: tests pass it as the cooked-to-raw half of a translator pair or,
// swapped, as the raw-to-cooked half. The result is a double whatever type went in.
QVariant rawTimesHundred(const QVariant& value)
{
    return value.toDouble() * 100;
}

QVariant dividedByHundred(const QVariant& value)
{
    return value.toDouble() / 100;
}

// Records a fact's value signals in the order they arrive, as
// "signal=argument".
class SignalLog : public QObject
{
public:
    explicit SignalLog(Fact* fact)
    {
        // Makes one slot for each signal. The inner lambda keeps just the pointer to the name,
        // which is enough because the names are string literals.
        const auto record = [this](const char* name) {
            return [this, name](const QVariant& value) { entries.append(QStringLiteral("%1=%2").arg(name, value.toString())); };
        };
        // The log is the context object, so the connections end with it. Signals sent within one
        // thread arrive directly, which makes the order of entries the order of emission.
        connect(fact, &Fact::valueChanged, this, record("value"));
        connect(fact, &Fact::_containerRawValueChanged, this, record("container"));
        connect(fact, &Fact::rawValueChanged, this, record("raw"));
        connect(fact, &Fact::vehicleUpdated, this, record("vehicle"));
    }

    // Hands over the entries and leaves the list empty, so the next comparison sees later signals
    // alone.
    QStringList takeEntries() { return std::exchange(entries, {}); }

    QStringList entries;
};

} // namespace

// Runs with the whole application: settings facts pass the core plugin's
// hook and reboot notices reach the main window.
class FactTest : public QObject
{
    Q_OBJECT

private slots:
    void constructorsSetIdentityAndOwnership();
    void replacedMetaDataIsDeletedOnlyWhenTheFactMadeIt();
    void userWriteSignalsInFixedOrder();
    void equalValueSignalsNothingUnlessForced();
    void firstWriteTakesTheFactsType_data();
    void firstWriteTakesTheFactsType();
    void rawValueIsConvertedButNotRangeChecked();
    void cookedWriteGoesThroughCookedTranslator();
    void heldBackValueChangedCarriesLatestValue();
    void containerWriteNeverAnnouncesToOwner();
    void decimalPlaces_data();
    void decimalPlaces();
    void valueString_data();
    void valueString();
    void exactValueStringWritesBackTheRawValue_data();
    void exactValueStringWritesBackTheRawValue();
    void unknownEnumValueGetsAnEntryOnce();
    void floatingEnumValuesMatchWithinTolerance();
    void enumWritesIgnoreUnknownLabelsAndIndexes();
    void selectedBitmaskStrings_data();
    void selectedBitmaskStrings();
    void defaultsAndTypeLimits();
    void validateAndClampUseCookedLimits();
    void setMetaDataAlwaysSignals();
    void missingMetaDataGivesNeutralAnswers();
    void assignmentCopiesValueAndMetaData();
    void settingFactTakesAdjustedDefault();
    void rebootNoticesNameTheFact();

private:
    QString _dialogText();
};

void FactTest::firstWriteTakesTheFactsType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expectedUserType");
    QTest::newRow("bool false") << int(Type::Bool) << QVariant(false) << int(QMetaType::Bool);
    QTest::newRow("uint32 zero") << int(Type::Uint32) << QVariant(0u) << int(QMetaType::UInt);
    QTest::newRow("double zero") << int(Type::Double) << QVariant(0.0) << int(QMetaType::Double);
}

// A fresh fact holds the int 0; a first write of an equal value of the
// fact's own type must still leave the fact holding its type.
void FactTest::firstWriteTakesTheFactsType()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(int, expectedUserType);
    Fact fact(1, QStringLiteral("TEST"), static_cast<Type>(type), nullptr);
    fact.setRawValue(value);
    // Comparing values would prove nothing, since 0u and 0.0 equal the initial int 0. The stored
    // type shows whether the write was skipped as unchanged.
    QCOMPARE(fact.rawValue().userType(), expectedUserType);
    // The container path needs a fresh fact, because the first one already holds a value of its
    // own type.
    Fact containerFact(1, QStringLiteral("TEST"), static_cast<Type>(type), nullptr);
    containerFact._containerSetRawValue(value);
    QCOMPARE(containerFact.rawValue().userType(), expectedUserType);
}

void FactTest::constructorsSetIdentityAndOwnership()
{
    Fact defaultFact;
    QCOMPARE(defaultFact.componentId(), -1);
    QVERIFY(defaultFact.name().isEmpty());
    QCOMPARE(defaultFact.type(), Type::Int32);
    QCOMPARE(defaultFact.rawValue(), QVariant(0));
    // As a child of the fact, the default metadata is deleted together with it.
    QCOMPARE(defaultFact.metaData()->parent(), &defaultFact);
    QCOMPARE(QQmlEngine::objectOwnership(&defaultFact), QQmlEngine::CppOwnership);

    Fact fact(1, QStringLiteral("RTL_ALT"), Type::Float, nullptr);
    QCOMPARE(fact.componentId(), 1);
    QCOMPARE(fact.name(), QStringLiteral("RTL_ALT"));
    QCOMPARE(fact.metaData()->type(), Type::Float);
    QCOMPARE(fact.metaData()->parent(), &fact);
    QVERIFY(fact.sendValueChangedSignals());
    QVERIFY(!fact.typeIsString() && !fact.typeIsBool());
}

void FactTest::replacedMetaDataIsDeletedOnlyWhenTheFactMadeIt()
{
    Fact fact(1, QStringLiteral("RTL_ALT"), Type::Float, nullptr);
    // QPointer turns null when its object is deleted, which makes the deletion visible without
    // touching freed memory.
    const QPointer<FactMetaData> ownDefault = fact.metaData();
    // Setting the metadata already in use must not count as a replacement, or the fact would
    // delete the object it goes on using.
    fact.setMetaData(fact.metaData());
    QVERIFY(ownDefault);

    FactMetaData shared(Type::Float, QStringLiteral("RTL_ALT"), nullptr);
    fact.setMetaData(&shared);
    // No event loop runs between the two lines, so the default has to be deleted at once and not
    // through deleteLater.
    QVERIFY(!ownDefault);
    QCOMPARE(fact.metaData(), &shared);

    // Metadata the fact was handed stays with its owner: the stack object
    // above would be deleted twice otherwise.
    FactMetaData other(Type::Float, nullptr);
    fact.setMetaData(&other);
    QCOMPARE(shared.name(), QStringLiteral("RTL_ALT"));
    QCOMPARE(fact.metaData(), &other);
}

void FactTest::userWriteSignalsInFixedOrder()
{
    Fact fact(1, QStringLiteral("alt"), Type::Int32, nullptr);
    SignalLog log(&fact);
    fact.setRawValue(5);
    // The cooked value goes out first, then the signal for the fact's container, then the raw
    // value. Code that listens to several of them can depend on this order.
    QCOMPARE(log.takeEntries(), QStringList({"value=5", "container=5", "raw=5"}));
    QCOMPARE(fact.rawValue().userType(), int(QMetaType::Int));
}

void FactTest::equalValueSignalsNothingUnlessForced()
{
    Fact fact(1, QStringLiteral("alt"), Type::Uint16, nullptr);
    SignalLog log(&fact);
    fact.setRawValue(7);
    // The text is converted to the fact's type before it is compared, so "7" equals the stored 7
    // and the entries below come from the first write alone.
    fact.setRawValue(QStringLiteral("7"));
    QCOMPARE(log.takeEntries(), QStringList({"value=7", "container=7", "raw=7"}));
    // A forced write skips the comparison and sends the full set again, though the value stays 7.
    fact.forceSetRawValue(7);
    QCOMPARE(log.takeEntries(), QStringList({"value=7", "container=7", "raw=7"}));
}

void FactTest::rawValueIsConvertedButNotRangeChecked()
{
    Fact fact(1, QStringLiteral("level"), Type::Uint8, nullptr);
    SignalLog log(&fact);
    fact.setRawValue(QStringLiteral("300"));
    // 300 is above the 255 a Uint8 can hold, yet it is stored whole as an unsigned int. Limits are
    // a matter for validate and clamp, not for this setter.
    QCOMPARE(fact.rawValue(), QVariant(300u));
    log.takeEntries();

    fact.setRawValue(QStringLiteral("abc"));
    // Text that is no number is dropped even by a forced write: the fact keeps 300 and sends
    // nothing.
    fact.forceSetRawValue(QStringLiteral("abc"));
    QCOMPARE(fact.rawValue(), QVariant(300u));
    QVERIFY(log.entries.isEmpty());
}

void FactTest::cookedWriteGoesThroughCookedTranslator()
{
    Fact fact(1, QStringLiteral("temp"), Type::Int16, nullptr);
    // The first translator turns raw into cooked, the second cooked into raw. Writing 12.34 thus
    // stores 1234, and reading divides it back to 12.34.
    fact.metaData()->setTranslators(dividedByHundred, rawTimesHundred);
    SignalLog log(&fact);
    fact.setCookedValue(12.34);
    QCOMPARE(fact.rawValue(), QVariant(1234));
    // The value signal carries the cooked number, while the container and raw signals carry the
    // stored one.
    QCOMPARE(log.takeEntries(), QStringList({"value=12.34", "container=1234", "raw=1234"}));
    QCOMPARE(fact.cookedValue(), QVariant(12.34));
}

void FactTest::heldBackValueChangedCarriesLatestValue()
{
    Fact fact(1, QStringLiteral("speed"), Type::Double, nullptr);
    QSignalSpy sendSpy(&fact, &Fact::sendValueChangedSignalsChanged);
    fact.setSendValueChangedSignals(false);
    fact.setSendValueChangedSignals(false);
    // Switching off twice is one change, so the second call is silent.
    QCOMPARE(sendSpy.count(), 1);
    QCOMPARE(sendSpy.first().first().toBool(), false);

    SignalLog log(&fact);
    fact.setRawValue(1.5);
    fact.setRawValue(2.5);
    // Holding back affects the cooked signal alone. The container and raw signals still go out for
    // every write, so the owner misses nothing.
    QCOMPARE(log.takeEntries(), QStringList({"container=1.5", "raw=1.5", "container=2.5", "raw=2.5"}));

    fact.sendDeferredValueChangedSignal();
    // The first call sends 2.5, the latest value, and 1.5 is never announced as a value. That
    // clears the pending state, so the second call has nothing to send.
    fact.sendDeferredValueChangedSignal();
    QCOMPARE(log.takeEntries(), QStringList({"value=2.5"}));
}

void FactTest::containerWriteNeverAnnouncesToOwner()
{
    Fact fact(1, QStringLiteral("alt"), Type::Int32, nullptr);
    SignalLog log(&fact);
    fact._containerSetRawValue(9);
    // This write comes from the container, so its own signal is left out; otherwise a vehicle's
    // report would be handed back to it as a user's change.
    QCOMPARE(log.takeEntries(), QStringList({"value=9", "raw=9", "vehicle=9"}));
    fact._containerSetRawValue(9);
    // An unchanged value still gives the vehicle signal, which lets a listener notice that a
    // report came in even if it brought nothing new.
    QCOMPARE(log.takeEntries(), QStringList({"vehicle=9"}));
}

void FactTest::decimalPlaces_data()
{
    QTest::addColumn<double>("increment");
    QTest::addColumn<int>("metaDataPlaces");
    QTest::addColumn<bool>("hundredfold");
    QTest::addColumn<int>("places");

    // NaN stands for a fact without an increment, and -1 in the next column for metadata that sets
    // no number of places.
    const double none = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("0.5") << 0.5 << -1 << false << 0;
    QTest::newRow("0.25") << 0.25 << -1 << false << 0;
    QTest::newRow("0.1") << 0.1 << -1 << false << 1;
    // The places follow the increment's power of ten, cut off and not rounded up: 0.05 lies
    // between 0.1 and 0.01 and gets 1, just as 0.25 gets 0.
    QTest::newRow("0.05") << 0.05 << -1 << false << 1;
    QTest::newRow("0.01") << 0.01 << -1 << false << 2;
    QTest::newRow("2.0") << 2.0 << -1 << false << 0;
    // With neither an increment nor a setting in the metadata, three places are the fallback.
    QTest::newRow("no increment") << none << -1 << false << 3;
    QTest::newRow("metadata wins") << 0.01 << 4 << false << 4;
    // The raw increment 0.001 is shown as 0.001 * 100 = 0.1, which needs one place. Counting from
    // the raw increment would give 3.
    QTest::newRow("cooked increment decides") << 0.001 << -1 << true << 1;
}

void FactTest::decimalPlaces()
{
    QFETCH(double, increment);
    QFETCH(int, metaDataPlaces);
    QFETCH(bool, hundredfold);
    QFETCH(int, places);

    Fact fact(1, QStringLiteral("f"), Type::Double, nullptr);
    fact.metaData()->setRawIncrement(increment);
    fact.metaData()->setDecimalPlaces(metaDataPlaces);
    if (hundredfold) {
        fact.metaData()->setTranslators(rawTimesHundred, dividedByHundred);
    }
    QCOMPARE(fact.decimalPlaces(), places);
}

void FactTest::valueString_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QVariant>("raw");
    QTest::addColumn<int>("places");
    QTest::addColumn<QString>("text");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("Double fixed") << Type::Double << QVariant(3.14159) << 2 << "3.14";
    QTest::newRow("Double pads") << Type::Double << QVariant(2.0) << 3 << "2.000";
    QTest::newRow("Double NaN") << Type::Double << QVariant(nan) << 2 << "--.--";
    QTest::newRow("Float fixed") << Type::Float << QVariant(1.75f) << 2 << "1.75";
    QTest::newRow("Float NaN") << Type::Float << QVariant(nan) << 2 << "--.--";
    QTest::newRow("Bool") << Type::Bool << QVariant(true) << 0 << "true";
    // 3661.9 seconds are 3600 + 60 + 1.9, and the fraction is dropped, not rounded.
    QTest::newRow("ElapsedSeconds") << Type::ElapsedSeconds << QVariant(3661.9) << 0 << "01:01:01";
    // 90000 - 86400 leaves 3600 seconds, one hour into the next day.
    QTest::newRow("ElapsedSeconds wraps daily") << Type::ElapsedSeconds << QVariant(90000.0) << 0 << "01:00:00";
    QTest::newRow("ElapsedSeconds NaN") << Type::ElapsedSeconds << QVariant(nan) << 0 << "--:--:--";
    // Negative times wrap backwards, so one second before zero is the last second of a day.
    QTest::newRow("ElapsedSeconds before midnight") << Type::ElapsedSeconds << QVariant(-1.0) << 0 << "23:59:59";
    // 1e300 fits no integer type, so the wrap to one day has to happen before any conversion to an
    // integer. The expected text stands for 63360 seconds.
    QTest::newRow("ElapsedSeconds huge still a time") << Type::ElapsedSeconds << QVariant(1e300) << 0 << "17:36:00";
    // Decimal places do not apply to whole numbers: the 2 in this row must not turn 7 into 7.00.
    QTest::newRow("Uint8 plain") << Type::Uint8 << QVariant(7) << 2 << "7";
    QTest::newRow("String") << Type::String << QVariant("abc") << 2 << "abc";
}

void FactTest::valueString()
{
    QFETCH(Type, type);
    QFETCH(QVariant, raw);
    QFETCH(int, places);
    QFETCH(QString, text);

    Fact fact(1, QStringLiteral("f"), type, nullptr);
    fact.metaData()->setDecimalPlaces(places);
    fact.setRawValue(raw);
    QCOMPARE(fact.valueString(), text);
    // Without enum entries the combined getter falls back to the plain value text.
    QCOMPARE(fact.enumOrValueString(), text);
}

void FactTest::exactValueStringWritesBackTheRawValue_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("rawUnits");
    QTest::addColumn<QVariant>("raw");
    QTest::addColumn<QVariant>("rawMax");
    QTest::addColumn<QString>("text");

    // At zero decimal places this angle would be shown as 13 degrees. Writing 13 back would change
    // the parameter, so the exact text carries as many digits as the float needs.
    QTest::newRow("radians the card rounds to whole degrees")
        << Type::Float << "rad" << QVariant(0.2233572155237198f) << QVariant() << "12.797426";
    // Fewer places translate back to the same radians but lie above the
    // range's top in degrees: confirmed untouched, they would be refused.
    QTest::newRow("radians at the top of their range")
        << Type::Double << "rad" << QVariant(1.0382) << QVariant(1.0382) << "59.48447829048";
    QTest::newRow("fraction in percent") << Type::Float << "norm" << QVariant(0.5f) << QVariant() << "50";
    // Widened to double, 0.02f is no longer exactly 0.02. The text has to be judged at float
    // precision, or it would show a tail of meaningless digits.
    QTest::newRow("float without a translation") << Type::Float << "" << QVariant(0.02f) << QVariant() << "0.02";
    QTest::newRow("whole number") << Type::Int32 << "" << QVariant(7) << QVariant() << "7";
}

void FactTest::exactValueStringWritesBackTheRawValue()
{
    QFETCH(Type, type);
    QFETCH(QString, rawUnits);
    QFETCH(QVariant, raw);
    QFETCH(QVariant, rawMax);
    QFETCH(QString, text);

    Fact fact(1, QStringLiteral("f"), type, nullptr);
    fact.metaData()->setRawUnits(rawUnits);
    // Zero places make the ordinary text as coarse as it gets, so the exact text cannot owe its
    // digits to this setting.
    fact.metaData()->setDecimalPlaces(0);
    if (rawMax.isValid()) {
        fact.metaData()->setRawMax(rawMax);
    }
    fact.setRawValue(raw);
    // Taken after the write, so the comparison uses the value as the fact stored it in its own
    // type.
    const QVariant before = fact.rawValue();

    QCOMPARE(fact.exactValueString(), text);
    QCOMPARE(fact.validate(text, false), QString());
    QSignalSpy rawSpy(&fact, &Fact::rawValueChanged);
    // Confirming the text unedited must give back the same raw value. The write then counts as
    // unchanged, which the silent spy proves.
    fact.setCookedValue(text);
    QCOMPARE(fact.rawValue(), before);
    QCOMPARE(rawSpy.count(), 0);
}

void FactTest::unknownEnumValueGetsAnEntryOnce()
{
    Fact fact(1, QStringLiteral("mode"), Type::Uint8, nullptr);
    fact.setEnumInfo({"Manual", "Auto"}, {0u, 1u});
    fact.setRawValue(1);
    QCOMPARE(fact.enumIndex(), 1);
    QCOMPARE(fact.enumStringValue(), QStringLiteral("Auto"));

    QSignalSpy enumsSpy(&fact, &Fact::enumsChanged);
    fact.setRawValue(7);
    // No entry stands for 7, so one is appended at index 2, behind the two given. The second call
    // has to find that entry and not add another, hence the single enumsChanged.
    QCOMPARE(fact.enumIndex(), 2);
    QCOMPARE(fact.enumIndex(), 2);
    QCOMPARE(enumsSpy.count(), 1);
    QCOMPARE(fact.enumStrings(), QStringList({"Manual", "Auto", "Unknown: 7"}));
    QCOMPARE(fact.enumOrValueString(), QStringLiteral("Unknown: 7"));
}

void FactTest::floatingEnumValuesMatchWithinTolerance()
{
    Fact fact(1, QStringLiteral("gain"), Type::Double, nullptr);
    fact.setEnumInfo({"Low", "High"}, {0.1, 0.5});
    fact.setRawValue(0.1000001);
    // A difference of 0.0000001 still counts as the entry 0.1, since values that went through
    // float rarely match exactly. Further down, 0.00001 is too far off and gets an entry of its
    // own at index 2.
    QCOMPARE(fact.enumIndex(), 0);
    fact.setRawValue(0.10001);
    QCOMPARE(fact.enumIndex(), 2);
}

void FactTest::enumWritesIgnoreUnknownLabelsAndIndexes()
{
    Fact fact(1, QStringLiteral("mode"), Type::Int32, nullptr);
    fact.setEnumInfo({"Manual", "Auto"}, {3, 4});
    QSignalSpy rawSpy(&fact, &Fact::rawValueChanged);

    fact.setEnumStringValue(QStringLiteral("Acro"));
    // The valid indexes are 0 and 1. An index on either side of them writes nothing, just like the
    // unknown label above.
    fact.setEnumIndex(5);
    fact.setEnumIndex(-1);
    QCOMPARE(rawSpy.count(), 0);

    fact.setEnumStringValue(QStringLiteral("Auto"));
    QCOMPARE(fact.rawValue(), QVariant(4));
    // The index is a position in the list and not a raw value: position 0 writes 3.
    fact.setEnumIndex(0);
    QCOMPARE(fact.rawValue(), QVariant(3));
    // Looking up a label leaves the fact alone: "Auto" is at position 1 while the fact still holds
    // 3.
    QCOMPARE(fact.valueIndex(QStringLiteral("Auto")), 1);
}

void FactTest::selectedBitmaskStrings_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<QStringList>("labels");

    // With no bit set, the list holds one placeholder label and is not empty.
    QTest::newRow("nothing set") << 0 << QStringList({"Not value selected"});
    QTest::newRow("two bits") << 5 << QStringList({"GPS", "Baro"});
    // 8 shares no bit with the masks 1, 2 and 4, so it reads as if nothing were set; by contrast,
    // 5 is 1 + 4 and gives the first and third labels.
    QTest::newRow("unlabelled bit only") << 8 << QStringList({"Not value selected"});
    QTest::newRow("all") << 7 << QStringList({"GPS", "Compass", "Baro"});
}

void FactTest::selectedBitmaskStrings()
{
    QFETCH(int, raw);
    QFETCH(QStringList, labels);

    Fact fact(1, QStringLiteral("sensors"), Type::Uint32, nullptr);
    fact.metaData()->setBitmaskInfo({"GPS", "Compass", "Baro"}, {1, 2, 4});
    fact.setRawValue(raw);
    QCOMPARE(fact.selectedBitmaskStrings(), labels);
}

void FactTest::defaultsAndTypeLimits()
{
    Fact fact(1, QStringLiteral("alt"), Type::Int16, nullptr);
    // Without a default in the metadata, no value counts as the default, not even the initial 0.
    QVERIFY(!fact.valueEqualsDefault());
    QVERIFY(fact.minIsDefaultForType());
    QVERIFY(fact.maxIsDefaultForType());

    fact.metaData()->setRawMax(100);
    fact.metaData()->setRawDefaultValue(50);
    // The limit and the default were given as raw numbers before the translators, yet the cooked
    // getters have to apply them: 50 reads as 0.5 and 100 as 1.0.
    fact.metaData()->setTranslators(dividedByHundred, rawTimesHundred);
    QVERIFY(!fact.maxIsDefaultForType());
    QCOMPARE(fact.cookedDefaultValue(), QVariant(0.5));
    fact.setRawValue(50);
    QVERIFY(fact.valueEqualsDefault());
    QCOMPARE(fact.cookedMax(), QVariant(1.0));
}

void FactTest::validateAndClampUseCookedLimits()
{
    Fact fact(1, QStringLiteral("pct"), Type::Int32, nullptr);
    fact.metaData()->setRawMin(0);
    fact.metaData()->setRawMax(100);
    fact.setRawValue(42);

    QCOMPARE(fact.validate(QStringLiteral("50"), false), QString());
    QCOMPARE(fact.validate(QStringLiteral("150"), false), QStringLiteral("Value must be within 0 and 100"));
    // With true as the second argument the text is only checked for being convertible, so 150
    // passes despite the maximum of 100. Text that is no number still fails.
    QCOMPARE(fact.validate(QStringLiteral("150"), true), QString());
    QCOMPARE(fact.validate(QStringLiteral("x"), true), QStringLiteral("Invalid number"));

    QCOMPARE(fact.clamp(QStringLiteral("150")), QVariant(100.0));
    QCOMPARE(fact.clamp(QStringLiteral("-3")), QVariant(0.0));
    QCOMPARE(fact.clamp(QStringLiteral("7")), QVariant(7));
    // Text that cannot be converted gives the fact's current value, 42, rather than a limit.
    QCOMPARE(fact.clamp(QStringLiteral("x")), QVariant(42));
}

void FactTest::setMetaDataAlwaysSignals()
{
    Fact fact(1, QStringLiteral("alt"), Type::Int32, nullptr);
    fact.setSendValueChangedSignals(false);
    FactMetaData metaData(Type::Int32, nullptr);
    metaData.setRawDefaultValue(12);

    SignalLog log(&fact);
    fact.setMetaData(&metaData, true);
    // Passing true also applies the metadata's default, 12. The cooked signal comes last here, and
    // it comes although sending is switched off, because new metadata can change how the same raw
    // value reads.
    QCOMPARE(log.takeEntries(), QStringList({"container=12", "raw=12", "value=12"}));
    QCOMPARE(fact.metaData(), &metaData);

    fact.setMetaData(&metaData);
    // Setting the same metadata again leaves the raw value alone but still announces the cooked
    // one.
    QCOMPARE(log.takeEntries(), QStringList({"value=12"}));
}

void FactTest::missingMetaDataGivesNeutralAnswers()
{
    Fact fact(1, QStringLiteral("orphan"), Type::Int32, nullptr);
    fact.setRawValue(3);
    QTest::ignoreMessage(QtWarningMsg, "Meta data pointer missing \"orphan\"");
    fact.setMetaData(nullptr);

    // Attached after the metadata is gone, so the final check on empty entries covers just the
    // calls below.
    SignalLog log(&fact);
    // Twelve warnings for the twelve calls on the fact that follow. A silent call would leave an
    // expected message unmet and fail the test, so adding or removing a call means changing this
    // count.
    for (int i = 0; i < 12; ++i) {
        QTest::ignoreMessage(QtWarningMsg, "Meta data pointer missing \"orphan\"");
    }
    fact.setRawValue(4);
    fact.setCookedValue(4);
    fact.setEnumIndex(0);
    // The three writes above were refused, so the 3 from before is still there, and it is returned
    // untranslated.
    QCOMPARE(fact.cookedValue(), QVariant(3));
    QCOMPARE(fact.validate(QStringLiteral("1"), false), QStringLiteral("Internal error: Meta data pointer missing"));
    QCOMPARE(fact.clamp(QStringLiteral("1")), QVariant());
    QCOMPARE(fact.decimalPlaces(), 3);
    QCOMPARE(fact.enumIndex(), -1);
    QVERIFY(std::isnan(fact.cookedIncrement()));
    QCOMPARE(fact.rawMin(), QVariant(0));
    QVERIFY(!fact.readOnly());
    QVERIFY(fact.selectedBitmaskStrings().isEmpty());
    QVERIFY(log.entries.isEmpty());
}

void FactTest::assignmentCopiesValueAndMetaData()
{
    Fact source(3, QStringLiteral("source"), Type::Double, nullptr);
    source.metaData()->setShortDescription(QStringLiteral("From source"));
    source.setRawValue(2.5);
    source.setSendValueChangedSignals(false);
    source._setIgnoreTavRebootRequired(true);

    Fact target(1, QStringLiteral("target"), Type::Int32, nullptr);
    // Kept to show that assignment fills the target's own metadata object with the source's
    // contents. Sharing the pointer would tie the target to an object that belongs to the source.
    FactMetaData* targetMetaData = target.metaData();
    target = source;

    QCOMPARE(target.name(), QStringLiteral("source"));
    QCOMPARE(target.componentId(), 3);
    QCOMPARE(target.type(), Type::Double);
    QCOMPARE(target.rawValue(), QVariant(2.5));
    QVERIFY(!target.sendValueChangedSignals());
    QCOMPARE(target.metaData(), targetMetaData);
    QCOMPARE(target.shortDescription(), QStringLiteral("From source"));
    QCOMPARE(target.metaData()->type(), Type::Double);
}

void FactTest::settingFactTakesAdjustedDefault()
{
    QObject owner;
    auto* palette = new FactMetaData(Type::Uint32, QStringLiteral("indoorPalette"), &owner);
    palette->setRawDefaultValue(0u);
    const Fact rootSetting(QString(), palette, nullptr);
    QCOMPARE(rootSetting.componentId(), 0);
    QCOMPARE(rootSetting.name(), QStringLiteral("indoorPalette"));
    QCOMPARE(rootSetting.metaData(), palette);
    QCOMPARE(palette->parent(), &owner);
    // The metadata says 0 but the fact starts with 1: the default was adjusted on its way through
    // the plugin's hook.
    QCOMPARE(rootSetting.rawValue(), QVariant(1u));

    auto* other = new FactMetaData(Type::Uint32, QStringLiteral("indoorPalette"), &owner);
    other->setRawDefaultValue(0u);
    const Fact groupSetting(QStringLiteral("Video"), other, nullptr);
    // The same name and default in the group "Video" stay at 0, so the adjustment depends on the
    // group as well as the name.
    QCOMPARE(groupSetting.rawValue(), QVariant(0u));

    auto* noDefault = new FactMetaData(Type::Double, QStringLiteral("plain"), &owner);
    const Fact plain(QStringLiteral("Video"), noDefault, nullptr);
    // With no default to take, the fact keeps the int 0 it was created with, even though its type
    // is Double.
    QCOMPARE(plain.rawValue(), QVariant(0));
}

QString FactTest::_dialogText()
{
    // The main window must be loaded, since the dialog is looked up by its object name below the
    // first root object. The test that calls this boots the application first.
    QObject* root = tavApp()->qmlAppEngine()->rootObjects().first();
    return root->findChild<QObject*>(QStringLiteral("messageDialog"))->property("text").toString();
}

void FactTest::rebootNoticesNameTheFact()
{
    QVERIFY(tavApp()->_initNormalBoot());
    QTime now(10, 0, 0);
    // The clock reads the local variable by reference, so changing now moves the application's
    // time without any waiting.
    tavApp()->setTimeOfDaySource([&now] { return now; });

    // A parameter's value set by the user is no value the vehicle took yet,
    // nor is the vehicle reporting its value a change by the user.
    Fact parameter(1, QStringLiteral("RTL_ALT"), Type::Int32, nullptr);
    parameter.metaData()->setVehicleRebootRequired(true);
    // Puts a known text into the dialog. As long as it can be read back, no notice has replaced
    // it.
    tavApp()->showAppMessage(QStringLiteral("marker"));
    parameter.setRawValue(10);
    QCOMPARE(_dialogText(), QStringLiteral("marker"));
    parameter._containerSetRawValue(20);
    QCOMPARE(_dialogText(), QStringLiteral("marker"));
    // This reports that the vehicle has taken the write, and only now does the notice appear.
    parameter._containerWriteTaken();
    QCOMPARE(_dialogText(), QStringLiteral("Change of parameter RTL_ALT requires a Vehicle reboot to take effect."));

    // 121 seconds are just past the two minutes in which notices are held back, so the notice
    // above cannot swallow the next one.
    now = now.addSecs(121);
    Fact setting(0, QStringLiteral("style"), Type::Int32, nullptr);
    setting.metaData()->setShortDescription(QStringLiteral("Map style"));
    setting.metaData()->setTavRebootRequired(true);
    setting.setRawValue(1);
    QCOMPARE(_dialogText(), QStringLiteral("Change of 'Map style' value requires restart of Orvane to take effect."));

    // A burst within two minutes gives one notice.
    now = now.addSecs(30);
    tavApp()->showAppMessage(QStringLiteral("marker"));
    setting.setRawValue(2);
    QCOMPARE(_dialogText(), QStringLiteral("marker"));

    // 30 + 121 = 151 seconds have passed since the last notice, so the time limit no longer
    // explains a silent dialog; the ignore flag set next does.
    now = now.addSecs(121);
    setting._setIgnoreTavRebootRequired(true);
    setting.setRawValue(3);
    QCOMPARE(_dialogText(), QStringLiteral("marker"));

    // The installed source refers to the local now, so it has to be replaced before this function
    // returns.
    tavApp()->setTimeOfDaySource(&QTime::currentTime);
}

TAV_REGISTER_APP_TEST(FactTest)
#include "FactTest.moc"
