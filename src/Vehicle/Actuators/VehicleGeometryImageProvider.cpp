/*
 * Reads a vehicle id from an image request, finds that vehicle's geometry image through a
 * replaceable lookup function and has it draw at the requested size, with a blank pixmap as the
 * fallback.
 */
#include "VehicleGeometryImageProvider.h"

#include "Actuators.h"
#include "MultiVehicleManager.h"
#include "Vehicle.h"
#include "VehicleGeometryImage.h"

#include <QPixmap>
#include <QPointer>

#include <utility>

namespace GeometryImage {

VehicleGeometryImageProvider::VehicleGeometryImageProvider(ImageLookup lookup)
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
    , _lookup(std::move(lookup))
{
}

VehicleGeometryImageProvider* VehicleGeometryImageProvider::forVehicles(MultiVehicleManager* vehicles)
{
    return new VehicleGeometryImageProvider(
        [vehicles = QPointer<MultiVehicleManager>(vehicles)](int vehicleId) -> VehicleGeometryImage* {
            // The QPointer turns null once the manager is deleted, so a late request finds no
            // vehicle instead of following a dangling pointer.
            Vehicle* vehicle = vehicles ? vehicles->getVehicleById(vehicleId) : nullptr;
            Actuators* actuators = vehicle ? vehicle->actuators() : nullptr;
            return actuators ? actuators->geometryImage() : nullptr;
        });
}

QPixmap VehicleGeometryImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    if (size) {
        *size = requestedSize;
    }
    bool isNumber = false;
    // "3/17" gives vehicle 3; "abc" or an empty id fails the conversion and skips the lookup.
    const int vehicleId = id.section(QLatin1Char('/'), 0, 0).toInt(&isNumber);
    VehicleGeometryImage* image = isNumber ? _lookup(vehicleId) : nullptr;
    if (image) {
        return QPixmap::fromImage(image->draw(requestedSize));
    }
    if (requestedSize.width() <= 0 || requestedSize.height() <= 0) {
        return QPixmap();
    }
    QPixmap transparent(requestedSize);
    // A new pixmap's pixels are uninitialised until filled.
    transparent.fill(Qt::transparent);
    return transparent;
}

} // namespace GeometryImage
