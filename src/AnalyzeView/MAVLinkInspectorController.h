#pragma once

#include <QObject>

// The MAVLink inspector: the messages received from each vehicle and their rates.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class MAVLinkInspectorController : public QObject
{
    Q_OBJECT

public:
    explicit MAVLinkInspectorController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
