#include "APMAirframeComponentController.h"

#include "APMFrameClass.h"
#include "ArduCopterFirmwarePlugin.h"
#include "ArduRoverFirmwarePlugin.h"
#include "ParameterManager.h"
#include "Vehicle.h"
#include "QmlObjectListModel.h"

namespace {

constexpr int defaultComponent = -1;
// Needs a firmware build of its own, so never offered to a copter.
constexpr int helicopterFrameClass = 6;

} // namespace

APMAirframeComponentController::APMAirframeComponentController()
    : _frameClassFact(_defaultComponentFact(QStringLiteral("FRAME_CLASS")))
    , _frameTypeFact(_defaultComponentFact(QStringLiteral("FRAME_TYPE")))
    , _frameClassModel(new QmlObjectListModel(this))
{
    _buildFrameClassList();
}

Fact* APMAirframeComponentController::_defaultComponentFact(const QString& name)
{
    // A frame page only opens for vehicles with FRAME_CLASS, so a missing
    // parameter is not reported.
    return getParameterFact(defaultComponent, name, false);
}

void APMAirframeComponentController::_buildFrameClassList()
{
    if (!_frameClassFact) {
        return;
    }
    FirmwarePlugin* plugin = _vehicle->firmwarePlugin();
    const bool copter = qobject_cast<ArduCopterFirmwarePlugin*>(plugin) != nullptr;
    if (!copter && !qobject_cast<ArduRoverFirmwarePlugin*>(plugin)) {
        return;
    }
    const QStringList labels = _frameClassFact->enumStrings();
    const QVariantList values = _frameClassFact->enumValues();
    // The first entry is "undefined".
    for (int i = 1; i < labels.size() && i < values.size(); ++i) {
        const int frameClass = values.at(i).toInt();
        if (copter && frameClass == helicopterFrameClass) {
            continue;
        }
        _frameClassModel->append(new APMFrameClass(labels.at(i), copter, frameClass, _frameTypeFact, _frameClassModel));
    }
}
