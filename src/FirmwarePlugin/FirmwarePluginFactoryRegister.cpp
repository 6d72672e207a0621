#include "FirmwarePluginFactoryRegister.h"

FirmwarePluginFactoryRegister* FirmwarePluginFactoryRegister::instance()
{
    // Never deleted: factories of other translation units may still
    // register or be looked up while static objects are torn down.
    static FirmwarePluginFactoryRegister* const factoryRegister = new FirmwarePluginFactoryRegister;
    return factoryRegister;
}

void FirmwarePluginFactoryRegister::add(FirmwarePluginFactory* factory)
{
    _factories.append(factory);
}
