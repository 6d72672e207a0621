#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QVariantList>

class FirmwarePlugin;
class Vehicle;
class VehicleComponent;

Q_DECLARE_LOGGING_CATEGORY(AutoPilotPluginLog)

// A vehicle's setup plugin: the setup components its firmware offers, and
// whether all of them are set up. Completeness is advice for the user; it
// never stops arming or a command. Parented to the vehicle, GUI thread.
class AutoPilotPlugin : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList vehicleComponents READ vehicleComponents NOTIFY vehicleComponentsChanged)
    Q_PROPERTY(bool setupComplete READ setupComplete NOTIFY setupCompleteChanged)

public:
    AutoPilotPlugin(Vehicle* vehicle, QObject* parent);

    // Called once when the vehicle's first parameter load is complete, after
    // the parameters are readable and before they are announced as ready:
    // the components are built here and the user told when setup is due.
    virtual void parametersReadyPreChecks();
    // Each entry holds a VehicleComponent, in display order; built by the
    // concrete plugin once the parameters are ready and never changed.
    virtual const QVariantList& vehicleComponents() = 0;
    // The name of the component to set up before this one, or empty.
    Q_INVOKABLE virtual QString prerequisiteSetup(VehicleComponent* component) const = 0;

    bool setupComplete() const { return _setupComplete; }

    static const char* setupRequiredMessage();

signals:
    void vehicleComponentsChanged();
    void setupCompleteChanged();

public slots:
    void _recalcSetupComplete();

protected:
    // Builds the component, wires its triggers and appends it to the list.
    template<typename Component>
    Component* _addComponent(QVariantList& components)
    {
        auto* component = new Component(_vehicle, this, this);
        component->setupTriggerSignals();
        components.append(QVariant::fromValue(static_cast<VehicleComponent*>(component)));
        return component;
    }

    Vehicle* _vehicle;
    FirmwarePlugin* _firmwarePlugin;

private:
    // The list entry as a component, or null after the warning.
    static VehicleComponent* _componentOf(const QVariant& entry);

    bool _setupComplete = false;
};
