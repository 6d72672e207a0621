#pragma once

#include "PlanManager.h"
#include "TavFenceCircle.h"
#include "TavFencePolygon.h"

#include <QGeoCoordinate>
#include <QLoggingCategory>
#include <QStringList>

#include <vector>

Q_DECLARE_LOGGING_CATEGORY(GeoFenceManagerLog)

// The vehicle's geofence: converts polygons, circles and the breach return
// point to fence mission items and back, and keeps what the vehicle last
// reported or accepted. A vertex item carries its polygon's vertex count,
// which is how a read tells where one polygon ends and the next begins. A
// read leaves out the shapes a plan cannot hold (a polygon of fewer than
// three vertices, a circle without a valid radius): a plan saved with them
// would not open again. One message names them, and where the read stopped:
// a read that stopped failed, one that only left out shapes went through
// and reports them with ErrReadLeftOut. GUI thread.
class GeoFenceManager : public PlanManager
{
    Q_OBJECT

public:
    // A fence as it goes to the vehicle: copies, which nothing edits while
    // they go. An invalid return point sends none.
    struct Fence {
        std::vector<TavFencePolygon> polygons;
        std::vector<TavFenceCircle> circles;
        QGeoCoordinate breachReturn;
    };

    GeoFenceManager(Vehicle* vehicle, QObject* parent);

    // False, with nothing changed, when the transfer cannot start
    // (PlanManager::writeMissionItems, PlanManager::removeAll).
    bool sendToVehicle(Fence fence);
    bool removeAll();

    const std::vector<TavFencePolygon>& polygons() const { return _polygons; }
    const std::vector<TavFenceCircle>& circles() const { return _circles; }
    // Invalid when the vehicle has none.
    QGeoCoordinate breachReturnPoint() const { return _breachReturnPoint; }

    // A read names this many left-out shapes and counts the rest.
    static constexpr int maxNamedLeftOutShapes = 5;

signals:
    // A read ended, also one stopped by an item it could not convert.
    void loadComplete();
    void inProgressChanged(bool inProgress);
    // Also the report of a read that left out shapes, ErrReadLeftOut.
    void error(int errorCode, const QString& errorMsg);
    void removeAllComplete(bool error);
    // Only after the stored fence follows the transfer's outcome.
    void sendComplete(bool error);

private slots:
    void _sendComplete(bool error);
    void _planManagerLoadComplete();

private:
    // What a read carries from one item to the next.
    struct Read {
        TavFencePolygon pending{true /* inclusion */};
        double expectedCount = 0;
        int expectedCommand = 0;
        // Shapes as the vehicle lists them, from 1, left-out ones included.
        int polygonNumber = 0;
        int circleNumber = 0;
        QStringList leftOutNamed;
        int leftOutCount = 0;
        // Why the read stopped at an item; no text when it went through,
        // and the code is that of a report of shapes left out.
        ErrorCode_t stopCode = ErrReadLeftOut;
        QString stopText;
    };

    // False, with the stop kept in the read, when the items stop making sense.
    bool _convertItem(const MissionItem& item, Read& read);
    void _takePolygon(int command, Read& read);
    void _takeCircle(const MissionItem& item, Read& read);
    static void _leaveOut(const QString& shape, Read& read);
    static bool _stop(ErrorCode_t code, const QString& text, Read& read);
    static QString _incompletePolygonText();
    // The stop and the shapes left out, in one message.
    static QString _readMessage(const Read& read);

    // Copies by value; std::vector as the shapes can be copied but not assigned.
    std::vector<TavFencePolygon> _polygons;
    std::vector<TavFenceCircle> _circles;
    QGeoCoordinate _breachReturnPoint;
    std::vector<TavFencePolygon> _sendPolygons;
    std::vector<TavFenceCircle> _sendCircles;
};
