#pragma once

#include "ActuatorGeometry.h"
#include "TavPalette.h"

#include <QList>
#include <QPointF>
#include <QQuickImageProvider>

class QPainter;

namespace GeometryImage {

// Where a highlighted motor of the last drawing can be clicked.
struct ImageHitArea {
    ActuatorGeometry::Type type = ActuatorGeometry::Type::Motor;
    int index = 0;
    QPointF center;
    float radius = 0.0f;
};

// Draws the top view of the vehicle's motors for QML's "image://actuators/..."
// requests. Served as a pixmap provider, on the GUI thread, like every
// reader and writer of its lists.
class VehicleGeometryImageProvider : public QQuickImageProvider
{
public:
    // The one provider of the program, made on first use; once the QML
    // engine registered it, the engine owns it.
    static VehicleGeometryImageProvider* instance();

    VehicleGeometryImageProvider();

    QList<ActuatorGeometry>& actuators() { return _actuators; }

    // The id is ignored: callers vary it to get past the image cache.
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The index of the one highlighted motor of the last drawing under
    // position; -1 when none or more than one is.
    int getHighlightedMotorIndexAtPos(const QPointF& position) const;

private:
    struct Layout;

    QImage _draw(const QSize& size);
    void _drawMotor(QPainter& painter, const Layout& layout, const ActuatorGeometry& motor, float offset, bool lower);
    void _drawAxisLegend(QPainter& painter, const QPointF& origin);
    static void _drawArrow(QPainter& painter, const QPointF& from, const QPointF& to);

    QList<ActuatorGeometry> _actuators;
    QList<ImageHitArea> _hitAreas;
    TavPalette _palette;
};

} // namespace GeometryImage
