#pragma once

#include <QObject>

// The buttons of a tool strip, in declaration order.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class ToolStripActionList : public QObject
{
    Q_OBJECT

public:
    explicit ToolStripActionList(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
