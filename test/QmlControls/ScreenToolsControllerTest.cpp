/*
 * Checks what a ScreenToolsController reports about this build and its fonts, reading it through
 * named properties as QML does. The language setting is a Fact that belongs to the application,
 * not to the controller, so the font test writes it first and then builds the controller that has
 * to answer for it. cleanup() puts the setting back, so no test inherits another's language.
 */
#include "ScreenToolsController.h"

#include "AppSettings.h"
#include "Fact.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QLocale>
#include <QTest>

// The platform answers of the build the tests run on.
class ScreenToolsControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void platformOfThisBuild();
    void fontsFollowTheLanguage_data();
    void fontsFollowTheLanguage();

private:
    static Fact* _language();
};

Fact* ScreenToolsControllerTest::_language()
{
    return tavApp()->toolbox()->settingsManager()->appSettings()->qLocaleLanguage();
}

void ScreenToolsControllerTest::cleanup()
{
    // Qt Test calls cleanup() after each data row as well, so the Korean row cannot pass its fonts
    // on to the German one. The 0 is the same value the "system" row uses.
    _language()->setRawValue(0);
}

void ScreenToolsControllerTest::platformOfThisBuild()
{
    ScreenToolsController controller;

    QCOMPARE(controller.property("isLinux").toBool(), true);
    QCOMPARE(controller.property("isWindows").toBool(), false);
    QCOMPARE(controller.property("isMacOS").toBool(), false);
    QCOMPARE(controller.property("isAndroid").toBool(), false);
    QCOMPARE(controller.property("isiOS").toBool(), false);
    QCOMPARE(controller.property("isSerialAvailable").toBool(), true);
    // The tests run without --fake-mobile.
    QCOMPARE(controller.property("isMobile").toBool(), false);
#ifdef QT_DEBUG
    QCOMPARE(controller.property("isDebug").toBool(), true);
#else
    QCOMPARE(controller.property("isDebug").toBool(), false);
#endif
    QVERIFY(controller.property("iOSDevice").toString().isEmpty());
    QVERIFY(!controller.property("fixedFontFamily").toString().isEmpty());
}

void ScreenToolsControllerTest::fontsFollowTheLanguage_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("normal");
    QTest::addColumn<QString>("bold");

    QTest::newRow("system") << 0 << QStringLiteral("Open Sans") << QStringLiteral("Open Sans Semibold");
    // The Korean row expects one family for both weights, while the other rows have a separate
    // semibold family.
    QTest::newRow("Korean") << int(QLocale::Korean) << QStringLiteral("NanumGothic") << QStringLiteral("NanumGothic");
    QTest::newRow("German") << int(QLocale::German) << QStringLiteral("Open Sans")
                            << QStringLiteral("Open Sans Semibold");
}

void ScreenToolsControllerTest::fontsFollowTheLanguage()
{
    QFETCH(int, language);
    QFETCH(QString, normal);
    QFETCH(QString, bold);
    _language()->setRawValue(language);
    ScreenToolsController controller;

    QCOMPARE(controller.property("normalFontFamily").toString(), normal);
    QCOMPARE(controller.property("boldFontFamily").toString(), bold);
    double descent = 0;
    // invokeMethod() returns false when no invokable method fits the name and argument types, so
    // this also proves that QML can call it with an int.
    QVERIFY(QMetaObject::invokeMethod(&controller, "defaultFontDescent", Q_RETURN_ARG(double, descent),
                                      Q_ARG(int, 20)));
    QVERIFY(descent > 0);
    // The descent has to grow with the size: the value for 20 is compared with the one for 8.
    QVERIFY(descent > ScreenToolsController::defaultFontDescent(8));
}

// The class is declared in a .cpp file, so the .moc file has to be included after it, or its
// meta-object code would be missing at link time.
TAV_REGISTER_APP_TEST(ScreenToolsControllerTest)
#include "ScreenToolsControllerTest.moc"
