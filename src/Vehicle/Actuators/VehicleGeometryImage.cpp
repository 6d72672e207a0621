/*
 * Paints a top view of the vehicle's motors and finds which highlighted motor lies under a point.
 * draw() takes the extent of the actuators from _bounds(), derives a Layout that maps positions to
 * pixels, then paints arms, body, legend and motors in that order. While painting, _drawMotor()
 * records a hit area for each highlighted motor, and getHighlightedMotorIndexAtPos() searches
 * those, so its answers refer to the latest draw(). drawnMotors() uses the same _bounds() test,
 * which ties its list to what draw() can show.
 */
#include "VehicleGeometryImage.h"

#include <QFont>
#include <QPainter>
#include <QPolygonF>
#include <QVector2D>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace GeometryImage {

namespace {

const QColor clockwiseColor(21, 158, 31, 200);
const QColor counterClockwiseColor(78, 195, 232, 200);
const QColor highlightColor(255, 68, 43, 200);
const QColor bodyColor(150, 150, 150, 255);

constexpr float minExtent = 0.0001f;
// Motors closer than this (in the units of the geometry) are drawn as a
// coaxial pair.
constexpr float coaxialDistance = 0.03f;
constexpr int maxEntriesForLargeMotors = 6;
constexpr float largeMotorFactor = 0.31f;
constexpr float smallMotorFactor = 0.25f;
// Slightly more than fontFactor, so the number of a lower motor fits into the strip that shows
// below the upper one.
constexpr float lowerOffsetFactor = 0.4f * 1.1f;
constexpr float fontFactor = 0.4f;
constexpr float margin = 10.0f;
constexpr float legendSpace = 15.0f;
constexpr float legendRoom = 60.0f;
constexpr float armWidth = 6.0f;
constexpr float bodyFactor = 0.8f;
constexpr float bodyCornerRadius = 6.0f;
constexpr float spinArrowWidth = 2.5f;
constexpr float spinArrowTilt = 25.0f;
constexpr float spinArrowSpan = 50.0f;
constexpr float spinArrowHead = 3.0f;
constexpr float spinArrowHeadHalfWidth = 3.75f;
constexpr float legendFontSize = 15.0f;
constexpr float legendOffset = 7.5f;
constexpr float legendPenWidth = 1.5f;
constexpr float arrowHeadLength = 8.0f;
constexpr float arrowHeadHalfWidth = 3.0f;
constexpr float arrowLineStart = 4.0f;
constexpr int arrowLighterFactor = 130;
constexpr int arrowDarkerFactor = 200;
// QPainter::drawArc() takes its angles in sixteenths of a degree.
constexpr int arcUnitsPerDegree = 16;

} // namespace

// Pixel sizes and the mapping for one image. centerX and centerY are where the origin of the
// geometry lands, which need not be the middle of the image.
struct VehicleGeometryImage::Layout {
    float motorSize;
    float fontSize;
    float scale;
    float centerX;
    float centerY;

    QPointF point(const QVector3D& position) const
    {
        // Position x points up in the image and position y to the right. With scale 100 and centre
        // (200, 200), position (1, 0.5) lands at (250, 100).
        return QPointF(position.y() * scale + centerX, centerY - position.x() * scale);
    }
};

struct VehicleGeometryImage::Bounds {
    float minX;
    float maxX;
    float minY;
    float maxY;
};

// The position must be in the pixels of the last drawn image. Where two hit areas overlap the
// click is ambiguous and gives -1, as does a click outside all of them.
int VehicleGeometryImage::getHighlightedMotorIndexAtPos(const QPointF& position) const
{
    int found = -1;
    int hits = 0;
    for (const ImageHitArea& area : _hitAreas) {
        const QPointF delta = position - area.center;
        if (area.type == ActuatorGeometry::Type::Motor && std::hypot(delta.x(), delta.y()) < area.radius) {
            found = area.index;
            ++hits;
        }
    }
    return hits == 1 ? found : -1;
}

QList<int> VehicleGeometryImage::drawnMotors() const
{
    QList<int> motors;
    Bounds bounds;
    if (!_bounds(bounds)) {
        return motors;
    }
    for (const ActuatorGeometry& actuator : _actuators) {
        if (actuator.type == ActuatorGeometry::Type::Motor) {
            motors.append(actuator.index);
        }
    }
    return motors;
}

// Takes in actuators of every type, not just motors. False for fewer than two, or when they all
// share one x or one y, because draw() divides by both extents. With fewer than two, bounds is not
// written, so test the result before reading it.
bool VehicleGeometryImage::_bounds(Bounds& bounds) const
{
    if (_actuators.size() < 2) {
        return false;
    }
    bounds.minX = bounds.maxX = _actuators.first().position.x();
    bounds.minY = bounds.maxY = _actuators.first().position.y();
    for (const ActuatorGeometry& actuator : _actuators) {
        bounds.minX = std::min(bounds.minX, actuator.position.x());
        bounds.maxX = std::max(bounds.maxX, actuator.position.x());
        bounds.minY = std::min(bounds.minY, actuator.position.y());
        bounds.maxY = std::max(bounds.maxY, actuator.position.y());
    }
    return bounds.maxX - bounds.minX >= minExtent && bounds.maxY - bounds.minY >= minExtent;
}

QImage VehicleGeometryImage::draw(const QSize& size)
{
    // Cleared before the early returns, so that an image without motors leaves no clickable areas
    // behind.
    _hitAreas.clear();
    if (size.width() <= 0 || size.height() <= 0) {
        return QImage();
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    Bounds bounds;
    if (!_bounds(bounds)) {
        return image;
    }
    const float minX = bounds.minX;
    const float maxX = bounds.maxX;
    const float minY = bounds.minY;
    const float maxY = bounds.maxY;

    QList<ActuatorGeometry> upper;
    QList<ActuatorGeometry> lower;
    QList<ActuatorGeometry> motors;
    for (const ActuatorGeometry& actuator : qAsConst(_actuators)) {
        if (actuator.type != ActuatorGeometry::Type::Motor) {
            continue;
        }
        // The height is dropped from the comparison: of two motors stacked on one arm, the first
        // in the list becomes the upper one and the later one the lower.
        const bool coaxial = std::any_of(motors.cbegin(), motors.cend(), [&actuator](const ActuatorGeometry& other) {
            return (other.position.toVector2D() - actuator.position.toVector2D()).length() < coaxialDistance;
        });
        (coaxial ? lower : upper).append(actuator);
        motors.append(actuator);
    }

    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

    const float width = static_cast<float>(size.width());
    const float height = static_cast<float>(size.height());
    float w = width - margin;
    float h = height - margin;
    float originX = 0.0f;
    // A narrow image has no spare room beside the geometry for the axis legend, so the drawing
    // shrinks and moves right. At 300 x 300, w and h fall from 290 to 275 and the origin moves by
    // 15; at 400 x 300 nothing changes.
    if (width < height + legendRoom) {
        w -= legendSpace;
        h -= legendSpace;
        originX = legendSpace;
    }
    Layout layout;
    layout.motorSize =
        (_actuators.size() > maxEntriesForLargeMotors ? smallMotorFactor : largeMotorFactor) * std::min(w, h);
    const float lowerOffset = lower.isEmpty() ? 0.0f : lowerOffsetFactor * layout.motorSize;
    // One scale for both axes keeps the proportions. A motor size is taken off because discs reach
    // half their size beyond the outermost centres. At 400 x 300 with four motors at ±0.5, the
    // motor size is 89.9 and the scale min(300.1, 200.1) = 200.1; the top discs then end 5 pixels
    // from the edge, half the margin.
    layout.scale = std::min((w - layout.motorSize) / (maxY - minY), (h - lowerOffset - layout.motorSize) / (maxX - minX));
    // The last term moves the midpoint of the bounds, rather than the origin, to the middle of the
    // drawing area.
    layout.centerX = w / 2 + originX + margin / 2 - (maxY + minY) / 2 * layout.scale;
    layout.centerY = (h - lowerOffset) / 2 + margin / 2 + (maxX + minX) / 2 * layout.scale;
    layout.fontSize = fontFactor * layout.motorSize;
    const float s = layout.motorSize;
    const QPointF center(layout.centerX, layout.centerY);

    painter.setPen(QPen(bodyColor, armWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // A lower motor shares the arm of its upper one. The body is painted afterwards and covers the
    // point where the arms meet.
    for (const ActuatorGeometry& motor : qAsConst(upper)) {
        painter.drawLine(center, layout.point(motor.position));
    }
    painter.setPen(bodyColor);
    painter.setBrush(bodyColor);
    const float body = bodyFactor * s;
    painter.drawRoundedRect(QRectF(center.x() - body / 2, center.y() - body / 2, body, body), bodyCornerRadius,
                            bodyCornerRadius, Qt::AbsoluteSize);

    painter.setPen(Qt::NoPen);
    painter.setBrush(highlightColor);
    // Points up, towards positive x, to mark the front.
    painter.drawPolygon(QPolygonF({QPointF(center.x() - s / 8, center.y() + s / 4),
                                   QPointF(center.x(), center.y() - s / 4),
                                   QPointF(center.x() + s / 8, center.y() + s / 4)}));

    _drawAxisLegend(painter, QPointF(legendOffset, height - legendOffset));

    // Lower motors come first so that the upper discs cover them, leaving only the strip at the
    // bottom visible.
    for (const ActuatorGeometry& motor : qAsConst(lower)) {
        _drawMotor(painter, layout, motor, lowerOffset, true);
    }
    for (const ActuatorGeometry& motor : qAsConst(upper)) {
        _drawMotor(painter, layout, motor, 0.0f, false);
    }
    return image;
}

void VehicleGeometryImage::_drawMotor(QPainter& painter, const Layout& layout, const ActuatorGeometry& motor,
                                      float offset, bool lower)
{
    const float s = layout.motorSize;
    const bool clockwise = motor.spinDirection == ActuatorGeometry::SpinDirection::Clockwise;
    const QColor color = clockwise ? clockwiseColor : counterClockwiseColor;
    QColor arrowColor = color;
    arrowColor.setAlpha(255);
    arrowColor = TavPalette::globalTheme() == TavPalette::Dark ? arrowColor.lighter(arrowLighterFactor)
                                                               : arrowColor.darker(arrowDarkerFactor);

    QPointF p = layout.point(motor.position);
    p.ry() += offset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(p, s / 2, s / 2);

    // For a lower motor the box is just the uncovered strip. With s = 100, offset 44 and the pair
    // at y = 100, the upper disc ends at 150 and the lower one at 194, and the box spans those 44
    // pixels.
    const QRectF labelBox = lower ? QRectF(p.x() - s / 2, p.y() + s / 2 - offset, s, offset)
                                  : QRectF(p.x() - s / 2, p.y() - s / 2, s, s);
    if (motor.highlighted) {
        const float radius = lower ? layout.fontSize / 2 : s / 2;
        painter.setPen(highlightColor);
        painter.setBrush(highlightColor);
        painter.drawEllipse(labelBox.center(), radius, radius);
        // The same circle as the one painted, so the clickable area is exactly what the user sees
        // highlighted.
        _hitAreas.append(ImageHitArea{motor.type, motor.index, labelBox.center(), radius});
    }

    painter.setPen(_palette.text());
    QFont font = painter.font();
    // QFont accepts only pixel sizes above 0, which a tiny image would otherwise round down to.
    font.setPixelSize(std::max(1, qRound(layout.fontSize)));
    painter.setFont(font);
    // The offset changes only the number shown; the hit area keeps the plain index.
    painter.drawText(labelBox, Qt::AlignCenter, QString::number(motor.index + motor.labelIndexOffset));

    painter.setPen(QPen(arrowColor, spinArrowWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(arrowColor);
    const float m = clockwise ? -1.0f : 1.0f;
    // Angles grow clockwise from the right, so 30 and 150 put both arrows of a lower motor in its
    // bottom half, where the upper disc hides less of them.
    const float baseAngles[2] = {lower ? 30.0f : 0.0f, lower ? 150.0f : 180.0f};
    for (const float baseAngle : baseAngles) {
        painter.save();
        painter.translate(p);
        // The tilt is half the span, which centres each arc on its base angle. For clockwise, m =
        // -1 turns the painter 25 degrees further and the arc runs 50 degrees back from there,
        // with the head at its start pointing down on the right-hand side. Counter-clockwise
        // mirrors this.
        painter.rotate(baseAngle - m * spinArrowTilt);
        painter.drawArc(QRectF(-s / 2, -s / 2, s, s), 0, qRound(-m * spinArrowSpan * arcUnitsPerDegree));
        painter.drawPolygon(QPolygonF({QPointF(s / 2 - spinArrowHead, spinArrowHeadHalfWidth * m),
                                       QPointF(s / 2, -spinArrowHeadHalfWidth * m),
                                       QPointF(s / 2 + spinArrowHead, spinArrowHeadHalfWidth * m)}));
        painter.restore();
    }
}

void VehicleGeometryImage::_drawArrow(QPainter& painter, const QPointF& from, const QPointF& to)
{
    const QPointF delta = to - from;
    painter.save();
    painter.translate(to);
    // Moves the tip to the origin and turns the tail onto the positive y axis. An upward arrow has
    // the angle -90 and needs no rotation; one to the right is rotated by 90 degrees.
    painter.rotate(qRadiansToDegrees(std::atan2(delta.y(), delta.x())) + 90.0);
    // Starts inside the head, which is 8 long, so that the line's square end does not blunt the
    // tip.
    painter.drawLine(QPointF(0, arrowLineStart), QPointF(0, std::hypot(delta.x(), delta.y())));
    painter.drawPolygon(QPolygonF({QPointF(-arrowHeadHalfWidth, arrowHeadLength), QPointF(0, 0),
                                   QPointF(arrowHeadHalfWidth, arrowHeadLength)}));
    painter.restore();
}

// The axes match Layout::point(): x up, y to the right. Both arrows start at origin, near the
// bottom left corner.
void VehicleGeometryImage::_drawAxisLegend(QPainter& painter, const QPointF& origin)
{
    const QColor color = _palette.text();
    painter.setPen(QPen(color, legendPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(color);
    QFont font = painter.font();
    font.setPixelSize(static_cast<int>(legendFontSize));
    painter.setFont(font);
    const float length = 2 * legendFontSize;

    const QPointF xTip(origin.x(), origin.y() - length);
    _drawArrow(painter, origin, xTip);
    painter.drawText(QRectF(xTip.x() - length, xTip.y() - length, 2 * length, length),
                     Qt::AlignHCenter | Qt::AlignBottom, QStringLiteral("x"));

    const QPointF yTip(origin.x() + length, origin.y());
    _drawArrow(painter, origin, yTip);
    painter.drawText(QRectF(yTip.x(), yTip.y() - length / 2, length, length), Qt::AlignLeft | Qt::AlignBaseline,
                     QStringLiteral(" y"));
}

} // namespace GeometryImage
