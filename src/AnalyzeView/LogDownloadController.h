#pragma once

#include <QObject>

// Lists and downloads the logs stored on a vehicle.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class LogDownloadController : public QObject
{
    Q_OBJECT

public:
    explicit LogDownloadController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
