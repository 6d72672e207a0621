/*
 * Declares the cell that shows a thrust axis as a named direction.
 */
#pragma once

#include "MixerChannelConfigInstance.h"

namespace Mixer {

class ChannelConfigInstanceVirtualAxis : public ChannelConfigInstance
{
    Q_OBJECT

public:
    // The numbers are the raw values of the choice's fact.
    enum class Direction {
        Custom = 0,
        Upwards = 1,
        Downwards = 2,
        Forwards = 3,
        Backwards = 4,
        Leftwards = 5,
        Rightwards = 6,
    };

    ChannelConfigInstanceVirtualAxis(QObject* parent, ChannelConfig* config);

    void instancesCreated(const QList<ChannelConfigInstance*>& instances) override;

public slots:
    void setFactFromAxes(bool keepVisible);
    void setFactFromAxes() { setFactFromAxes(false); }
    void setAxesFromFact();
    void axisVisibleChanged();
    void axisEnableChanged();

private:
    void _setAxesVisible(bool visible);

    // Cells of the same channel in X, Y, Z order, filled by instancesCreated() and not owned here.
    ChannelConfigInstance* _axes[3] = {nullptr, nullptr, nullptr};
    // Set while one side is being written from the other, so the resulting change signals are
    // dropped.
    bool _ignoreChanges = false;
};

} // namespace Mixer
