#pragma once

#include "Fact.h"
#include "Section.h"

// The flight-speed change an item may carry: one DO_CHANGE_SPEED command
// after the item while a speed is specified, absorbed again when a plan is
// read back. Only fixed-wing and multi-rotor plans offer it.
class SpeedSection : public Section
{
    Q_OBJECT
    Q_PROPERTY(bool specifyFlightSpeed READ specifyFlightSpeed WRITE setSpecifyFlightSpeed NOTIFY
                   specifyFlightSpeedChanged)
    Q_PROPERTY(Fact* flightSpeed READ flightSpeed CONSTANT)

public:
    explicit SpeedSection(PlanMasterController* masterController, QObject* parent = nullptr);

    static constexpr const char* flightSpeedName = "FlightSpeed";

    bool available() const override { return _available; }
    bool settingsSpecified() const override { return _specifyFlightSpeed; }
    bool dirty() const override { return _dirty; }
    // Only a change to true is taken, and only on fixed-wing and multi-rotor plans.
    void setAvailable(bool available) override;
    void setDirty(bool dirty) override;
    bool scanForSection(QmlObjectListModel* visualItems, int scanIndex) override;
    void appendSectionMissionItems(QList<MissionItem*>& items, QObject* missionItemParent, int& seqNum) override;
    int itemCount() const override { return _specifyFlightSpeed ? 1 : 0; }

    // The kind of horizontal speed a vehicle of this MAV_TYPE means:
    // airspeed on a fixed-wing, a VTOL included, ground speed on any other.
    static double horizontalSpeedType(int vehicleType);
    // Sets every horizontal speed among the items to the kind the vehicle
    // of this MAV_TYPE means, climb and descent speeds left as they are.
    static void setHorizontalSpeedType(const QList<MissionItem*>& items, int vehicleType);

    bool specifyFlightSpeed() const { return _specifyFlightSpeed; }
    void setSpecifyFlightSpeed(bool specifyFlightSpeed);
    // m/s.
    Fact* flightSpeed() { return &_flightSpeedFact; }
    const Fact* flightSpeed() const { return &_flightSpeedFact; }

signals:
    void specifyFlightSpeedChanged(bool specifyFlightSpeed);
    void specifiedFlightSpeedChanged(double flightSpeed);

private slots:
    void _updateSpecifiedFlightSpeed();
    void _flightSpeedChanged();

private:
    int _vehicleClass() const;

    bool _specifyFlightSpeed = false;
    Fact _flightSpeedFact;
};
