/*
 * Constructs the per-vehicle record; the QObject parent deletes it.
 */
#include "APMFirmwarePluginInstanceData.h"

APMFirmwarePluginInstanceData::APMFirmwarePluginInstanceData(QObject* parent)
    : QObject(parent)
{
}
