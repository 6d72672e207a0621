#pragma once

#include <QObject>

// A camera's sensor, image and lens figures.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class CameraSpec : public QObject
{
    Q_OBJECT

public:
    explicit CameraSpec(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
