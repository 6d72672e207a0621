#pragma once

#include "SettingsGroup.h"

// Which links the link manager opens by itself, and the NMEA input of the
// ground position. Stored under "LinkManager", not under the group name.
class AutoConnectSettings : public SettingsGroup
{
    Q_OBJECT

public:
    explicit AutoConnectSettings(QObject* parent);

    TAV_SETTING_FACT(autoConnectUDP)
    TAV_SETTING_FACT(autoConnectPixhawk)
    TAV_SETTING_FACT(autoConnectSiKRadio)
    TAV_SETTING_FACT(autoConnectPX4Flow)
    TAV_SETTING_FACT(autoConnectRTKGPS)
    TAV_SETTING_FACT(autoConnectLibrePilot)
    TAV_SETTING_FACT(autoConnectNmeaPort)
    TAV_SETTING_FACT(autoConnectNmeaBaud)
    TAV_SETTING_FACT(autoConnectZeroConf)
    TAV_SETTING_FACT(udpListenPort)
    TAV_SETTING_FACT(udpTargetHostIP)
    TAV_SETTING_FACT(udpTargetHostPort)
    TAV_SETTING_FACT(nmeaUdpPort)
};
