#pragma once

#include <QObject>

// A user-defined MAVLink command offered as a button.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class CustomAction : public QObject
{
    Q_OBJECT

public:
    explicit CustomAction(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
