#pragma once

#include <QQuickImageProvider>

#include <functional>

class MultiVehicleManager;

namespace GeometryImage {

class VehicleGeometryImage;

// Serves QML's "image://actuators/<vehicle id>/<refresh>" requests with the
// geometry image of that vehicle: each vehicle's motors are its own. Served
// as a pixmap provider, on the GUI thread; the QML engine owns it, and
// nothing else holds it.
class VehicleGeometryImageProvider : public QQuickImageProvider
{
public:
    // The image of a vehicle id, null when there is none.
    using ImageLookup = std::function<VehicleGeometryImage*(int vehicleId)>;

    explicit VehicleGeometryImageProvider(ImageLookup lookup);

    // The provider for the vehicles of that manager.
    static VehicleGeometryImageProvider* forVehicles(MultiVehicleManager* vehicles);

    // Everything after the vehicle id is ignored: callers vary it to get past
    // the image cache. An unknown vehicle draws transparent.
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    ImageLookup _lookup;
};

} // namespace GeometryImage
