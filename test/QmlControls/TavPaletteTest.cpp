/*
 * Tests the application's colour palettes. The theme and the table of colours are shared between
 * TavPalette objects, while the enabled flag belongs to each object; together they pick one of
 * four stored values for a colour. Writing a colour or changing the theme is signalled to all
 * living palettes, writing the flag only to its own. Shared state outlives the objects, so
 * cleanup() returns to the Dark theme. TavMapPalette, tested last, has a switch of its own for
 * light colours.
 */
#include "TavMapPalette.h"
#include "TavPalette.h"
#include "TavTestRegistry.h"

#include <QColor>
#include <QSignalSpy>
#include <QTest>

class TavPaletteTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void planColorsInEveryTheme_data();
    void planColorsInEveryTheme();
    void colorTextsListEveryThemeAndGroup_data();
    void colorTextsListEveryThemeAndGroup();
    void colorNamesInTableOrder();
    void themeAndGroupPickTheColor_data();
    void themeAndGroupPickTheColor();
    void writeInDisabledGroupChangesOnlyThatValue();
    void everyPaletteHearsColorAndThemeChanges();
    void equalThemeTellsNobody();
    void colorGroupWriteAlwaysTellsThisPalette();
    void mapPaletteSwitchesTextAndOutline();
};

void TavPaletteTest::cleanup()
{
    // Tests that do not set a theme, such as the one that writes a colour, count on Dark being in
    // force.
    TavPalette::setGlobalTheme(TavPalette::Dark);
}

void TavPaletteTest::planColorsInEveryTheme_data()
{
    QTest::addColumn<TavPalette::Theme>("theme");
    QTest::newRow("light") << TavPalette::Light;
    QTest::newRow("dark") << TavPalette::Dark;
}

void TavPaletteTest::planColorsInEveryTheme()
{
    QFETCH(TavPalette::Theme, theme);
    TavPalette::setGlobalTheme(theme);

    // Two palettes are alive together, and both have to give the same colours.
    const TavPalette first;
    const TavPalette second;
    for (const TavPalette* palette : {&first, &second}) {
        QCOMPARE(palette->mapMissionTrajectory(), QColor(0xbe, 0x78, 0x1c));
        QCOMPARE(palette->surveyPolygonInterior(), QColor(0x00, 0x80, 0x00));
        // Qt's "green" is the SVG colour 0, 128, 0 and not the brighter 0, 255, 0, so this is the
        // same value as in the line above, read by name as QML would.
        QCOMPARE(palette->property("surveyPolygonInterior").value<QColor>(), QColor(QStringLiteral("green")));
    }
}

void TavPaletteTest::colorTextsListEveryThemeAndGroup_data()
{
    // Light-enabled, light-disabled, dark-enabled, dark-disabled; keywords
    // and upper-case digits come back as lower-case hex.
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("window") << QByteArray("windowColors")
                            << QStringList{"#ffffff", "#ffffff", "#222222", "#222222"};
    QTest::newRow("text") << QByteArray("textColors") << QStringList{"#000000", "#9d9d9d", "#ffffff", "#707070"};
    QTest::newRow("buttonText") << QByteArray("buttonTextColors")
                                << QStringList{"#000000", "#9d9d9d", "#ffffff", "#a6a6a6"};
    // The property name is the colour's name plus "Colors", which doubles the word for a colour
    // that already ends in "Color".
    QTest::newRow("toolStripHoverColor") << QByteArray("toolStripHoverColorColors")
                                         << QStringList{"#9d9d9d", "#585858", "#585d83", "#585858"};
    QTest::newRow("surveyPolygonInterior") << QByteArray("surveyPolygonInteriorColors")
                                           << QStringList{"#008000", "#008000", "#008000", "#008000"};
    QTest::newRow("surveyPolygonTerrainCollision") << QByteArray("surveyPolygonTerrainCollisionColors")
                                                   << QStringList{"#ff0000", "#ff0000", "#ff0000", "#ff0000"};
}

void TavPaletteTest::colorTextsListEveryThemeAndGroup()
{
    QFETCH(QByteArray, property);
    QFETCH(QStringList, texts);

    // The same list under either theme and group.
    TavPalette palette;
    // Disabled and Light would pick the second value for a single colour. The list still has to
    // hold all four, in the same order.
    palette.setColorGroupEnabled(false);
    TavPalette::setGlobalTheme(TavPalette::Light);
    QCOMPARE(palette.property(property.constData()).toStringList(), texts);
}

void TavPaletteTest::colorNamesInTableOrder()
{
    const TavPalette palette;
    const QStringList names = palette.property("colors").toStringList();
    // The count and the position 27 are fixed here, so adding or moving a colour in the table
    // means changing these lines as well.
    QCOMPARE(names.count(), 40);
    QCOMPARE(names.first(), QStringLiteral("window"));
    QCOMPARE(names.at(27), QStringLiteral("toolStripHoverColor"));
    QCOMPARE(names.last(), QStringLiteral("surveyPolygonTerrainCollision"));
    // Every name is a colour property with its text list.
    for (const QString& name : names) {
        // Reading by name catches a listed colour that has no property: the QVariant would be
        // invalid and so would the QColor.
        QVERIFY2(palette.property(name.toLatin1().constData()).value<QColor>().isValid(), qPrintable(name));
        QCOMPARE(palette.property((name + QStringLiteral("Colors")).toLatin1().constData()).toStringList().count(),
                 4);
    }
}

void TavPaletteTest::themeAndGroupPickTheColor_data()
{
    QTest::addColumn<TavPalette::Theme>("theme");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("window");
    // The window colour is the same in both groups and the text colour is not, so a row fails if
    // either the theme or the group is ignored.
    QTest::newRow("dark enabled") << TavPalette::Dark << true << QColor("#ffffff") << QColor("#222222");
    QTest::newRow("dark disabled") << TavPalette::Dark << false << QColor("#707070") << QColor("#222222");
    QTest::newRow("light enabled") << TavPalette::Light << true << QColor("#000000") << QColor("#ffffff");
    QTest::newRow("light disabled") << TavPalette::Light << false << QColor("#9d9d9d") << QColor("#ffffff");
}

void TavPaletteTest::themeAndGroupPickTheColor()
{
    QFETCH(TavPalette::Theme, theme);
    QFETCH(bool, enabled);
    QFETCH(QColor, text);
    QFETCH(QColor, window);

    TavPalette palette;
    // A new palette starts out enabled.
    QVERIFY(palette.colorGroupEnabled());
    // The theme changes after the palette was built, so the palette has to look it up later and
    // cannot keep the one it started with.
    TavPalette::setGlobalTheme(theme);
    palette.setColorGroupEnabled(enabled);
    QCOMPARE(palette.text(), text);
    QCOMPARE(palette.window(), window);
}

void TavPaletteTest::writeInDisabledGroupChangesOnlyThatValue()
{
    TavPalette disabled;
    disabled.setColorGroupEnabled(false);
    const TavPalette enabled;
    // Keeps the four texts as they were, to compare them one by one after the write.
    const QStringList before = enabled.alertBorderColors();

    // A write goes to the slot that theme and group select at that moment. With Dark in force and
    // the group disabled, that is the fourth, and QColor(1, 2, 3) reads back as "#010203".
    disabled.setAlertBorder(QColor(1, 2, 3));
    QCOMPARE(disabled.alertBorder(), QColor(1, 2, 3));
    QCOMPARE(enabled.alertBorder(), QColor("#808080"));
    // Dark-disabled is the only value that changed, for every palette.
    QCOMPARE(enabled.alertBorderColors(), QStringList({before.at(0), before.at(1), before.at(2), "#010203"}));
    // Built after the write and still shows the new colour, so the value sits in the shared table
    // and not in the palette that wrote it.
    TavPalette later;
    later.setColorGroupEnabled(false);
    QCOMPARE(later.alertBorder(), QColor(1, 2, 3));

    // The table outlives the palettes of this test, so later tests would otherwise meet "#010203".
    disabled.setAlertBorder(QColor("#808080"));
}

void TavPaletteTest::everyPaletteHearsColorAndThemeChanges()
{
    TavPalette first;
    TavPalette second;
    QSignalSpy firstSpy(&first, &TavPalette::paletteChanged);
    QSignalSpy secondSpy(&second, &TavPalette::paletteChanged);

    // A write tells every palette, also when the colour stays the same.
    first.setColorRed(first.colorRed());
    QCOMPARE(firstSpy.count(), 1);
    QCOMPARE(secondSpy.count(), 1);

    // The property is set on one palette but changes the theme for both, which adds one signal to
    // each spy.
    second.setProperty("globalTheme", TavPalette::Light);
    QCOMPARE(TavPalette::globalTheme(), TavPalette::Light);
    QCOMPARE(firstSpy.count(), 2);
    QCOMPARE(secondSpy.count(), 2);
}

void TavPaletteTest::equalThemeTellsNobody()
{
    TavPalette palette;
    QSignalSpy spy(&palette, &TavPalette::paletteChanged);
    // Dark is already in force, and neither the static setter nor the property may signal when
    // nothing changes.
    TavPalette::setGlobalTheme(TavPalette::Dark);
    palette.setProperty("globalTheme", TavPalette::Dark);
    QCOMPARE(spy.count(), 0);
}

void TavPaletteTest::colorGroupWriteAlwaysTellsThisPalette()
{
    TavPalette palette;
    TavPalette other;
    QSignalSpy spy(&palette, &TavPalette::paletteChanged);
    QSignalSpy otherSpy(&other, &TavPalette::paletteChanged);
    // The group is enabled already, yet the write signals: this setter does not compare first,
    // unlike the theme's. The other palette has its own flag and stays silent.
    palette.setColorGroupEnabled(true);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(otherSpy.count(), 0);
}

void TavPaletteTest::mapPaletteSwitchesTextAndOutline()
{
    TavMapPalette palette;
    QSignalSpy spy(&palette, &TavMapPalette::paletteChanged);
    QCOMPARE(palette.text(), QColor(0, 0, 0));
    // The outline is the opposite of the text colour, with an alpha of 192 out of 255, about three
    // quarters opaque.
    QCOMPARE(palette.textOutline(), QColor(255, 255, 255, 192));

    palette.setLightColors(true);
    QCOMPARE(palette.text(), QColor(255, 255, 255));
    QCOMPARE(palette.textOutline(), QColor(0, 0, 0, 192));
    QCOMPARE(spy.count(), 1);

    palette.setLightColors(true);
    // Writing the same value again adds no signal, so the count stays at 1.
    QCOMPARE(spy.count(), 1);
}

TAV_REGISTER_TEST(TavPaletteTest)
#include "TavPaletteTest.moc"
