#pragma once

#include <QQuickItem>

// The instrument value grid: rows and columns of fact values, kept in settings groups.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class FactValueGrid : public QQuickItem
{
    Q_OBJECT

public:
    explicit FactValueGrid(QQuickItem* parent = nullptr)
        : QQuickItem(parent)
    {
    }
};

// Declared ahead of the QML registration, which then reuses the id.
Q_DECLARE_METATYPE(FactValueGrid*)
