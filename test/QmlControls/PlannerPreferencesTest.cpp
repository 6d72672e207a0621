/*
 * Checks PlannerPreferences against real settings files in a temporary folder that is made anew
 * for each case, so no value passes from one case to the next. _start() plays one start of the
 * program: it builds the object, sets its inputs and makes it read. Cases write files beforehand,
 * change properties by name, and read the result back through _onDisk() or a second _start(). A
 * TavSettingsWriteCheck puts what it has to tell into _told, and a file-size limit of zero makes
 * writes fail.
 */
#include "PlannerPreferences.h"

#include "FileContents.h"
#include "FileSizeLimit.h"
#include "NextStartSettings.h"
#include "TavSettingsFormat.h"
#include "TavSettingsWriteCheck.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Makes the parent folders first, as open() does not create them, then replaces the file's
// content. The && chain stops at the first step that fails, so nothing is written to a file that
// did not open.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly) &&
           file.write(bytes) == bytes.size();
}

} // namespace

// The route planner's preferences as a start reads them from the program's
// settings file, as the planner changes them, and as a first start takes
// them from the file the planner kept them in before.
class PlannerPreferencesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readsOnlyWhatAPreferenceTakes_data();
    void readsOnlyWhatAPreferenceTakes();
    void changesReachTheFileAndTheCheck();
    void eachChangeIsToldOnceTheFileWasTried();
    void firstStartTakesTheEarlierFileOnce_data();
    void firstStartTakesTheEarlierFileOnce();
    void earlierFileIsIgnoredOnceSettingsHoldPreferences();

private:
    // A start's preferences: made, given their run and folder, then read.
    std::unique_ptr<PlannerPreferences> _start(bool verificationRun = false);
    // A value of the settings file as the next start reads it.
    QVariant _onDisk(const QString& group, const QString& key) const;

    // Held by pointer so that init() can replace it: the old folder is then deleted with all its
    // files.
    std::unique_ptr<QTemporaryDir> _dir;
    QString _settingsFile;
    QString _earlierFolder;
    std::unique_ptr<TavSettingsWriteCheck> _check;
    QStringList _told;
};

void PlannerPreferencesTest::initTestCase()
{
    // A QSettings made without arguments derives its file name from these two names, so they have
    // to be set before init() asks for that name.
    QCoreApplication::setOrganizationName(QStringLiteral("PlannerPreferencesTest"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    TavSettingsFormat::install();
}

void PlannerPreferencesTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
    // setPath() affects only QSettings objects made after it, so it has to come before the next
    // line, which takes the file name from a new one.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir->filePath(QStringLiteral("settings")));
    _settingsFile = QSettings().fileName();
    // Only the path is set. The folder does not exist until a case writes a file into it, so the
    // other cases start without an earlier file.
    _earlierFolder = _dir->filePath(QStringLiteral("Documents/Orvane"));
    _told.clear();
    _check =
        std::make_unique<TavSettingsWriteCheck>([this](const QString& message) { _told.append(message); }, nullptr);
}

std::unique_ptr<PlannerPreferences> PlannerPreferencesTest::_start(bool verificationRun)
{
    auto preferences = std::make_unique<PlannerPreferences>();
    preferences->setVerificationRun(verificationRun);
    preferences->setEarlierFolder(_earlierFolder);
    // These are the two calls the QML engine makes when it creates such an object; with no engine
    // here they are made by hand. The run and the folder have to be set before them, since the
    // reading depends on both.
    preferences->classBegin();
    preferences->componentComplete();
    return preferences;
}

// Parses the bytes of the file afresh and does not ask a live QSettings, so a change that never
// reached the disk is not seen. Values come back as text, hence comparisons with "false" or "5",
// and a missing key gives an invalid QVariant.
QVariant PlannerPreferencesTest::_onDisk(const QString& group, const QString& key) const
{
    return nextStartSettings(fileContents(_settingsFile)).value(group + QLatin1Char('/') + key);
}

void PlannerPreferencesTest::readsOnlyWhatAPreferenceTakes_data()
{
    QTest::addColumn<QString>("key");
    // As the settings file holds it.
    QTest::addColumn<QByteArray>("stored");
    // What the preference reads: the stored value or its default.
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("altitude in range") << "defaultAltitude" << QByteArray("120.5") << QVariant(120.5);
    // A value out of range is not moved to the nearest limit: it is dropped for the default, here
    // 50.
    QTest::newRow("altitude above range") << "defaultAltitude" << QByteArray("10000.5") << QVariant(50.0);
    QTest::newRow("speed below range") << "defaultSpeed" << QByteArray("0.05") << QVariant(5.0);
    QTest::newRow("empty speed") << "defaultSpeed" << QByteArray("") << QVariant(5.0);
    QTest::newRow("latitude in words") << "fallbackLatitude" << QByteArray("north") << QVariant(31.55788);
    QTest::newRow("latitude beyond the pole") << "fallbackLatitude" << QByteArray("90.0001") << QVariant(31.55788);
    // Qt's text conversion accepts "nan" and "inf" as numbers, so a check for conversion alone
    // would let this row and the next one through.
    QTest::newRow("longitude not a number") << "fallbackLongitude" << QByteArray("nan") << QVariant(119.46315);
    QTest::newRow("longitude infinite") << "fallbackLongitude" << QByteArray("inf") << QVariant(119.46315);
    // The limit itself still belongs to the range.
    QTest::newRow("longitude at the date line") << "fallbackLongitude" << QByteArray("-180") << QVariant(-180.0);
    QTest::newRow("zoom") << "zoom" << QByteArray("16.5") << QVariant(16.5);
    QTest::newRow("zoom beyond any map") << "zoom" << QByteArray("31") << QVariant(12.0);
    QTest::newRow("loop count") << "loopCount" << QByteArray("3") << QVariant(3);
    // -1 is taken and 0 in the next row is not, so the allowed values are not one unbroken span.
    QTest::newRow("endless loop") << "loopCount" << QByteArray("-1") << QVariant(-1);
    QTest::newRow("loop count zero") << "loopCount" << QByteArray("0") << QVariant(1);
    // 2.5 is not cut to 2 but refused, which gives the default 1.
    QTest::newRow("fraction for a whole number") << "loopTo" << QByteArray("2.5") << QVariant(1);
    // 1e300 is a valid double but does not fit an int, and C++ leaves such a conversion undefined,
    // so the range has to be checked before it.
    QTest::newRow("whole number beyond int") << "loopFrom" << QByteArray("1e300") << QVariant(1);
    QTest::newRow("selector past its list") << "endingBehavior" << QByteArray("4") << QVariant(0);
    QTest::newRow("selector below its list") << "climbMode" << QByteArray("-1") << QVariant(0);
    QTest::newRow("flag off") << "showFlightTrail" << QByteArray("false") << QVariant(false);
    // Only the words "true" and "false" count. "0" here and "no" in the next row would mean off
    // elsewhere, but both give the default, which is on.
    QTest::newRow("flag as a number") << "showFlightTrail" << QByteArray("0") << QVariant(true);
    QTest::newRow("flag in other words") << "startTaskDetails" << QByteArray("no") << QVariant(true);
    QTest::newRow("origin flag on") << "originSet" << QByteArray("true") << QVariant(true);
}

// Read as a start reads a settings file another start wrote: every value as
// text. A start writes nothing back.
void PlannerPreferencesTest::readsOnlyWhatAPreferenceTakes()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, stored);
    QFETCH(QVariant, expected);

    // showReturnLine is on by default, so reading it as off below proves that the file was read at
    // all, also in rows that expect a default.
    const QByteArray file = "[VelkaDesktop]\nshowReturnLine=false\n" + key.toLatin1() + '=' + stored + '\n';
    QVERIFY(writeFile(_settingsFile, file));

    const auto preferences = _start();
    const QVariant read = preferences->property(qPrintable(key));
    // QVariant can find an int and a double equal, such as 3 and 3.0, so the types are compared on
    // their own first.
    QCOMPARE(read.userType(), expected.userType());
    QCOMPARE(read, expected);
    // A good value beside a refused one is still read.
    QCOMPARE(preferences->property("showReturnLine"), QVariant(false));
    QCOMPARE(fileContents(_settingsFile), file);
}

void PlannerPreferencesTest::changesReachTheFileAndTheCheck()
{
    const auto preferences = _start();
    // setProperty() returns false for a name the class does not declare, so a misspelt key fails
    // here.
    QVERIFY(preferences->setProperty("showFlightTrail", false));
    QVERIFY(preferences->setProperty("fallbackLongitude", 120.5));
    QVERIFY(preferences->setProperty("loopCount", 5));
    QCOMPARE(_onDisk(QStringLiteral("VelkaDesktop"), QStringLiteral("showFlightTrail")), QVariant("false"));
    QCOMPARE(_onDisk(QStringLiteral("VelkaDesktop"), QStringLiteral("fallbackLongitude")), QVariant("120.5"));
    QCOMPARE(_onDisk(QStringLiteral("VelkaDesktop"), QStringLiteral("loopCount")), QVariant("5"));

    // A change the disk refuses is the check's to find and tell.
    const QByteArray before = fileContents(_settingsFile);
    {
        const FileSizeLimit diskFull(0);
        // The property takes the new value even though the disk refuses it; only the check learns
        // of the failure, in its own round, which the next line waits for.
        QVERIFY(preferences->setProperty("startTaskDetails", false));
        QTRY_VERIFY_WITH_TIMEOUT(!_check->saved(), TavTestWaits::arrivalMs);
    }
    QCOMPARE(_told.size(), 1);
    QCOMPARE(fileContents(_settingsFile), before);
    // With the limit gone, the change that failed before is still pending and now reaches the
    // file.
    QVERIFY(_check->saveNow());
    QCOMPARE(_onDisk(QStringLiteral("VelkaDesktop"), QStringLiteral("startTaskDetails")), QVariant("false"));

    // A new object has only the file to read from, so these four values show that the failed write
    // lost none of the changes.
    const auto next = _start();
    QCOMPARE(next->property("showFlightTrail"), QVariant(false));
    QCOMPARE(next->property("fallbackLongitude"), QVariant(120.5));
    QCOMPARE(next->property("loopCount"), QVariant(5));
    QCOMPARE(next->property("startTaskDetails"), QVariant(false));
}

// Told only after the write was tried, a listener that asks the check then
// knows whether the change is in the file, long before the check's round.
void PlannerPreferencesTest::eachChangeIsToldOnceTheFileWasTried()
{
    // 3600 * 1000 ms is one hour. No round of the check falls within the test, so each answer
    // below comes from the listener's own saveNow().
    constexpr int roundBeyondTheTestMs = 3600 * 1000;
    _check->setCheckIntervalMs(roundBeyondTheTestMs);
    const auto preferences = _start();
    QList<bool> savedWhenTold;
    connect(preferences.get(), &PlannerPreferences::stored, this,
            [this, &savedWhenTold] { savedWhenTold.append(_check->saveNow()); });

    QVERIFY(preferences->setProperty("showFlightTrail", false));
    // Compared straight after the change, without waiting: the signal is emitted before
    // setProperty() returns.
    QCOMPARE(savedWhenTold, QList<bool>{true});
    {
        const FileSizeLimit diskFull(0);
        QVERIFY(preferences->setProperty("startTaskDetails", false));
        QCOMPARE(savedWhenTold, (QList<bool>{true, false}));
        QCOMPARE(_told.size(), 1);
    }
    QVERIFY(preferences->setProperty("startTaskDetails", true));
    QCOMPARE(savedWhenTold, (QList<bool>{true, false, true}));
    // The key is in the file although true is also the default: a value equal to its default is
    // written as well.
    QCOMPARE(_onDisk(QStringLiteral("VelkaDesktop"), QStringLiteral("startTaskDetails")), QVariant("true"));
}

void PlannerPreferencesTest::firstStartTakesTheEarlierFileOnce_data()
{
    QTest::addColumn<bool>("verificationRun");
    QTest::addColumn<QString>("earlierFile");
    QTest::addColumn<QString>("otherFile");
    QTest::addColumn<QString>("group");

    // Each kind of run has an earlier file and a settings group of its own; the other kind's file
    // lies beside it and must be left alone.
    QTest::newRow("the user's") << false << "Orvane-desktop.ini"
                                << "Orvane-test-desktop.ini"
                                << "VelkaDesktop";
    QTest::newRow("a verification run's") << true << "Orvane-test-desktop.ini"
                                          << "Orvane-desktop.ini"
                                          << "VelkaDesktopTest";
}

// The earlier file's component kept every run's preferences under one group.
void PlannerPreferencesTest::firstStartTakesTheEarlierFileOnce()
{
    QFETCH(bool, verificationRun);
    QFETCH(QString, earlierFile);
    QFETCH(QString, otherFile);
    QFETCH(QString, group);

    const QString earlierPath = QDir(_earlierFolder).filePath(earlierFile);
    // Three values that can be taken and two that cannot: an altitude above its range and a flag
    // that is neither "true" nor "false".
    const QByteArray earlier = "[VelkaDesktop]\nshowFlightTrail="
                               "false\nfallbackLongitude=120.5\nloopCount=4\n"
                               "defaultAltitude=99999\nstartTaskDetails=maybe\n";
    QVERIFY(writeFile(earlierPath, earlier));
    // Were this file read by mistake, showReturnLine would be off; the check below expects its
    // default, on.
    QVERIFY(writeFile(QDir(_earlierFolder).filePath(otherFile), "[VelkaDesktop]\nshowReturnLine=false\n"));

    const auto first = _start(verificationRun);
    QCOMPARE(first->property("showFlightTrail"), QVariant(false));
    QCOMPARE(first->property("fallbackLongitude"), QVariant(120.5));
    QCOMPARE(first->property("loopCount"), QVariant(4));
    QCOMPARE(first->property("defaultAltitude"), QVariant(50.0));
    QCOMPARE(first->property("startTaskDetails"), QVariant(true));
    QCOMPARE(first->property("showReturnLine"), QVariant(true));
    // The earlier file is only read: it is neither changed nor removed.
    QCOMPARE(fileContents(earlierPath), earlier);
    QCOMPARE(_onDisk(group, QStringLiteral("fallbackLongitude")), QVariant("120.5"));
    // What could not be taken is not carried over either.
    QCOMPARE(_onDisk(group, QStringLiteral("defaultAltitude")), QVariant());

    // Taken once: a later change to the earlier file stays there.
    QVERIFY(writeFile(earlierPath, "[VelkaDesktop]\nfallbackLongitude=121\nshowFlightTrail=true\n"));
    // The values taken by the first start now stand in the settings file and win: 120.5 and off,
    // not the 121 and on just written to the earlier file.
    const auto next = _start(verificationRun);
    QCOMPARE(next->property("fallbackLongitude"), QVariant(120.5));
    QCOMPARE(next->property("showFlightTrail"), QVariant(false));
}

void PlannerPreferencesTest::earlierFileIsIgnoredOnceSettingsHoldPreferences()
{
    // One stored preference is enough for the earlier file to be ignored as a whole. It does not
    // even fill in showFlightTrail, which the settings file lacks and which therefore keeps its
    // default.
    QVERIFY(writeFile(_settingsFile, "[VelkaDesktop]\nzoom=10\n"));
    QVERIFY(writeFile(QDir(_earlierFolder).filePath(QStringLiteral("Orvane-desktop.ini")),
                      "[VelkaDesktop]\nshowFlightTrail=false\n"));

    const auto preferences = _start();
    QCOMPARE(preferences->property("zoom"), QVariant(10.0));
    QCOMPARE(preferences->property("showFlightTrail"), QVariant(true));
    // Nothing is added to the file, neither defaults nor values from the earlier file.
    QCOMPARE(fileContents(_settingsFile), QByteArray("[VelkaDesktop]\nzoom=10\n"));
}

TAV_REGISTER_TEST(PlannerPreferencesTest)
#include "PlannerPreferencesTest.moc"
