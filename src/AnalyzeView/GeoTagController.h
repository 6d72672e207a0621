#pragma once

#include <QObject>

// Tags a folder of images with the positions of a flight log.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class GeoTagController : public QObject
{
    Q_OBJECT

public:
    explicit GeoTagController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
