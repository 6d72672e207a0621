#pragma once

#include <QObject>

// One plan with its mission, geofence and rally-point controllers, its files and its transfer.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class PlanMasterController : public QObject
{
    Q_OBJECT

public:
    explicit PlanMasterController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
