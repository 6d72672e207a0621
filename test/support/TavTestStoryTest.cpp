/*
 * Checks which functions TavTestStory lists for a class and how it rewrites QtTest's argument
 * list. The two fixture classes only supply meta-objects: one carries the story class info and the
 * other does not. Each data row pairs the arguments given with those expected, and one data-driven
 * function picks the fixture and compares the lists.
 */
#include "TavTestStory.h"
#include "TavTestRegistry.h"

#include <QTest>

namespace {

// The slots of a story class as QtTest sees them; never run.
class StoryFixture : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("testStory", "each function starts where the one before ended")

public slots:
    // QtTest runs private slots only, so a public one must stay off the list.
    void notATestFunction() {}

private slots:
    void initTestCase() {}
    void init() {}
    void first() {}
    // The _data suffix marks this as the row supplier of second(), not a function to list by
    // itself.
    void second_data() {}
    void second() {}
    // QtTest calls test functions without arguments, so a slot that takes one is left out.
    void takesAnArgument(int) {}
    void third() {}
    void cleanup() {}
    void cleanupTestCase() {}
};

// The same functions in a class whose functions each stand alone.
class PlainFixture : public QObject
{
    Q_OBJECT

private slots:
    void first() {}
    void second() {}
    void third() {}
};

} // namespace

class TavTestStoryTest : public QObject
{
    Q_OBJECT

private slots:
    void testFunctionsAreThoseQtTestRuns();
    void earlierFunctionsRunFirst_data();
    void earlierFunctionsRunFirst();
};

void TavTestStoryTest::testFunctionsAreThoseQtTestRuns()
{
    QCOMPARE(TavTestStory::testFunctions(&StoryFixture::staticMetaObject),
             QList<QByteArray>({"first", "second", "third"}));
}

void TavTestStoryTest::earlierFunctionsRunFirst_data()
{
    QTest::addColumn<bool>("story");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("run");

    const QStringList all{"tests", "first", "second", "third"};
    QTest::newRow("whole class") << true << QStringList{"tests"} << QStringList{"tests"};
    QTest::newRow("last function alone") << true << QStringList{"tests", "third"} << all;
    QTest::newRow("first function alone") << true << QStringList{"tests", "first"} << QStringList{"tests", "first"};
    // Only the function asked for keeps its tag; first is added without one, and third, coming
    // later, is not added.
    QTest::newRow("row of a data function") << true << QStringList{"tests", "second:row b"}
                                             << QStringList{"tests", "first", "second:row b"};
    // The furthest function in class order decides: third brings in second, and first is not
    // repeated.
    QTest::newRow("functions out of order") << true << QStringList{"tests", "third", "first"} << all;
    // "out.txt,txt" and "0" are option values and must not be taken for function names.
    QTest::newRow("options and their values")
        << true << QStringList{"tests", "-o", "out.txt,txt", "-maxwarnings", "0", "-v2", "third"}
        << QStringList{"tests", "-o", "out.txt,txt", "-maxwarnings", "0", "-v2", "first", "second", "third"};
    QTest::newRow("data tag listing") << true << QStringList{"tests", "-datatags", "third"}
                                      << QStringList{"tests", "-datatags", "third"};
    QTest::newRow("unknown function") << true << QStringList{"tests", "fourth"} << QStringList{"tests", "fourth"};
    QTest::newRow("class that is no story") << false << QStringList{"tests", "third"} << QStringList{"tests", "third"};
}

void TavTestStoryTest::earlierFunctionsRunFirst()
{
    QFETCH(bool, story);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, run);

    const QMetaObject* metaObject = story ? &StoryFixture::staticMetaObject : &PlainFixture::staticMetaObject;
    QCOMPARE(TavTestStory::argumentsWithEarlierFunctions(metaObject, arguments), run);
}

TAV_REGISTER_TEST(TavTestStoryTest)
#include "TavTestStoryTest.moc"
