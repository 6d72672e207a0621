#pragma once

#include <QObject>

// One straight leg of the planned path, with its terrain check.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class FlightPathSegment : public QObject
{
    Q_OBJECT

public:
    explicit FlightPathSegment(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
