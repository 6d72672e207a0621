#include "TavPalette.h"
#include "TavTestRegistry.h"

#include <QColor>
#include <QTest>

class TavPaletteTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { TavPalette::setGlobalTheme(TavPalette::Dark); }
    void planColorsInEveryTheme_data();
    void planColorsInEveryTheme();
};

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

    const TavPalette first;
    const TavPalette second;
    for (const TavPalette* palette : {&first, &second}) {
        QCOMPARE(palette->mapMissionTrajectory(), QColor(0xbe, 0x78, 0x1c));
        QCOMPARE(palette->surveyPolygonInterior(), QColor(0x00, 0x80, 0x00));
        QCOMPARE(palette->property("surveyPolygonInterior").value<QColor>(), QColor(QStringLiteral("green")));
    }
}

TAV_REGISTER_TEST(TavPaletteTest)
#include "TavPaletteTest.moc"
