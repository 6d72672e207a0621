#pragma once

#include "CameraSpec.h"

// The camera footprint and spacing calculator of the survey-type patterns.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class CameraCalc : public CameraSpec
{
    Q_OBJECT

public:
    explicit CameraCalc(QObject* parent = nullptr)
        : CameraSpec(parent)
    {
    }
};
