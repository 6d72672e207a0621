/*
 * Checks the lookup from function number to actuator type in three ways: a table of chosen cases,
 * a deep nest of ranges that also bounds the work done, and many random sets compared with a plain
 * walk of the ranges. The first two write their ranges as short strings, which typesOf() turns
 * into the type map; the third fills the map itself. Each builds the ranges from the map and then
 * asks for both answers, the type and the tested type.
 */
#include "ActuatorTypeRanges.h"

#include "TavTestRegistry.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>

// Which actuator type a function number belongs to and which type's values
// test it, from ranges that may overlap, touch, leave gaps or span every
// function number.
class ActuatorTypeRangesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with the slot below by its name and runs that slot once for each row.
    void typesOfFunctions_data();
    void typesOfFunctions();
    // Reads the lookup counters of its own object, so a lookup added to it changes the expected
    // total.
    void overlappingRangesStayFewIntervals();
    void answersAsAWalkOfEveryRange();
};

namespace {

// "name:first-last" entries.
Mixer::ActuatorTypes typesOf(const QStringList& ranges)
{
    Mixer::ActuatorTypes types;
    for (const QString& range : ranges) {
        // The bounds are split at the hyphen, so a negative bound cannot be written this way. An
        // inverted pair such as 20-10 passes through unchanged, and a repeated name replaces the
        // earlier entry.
        const QStringList nameAndRange = range.split(QLatin1Char(':'));
        const QStringList bounds = nameAndRange.at(1).split(QLatin1Char('-'));
        Mixer::ActuatorTypeInfo info;
        info.functionMin = bounds.at(0).toInt();
        info.functionMax = bounds.at(1).toInt();
        types.insert(nameAndRange.at(0), info);
    }
    return types;
}

} // namespace

void ActuatorTypeRangesTest::typesOfFunctions_data()
{
    QTest::addColumn<QStringList>("ranges");
    QTest::addColumn<int>("function");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("testedType");

    // DEFAULT covers function 0 alone, which shows the difference between the answers: it tests
    // function 0 but is never given as its type.
    const QStringList px4 = {"DEFAULT:0-0", "motor:101-112", "servo:201-208"};
    QTest::newRow("first of a range") << px4 << 101 << "motor" << "motor";
    QTest::newRow("last of a range") << px4 << 112 << "motor" << "motor";
    QTest::newRow("between two ranges") << px4 << 113 << "" << "";
    QTest::newRow("below every range") << px4 << -1 << "" << "";
    QTest::newRow("beyond every range") << px4 << 209 << "" << "";
    QTest::newRow("the default's own range names no type") << px4 << 0 << "" << "DEFAULT";

    // Function 106 lies in all three ranges. In name order gear comes first and so tests it, and
    // servo comes last and so names it; motor, in the middle, is neither.
    const QStringList overlapping = {"gear:1-65535", "motor:101-112", "servo:105-300"};
    QTest::newRow("overlap: the last name names it, the first tests it") << overlapping << 106 << "servo" << "gear";
    QTest::newRow("overlap, one range left") << overlapping << 200 << "servo" << "gear";
    QTest::newRow("overlap, the widest range alone") << overlapping << 65535 << "gear" << "gear";
    QTest::newRow("beyond the function numbers") << overlapping << 65536 << "" << "";

    // Function 20 is the end of b and the whole of c, so c names it and b tests it.
    const QStringList touching = {"a:1-10", "b:11-20", "c:20-20"};
    QTest::newRow("touching ranges, the left one") << touching << 10 << "a" << "a";
    QTest::newRow("touching ranges, the right one") << touching << 11 << "b" << "b";
    QTest::newRow("a range of one number inside another") << touching << 20 << "c" << "b";

    // Capitals sort before small letters, so DEFAULT precedes motor and tests function 15, while
    // motor names it.
    const QStringList defaultFirst = {"DEFAULT:1-50", "motor:10-20"};
    QTest::newRow("a default range tests what it holds first") << defaultFirst << 15 << "motor" << "DEFAULT";
    QTest::newRow("an inverted range holds nothing") << QStringList{"motor:20-10"} << 15 << "" << "";
    QTest::newRow("no types") << QStringList{} << 1 << "" << "";
}

void ActuatorTypeRangesTest::typesOfFunctions()
{
    QFETCH(QStringList, ranges);
    QFETCH(int, function);
    QFETCH(QString, type);
    QFETCH(QString, testedType);

    const Mixer::ActuatorTypeRanges typeRanges(typesOf(ranges));

    QCOMPARE(typeRanges.typeOf(function), type);
    QCOMPARE(typeRanges.testedTypeOf(function), testedType);
}

void ActuatorTypeRangesTest::overlappingRangesStayFewIntervals()
{
    // 300 types nested around the middle of the function numbers, each over
    // hundreds of them: no more intervals than range ends, and a lookup
    // reads no more of them than a binary search does.
    constexpr int count = 300;
    QStringList ranges;
    for (int k = 0; k < count; ++k) {
        // Each range lies one number inside the one before at both ends: t000 is 1 to 65535, t001
        // is 2 to 65534 and t299 is 300 to 65236.
        ranges.append(QStringLiteral("t%1:%2-%3").arg(k, 3, 10, QLatin1Char('0')).arg(1 + k).arg(65535 - k));
    }
    const Mixer::ActuatorTypeRanges typeRanges(typesOf(ranges));

    QVERIFY(typeRanges.intervalCount() <= 2 * count);
    for (int k = 0; k < count; ++k) {
        // Function 1 + k is held by types 0 to k and by no later one, so the last name is that of
        // type k.
        QCOMPARE(typeRanges.typeOf(1 + k), QStringLiteral("t%1").arg(k, 3, 10, QLatin1Char('0')));
        // The upper end mirrors this: 65535 - k is held by types 0 to k, whose first name is t000.
        QCOMPARE(typeRanges.testedTypeOf(65535 - k), QStringLiteral("t000"));
    }
    // 30000 lies in all 300 ranges, so the innermost, t299, names it.
    QCOMPARE(typeRanges.typeOf(30000), QStringLiteral("t%1").arg(count - 1));
    // Two lookups in each turn of the loop and one after it make 601.
    QCOMPARE(typeRanges.lookups(), quint64(2 * count + 1));
    // With the permitted 600 intervals the logarithm is a little above 9, which allows 11 steps
    // for a lookup. The limit holds for the sum over the lookups, not for each one alone.
    const quint64 stepsPerLookup = quint64(std::log2(typeRanges.intervalCount() + 1)) + 2;
    QVERIFY(typeRanges.lookupSteps() <= typeRanges.lookups() * stepsPerLookup);
}

void ActuatorTypeRangesTest::answersAsAWalkOfEveryRange()
{
    // Small ranges that overlap, nest, touch, invert and include the
    // default, against the rule read off each range in name order: the
    // type is the last name other than "DEFAULT" whose range holds the
    // function, the tested type the first name, "DEFAULT" too.
    constexpr quint32 randomSeed = 7919;
    constexpr int cases = 3000;
    constexpr int lastFunction = 12;
    // Listed in their sorting order, with DEFAULT first: whenever its range holds the function, it
    // is the tested type.
    const QStringList names = {"DEFAULT", "Z", "_", "a", "motor", "servo"};
    QRandomGenerator random(randomSeed);
    for (int c = 0; c < cases; ++c) {
        Mixer::ActuatorTypes types;
        // From none to six draws; a name drawn twice replaces its earlier range, so the map may
        // hold fewer types than count.
        const int count = random.bounded(names.size() + 1);
        for (int k = 0; k < count; ++k) {
            Mixer::ActuatorTypeInfo info;
            // The two bounds are drawn independently, which is where the inverted ranges come
            // from.
            info.functionMin = random.bounded(lastFunction + 1);
            info.functionMax = random.bounded(lastFunction + 1);
            types.insert(names.at(random.bounded(names.size())), info);
        }
        const Mixer::ActuatorTypeRanges ranges(types);
        // Goes one number past either end of the possible bounds, where no range can hold the
        // function and both answers must be empty.
        for (int function = -1; function <= lastFunction + 1; ++function) {
            QString type;
            QString testedType;
            for (auto t = types.cbegin(); t != types.cend(); ++t) {
                if (t->functionMin > function || function > t->functionMax) {
                    continue;
                }
                // Empty means that no range has matched yet, which works because none of the names
                // is empty.
                if (testedType.isEmpty()) {
                    testedType = t.key();
                }
                // Later matches overwrite earlier ones. With DEFAULT over 0 to 12 and motor over 3
                // to 5, function 4 first makes DEFAULT the tested type and then motor the type.
                if (t.key() != Mixer::defaultActuatorType) {
                    type = t.key();
                }
            }
            QCOMPARE(ranges.typeOf(function), type);
            QCOMPARE(ranges.testedTypeOf(function), testedType);
        }
        // Two ends for each type in the map, not for each draw; an empty map must therefore give
        // no interval.
        QVERIFY(ranges.intervalCount() <= 2 * types.size());
    }
}

TAV_REGISTER_TEST(ActuatorTypeRangesTest)
#include "ActuatorTypeRangesTest.moc"
