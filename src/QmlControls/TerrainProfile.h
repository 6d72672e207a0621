#pragma once

#include <QQuickItem>

// The terrain profile view: the planned flight path drawn over the terrain
// heights beneath it. Only its place among the QML types exists so far; the
// plan view fills it in.
class TerrainProfile : public QQuickItem
{
    Q_OBJECT

public:
    explicit TerrainProfile(QQuickItem* parent = nullptr)
        : QQuickItem(parent)
    {
    }
};

// Declared ahead of the QML registration, which then reuses the id.
Q_DECLARE_METATYPE(TerrainProfile*)
