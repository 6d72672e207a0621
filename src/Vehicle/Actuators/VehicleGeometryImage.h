#pragma once

#include "ActuatorGeometry.h"
#include "TavPalette.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>

class QPainter;

namespace GeometryImage {

// Where a highlighted motor of the last drawing can be clicked.
struct ImageHitArea {
    ActuatorGeometry::Type type = ActuatorGeometry::Type::Motor;
    int index = 0;
    QPointF center;
    float radius = 0.0f;
};

// The top view of one vehicle's motors: the actuator model fills the list
// from its mixer, the image provider draws it for the page, and the drawing
// tells which highlighted motor lies under a click. Read and written on the
// GUI thread only.
class VehicleGeometryImage
{
public:
    QList<ActuatorGeometry>& actuators() { return _actuators; }

    // The image at size; an empty one for a size without pixels.
    QImage draw(const QSize& size);

    // The index of the one highlighted motor of the last drawing under
    // position; -1 when none or more than one is.
    int getHighlightedMotorIndexAtPos(const QPointF& position) const;

    // The indices of the motors a drawing shows, in list order: none when
    // the geometry has no extent to draw.
    QList<int> drawnMotors() const;

private:
    struct Layout;
    struct Bounds;

    bool _bounds(Bounds& bounds) const;
    void _drawMotor(QPainter& painter, const Layout& layout, const ActuatorGeometry& motor, float offset, bool lower);
    void _drawAxisLegend(QPainter& painter, const QPointF& origin);
    static void _drawArrow(QPainter& painter, const QPointF& from, const QPointF& to);

    QList<ActuatorGeometry> _actuators;
    QList<ImageHitArea> _hitAreas;
    TavPalette _palette;
};

} // namespace GeometryImage
