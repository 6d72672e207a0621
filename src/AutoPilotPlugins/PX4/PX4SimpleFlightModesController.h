#pragma once

#include "FactPanelController.h"

#include <QLoggingCategory>
#include <QVariantList>
#include <QVector>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(PX4SimpleFlightModesControllerLog)

// A radio channel's calibration, as the vehicle applies it.
struct PX4ChannelCalibration {
    int reversed = 1; // 1, or -1 for a reversed channel
    int min = 0;
    int max = 0;
    int trim = 0;
    int deadZone = 0;

    // The flight-mode slot (1 to 6) a PWM value selects.
    int flightModeSlot(int pwm) const;
};

// The controller of the PX4 flight-mode page: the live channel values and
// the slot the mode switch selects now.
class PX4SimpleFlightModesController : public FactPanelController
{
    Q_OBJECT
    Q_PROPERTY(int activeFlightMode READ activeFlightMode NOTIFY activeFlightModeChanged)
    Q_PROPERTY(int channelCount READ channelCount CONSTANT)
    Q_PROPERTY(QVariantList rcChannelValues READ rcChannelValues WRITE setRcChannelValues NOTIFY rcChannelValuesChanged)

public:
    PX4SimpleFlightModesController();

    int activeFlightMode() const { return _activeFlightMode; }
    int channelCount() const { return _channelCount; }
    QVariantList rcChannelValues() const { return _rcChannelValues; }
    void setRcChannelValues(const QVariantList& values);

signals:
    void activeFlightModeChanged(int activeFlightMode);
    void rcChannelValuesChanged();
    void channelOptionEnabledChanged();

public slots:
    void _rcChannelsChanged(int channelCount, const QVector<int>& pwmValues);

private:
    // The mode channel's calibration; empty, after a report, when a parameter is missing.
    std::optional<PX4ChannelCalibration> _calibration(int channel);
    void _setActiveFlightMode(int slot);

    static constexpr int _channelCount = 18;

    int _activeFlightMode = 0;
    QVariantList _rcChannelValues;
};
