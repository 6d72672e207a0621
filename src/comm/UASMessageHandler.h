#pragma once

#include "TavTool.h"

#include <QMutex>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class UASMessage;
class Vehicle;

// Collects the text messages of the active vehicle as HTML lines for the
// message lists, counts them by severity for the vehicle's indicators and
// raises error-level ones to the user. Lives on the GUI thread; only the
// counters are shared with other code, under the mutex.
class UASMessageHandler : public TavTool
{
    Q_OBJECT

public:
    UASMessageHandler(TavApplication* app, TavToolbox* toolbox);
    ~UASMessageHandler() override;

    void setToolbox(TavToolbox* toolbox) override;

    // A vehicle's text as received, for places that show or parse plain
    // text: undoes the escaping of Vehicle::textMessageReceived.
    static QString plainText(const QString& escapedText);

    // From now on vehicle messages of severity error or worse are raised to
    // the user as critical vehicle messages.
    void showErrorsInToolbar() { _showErrorsInToolbar = true; }

    // In arrival order.
    const std::vector<std::unique_ptr<UASMessage>>& messages() const { return _messages; }
    void clearMessages();

    // Each returns its count since the last take and starts it again at 0.
    int takeErrorCount();
    int takeWarningCount();
    int takeNormalCount();
    // Error-level messages since start, never reset.
    int errorCountTotal() const;

signals:
    // Null when the list was emptied for another vehicle.
    void textMessageReceived(UASMessage* message);
    void textMessageCountChanged(int count);

public slots:
    void handleTextMessage(int systemId, int componentId, int severity, const QString& text,
                           const QString& description);

private slots:
    void _activeVehicleChanged(Vehicle* vehicle);

private:
    QString _countAndStyle(int severity);
    int _take(int& count);

    QPointer<Vehicle> _activeVehicle;
    int _activeComponent = -1;
    bool _multipleComponents = false;
    std::vector<std::unique_ptr<UASMessage>> _messages;

    // Guards the counters; the vehicle takes them from its own code.
    mutable QMutex _mutex;
    int _errorCount = 0;
    int _errorCountTotal = 0;
    int _warningCount = 0;
    int _normalCount = 0;

    bool _showErrorsInToolbar = false;
};
