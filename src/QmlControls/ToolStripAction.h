#pragma once

#include <QObject>

// One button of a tool strip.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class ToolStripAction : public QObject
{
    Q_OBJECT

public:
    explicit ToolStripAction(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
