#pragma once

#include <QObject>

// Finds a connected board and flashes firmware onto it.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class FirmwareUpgradeController : public QObject
{
    Q_OBJECT

public:
    explicit FirmwareUpgradeController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
