/*
 * Copies a vehicle parameter's value and limits into facts of its own, then waits for the vehicle
 * to report the parameter again. The constructor gives the four owned facts their metadata from
 * one shared map. setTuningFact fills three of them, and its refresh request leads back, through
 * the fact's vehicleUpdated signal, to _parameterUpdated, which raises ready.
 */
#include "RCToParamDialogController.h"

#include "FactMetaData.h"
#include "MultiVehicleManager.h"
#include "ParameterManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QMap>

namespace {

const char* const rcToParamMetaDataFile = ":/json/RCToParamDialog.FactMetaData.json";
const char* const scaleFactName = "Scale";
const char* const centerFactName = "CenterValue";
const char* const minFactName = "MinValue";
const char* const maxFactName = "MaxValue";

// Read by the first controller and kept for the run; every dialog shares it.
const QMap<QString, FactMetaData*>& rcToParamMetaDataMap()
{
    // Allocated once and never deleted, so the metadata pointers handed to the facts stay valid
    // until the program ends.
    static const QMap<QString, FactMetaData*>* const map = new QMap<QString, FactMetaData*>(
        FactMetaData::createMapFromJsonFile(QLatin1String(rcToParamMetaDataFile), nullptr));
    return *map;
}

} // namespace

RCToParamDialogController::RCToParamDialogController(QObject* parent)
    : QObject(parent)
    , _scale(0, QLatin1String(scaleFactName), FactMetaData::ValueType_t::Double, nullptr)
    , _center(0, QLatin1String(centerFactName), FactMetaData::ValueType_t::Double, nullptr)
    , _min(0, QLatin1String(minFactName), FactMetaData::ValueType_t::Double, nullptr)
    , _max(0, QLatin1String(maxFactName), FactMetaData::ValueType_t::Double, nullptr)
{
    // value() gives a null pointer for a name the map lacks, so the JSON file has to define all
    // four names. setTuningFact later overwrites the other three facts but never the scale.
    _scale.setMetaData(rcToParamMetaDataMap().value(QLatin1String(scaleFactName)), true);
    _center.setMetaData(rcToParamMetaDataMap().value(QLatin1String(centerFactName)));
    _min.setMetaData(rcToParamMetaDataMap().value(QLatin1String(minFactName)));
    _max.setMetaData(rcToParamMetaDataMap().value(QLatin1String(maxFactName)));
}

void RCToParamDialogController::setTuningFact(Fact* tuningFact)
{
    Vehicle* vehicle = tavApp()->toolbox()->multiVehicleManager()->activeVehicle();
    if (!vehicle || !tuningFact) {
        return;
    }

    _tuningFact = tuningFact;
    emit tuningFactChanged(tuningFact);

    _center.setRawValue(tuningFact->rawValue().toDouble());
    _min.setRawValue(tuningFact->rawMin().toDouble());
    _max.setRawValue(tuningFact->rawMax().toDouble());

    // The same fact written again keeps its one connection.
    connect(tuningFact, &Fact::vehicleUpdated, this, &RCToParamDialogController::_parameterUpdated,
            Qt::UniqueConnection);
    // Requested only after the connect above, so that the answer cannot come before this object
    // listens.
    vehicle->parameterManager()->refreshParameter(ParameterManager::defaultComponentId, tuningFact->name());
}

void RCToParamDialogController::setReady(bool ready)
{
    // setTuningFact leaves ready as it is: once true, it stays true until false is written here.
    if (ready == _ready) {
        return;
    }
    _ready = ready;
    emit readyChanged(_ready);
}

void RCToParamDialogController::_parameterUpdated()
{
    _ready = true;
    emit readyChanged(_ready);
}
