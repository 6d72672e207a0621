#pragma once

#include <QObject>

// The user-defined actions read from the custom actions file.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class CustomActionManager : public QObject
{
    Q_OBJECT

public:
    explicit CustomActionManager(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
