#pragma once

#include "PlanManager.h"

#include <QGeoCoordinate>
#include <QList>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(RallyPointManagerLog)

// The vehicle's rally points: turns coordinates into rally items for the
// mission protocol and back, and keeps the points the vehicle holds as far
// as the last read or successful write knows them. A read stops at the
// first item that is not a rally point, keeps the points before it and says
// so.
class RallyPointManager : public PlanManager
{
    Q_OBJECT

public:
    RallyPointManager(Vehicle* vehicle, QObject* parent);

    // The altitudes are relative to home.
    const QList<QGeoCoordinate>& points() const { return _rallyPoints; }
    // False, with nothing changed, when the transfer cannot start
    // (PlanManager::writeMissionItems, PlanManager::removeAll).
    bool sendToVehicle(const QList<QGeoCoordinate>& rgPoints);
    bool removeAll();

signals:
    void loadComplete();
    void inProgressChanged(bool inProgress);
    // writeBegun as PlanManager::error's.
    void error(int errorCode, const QString& errorMsg, bool writeBegun);
    void removeAllComplete(bool error);
    // Only after the points follow the transfer's outcome.
    void sendComplete(bool error);

private slots:
    void _sendComplete(bool error);
    void _planManagerLoadComplete(bool removeAllRequested);

private:
    QList<QGeoCoordinate> _rallyPoints;
    QList<QGeoCoordinate> _rallySendPoints;
};
