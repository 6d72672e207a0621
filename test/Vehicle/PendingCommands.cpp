/*
 * Waits by polling the vehicle's pending state while Qt's event loop runs, and describes what is
 * left when the wait fails.
 */
#include "PendingCommands.h"

#include "TavTestWaits.h"
#include "Vehicle.h"

#include <QPointer>
#include <QStringList>
#include <QtDebug>
#include <QTest>

namespace PendingCommands {

bool waitUntilSettled(const Vehicle* vehicle, int componentId, MAV_CMD command)
{
    // The wait runs the event loop, in which the vehicle may be deleted. The QPointer then turns
    // null, where a plain pointer would dangle.
    const QPointer<const Vehicle> watched = vehicle;
    const auto settled = [&] { return watched && !watched->isMavCommandPending(componentId, command); };
    // The wait also ends when the vehicle is gone, so its own result says too little and settled()
    // is asked again below.
    QTest::qWaitFor([&] { return !watched || settled(); }, TavTestWaits::arrivalMs);
    if (settled()) {
        return true;
    }
    qWarning().noquote() << "Still waiting on command" << command << "to component" << componentId << "-"
                         << describe(watched, componentId);
    return false;
}

QString describe(const Vehicle* vehicle, int componentId)
{
    if (!vehicle) {
        return QStringLiteral("vehicle gone");
    }
    // The queue holds a few entries; every command id is asked once.
    QStringList pending;
    for (int command = 0; command < MAV_CMD_ENUM_END; ++command) {
        if (vehicle->isMavCommandPending(componentId, static_cast<MAV_CMD>(command))) {
            pending.append(QString::number(command));
        }
    }
    const QString component = QStringLiteral("component %1").arg(componentId);
    return pending.isEmpty() ? QStringLiteral("no command to %1 pending").arg(component)
                             : QStringLiteral("commands to %1 pending: %2").arg(component, pending.join(QStringLiteral(", ")));
}

} // namespace PendingCommands
