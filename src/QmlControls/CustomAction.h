#pragma once

#include "MAVLinkLib.h"

#include <QObject>
#include <QString>

#include <array>

class Vehicle;

// A user-defined MAVLink command offered as a button: a label, the command,
// the component it goes to and its seven parameters, fixed at construction.
class CustomAction : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ label CONSTANT)

public:
    using Parameters = std::array<float, 7>;

    explicit CustomAction(const QString& label = QString(), int mavCmd = 0, int compId = MAV_COMP_ID_AUTOPILOT1,
                          const Parameters& parameters = {}, QObject* parent = nullptr);

    QString label() const { return _label; }
    int mavCmd() const { return _mavCmd; }
    int compId() const { return _compId; }
    const Parameters& parameters() const { return _parameters; }

    // Queues the command on the vehicle's command queue, errors shown to the
    // user; without a vehicle nothing is sent.
    Q_INVOKABLE void sendTo(Vehicle* vehicle) const;

private:
    const QString _label;
    const int _mavCmd;
    const int _compId;
    const Parameters _parameters;
};
