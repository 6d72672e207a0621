#pragma once

#include <QObject>

// A north-west/south-east box with an altitude range: the extent of an item or a mission.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class TavGeoBoundingCube : public QObject
{
    Q_OBJECT

public:
    explicit TavGeoBoundingCube(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
