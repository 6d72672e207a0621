// The link manager's automatic-connection pass: the links, NMEA inputs and
// RTK receivers it opens by itself.

#include "LinkManager.h"

#include "AutoConnectSettings.h"
#include "Fact.h"
#include "GPSManager.h"
#include "SerialConfiguration.h"
#include "SettingsManager.h"
#include "TCPConfiguration.h"
#include "TavPositionManager.h"
#include "TavSerialPortInfo.h"
#include "TavToolbox.h"
#include "UDPConfiguration.h"

#include <QSerialPort>
#include <QtDebug>

#include <algorithm>

namespace {

// The NMEA port setting holds either this text or a serial port's system location;
// _updateNmeaUdpInput and _isNmeaPort each compare that one setting with their own kind of value.
const char* const nmeaUdpPortText = "UDP Port";
const char* const zeroConfServicePrefix = "_mavlink";
// Matched as a prefix, so an announced "_mavlink._udp.local." counts as UDP whatever domain
// follows.
const char* const zeroConfUdpServiceType = "_mavlink._udp";
const char* const zeroConfTcpServiceType = "_mavlink._tcp";
const QStringList zeroConfServiceTypes{QStringLiteral("_mavlink._udp.local."), QStringLiteral("_mavlink._tcp.local.")};
constexpr int portSeparatorLength = 53;

// The setting that lets the pass connect a board of this class; null for a
// class connected otherwise or not at all.
Fact* boardClassSetting(AutoConnectSettings* settings, TavSerialPortInfo::BoardType_t boardType)
{
    // RTKGPS yields null here because _autoConnectBoard sends those receivers to
    // _autoConnectRTKGPS before it asks for a setting.
    switch (boardType) {
    case TavSerialPortInfo::BoardType_t::Pixhawk:
        return settings->autoConnectPixhawk();
    case TavSerialPortInfo::BoardType_t::SiKRadio:
        return settings->autoConnectSiKRadio();
    case TavSerialPortInfo::BoardType_t::PX4Flow:
        return settings->autoConnectPX4Flow();
    case TavSerialPortInfo::BoardType_t::OpenPilot:
        return settings->autoConnectLibrePilot();
    case TavSerialPortInfo::BoardType_t::RTKGPS:
    case TavSerialPortInfo::BoardType_t::Unknown:
        break;
    }
    return nullptr;
}

void logPort(const TavSerialPortInfo& port)
{
    qCDebug(LinkManagerVerboseLog).noquote() << QString(portSeparatorLength, QLatin1Char('-'));
    qCDebug(LinkManagerVerboseLog) << "portName:          " << port.portName();
    qCDebug(LinkManagerVerboseLog) << "systemLocation:    " << port.systemLocation();
    qCDebug(LinkManagerVerboseLog) << "description:       " << port.description();
    qCDebug(LinkManagerVerboseLog) << "manufacturer:      " << port.manufacturer();
    qCDebug(LinkManagerVerboseLog) << "serialNumber:      " << port.serialNumber();
    qCDebug(LinkManagerVerboseLog) << "vendorIdentifier:  " << port.vendorIdentifier();
    qCDebug(LinkManagerVerboseLog) << "productIdentifier: " << port.productIdentifier();
}

} // namespace

void LinkManager::setAutoConnectInterval(int intervalMs)
{
    _portListTimer.setInterval(intervalMs);
}

// The browser gets its target only when it is constructed, so the current one is dropped and the
// next pass that finds Zero-Conf enabled builds another with the new address and port.
void LinkManager::setZeroConfQueryTarget(const QHostAddress& address, quint16 port)
{
    _zeroConfTarget = address;
    _zeroConfTargetPort = port;
    _dropZeroConfBrowser();
}

AutoConnectSettings* LinkManager::_autoConnectSettings() const
{
    return _toolbox->settingsManager()->autoConnectSettings();
}

void LinkManager::_updateAutoConnectLinks()
{
    // While suspended, as during a log replay, the pass neither opens nor releases anything, and
    // the wait counts of newly seen boards stand still.
    if (connectionsSuspended()) {
        return;
    }
    _addUDPAutoConnectLink();
    _addMAVLinkForwardingLink();
    _addZeroConfAutoConnectLink();
    _updateNmeaUdpInput();
    _updateSerialAutoConnect();
}

void LinkManager::_addUDPAutoConnectLink()
{
    const QString name = QLatin1String(udpAutoConnectLinkName);
    // The pass runs again and again, so the open link's fixed name is what keeps a second UDP link
    // from being added.
    if (!_autoConnectSettings()->autoConnectUDP()->rawValue().toBool() ||
        _openLinkNamed(LinkConfiguration::LinkType::TypeUdp, name)) {
        return;
    }
    qCDebug(LinkManagerLog) << "New auto-connect UDP port added";
    // Must run before addConfiguration: the new configuration is dynamic, has this name and has no
    // link yet, so it would match as unused itself.
    _dropUnusedDynamicConfigurations(name);
    auto* udpConfig = new UDPConfiguration(name);
    udpConfig->setDynamic(true);
    createConnectedLink(addConfiguration(udpConfig));
}

void LinkManager::_dropUnusedDynamicConfigurations(const QString& name)
{
    // A link of the system's that failed to open leaves its configuration
    // behind; retried every second, those would pile up.
    const auto unused = [this, &name](const SharedLinkConfigurationPtr& config) {
        // All three conditions matter: a configuration that is not dynamic survives even under the
        // same name, and so does one whose link is still held.
        return config->isDynamic() && config->name() == name &&
               !sharedLinkInterfacePointerForLink(config->link(), true);
    };
    // The QML list holds plain pointers, so they are taken out while the shared pointers in
    // _rgLinkConfigs still keep the objects alive. Erasing first could leave that list pointing at
    // destroyed configurations.
    for (const SharedLinkConfigurationPtr& config : qAsConst(_rgLinkConfigs)) {
        if (unused(config)) {
            _qmlConfigurations.removeOne(config.get());
        }
    }
    _rgLinkConfigs.erase(std::remove_if(_rgLinkConfigs.begin(), _rgLinkConfigs.end(), unused), _rgLinkConfigs.end());
}

void LinkManager::_addZeroConfAutoConnectLink()
{
    if (!_autoConnectSettings()->autoConnectZeroConf()->rawValue().toBool()) {
        _dropZeroConfBrowser();
        return;
    }
    // Created on the first enabled pass and then kept; browse() is called on every enabled pass,
    // for a new browser and a kept one alike.
    if (!_zeroConfBrowser) {
        _zeroConfBrowser = new MdnsBrowser(zeroConfServiceTypes, _zeroConfTarget, _zeroConfTargetPort, this);
        connect(_zeroConfBrowser, &MdnsBrowser::serviceAdded, this, &LinkManager::_zeroConfServiceAdded);
    }
    _zeroConfBrowser->browse();
}

void LinkManager::_dropZeroConfBrowser()
{
    if (_zeroConfBrowser) {
        // Deletion waits for the event loop, while the pointer is cleared at once so that the next
        // enabled pass can create a replacement without waiting for it.
        _zeroConfBrowser->deleteLater();
        _zeroConfBrowser = nullptr;
    }
}

void LinkManager::_zeroConfServiceAdded(const MdnsBrowser::Service& service)
{
    qCDebug(LinkManagerVerboseLog) << "Found Zero-Conf:" << service.type << service.name << service.hostName
                                   << service.port << service.attributes;
    // Answers arrive between passes: they count only while the pass would
    // connect.
    if (connectionsSuspended() || !_autoConnectSettings()->autoConnectZeroConf()->rawValue().toBool() ||
        !service.type.startsWith(QLatin1String(zeroConfServicePrefix))) {
        return;
    }
    // Sorts the service by transport: "_mavlink._tcp.local." makes udp false and passes the check
    // below, while a type such as "_mavlink._other" is neither and is ignored.
    const bool udp = service.type.startsWith(QLatin1String(zeroConfUdpServiceType));
    if (!udp && !service.type.startsWith(QLatin1String(zeroConfTcpServiceType))) {
        return;
    }
    // There is one fixed name per transport, so a UDP and a TCP link can be open side by side, but
    // a second service of the same transport is ignored while the first link is open.
    const QString name = QLatin1String(udp ? zeroConfUdpLinkName : zeroConfTcpLinkName);
    if (_openLinkNamed(udp ? LinkConfiguration::LinkType::TypeUdp : LinkConfiguration::LinkType::TypeTcp, name)) {
        qCDebug(LinkManagerVerboseLog) << "Connection already exist";
        return;
    }
    _dropUnusedDynamicConfigurations(name);

    // The address the announcement resolved to: a ".local" name looked up
    // again would block this thread, and fails without an mDNS resolver.
    const QString host = service.address.toString();
    LinkConfiguration* config = nullptr;
    if (udp) {
        auto* udpConfig = new UDPConfiguration(name);
        udpConfig->addHost(host, service.port);
        config = udpConfig;
    } else {
        auto* tcpConfig = new TCPConfiguration(name);
        tcpConfig->setHost(host);
        tcpConfig->setPort(service.port);
        config = tcpConfig;
    }
    config->setAutoConnect(true);
    config->setDynamic(true);
    createConnectedLink(addConfiguration(config));
}

void LinkManager::_updateNmeaUdpInput()
{
    // With any other choice the socket is closed on every pass, which frees the UDP port and does
    // nothing to a socket already closed.
    if (_autoConnectSettings()->autoConnectNmeaPort()->valueString() != QLatin1String(nmeaUdpPortText)) {
        _nmeaSocket.close();
        return;
    }
    const auto port = static_cast<quint16>(_autoConnectSettings()->nmeaUdpPort()->rawValue().toUInt());
    // The state check covers a socket that was never bound, was closed by an earlier pass or
    // failed to bind; the port check covers a changed setting.
    if (_nmeaSocket.localPort() != port || _nmeaSocket.state() != QAbstractSocket::BoundState) {
        qCDebug(LinkManagerLog) << "Changing port for UDP NMEA stream";
        _nmeaSocket.close();
        if (_nmeaSocket.bind(QHostAddress::AnyIPv4, port)) {
            // Forgetting the failed port lets a later failure on that same port be logged again.
            _nmeaUdpBindFailedPort = 0;
            _toolbox->positionManager()->setNmeaDevice(&_nmeaSocket);
        } else if (port != _nmeaUdpBindFailedPort) {
            // Retried every pass, said once.
            _nmeaUdpBindFailedPort = port;
            qCWarning(LinkManagerLog) << "Unable to receive NMEA on UDP port" << port << ":"
                                      << _nmeaSocket.errorString();
        }
    }
    // Comes after the socket has been handed over, so after a successful bind the position manager
    // already has its new device when the serial port is deleted.
    _releaseNmeaPort();
}

void LinkManager::_releaseNmeaPort()
{
    // Callers need not check first: this runs on every pass that has no serial NMEA input, mostly
    // with nothing to release.
    if (!_nmeaPort) {
        return;
    }
    // The position manager stops reading the port as it goes.
    _nmeaPort->close();
    delete _nmeaPort;
    _nmeaPort = nullptr;
    _nmeaDeviceName.clear();
}

void LinkManager::_updateSerialAutoConnect()
{
    QStringList currentPorts;
    bool nmeaPortPresent = false;
    for (const TavSerialPortInfo& port : TavSerialPortInfo::availablePorts()) {
        logPort(port);
        // Kept untrimmed, because _autoConnectRTKPort is stored untrimmed too and the two are
        // compared below.
        currentPorts.append(port.systemLocation());
        if (_isNmeaPort(port)) {
            _updateNmeaSerialPort(port);
            nmeaPortPresent = true;
            // The port chosen for NMEA is never examined as a board, even if its hardware would be
            // recognised as one.
            continue;
        }
        _autoConnectBoard(port);
    }

    // A port no longer selected, or unplugged, is let go, so that selecting
    // or plugging it in again opens it afresh.
    if (!nmeaPortPresent) {
        _releaseNmeaPort();
    }

    // The receiver has no link whose loss would show, so its absence from the port list is what
    // ends the connection. Clearing the name lets _autoConnectBoard take the port again when it
    // returns.
    if (!_autoConnectRTKPort.isEmpty() && !currentPorts.contains(_autoConnectRTKPort)) {
        qCDebug(LinkManagerLog) << "RTK GPS disconnected" << _autoConnectRTKPort;
        _toolbox->gpsManager()->disconnectGPS();
        _autoConnectRTKPort.clear();
    }
}

bool LinkManager::_isNmeaPort(const TavSerialPortInfo& port) const
{
    // Only the port's side is trimmed; the setting is compared as it is stored. When the setting
    // selects UDP, no serial location matches and _updateSerialAutoConnect releases the serial
    // input.
    return port.systemLocation().trimmed() == _autoConnectSettings()->autoConnectNmeaPort()->valueString();
}

// A new location, or no open input, builds a new port; a changed baud rate alone is applied to the
// port in use; otherwise nothing happens, which is the usual case on repeated passes.
void LinkManager::_updateNmeaSerialPort(const TavSerialPortInfo& port)
{
    const QString location = port.systemLocation().trimmed();
    const auto baud = _autoConnectSettings()->autoConnectNmeaBaud()->cookedValue().value<uint32_t>();
    if (location != _nmeaDeviceName || !_nmeaPort) {
        _nmeaDeviceName = location;
        qCDebug(LinkManagerLog) << "Configuring nmea port" << location;
        // Opened by the position manager when it starts reading.
        auto* newPort = new QSerialPort(this);
        newPort->setPortName(location);
        _nmeaBaud = baud;
        newPort->setBaudRate(static_cast<qint32>(baud));
        qCDebug(LinkManagerLog) << "Configuring nmea baudrate" << baud;
        // The position manager is switched to the new port before the old one is deleted, so it
        // isn't left with a destroyed device. On first use the delete gets null and does nothing.
        _toolbox->positionManager()->setNmeaDevice(newPort);
        delete _nmeaPort;
        _nmeaPort = newPort;
    } else if (baud != _nmeaBaud) {
        _nmeaBaud = baud;
        _nmeaPort->setBaudRate(static_cast<qint32>(baud));
        qCDebug(LinkManagerLog) << "Configuring nmea baudrate" << baud;
    }
}

void LinkManager::_autoConnectBoard(const TavSerialPortInfo& port)
{
    TavSerialPortInfo::BoardType_t boardType = TavSerialPortInfo::BoardType_t::Unknown;
    QString boardName;
    if (!port.getBoardInfo(boardType, boardName)) {
        return;
    }
    const QString location = port.systemLocation();
    // Checked before the wait list, so passes spent in the bootloader don't count towards the
    // board's delay.
    if (port.isBootloader()) {
        qCDebug(LinkManagerLog) << "Waiting for bootloader to finish" << location;
        return;
    }
    // Two checks are needed: boards are found through their open links, but an RTK receiver
    // belongs to the GPS manager and is known only by its remembered port.
    if (_serialPortInUse(location) || _autoConnectRTKPort == location) {
        qCDebug(LinkManagerVerboseLog) << "Skipping existing autoconnect" << location;
        return;
    }
    const auto waiting = _autoconnectPortWaitList.find(location);
    if (waiting == _autoconnectPortWaitList.end()) {
        qCDebug(LinkManagerLog) << "Waiting for next autoconnect pass" << location;
        _autoconnectPortWaitList.insert(location, 1);
        return;
    }
    // A freshly plugged board needs a few seconds before it talks.
    if (++waiting.value() * _autoConnectIntervalMs <= _autoConnectDelayMs) {
        return;
    }
    // Erased whatever follows, so a board whose class is disabled, or whose link later closes,
    // goes through the whole wait again before the next attempt.
    _autoconnectPortWaitList.erase(waiting);

    if (boardType == TavSerialPortInfo::BoardType_t::RTKGPS) {
        _autoConnectRTKGPS(port, boardName);
        return;
    }
    const Fact* enabled = boardClassSetting(_autoConnectSettings(), boardType);
    // Null means the class has no setting and is never connected from here, as with an Unknown
    // board.
    if (!enabled || !enabled->rawValue().toBool()) {
        return;
    }
    // For a board named "Board" on port "ttyACM0" the untranslated name reads "Board on ttyACM0
    // (AutoConnect)".
    auto* serialConfig =
        new SerialConfiguration(tr("%1 on %2 (AutoConnect)").arg(boardName, port.portName().trimmed()));
    if (boardType == TavSerialPortInfo::BoardType_t::Pixhawk) {
        serialConfig->setUsbDirect(true);
    }
    qCDebug(LinkManagerLog) << "New auto-connect port added: " << serialConfig->name() << location;
    serialConfig->setBaud(boardType == TavSerialPortInfo::BoardType_t::SiKRadio ? _sikRadioBaud : _boardBaud);
    serialConfig->setDynamic(true);
    serialConfig->setPortName(location);
    serialConfig->setAutoConnect(true);
    // Held by its link alone: never listed, never saved.
    createConnectedLink(SharedLinkConfigurationPtr(serialConfig), boardType == TavSerialPortInfo::BoardType_t::PX4Flow);
}

void LinkManager::_autoConnectRTKGPS(const TavSerialPortInfo& port, const QString& boardName)
{
    GPSManager* gpsManager = _toolbox->gpsManager();
    // Only one receiver is served at a time; a further one keeps repeating its wait until the GPS
    // manager is no longer connected.
    if (!_autoConnectSettings()->autoConnectRTKGPS()->rawValue().toBool() || gpsManager->isConnected()) {
        return;
    }
    qCDebug(LinkManagerLog) << "RTK GPS auto-connected" << port.portName();
    // This record makes later passes skip the port and lets _updateSerialAutoConnect notice when
    // it is unplugged.
    _autoConnectRTKPort = port.systemLocation();
    gpsManager->connectGPS(port.systemLocation(), boardName);
}

bool LinkManager::_serialPortInUse(const QString& systemLocation) const
{
    const QString portName = systemLocation.trimmed();
    return std::any_of(_rgLinks.cbegin(), _rgLinks.cend(), [&portName](const SharedLinkInterfacePtr& link) {
        // The cast gives null for UDP, TCP and other links that aren't serial, so those never
        // count as using a port.
        const auto* serialConfig = qobject_cast<const SerialConfiguration*>(link->linkConfiguration().get());
        return serialConfig && serialConfig->portName() == portName;
    });
}
