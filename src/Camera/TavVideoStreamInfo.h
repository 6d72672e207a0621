#pragma once

#include <QObject>

// One video stream of a camera: its name, source, resolution and encoding.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class TavVideoStreamInfo : public QObject
{
    Q_OBJECT

public:
    explicit TavVideoStreamInfo(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
