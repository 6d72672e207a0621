#pragma once

#include <QStringListModel>

// The vehicle's shell over MAVLink, one string per console line.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class MavlinkConsoleController : public QStringListModel
{
    Q_OBJECT

public:
    explicit MavlinkConsoleController(QObject* parent = nullptr)
        : QStringListModel(parent)
    {
    }
};
