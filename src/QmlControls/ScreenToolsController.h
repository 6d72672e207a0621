#pragma once

#include <QQuickItem>

// Screen facts for QML: platform, fonts and input.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class ScreenToolsController : public QQuickItem
{
    Q_OBJECT

public:
    explicit ScreenToolsController(QQuickItem* parent = nullptr)
        : QQuickItem(parent)
    {
    }
};
