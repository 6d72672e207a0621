#pragma once

#include <QObject>

// One area of a vehicle's setup.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class VehicleComponent : public QObject
{
    Q_OBJECT

public:
    explicit VehicleComponent(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
