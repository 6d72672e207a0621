/*
 * Checks how MAVLinkLogManager loads, stores and resets its settings. The values pass through
 * QSettings under MAVLinkLogGroup, so a later manager sees what an earlier one stored; init
 * removes that group before each test to give it a clean start.
 */
#include "MAVLinkLogManager.h"

#include "TavTestRegistry.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

class MAVLinkLogManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void startsWithDefaults();
    void keepsSettingsAcrossRuns();
    void emptyUploadAddressRestoresDefault();
    void ignoresStoredValuesOfWrongType();
};

void MAVLinkLogManagerTest::init()
{
    QSettings().remove(QStringLiteral("MAVLinkLogGroup"));
}

void MAVLinkLogManagerTest::startsWithDefaults()
{
    const MAVLinkLogManager manager(nullptr, nullptr);
    QCOMPARE(manager.description(), QStringLiteral("Tavrion Session"));
    QVERIFY(manager.uploadURL().startsWith(QStringLiteral("https://")));
    QVERIFY(manager.uploadURL().endsWith(QStringLiteral("/upload")));
    QVERIFY(manager.enableAutoUpload());
    QVERIFY(!manager.enableAutoStart());
    QVERIFY(!manager.deleteAfterUpload());
    QVERIFY(manager.publicLog());
    // -1 and "notset" mark values that have not been given yet.
    QCOMPARE(manager.windSpeed(), -1);
    QCOMPARE(manager.rating(), QStringLiteral("notset"));
    QVERIFY(manager.feedback().isEmpty());
}

void MAVLinkLogManagerTest::keepsSettingsAcrossRuns()
{
    {
        // The inner scope ends this manager before the next one is created, like two runs of the
        // program. The switches and the wind speed are set away from their defaults, so falling
        // back to defaults would not pass.
        MAVLinkLogManager manager(nullptr, nullptr);
        manager.setEmailAddress(QStringLiteral("pilot@example.org"));
        manager.setUploadURL(QStringLiteral("https://127.0.0.1:1/upload"));
        manager.setEnableAutoStart(true);
        manager.setPublicLog(false);
        manager.setWindSpeed(5);
        manager.setRating(QStringLiteral("good"));
        manager.setFeedback(QStringLiteral("only for this run"));
    }
    const MAVLinkLogManager manager(nullptr, nullptr);
    QCOMPARE(manager.emailAddress(), QStringLiteral("pilot@example.org"));
    QCOMPARE(manager.uploadURL(), QStringLiteral("https://127.0.0.1:1/upload"));
    QVERIFY(manager.enableAutoStart());
    QVERIFY(!manager.publicLog());
    QCOMPARE(manager.windSpeed(), 5);
    QCOMPARE(manager.rating(), QStringLiteral("good"));
    // Feedback is not stored, so it does not come back with the next manager.
    QVERIFY(manager.feedback().isEmpty());
}

void MAVLinkLogManagerTest::emptyUploadAddressRestoresDefault()
{
    MAVLinkLogManager manager(nullptr, nullptr);
    manager.setUploadURL(QStringLiteral("https://127.0.0.1:1/upload"));
    // Created after the first change, so it counts only the reset to the default.
    QSignalSpy changed(&manager, &MAVLinkLogManager::uploadURLChanged);
    manager.setUploadURL(QString());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(manager.uploadURL(), MAVLinkLogManager::defaultUploadURL);
    // The default itself is stored, not the empty text.
    QCOMPARE(QSettings().value(QStringLiteral("MAVLinkLogGroup/LogURL")).toString(), MAVLinkLogManager::defaultUploadURL);
}

void MAVLinkLogManagerTest::ignoresStoredValuesOfWrongType()
{
    QSettings settings;
    // A plain conversion would turn this text into 0, which differs from the expected default of
    // -1.
    settings.setValue(QStringLiteral("MAVLinkLogGroup/WindSpeed"), QStringLiteral("gusty"));
    // QVariant converts a text such as this to true, so the manager has to check the value before
    // using it to arrive at false.
    settings.setValue(QStringLiteral("MAVLinkLogGroup/EnableAutoStart"), QStringLiteral("maybe"));
    settings.sync();
    const MAVLinkLogManager manager(nullptr, nullptr);
    QCOMPARE(manager.windSpeed(), -1);
    QVERIFY(!manager.enableAutoStart());
}

TAV_REGISTER_TEST(MAVLinkLogManagerTest)
#include "MAVLinkLogManagerTest.moc"
