#pragma once

#include "ADSBVehicle.h"
#include "QmlObjectListModel.h"
#include "TavTool.h"

#include <QHash>
#include <QTimer>

class ADSBTCPLink;

// The nearby aircraft that broadcast ADS-B, fed by the vehicles' ADSB_VEHICLE
// messages and, when enabled, an SBS-1 server. Aircraft not heard of for two
// minutes are dropped.
class ADSBVehicleManager : public TavTool
{
    Q_OBJECT
    Q_PROPERTY(QmlObjectListModel* adsbVehicles READ adsbVehicles CONSTANT)

public:
    ADSBVehicleManager(TavApplication* app, TavToolbox* toolbox);

    void setToolbox(TavToolbox* toolbox) override;

    QmlObjectListModel* adsbVehicles() { return &_adsbVehicles; }

    // The clock the aircraft age by; tests move it themselves.
    void setClock(ADSBVehicle::Clock clock);

    static constexpr int cleanupIntervalMs = 1000;
    // More aircraft than a busy receiver hears at once: a feed that makes up
    // addresses cannot grow the list beyond this.
    static constexpr int maxVehicles = 1000;

public slots:
    // Creates or updates the aircraft of the report's ICAO address.
    void adsbVehicleUpdate(const ADSBVehicle::ADSBVehicleInfo_t& vehicleInfo);
    void _tcpError(const QString& errorMsg);
    void _cleanupStaleVehicles();

private:
    void _connectToServer();
    // Makes room for one more aircraft by dropping the one heard of longest ago.
    void _dropStalestVehicle();
    void _removeVehicle(int index);

    QmlObjectListModel _adsbVehicles;
    QHash<uint32_t, ADSBVehicle*> _adsbVehicleMap;
    QTimer _cleanupTimer;
    ADSBTCPLink* _tcpLink = nullptr;
    ADSBVehicle::Clock _clock;
    // Said once each time the list fills up.
    bool _fullReported = false;
};
