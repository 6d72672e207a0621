#pragma once

#include <QObject>

// Binds an RC channel to a vehicle parameter.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class RCToParamDialogController : public QObject
{
    Q_OBJECT

public:
    explicit RCToParamDialogController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
