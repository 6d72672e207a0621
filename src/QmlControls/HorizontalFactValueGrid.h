#pragma once

#include "FactValueGrid.h"

// The instrument value grid laid out in rows.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class HorizontalFactValueGrid : public FactValueGrid
{
    Q_OBJECT

public:
    explicit HorizontalFactValueGrid(QQuickItem* parent = nullptr)
        : FactValueGrid(parent)
    {
    }
};

// Declared ahead of the QML registration, which then reuses the id.
Q_DECLARE_METATYPE(HorizontalFactValueGrid*)
