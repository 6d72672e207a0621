/*
 * Answers yes to every question about what the fly view shows, through virtual getters that QML
 * reads as properties.
 */
#pragma once

#include <QObject>

// TavOptions.h includes this header, so a forward declaration avoids a cycle.
class TavOptions;

// The fixed answers for the fly view; none of them changes while the
// program runs.
class TavFlyViewOptions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool showMultiVehicleList READ showMultiVehicleList CONSTANT)
    Q_PROPERTY(bool showInstrumentPanel READ showInstrumentPanel CONSTANT)
    Q_PROPERTY(bool showMapScale READ showMapScale CONSTANT)
    Q_PROPERTY(bool guidedBarShowEmergencyStop READ guidedBarShowEmergencyStop NOTIFY
                   guidedBarShowEmergencyStopChanged)
    Q_PROPERTY(bool guidedBarShowOrbit READ guidedBarShowOrbit NOTIFY guidedBarShowOrbitChanged)
    Q_PROPERTY(bool guidedBarShowROI READ guidedBarShowROI NOTIFY guidedBarShowROIChanged)

public:
    explicit TavFlyViewOptions(TavOptions* options, QObject* parent = nullptr);

    virtual bool showMultiVehicleList() const { return true; }
    virtual bool showMapScale() const { return true; }
    virtual bool showInstrumentPanel() const { return true; }
    // The guided bar answers have change signals, so an override may vary them if it emits the
    // matching one.
    virtual bool guidedBarShowEmergencyStop() const { return true; }
    virtual bool guidedBarShowOrbit() const { return true; }
    virtual bool guidedBarShowROI() const { return true; }

signals:
    void guidedBarShowEmergencyStopChanged(bool show);
    void guidedBarShowOrbitChanged(bool show);
    void guidedBarShowROIChanged(bool show);

protected:
    // Not owned. TavOptions passes itself here and owns this object, so the pointer outlives it.
    TavOptions* _options;
};
