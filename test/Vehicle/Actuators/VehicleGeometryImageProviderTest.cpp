/*
 * Draws small sets of motors at a fixed size and checks the result in two ways: by sampling pixels
 * at worked-out positions and by asking which motor a click there would select. A drawing also
 * renews the click targets and the list of drawn motors, so those queries refer to the latest
 * draw. The last two tests go through the image provider, whose ids hold a vehicle id and a second
 * part that makes QML ask again, and which finds the image to draw through a callback.
 */
#include "VehicleGeometryImageProvider.h"

#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "VehicleGeometryImage.h"

#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QtMath>

#include <cmath>
#include <memory>

using GeometryImage::VehicleGeometryImage;
using GeometryImage::VehicleGeometryImageProvider;

// Both types travel through QTest columns, the geometry inside a QList, so QVariant must know
// them.
Q_DECLARE_METATYPE(TavPalette::Theme)
Q_DECLARE_METATYPE(ActuatorGeometry)

namespace {

// The coordinates worked out below hold for this size only: the motors of quad() fill an area 275
// wide, from x 20 to 295, starting at y 5.
constexpr int side = 300;
constexpr int colourTolerance = 3;

// x points forward and y to the right, so y becomes the horizontal pixel position and a larger x
// lies higher up: (0.25, 0.25) is drawn at the top right.
ActuatorGeometry motor(int index, float x, float y, ActuatorGeometry::SpinDirection spin, bool highlighted = false)
{
    ActuatorGeometry geometry;
    geometry.type = ActuatorGeometry::Type::Motor;
    geometry.index = index;
    geometry.position = QVector3D(x, y, 0.0f);
    geometry.spinDirection = spin;
    geometry.highlighted = highlighted;
    return geometry;
}

using Spin = ActuatorGeometry::SpinDirection;

// Front right, rear left, front left, rear right.
QList<ActuatorGeometry> quad(bool highlightFirst = false)
{
    // Motors on the same diagonal spin the same way. The extent is 0.5 in both directions, which
    // the scales computed in the tests build on.
    return {motor(0, 0.25f, 0.25f, Spin::CounterClockwise, highlightFirst),
            motor(1, -0.25f, -0.25f, Spin::CounterClockwise), motor(2, 0.25f, -0.25f, Spin::Clockwise),
            motor(3, -0.25f, 0.25f, Spin::Clockwise)};
}

// Alpha is compared too, which tells a translucent disc (200) from an opaque arrow (255).
bool near(const QColor& actual, const QColor& expected)
{
    return qAbs(actual.red() - expected.red()) <= colourTolerance &&
           qAbs(actual.green() - expected.green()) <= colourTolerance &&
           qAbs(actual.blue() - expected.blue()) <= colourTolerance &&
           qAbs(actual.alpha() - expected.alpha()) <= colourTolerance;
}

// A pixmap's image in the format of a drawing, for comparing the two.
QImage argb(const QImage& image)
{
    // QImage's operator== treats images of different formats as unequal, even with the same
    // pixels.
    return image.convertToFormat(QImage::Format_ARGB32);
}

QString describe(const QColor& colour)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(colour.alpha());
}

} // namespace

// Counts what QML asks of it.
class CountingProvider : public VehicleGeometryImageProvider
{
public:
    using VehicleGeometryImageProvider::VehicleGeometryImageProvider;

    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        ++requests;
        return VehicleGeometryImageProvider::requestPixmap(id, size, requestedSize);
    }

    int requests = 0;
};

class VehicleGeometryImageProviderTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void quadIsDrawnInItsColours_data();
    void quadIsDrawnInItsColours();
    void coaxialMotorIsDrawnLower();
    void moreThanSixEntriesShrinkTheMotors();
    void onlyHighlightedMotorsAreClickable();
    void overlappingHitAreasSelectNone();
    void degenerateGeometryIsTransparent_data();
    void degenerateGeometryIsTransparent();
    void qmlImageLoadsThroughTheProvider();
    void eachVehicleIdGetsItsOwnImage();

private:
    QImage _draw(const QList<ActuatorGeometry>& actuators);

    // Shared by the test slots and never reset between them, so a test sets its own actuators
    // before it draws or queries.
    VehicleGeometryImage _image;
};

void VehicleGeometryImageProviderTest::cleanup()
{
    // The theme is global and would carry over into later tests. Reset here rather than at the end
    // of a test, since a failed check returns early but cleanup() still runs.
    TavPalette::setGlobalTheme(TavPalette::Light);
}

// Query click targets and drawn motors only after this call, as draw() brings them up to date with
// the new actuators.
QImage VehicleGeometryImageProviderTest::_draw(const QList<ActuatorGeometry>& actuators)
{
    _image.actuators() = actuators;
    return _image.draw(QSize(side, side));
}

// No colour columns: the disc colours are expected to be the same in both themes, only the spin
// arrow differs.
void VehicleGeometryImageProviderTest::quadIsDrawnInItsColours_data()
{
    QTest::addColumn<TavPalette::Theme>("theme");
    QTest::newRow("light") << TavPalette::Light;
    QTest::newRow("dark") << TavPalette::Dark;
}

void VehicleGeometryImageProviderTest::quadIsDrawnInItsColours()
{
    QFETCH(TavPalette::Theme, theme);
    TavPalette::setGlobalTheme(theme);

    const QImage image = _draw(quad());

    // s = 85.25: the front right motor's disc is centred on (252.375, 47.625),
    // the front left's on (62.625, 47.625); probed left of their numbers.
    const QColor counterClockwise(78, 195, 232, 200);
    const QColor clockwise(21, 158, 31, 200);
    QVERIFY2(near(image.pixelColor(227, 48), counterClockwise), qPrintable(describe(image.pixelColor(227, 48))));
    QVERIFY2(near(image.pixelColor(37, 48), clockwise), qPrintable(describe(image.pixelColor(37, 48))));
    // The forward mark on the body centre (157.5, 142.5).
    QVERIFY2(image.pixelColor(157, 142).red() > 200, qPrintable(describe(image.pixelColor(157, 142))));

    // The head of the front right motor's first spin arrow: its middle lies
    // at (s/2, 1.25) turned by -25 degrees.
    const double angle = qDegreesToRadians(-25.0);
    // Pixel y grows downwards, so the turn by -25 degrees raises the point: head is about (39.16,
    // -16.88), on the disc's rim, and the probe rounds to (292, 31).
    const QPointF head(42.625 * std::cos(angle) - 1.25 * std::sin(angle),
                       42.625 * std::sin(angle) + 1.25 * std::cos(angle));
    const QPoint probe = (QPointF(252.375, 47.625) + head).toPoint();
    QColor arrow(78, 195, 232, 255);
    // darker(200) halves the brightness, taking blue from 232 to 116.
    arrow = theme == TavPalette::Dark ? arrow.lighter(130) : arrow.darker(200);
    QVERIFY2(near(image.pixelColor(probe), arrow), qPrintable(describe(image.pixelColor(probe))));
    // Being drawn does not make a motor clickable: none is highlighted here, yet all four are
    // listed as drawn.
    QCOMPARE(_image.getHighlightedMotorIndexAtPos(QPointF(252.375, 47.625)), -1);
    QCOMPARE(_image.drawnMotors(), (QList<int>{0, 1, 2, 3}));
}

void VehicleGeometryImageProviderTest::coaxialMotorIsDrawnLower()
{
    QList<ActuatorGeometry> actuators = quad();
    // The partners share the positions of motors 0 and 1. Only motor 4 is highlighted, so a hit
    // can come from nothing but the lower front right motor.
    actuators.append(motor(4, 0.25f, 0.25f, Spin::Clockwise, true));
    actuators.append(motor(5, -0.25f, -0.25f, Spin::Clockwise));

    const QImage image = _draw(actuators);

    // Room for the lower row: F = 0.44 s = 37.51, so the scale becomes
    // (275 - 37.51 - 85.25) / 0.5 and the body centre moves up to y 123.745.
    // Rotor 0 sits at (233.62, 47.625), its partner 37.51 lower, and the
    // partner's number in the strip y 90.25 to 127.76.
    const QPointF stripCentre(233.62, 109.0);
    QCOMPARE(_image.getHighlightedMotorIndexAtPos(stripCentre), 4);
    // y 60 is within the lower motor's circle, which starts at 42.51, but the upper disc covers it
    // there and is not highlighted.
    QCOMPARE(_image.getHighlightedMotorIndexAtPos(QPointF(233.62, 60.0)), -1);
    const QColor upper = image.pixelColor(210, 48);
    QVERIFY2(near(upper, QColor(78, 195, 232, 200)), qPrintable(describe(upper)));
    // Below the upper disc, beside the number's highlight: the lower motor's colour.
    const QColor lower = image.pixelColor(205, 112);
    QVERIFY2(near(lower, QColor(21, 158, 31, 200)), qPrintable(describe(lower)));
}

void VehicleGeometryImageProviderTest::moreThanSixEntriesShrinkTheMotors()
{
    QList<ActuatorGeometry> actuators = quad(true);
    // Servos count towards the limit as well: four motors and three servos make seven entries.
    // Their positions stay within the quad's extent and leave the scale alone.
    for (int i = 0; i < 3; ++i) {
        ActuatorGeometry servo;
        servo.type = ActuatorGeometry::Type::Servo;
        servo.index = i;
        servo.position = QVector3D(0.1f * i, 0.0f, 0.0f);
        actuators.append(servo);
    }

    _draw(actuators);

    // s = 0.25 x 275: the front right motor at (260.625, 39.375) with radius 34.375.
    QCOMPARE(_image.getHighlightedMotorIndexAtPos(QPointF(260.625 - 30, 39.375)), 0);
    // 38 lies between the small radius 34.375 and the large 42.625, so this distance tells the two
    // sizes apart.
    QCOMPARE(_image.getHighlightedMotorIndexAtPos(QPointF(260.625 - 38, 39.375)), -1);

    actuators.removeLast();
    _draw(actuators);
    // Six entries keep the large motors, radius 42.625 around (252.375, 47.625).
    QCOMPARE(_image.getHighlightedMotorIndexAtPos(QPointF(252.375 - 38, 47.625)), 0);
}

void VehicleGeometryImageProviderTest::onlyHighlightedMotorsAreClickable()
{
    const QImage image = _draw(quad(true));

    QCOMPARE(_image.getHighlightedMotorIndexAtPos(QPointF(252.375, 47.625)), 0);
    QCOMPARE(_image.getHighlightedMotorIndexAtPos(QPointF(62.625, 47.625)), -1);
    // Without the highlight this pixel would be (78, 195, 232) and miss both bounds.
    const QColor highlighted = image.pixelColor(227, 48);
    QVERIFY2(highlighted.red() > 200 && highlighted.green() < 120, qPrintable(describe(highlighted)));
}

void VehicleGeometryImageProviderTest::overlappingHitAreasSelectNone()
{
    // The third motor gives the layout an extent along x; the first two alone would form a line,
    // which is not drawn. The y extent of 0.55 sets the scale: 189.75 / 0.55 = 345.
    _draw({motor(0, 0.25f, 0.25f, Spin::Clockwise, true), motor(1, 0.25f, 0.30f, Spin::Clockwise, true),
           motor(2, -0.25f, -0.25f, Spin::Clockwise)});

    // Scale 345: motor 0 at (235.125, 56.25), motor 1 at (252.375, 56.25).
    QCOMPARE(_image.getHighlightedMotorIndexAtPos(QPointF(243.75, 56.25)), -1);
    QCOMPARE(_image.getHighlightedMotorIndexAtPos(QPointF(205.125, 56.25)), 0);
}

void VehicleGeometryImageProviderTest::degenerateGeometryIsTransparent_data()
{
    // Each row has no extent in at least one direction. The motors are highlighted, so a missing
    // hit cannot be put down to a missing highlight.
    QTest::addColumn<QList<ActuatorGeometry>>("actuators");

    QTest::newRow("single") << QList<ActuatorGeometry>{motor(0, 0.25f, 0.25f, Spin::Clockwise, true)};
    QTest::newRow("along x") << QList<ActuatorGeometry>{motor(0, 0.25f, 0.0f, Spin::Clockwise, true),
                                                        motor(1, -0.25f, 0.0f, Spin::Clockwise, true)};
    QTest::newRow("along y") << QList<ActuatorGeometry>{motor(0, 0.0f, 0.25f, Spin::Clockwise, true),
                                                        motor(1, 0.0f, -0.25f, Spin::Clockwise, true)};
}

void VehicleGeometryImageProviderTest::degenerateGeometryIsTransparent()
{
    QFETCH(QList<ActuatorGeometry>, actuators);
    // Leaves a click target at (252.375, 47.625), which the degenerate drawing must then clear.
    _draw(quad(true));

    const QImage image = _draw(actuators);

    QCOMPARE(image.size(), QSize(side, side));
    QImage transparent(image.size(), image.format());
    transparent.fill(Qt::transparent);
    QVERIFY(image == transparent);
    QCOMPARE(_image.getHighlightedMotorIndexAtPos(QPointF(252.375, 47.625)), -1);
    // Nothing to click: motor assignment must not count these motors.
    QVERIFY(_image.drawnMotors().isEmpty());
}

void VehicleGeometryImageProviderTest::qmlImageLoadsThroughTheProvider()
{
    QQmlEngine engine;
    _image.actuators() = quad();
    // The engine takes ownership of the provider, so it is not deleted here; the plain pointer
    // serves to read the count while the engine lives.
    auto* provider = new CountingProvider([this](int vehicleId) { return vehicleId == 1 ? &_image : nullptr; });
    engine.addImageProvider(QStringLiteral("actuators"), provider);
    QQmlComponent component(&engine);
    // second starts without a source, so the first request counted belongs to first alone. The
    // aliases make both images reachable from the root object.
    component.setData(R"(
        import QtQuick 2.15
        Item {
            property alias first: first
            property alias second: second
            Image { id: first; source: "image://actuators/1/1"; sourceSize.width: 300; sourceSize.height: 300 }
            Image { id: second; sourceSize.width: 300; sourceSize.height: 300 }
        })",
                      QUrl());
    // Declared after the engine, so the items are destroyed before it.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* first = root->property("first").value<QQuickItem*>();
    auto* second = root->property("second").value<QQuickItem*>();
    // The value of Image.Ready in QML.
    const int ready = 1;
    QTRY_COMPARE_WITH_TIMEOUT(first->property("status").toInt(), ready, TavTestWaits::arrivalMs);
    QCOMPARE(first->property("implicitWidth").toReal(), 300.0);
    QCOMPARE(provider->requests, 1);

    // The same id comes from the cache; a new one is drawn afresh.
    second->setProperty("source", QStringLiteral("image://actuators/1/1"));
    QTRY_COMPARE_WITH_TIMEOUT(second->property("status").toInt(), ready, TavTestWaits::arrivalMs);
    QCOMPARE(provider->requests, 1);
    // Only the part after the vehicle id changes, which is enough to miss QML's pixmap cache and
    // have the same vehicle drawn again.
    second->setProperty("source", QStringLiteral("image://actuators/1/2"));
    QTRY_COMPARE_WITH_TIMEOUT(provider->requests, 2, TavTestWaits::arrivalMs);
}

void VehicleGeometryImageProviderTest::eachVehicleIdGetsItsOwnImage()
{
    // Vehicle 1 a quad waiting for its first motor to be clicked, vehicle 2
    // a wide pair of motors.
    VehicleGeometryImage first;
    first.actuators() = quad(true);
    VehicleGeometryImage second;
    // Motor 2 sits ahead of the pair to give the layout an extent along x; without it the drawing
    // would be transparent.
    second.actuators() = {motor(0, 0.0f, -1.0f, Spin::Clockwise), motor(1, 0.0f, 1.0f, Spin::Clockwise),
                          motor(2, 0.5f, 0.0f, Spin::Clockwise)};
    VehicleGeometryImageProvider provider([&first, &second](int vehicleId) -> VehicleGeometryImage* {
        return vehicleId == 1 ? &first : vehicleId == 2 ? &second : nullptr;
    });
    const QSize requested(side, side);

    QSize size;
    // Both requests end in 7, so only the vehicle id can account for the different pictures.
    const QImage firstImage = provider.requestPixmap(QStringLiteral("1/7"), &size, requested).toImage();
    QCOMPARE(size, requested);
    QCOMPARE(argb(firstImage), argb(first.draw(requested)));
    const QImage secondImage = provider.requestPixmap(QStringLiteral("2/7"), &size, requested).toImage();
    QCOMPARE(argb(secondImage), argb(second.draw(requested)));
    QVERIFY(firstImage != secondImage);
    // Drawing the second vehicle left the first one's click targets alone.
    QCOMPARE(first.getHighlightedMotorIndexAtPos(QPointF(252.375, 47.625)), 0);
    QCOMPARE(first.drawnMotors(), (QList<int>{0, 1, 2, 3}));
    QCOMPARE(second.drawnMotors(), (QList<int>{0, 1, 2}));

    QImage transparent(requested, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    // An unknown vehicle, an id that merely starts with a number and an empty id: each must still
    // give a picture of the requested size, and "1x" must not pass for vehicle 1.
    for (const QString& id : {QStringLiteral("3/1"), QStringLiteral("1x/1"), QString()}) {
        const QImage image = argb(provider.requestPixmap(id, &size, requested).toImage());
        QCOMPARE(size, requested);
        QVERIFY2(image == transparent, qPrintable(id));
    }
}

TAV_REGISTER_TEST(VehicleGeometryImageProviderTest)
#include "VehicleGeometryImageProviderTest.moc"
