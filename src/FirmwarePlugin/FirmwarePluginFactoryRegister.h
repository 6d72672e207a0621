#pragma once

#include <QList>
#include <QObject>

class FirmwarePluginFactory;

// The process-wide list of firmware plugin factories in registration order.
// Factories register during static initialisation, so the register is made
// on first use and never deleted.
class FirmwarePluginFactoryRegister : public QObject
{
    Q_OBJECT

public:
    static FirmwarePluginFactoryRegister* instance();

    void add(FirmwarePluginFactory* factory);
    const QList<FirmwarePluginFactory*>& factories() const { return _factories; }

private:
    FirmwarePluginFactoryRegister() = default;

    QList<FirmwarePluginFactory*> _factories;
};
