#pragma once

#include "LinkConfiguration.h"
#include "LinkInterface.h"
#include "LogReplayLink.h"
#include "MdnsBrowser.h"
#include "QmlObjectListModel.h"
#include "TavSuspension.h"
#include "TavTool.h"
#include "UdpIODevice.h"

#include <QHostAddress>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(LinkManagerLog)
Q_DECLARE_LOGGING_CATEGORY(LinkManagerVerboseLog)

class AutoConnectSettings;
class MAVLinkProtocol;
class QSerialPort;
class TavSerialPortInfo;

// Owns every link configuration and every open link: creates, wires and
// connects links, drops them when they disconnect, keeps the pool of MAVLink
// channels and saves the configurations. QML lists, edits, connects and
// deletes configurations through it.
class LinkManager : public TavTool
{
    Q_OBJECT
    Q_PROPERTY(bool isBluetoothAvailable READ isBluetoothAvailable CONSTANT)
    Q_PROPERTY(QmlObjectListModel* linkConfigurations READ linkConfigurations CONSTANT)
    Q_PROPERTY(QStringList linkTypeStrings READ linkTypeStrings CONSTANT)
    Q_PROPERTY(QStringList serialBaudRates READ serialBaudRates CONSTANT)
    Q_PROPERTY(QStringList serialPortStrings READ serialPortStrings NOTIFY commPortStringsChanged)
    Q_PROPERTY(QStringList serialPorts READ serialPorts NOTIFY commPortsChanged)
    Q_PROPERTY(QStringList serialPortDescriptions READ serialPortDescriptions NOTIFY commPortsChanged)
    Q_PROPERTY(bool mavlinkSupportForwardingEnabled READ mavlinkSupportForwardingEnabled NOTIFY
                   mavlinkSupportForwardingEnabledChanged)

public:
    LinkManager(TavApplication* app, TavToolbox* toolbox);
    ~LinkManager() override;

    // Names that identify the system's forwarding links.
    static constexpr const char* forwardingLinkName = "MAVLink Forwarding Link";
    static constexpr const char* supportForwardingLinkName = "MAVLink Support Forwarding Link";
    // Names that identify the links the automatic-connection pass opens.
    static constexpr const char* udpAutoConnectLinkName = "UDP Link (AutoConnect)";
    static constexpr const char* zeroConfUdpLinkName = "ZeroConf UDP";
    static constexpr const char* zeroConfTcpLinkName = "ZeroConf TCP";

    void setToolbox(TavToolbox* toolbox) override;

    // Tests shorten the period of the automatic-connection pass; the pass
    // still counts a board's wait in periods of the normal length.
    void setAutoConnectInterval(int intervalMs);
    // Where the zero-configuration queries go; tests point them at a
    // responder of their own.
    void setZeroConfQueryTarget(const QHostAddress& address, quint16 port);

    bool isBluetoothAvailable() const { return false; }
    QmlObjectListModel* linkConfigurations() { return &_qmlConfigurations; }
    QStringList linkTypeStrings() const;
    QStringList serialBaudRates() const;
    // Both lists are scanned on first use only; createConfiguration with the
    // serial type and editing a serial configuration scan afresh.
    QStringList serialPortStrings();
    QStringList serialPorts();
    // Each port's description and manufacturer, in the order of serialPorts:
    // the words that tell a USB adapter, which port names never carry.
    QStringList serialPortDescriptions();
    bool mavlinkSupportForwardingEnabled() const { return _mavlinkSupportForwardingEnabled; }

    Q_INVOKABLE LinkConfiguration* createConfiguration(int type, const QString& name);
    Q_INVOKABLE LinkConfiguration* startConfigurationEditing(LinkConfiguration* config);
    Q_INVOKABLE void cancelConfigurationEditing(LinkConfiguration* config);
    Q_INVOKABLE bool endConfigurationEditing(LinkConfiguration* config, LinkConfiguration* editedConfig);
    Q_INVOKABLE bool endCreateConfiguration(LinkConfiguration* config);
    Q_INVOKABLE void removeConfiguration(LinkConfiguration* config);
    Q_INVOKABLE void createMavlinkForwardingSupportLink();
    Q_INVOKABLE void shutdown();
    // Null when the replay could not start; its configuration then goes again.
    Q_INVOKABLE LogReplayLink* startLogReplay(const QString& logFile);
    // Connects the listed configuration that holds this object.
    Q_INVOKABLE void createConnectedLink(LinkConfiguration* config);

    bool createConnectedLink(const SharedLinkConfigurationPtr& config, bool isPX4Flow = false);
    void startAutoConnectedLinks();
    void loadLinkConfigurationList();
    void saveLinkConfigurationList();
    SharedLinkConfigurationPtr addConfiguration(LinkConfiguration* config);

    SharedLinkInterfacePtr sharedLinkInterfacePointerForLink(const LinkInterface* link, bool ignoreNull = false) const;
    SharedLinkInterfacePtr mavlinkForwardingLink() const;
    SharedLinkInterfacePtr mavlinkForwardingSupportLink() const;

    // The MAVLink channel pool: 255 when every channel is taken.
    uint8_t allocateMavlinkChannel();
    void freeMavlinkChannel(uint8_t channel);

    // Suspension stops the automatic-connection passes (this one and the
    // planner's) and the saved links opened at start, nothing a user opens
    // by hand. Features that must keep ports to themselves (a firmware
    // search, a replay) suspend for their own time only: connections come
    // back once the last owner has allowed them again, or was destroyed.
    // Repeated calls by one owner count once. Shutdown's suspension is
    // never lifted.
    Q_INVOKABLE void setConnectionsSuspended(QObject* owner, const QString& reason);
    Q_INVOKABLE void setConnectionsAllowed(QObject* owner);
    Q_INVOKABLE bool connectionsSuspended() const { return _connectionSuspension.isSuspended(); }

    void disconnectAll();
    QList<SharedLinkInterfacePtr> links() const { return _rgLinks; }
    QList<SharedLinkConfigurationPtr> linkConfigs() const { return _rgLinkConfigs; }

signals:
    // Declared for QML bindings; the lists change only when read afresh.
    void commPortStringsChanged();
    void commPortsChanged();
    void mavlinkSupportForwardingEnabledChanged();

public slots:
    void _linkDisconnected();

private slots:
    void _updateAutoConnectLinks();

private:
    LinkConfiguration* _createConfiguration(LinkConfiguration::LinkType type, const QString& name) const;
    LinkInterface* _createLink(const SharedLinkConfigurationPtr& config, bool isPX4Flow) const;
    void _wireLink(LinkInterface* link);
    void _unwireLink(LinkInterface* link);
    void _removeLink(const LinkInterface* link);
    SharedLinkInterfacePtr _heldLink(const QObject* link) const;
    void _linkConnected();
    void _linkOpenFailed(const QString& title, const QString& error);
    void _reportOpenFailure(const LinkConfiguration& config, const QString& title, const QString& error);
    SharedLinkInterfacePtr _openLinkNamed(LinkConfiguration::LinkType type, const QString& name) const;
    void _addMAVLinkForwardingLink();
    AutoConnectSettings* _autoConnectSettings() const;
    void _addUDPAutoConnectLink();
    void _dropUnusedDynamicConfigurations(const QString& name);
    void _addZeroConfAutoConnectLink();
    void _dropZeroConfBrowser();
    void _zeroConfServiceAdded(const MdnsBrowser::Service& service);
    void _updateNmeaUdpInput();
    void _releaseNmeaPort();
    void _updateSerialAutoConnect();
    bool _isNmeaPort(const TavSerialPortInfo& port) const;
    void _updateNmeaSerialPort(const TavSerialPortInfo& port);
    void _autoConnectBoard(const TavSerialPortInfo& port);
    void _autoConnectRTKGPS(const TavSerialPortInfo& port, const QString& boardName);
    bool _serialPortInUse(const QString& systemLocation) const;
    void _createDynamicForwardLink(const QString& linkName, const QString& hostName);

    void _updateSerialPorts();

    static constexpr int _autoConnectIntervalMs = 1000;
    // A board is connected once it has been seen for longer than this.
    static constexpr int _autoConnectDelayMs = 6000;
    static constexpr int _sikRadioBaud = 57600;
    static constexpr int _boardBaud = 115200;
    static constexpr int _channelCount = 16;

    // Links the system opens by itself, by type and name, whose failure to
    // open has been reported since they last opened: they are retried every
    // pass, and one message per streak of failures is enough.
    QSet<QString> _reportedOpenFailures;
    TavSuspension _connectionSuspension;
    // The reason given with the last suspension.
    QString _connectionsSuspendedReason;
    QTimer _portListTimer;
    // Bit n set: channel n is in use. Channel 0 is never handed out.
    uint32_t _mavlinkChannelsUsedBitMask = 1;
    MAVLinkProtocol* _mavlinkProtocol = nullptr;
    QList<SharedLinkInterfacePtr> _rgLinks;
    QList<SharedLinkConfigurationPtr> _rgLinkConfigs;
    // Location of the port handed to the GPS manager, empty when none.
    QString _autoConnectRTKPort;
    QmlObjectListModel _qmlConfigurations;
    // Recognised ports by location: the passes each has been seen waiting.
    QMap<QString, int> _autoconnectPortWaitList;
    // System locations of the serial ports, and the same ports for display.
    QStringList _commPortList;
    QStringList _commPortDisplayList;
    QStringList _commPortDescriptionList;
    // The ground position's NMEA input: a serial port or a UDP socket,
    // handed to the position manager and owned here.
    QString _nmeaDeviceName;
    QSerialPort* _nmeaPort = nullptr;
    uint32_t _nmeaBaud = 0;
    UdpIODevice _nmeaSocket;
    quint16 _nmeaUdpBindFailedPort = 0;
    MdnsBrowser* _zeroConfBrowser = nullptr;
    QHostAddress _zeroConfTarget = MdnsBrowser::mdnsGroup();
    quint16 _zeroConfTargetPort = MdnsBrowser::mdnsPort;
    bool _mavlinkSupportForwardingEnabled = false;
};
