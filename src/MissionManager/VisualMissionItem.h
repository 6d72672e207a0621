#pragma once

#include <QObject>

// Base of every item of the plan's visual item list.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class VisualMissionItem : public QObject
{
    Q_OBJECT

public:
    explicit VisualMissionItem(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
