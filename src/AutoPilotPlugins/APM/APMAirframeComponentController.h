#pragma once

#include "FactPanelController.h"
#include "QmlObjectListModel.h"

class Fact;

// The controller of the ArduPilot frame page: the frame classes a copter or
// rover build offers, from the vehicle's FRAME_CLASS and FRAME_TYPE.
class APMAirframeComponentController : public FactPanelController {
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* frameClassModel MEMBER _frameClassModel CONSTANT)

public:
    APMAirframeComponentController();

private:
    // Null when the vehicle lacks the parameter; the parameter manager owns them.
    Fact* _defaultComponentFact(const QString& name);
    void _buildFrameClassList();

    Fact* _frameClassFact = nullptr;
    Fact* _frameTypeFact = nullptr;
    QmlObjectListModel* _frameClassModel = nullptr;
};
