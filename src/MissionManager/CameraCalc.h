#pragma once

#include "CameraSpec.h"
#include "TavrionQmlGlobal.h"

// The camera footprint and spacing calculator of the survey-type patterns.
// So far it holds how the distance to the surface is measured; the
// footprint and spacing come with the pattern work.
class CameraCalc : public CameraSpec
{
    Q_OBJECT
    Q_PROPERTY(TavrionQmlGlobal::AltMode distanceMode READ distanceMode WRITE setDistanceMode NOTIFY
                   distanceModeChanged)

public:
    explicit CameraCalc(QObject* parent = nullptr)
        : CameraSpec(parent)
    {
    }

    TavrionQmlGlobal::AltMode distanceMode() const { return _distanceMode; }
    void setDistanceMode(TavrionQmlGlobal::AltMode distanceMode)
    {
        if (distanceMode == _distanceMode) {
            return;
        }
        _distanceMode = distanceMode;
        emit distanceModeChanged(distanceMode);
    }

signals:
    void distanceModeChanged(int distanceMode);

private:
    TavrionQmlGlobal::AltMode _distanceMode = TavrionQmlGlobal::AltitudeModeRelative;
};
