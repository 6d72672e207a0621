#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(FactPanelControllerLog)

class AutoPilotPlugin;
class Fact;
class UAS;
class Vehicle;

// The base of the controllers that vehicle setup pages create in QML: the
// parameter facts of the vehicle that was active when the page opened (the
// offline-editing vehicle when none was), with missing parameters reported
// to the user and a wait for parameters that arrive late. A page and its
// controller may outlive the vehicle (its link closed, a reboot): the vehicle
// is then null and every use of it does nothing. GUI thread.
class FactPanelController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Vehicle* vehicle READ vehicle CONSTANT)

public:
    FactPanelController();
    ~FactPanelController() override;

    static constexpr int missingParametersCheckMs = 500;

    Vehicle* vehicle() const;

    Q_INVOKABLE Fact* getParameterFact(int componentId, const QString& name, bool reportMissing = true);
    Q_INVOKABLE bool parameterExists(int componentId, const QString& name);
    // Asks component 1 for each parameter again; missingParametersAvailable
    // follows once all of them are there.
    Q_INVOKABLE void getMissingParameters(QStringList rgNames);

signals:
    void missingParametersAvailable();

protected slots:
    void _checkForMissingParameters();

protected:
    // A component id of -1 stands for the vehicle's default component.
    void _reportMissingParameter(int componentId, const QString& name);
    // Every name on the default component; each missing one is reported.
    bool _allParametersExists(QStringList names);

    QPointer<Vehicle> _vehicle;
    QPointer<UAS> _uas;
    QPointer<AutoPilotPlugin> _autopilot;

private:
    QStringList _missingParametersToWaitFor;
    QTimer _missingParametersTimer;
};
