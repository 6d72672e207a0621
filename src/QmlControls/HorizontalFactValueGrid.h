#pragma once

#include "FactValueGrid.h"

// The instrument value grid as QML creates it, naming the telemetry bar's
// settings groups. GUI thread.
class HorizontalFactValueGrid : public FactValueGrid
{
    Q_OBJECT
    Q_PROPERTY(QString telemetryBarUserSettingsGroup READ telemetryBarUserSettingsGroup CONSTANT)
    Q_PROPERTY(QString telemetryBarDefaultSettingsGroup READ telemetryBarDefaultSettingsGroup CONSTANT)

public:
    explicit HorizontalFactValueGrid(QQuickItem* parent = nullptr);
    explicit HorizontalFactValueGrid(const QString& defaultSettingsGroup);

    static QString telemetryBarUserSettingsGroup() { return QStringLiteral("TelemetryBarUserSettings"); }
    static QString telemetryBarDefaultSettingsGroup() { return QStringLiteral("TelemetryBarDefaultSettings"); }
};

// Declared ahead of the QML registration, which then reuses the id.
Q_DECLARE_METATYPE(HorizontalFactValueGrid*)
