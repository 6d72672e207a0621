#pragma once

#include <QObject>

// Base of the plan's mission, geofence and rally-point controllers.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class PlanElementController : public QObject
{
    Q_OBJECT

public:
    explicit PlanElementController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
