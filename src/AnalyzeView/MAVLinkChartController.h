#pragma once

#include <QObject>

// One chart of the MAVLink inspector.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class MAVLinkChartController : public QObject
{
    Q_OBJECT

public:
    explicit MAVLinkChartController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
