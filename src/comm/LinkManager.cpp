/*
 * Keeps two shared lists, one of configurations and one of links, and carries each link from
 * creation to release. createConnectedLink builds a link from a configuration, gets it a channel,
 * lists it, wires its signals and only then connects it. The link's own signals drive the rest:
 * opening clears a remembered failure, while a failed open or a disconnect unwires the link, frees
 * its channel and drops it from the list. Configurations reach the list from saved settings, the
 * QML editing calls, log replay and forwarding, and the dynamic ones are left out of saving.
 * setToolbox must run before links are created, because it supplies the protocol object they are
 * wired to.
 */
#include "LinkManager.h"

#include "AppSettings.h"
#include "Fact.h"
#include "LogReplayLinkConfiguration.h"
#include "MAVLinkLib.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "SerialConfiguration.h"
#include "SerialLink.h"
#include "SettingsManager.h"
#include "TCPConfiguration.h"
#include "TCPLink.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavSerialPortInfo.h"
#include "TavToolbox.h"
#include "UDPConfiguration.h"
#include "UDPLink.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QQmlEngine>
#include <QSettings>
#include <QtDebug>

#include <algorithm>

TAV_LOGGING_CATEGORY(LinkManagerLog, "LinkManagerLog")
TAV_LOGGING_CATEGORY(LinkManagerVerboseLog, "LinkManagerVerboseLog")

namespace {

// The error text QML gives when a script tries to create one of the types registered in the
// constructor.
const QString referenceOnly = QStringLiteral("Reference only");

// Settings group of one saved configuration: index 2 gives the settings root followed by "/Link2".
// Saving and loading both build their keys here, so the two cannot drift apart.
QString entryRoot(int index)
{
    return QStringLiteral("%1/Link%2").arg(QLatin1String(LinkConfiguration::settingsRoot)).arg(index);
}

QString countKey()
{
    return QStringLiteral("%1/count").arg(QLatin1String(LinkConfiguration::settingsRoot));
}

// The system recreates its own configurations on every pass: they are
// recognised by type and name.
QString openFailureKey(const LinkConfiguration& config)
{
    // The name is filled in last, so a percent sequence inside it is kept as it is and not taken
    // for a placeholder.
    return QStringLiteral("%1/%2").arg(static_cast<int>(config.type())).arg(config.name());
}

} // namespace

// Makes the types known to QML by name without letting scripts create them, and lets the NMEA
// socket drain itself whenever data arrives. The timer and the protocol object wait for
// setToolbox.
LinkManager::LinkManager(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
    qmlRegisterUncreatableType<LinkManager>("Tavrion", 1, 0, "LinkManager", referenceOnly);
    qmlRegisterUncreatableType<LinkConfiguration>("Tavrion", 1, 0, "LinkConfiguration", referenceOnly);
    qmlRegisterUncreatableType<LinkInterface>("Tavrion", 1, 0, "LinkInterface", referenceOnly);
    connect(&_nmeaSocket, &UdpIODevice::readyRead, &_nmeaSocket, &UdpIODevice::_readAvailableData);
}

LinkManager::~LinkManager()
{
    // A closing link announces its end; nobody here may hear it any more.
    for (const SharedLinkInterfacePtr& link : qAsConst(_rgLinks)) {
        // Unwiring needs the link alive, so it is done for the whole list before the clear below
        // gives up the manager's shares.
        _unwireLink(link.get());
    }
    _rgLinks.clear();
}

void LinkManager::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    // Fetched before the timer starts, since connecting a link uses this pointer for wiring and
    // statistics. The first automatic pass comes one full interval after this call.
    _mavlinkProtocol = toolbox->mavlinkProtocol();
    connect(&_portListTimer, &QTimer::timeout, this, &LinkManager::_updateAutoConnectLinks);
    _portListTimer.start(_autoConnectIntervalMs);
}

QStringList LinkManager::linkTypeStrings() const
{
    // Built on the first call and kept, so the translations stay in the language that was active
    // then.
    static const QStringList strings{tr("Serial"), tr("UDP"), tr("TCP"), tr("Log Replay")};
    return strings;
}

QStringList LinkManager::serialBaudRates() const
{
    return SerialConfiguration::standardBaudRates();
}

QStringList LinkManager::serialPortStrings()
{
    // An empty list counts as not yet scanned. With no port present the list stays empty, so each
    // call scans again until a port turns up.
    if (_commPortDisplayList.isEmpty()) {
        _updateSerialPorts();
    }
    return _commPortDisplayList;
}

QStringList LinkManager::serialPorts()
{
    if (_commPortList.isEmpty()) {
        _updateSerialPorts();
    }
    return _commPortList;
}

QStringList LinkManager::serialPortDescriptions()
{
    // Tests the location list and not the descriptions: one scan fills all three lists together,
    // so either all of them have entries or none has.
    if (_commPortList.isEmpty()) {
        _updateSerialPorts();
    }
    return _commPortDescriptionList;
}

// Rebuilds the three lists in step: entry i of each describes the same port. Anything added here
// must append to all of them for every port, or the indexes no longer match.
void LinkManager::_updateSerialPorts()
{
    _commPortList.clear();
    _commPortDisplayList.clear();
    _commPortDescriptionList.clear();
    for (const TavSerialPortInfo& port : TavSerialPortInfo::availablePorts()) {
        const QString location = port.systemLocation().trimmed();
        _commPortList.append(location);
        _commPortDisplayList.append(SerialConfiguration::displayNameForPort(location));
        // Trimming removes the space left over when the description or the manufacturer is empty.
        // A port with neither still gets an empty entry, which keeps the lists aligned.
        _commPortDescriptionList.append(QStringLiteral("%1 %2").arg(port.description(), port.manufacturer()).trimmed());
    }
}

// Returns a new object owned by the caller, normally until addConfiguration takes it over.
// TypeLast only marks the end of the range and yields null, so callers check the result.
LinkConfiguration* LinkManager::_createConfiguration(LinkConfiguration::LinkType type, const QString& name) const
{
    switch (type) {
    case LinkConfiguration::LinkType::TypeSerial:
        return new SerialConfiguration(name);
    case LinkConfiguration::LinkType::TypeUdp:
        return new UDPConfiguration(name);
    case LinkConfiguration::LinkType::TypeTcp:
        return new TCPConfiguration(name);
    case LinkConfiguration::LinkType::TypeLogReplay:
        return new LogReplayLinkConfiguration(name);
    case LinkConfiguration::LinkType::TypeLast:
        break;
    }
    return nullptr;
}

// The new link has no channel, no wiring and no place in the list yet; createConnectedLink adds
// these. The isPX4Flow flag matters to serial links alone and is dropped for the other types.
LinkInterface* LinkManager::_createLink(const SharedLinkConfigurationPtr& config, bool isPX4Flow) const
{
    switch (config->type()) {
    case LinkConfiguration::LinkType::TypeSerial:
        return new SerialLink(config, isPX4Flow);
    case LinkConfiguration::LinkType::TypeUdp:
        return new UDPLink(config);
    case LinkConfiguration::LinkType::TypeTcp:
        return new TCPLink(config);
    case LinkConfiguration::LinkType::TypeLogReplay:
        return new LogReplayLink(config);
    case LinkConfiguration::LinkType::TypeLast:
        break;
    }
    return nullptr;
}

// Returns true only if the link is still held after the attempt to connect. The local shared
// pointer keeps the link alive throughout, even when it fails and is removed from the list during
// _connect. A true result does not promise a finished connection, as a link may still report a
// failure later through openFailed.
bool LinkManager::createConnectedLink(const SharedLinkConfigurationPtr& config, bool isPX4Flow)
{
    const SharedLinkInterfacePtr link(_createLink(config, isPX4Flow));
    if (!link) {
        return false;
    }
    // Taken before the link is listed or tied to its configuration, so running out of channels
    // leaves nothing to undo: the link simply goes with the local pointer.
    if (!link->_allocateMavlinkChannel()) {
        qCWarning(LinkManagerLog) << "Link failed to setup mavlink channels";
        _reportOpenFailure(
            *config, tr("Link Error"),
            tr("Unable to open link %1: all MAVLink channels are in use. Close another link first.").arg(config->name()));
        return false;
    }

    // Listing and wiring come before _connect, because the link may signal at once and the
    // handlers ignore a sender that is not in the list.
    _rgLinks.append(link);
    config->setLink(link);
    _wireLink(link.get());

    _mavlinkProtocol->resetLinkStatistics(link.get());
    // A channel leaves the pool flagged for MAVLink 1 output, so the version in force is set again
    // now that this link has its channel and is listed.
    _mavlinkProtocol->setVersion(_mavlinkProtocol->currentVersion());

    link->_connect();
    // A link that failed at once has been let go already.
    return _rgLinks.contains(link);
}

// Decides whether a failure is shown. For a dynamic or auto-connect configuration the first
// failure stores its key and shows the message, the second finds the key and stays silent, and a
// successful open removes the key in _linkConnected, so the next failure is shown again.
void LinkManager::_reportOpenFailure(const LinkConfiguration& config, const QString& title, const QString& error)
{
    // What the system opens by itself is retried every pass: the user hears
    // of it once, and again only after it has opened in between. What the
    // user opens reports every failure.
    if (config.isDynamic() || config.isAutoConnect()) {
        const QString key = openFailureKey(config);
        if (_reportedOpenFailures.contains(key)) {
            return;
        }
        _reportedOpenFailures.insert(key);
    }
    _app->criticalMessageBoxOnMainThread(title, error);
}

// Every connection made here has its counterpart in _unwireLink; a signal added to one must be
// added to the other, or a dropped link would go on calling the manager or the protocol.
void LinkManager::_wireLink(LinkInterface* link)
{
    connect(link, &LinkInterface::communicationError, _app, &TavApplication::criticalMessageBoxOnMainThread);
    connect(link, &LinkInterface::bytesReceived, _mavlinkProtocol, &MAVLinkProtocol::receiveBytes);
    connect(link, &LinkInterface::bytesSent, _mavlinkProtocol, &MAVLinkProtocol::logSentBytes);
    connect(link, &LinkInterface::disconnected, this, &LinkManager::_linkDisconnected);
    connect(link, &LinkInterface::connected, this, &LinkManager::_linkConnected);
    connect(link, &LinkInterface::openFailed, this, &LinkManager::_linkOpenFailed);
}

// Names each connection instead of cutting all of them, so that listeners attached elsewhere stay
// connected. The openFailed handler in startLogReplay depends on this.
void LinkManager::_unwireLink(LinkInterface* link)
{
    QObject::disconnect(link, &LinkInterface::communicationError, _app,
                        &TavApplication::criticalMessageBoxOnMainThread);
    QObject::disconnect(link, &LinkInterface::bytesReceived, _mavlinkProtocol, &MAVLinkProtocol::receiveBytes);
    QObject::disconnect(link, &LinkInterface::bytesSent, _mavlinkProtocol, &MAVLinkProtocol::logSentBytes);
    QObject::disconnect(link, &LinkInterface::disconnected, this, &LinkManager::_linkDisconnected);
    QObject::disconnect(link, &LinkInterface::connected, this, &LinkManager::_linkConnected);
    QObject::disconnect(link, &LinkInterface::openFailed, this, &LinkManager::_linkOpenFailed);
}

// Takes the link off the list at once but delays the release of the manager's share. An unknown
// link changes nothing.
void LinkManager::_removeLink(const LinkInterface* link)
{
    const auto it = std::find_if(_rgLinks.begin(), _rgLinks.end(),
                                 [link](const SharedLinkInterfacePtr& candidate) { return candidate.get() == link; });
    if (it == _rgLinks.end()) {
        return;
    }
    // Copied before the erase, which invalidates the iterator and would otherwise give up the
    // share on the spot.
    const SharedLinkInterfacePtr dropped = *it;
    _rgLinks.erase(it);
    // The link may be the one whose call brought us here: it goes only once
    // that call has returned.
    QMetaObject::invokeMethod(this, [dropped] {}, Qt::QueuedConnection);
}

// Turns the sender of a signal into a shared pointer, which then keeps the link alive while the
// handler works. A null sender, or a link already dropped, matches nothing and gives null.
SharedLinkInterfacePtr LinkManager::_heldLink(const QObject* link) const
{
    // Compared before use: a sender is trusted only once it is found among
    // the links we hold.
    const auto it = std::find_if(_rgLinks.cbegin(), _rgLinks.cend(),
                                 [link](const SharedLinkInterfacePtr& candidate) { return candidate.get() == link; });
    return it == _rgLinks.cend() ? nullptr : *it;
}

// Ends a streak of failures: with the key gone, the next failure to open is reported to the user
// again.
void LinkManager::_linkConnected()
{
    if (const SharedLinkInterfacePtr link = _heldLink(sender())) {
        const SharedLinkConfigurationPtr config = link->linkConfiguration();
        _reportedOpenFailures.remove(openFailureKey(*config));
    }
}

// Undoes what createConnectedLink set up, possibly while that call is still inside _connect; its
// final check of the list then returns false.
void LinkManager::_linkOpenFailed(const QString& title, const QString& error)
{
    const SharedLinkInterfacePtr link = _heldLink(sender());
    if (!link) {
        return;
    }
    // Holds the configuration in its own right, since it is still needed for the report after the
    // link has been let go.
    const SharedLinkConfigurationPtr config = link->linkConfiguration();
    qCWarning(LinkManagerLog) << "Link" << config->name() << "did not open:" << error;
    // Unwired first, so that nothing the link emits during the cleanup can enter these handlers a
    // second time.
    _unwireLink(link.get());
    link->_freeMavlinkChannel();
    _removeLink(link.get());
    config->setLink(nullptr);
    _reportOpenFailure(*config, title, error);
}

// Releases a link that has closed. Its configuration stays in the list, so the same connection can
// be opened again.
void LinkManager::_linkDisconnected()
{
    const SharedLinkInterfacePtr link = _heldLink(sender());
    if (!link) {
        return;
    }
    _unwireLink(link.get());
    link->_freeMavlinkChannel();
    // The count leaves out the local pointer but still includes the list's share, which goes in
    // the next step.
    qCDebug(LinkManagerLog) << "LinkManager::_linkDisconnected" << link->linkConfiguration()->name()
                            << link.use_count() - 1;
    _removeLink(link.get());
}

// Finds the shared pointer that already owns this object and connects through it. Wrapping the raw
// pointer anew would start a second ownership count and delete the object twice. A configuration
// that is not listed is ignored.
void LinkManager::createConnectedLink(LinkConfiguration* config)
{
    // A copy: connecting may change the list.
    const QList<SharedLinkConfigurationPtr> configs = _rgLinkConfigs;
    for (const SharedLinkConfigurationPtr& sharedConfig : configs) {
        if (sharedConfig.get() == config) {
            createConnectedLink(sharedConfig);
        }
    }
}

// Opens the saved connections marked for automatic connection, once per call. A failure does not
// stop the others. The loop runs over a copy for the same reason as above.
void LinkManager::startAutoConnectedLinks()
{
    if (connectionsSuspended()) {
        return;
    }
    const QList<SharedLinkConfigurationPtr> configs = _rgLinkConfigs;
    for (const SharedLinkConfigurationPtr& config : configs) {
        if (config->isAutoConnect()) {
            createConnectedLink(config);
        }
    }
}

// Takes ownership: the pointer must not be held by any shared pointer yet and must not be deleted
// by the caller afterwards. The QML model gets only the raw pointer, so an entry has to leave the
// model before its last share goes.
SharedLinkConfigurationPtr LinkManager::addConfiguration(LinkConfiguration* config)
{
    _qmlConfigurations.insert(_qmlConfigurations.count(), config);
    const SharedLinkConfigurationPtr sharedConfig(config);
    _rgLinkConfigs.append(sharedConfig);
    return sharedConfig;
}

void LinkManager::saveLinkConfigurationList()
{
    QSettings settings;
    // Clears the whole group first, or entries from an earlier, longer list would remain beside
    // the new ones.
    settings.remove(QLatin1String(LinkConfiguration::settingsRoot));

    int count = 0;
    for (const SharedLinkConfigurationPtr& config : qAsConst(_rgLinkConfigs)) {
        if (config->isDynamic()) {
            continue;
        }
        // The number rises only for entries that are written, which keeps them consecutive. With
        // three configurations of which the second is dynamic, the result is Link0, Link1 and a
        // count of 2.
        const QString root = entryRoot(count++);
        settings.setValue(root + QStringLiteral("/name"), config->name());
        settings.setValue(root + QStringLiteral("/type"), static_cast<int>(config->type()));
        settings.setValue(root + QStringLiteral("/auto"), config->isAutoConnect());
        settings.setValue(root + QStringLiteral("/high_latency"), config->isHighLatency());
        config->saveSettings(settings, root);
    }
    settings.setValue(countKey(), count);
}

// Appends to the current list without clearing it, so it is meant to run once, before other
// configurations are added. An entry that cannot be used is skipped and the remaining ones are
// still read.
void LinkManager::loadLinkConfigurationList()
{
    QSettings settings;
    if (!settings.contains(countKey())) {
        return;
    }
    const int count = settings.value(countKey()).toInt();
    for (int i = 0; i < count; ++i) {
        const QString root = entryRoot(i);
        if (!settings.contains(root + QStringLiteral("/type"))) {
            qWarning() << "Link Configuration" << root << "has no type.";
            continue;
        }
        const int type = settings.value(root + QStringLiteral("/type")).toInt();
        // Covers the upper end only. A negative number passes here and becomes a null
        // configuration further down, where the entry is skipped without a warning.
        if (type >= static_cast<int>(LinkConfiguration::LinkType::TypeLast)) {
            qWarning() << "Link Configuration" << root << "an invalid type: "
                       << static_cast<LinkConfiguration::LinkType>(type);
            continue;
        }
        if (!settings.contains(root + QStringLiteral("/name"))) {
            qWarning() << "Link Configuration" << root << "has no name.";
            continue;
        }
        const QString name = settings.value(root + QStringLiteral("/name")).toString();
        if (name.isEmpty()) {
            qWarning() << "Link Configuration" << root << "has an empty name.";
            continue;
        }
        const bool autoConnect = settings.value(root + QStringLiteral("/auto")).toBool();
        const bool highLatency = settings.value(root + QStringLiteral("/high_latency")).toBool();

        LinkConfiguration* config =
            type < 0 ? nullptr : _createConfiguration(static_cast<LinkConfiguration::LinkType>(type), name);
        if (!config) {
            continue;
        }
        config->setAutoConnect(autoConnect);
        config->setHighLatency(highLatency);
        // The type's own settings are read before the configuration is listed, so QML sees it only
        // once it is complete.
        config->loadSettings(settings, root);
        addConfiguration(config);
    }
}

// Creates a configuration for the user to fill in, or null when the number is outside the known
// types. It belongs to no list yet: endCreateConfiguration takes it over,
// cancelConfigurationEditing deletes it.
LinkConfiguration* LinkManager::createConfiguration(int type, const QString& name)
{
    if (type < 0 || type >= static_cast<int>(LinkConfiguration::LinkType::TypeLast)) {
        return nullptr;
    }
    const auto linkType = static_cast<LinkConfiguration::LinkType>(type);
    if (linkType == LinkConfiguration::LinkType::TypeSerial) {
        // A fresh scan, so the port lists offered for the new configuration include adapters
        // plugged in since the last one.
        _updateSerialPorts();
    }
    return _createConfiguration(linkType, name);
}

// Hands out a duplicate to edit, so the listed configuration stays as it is until
// endConfigurationEditing copies the changes back. Each duplicate must end in that call or in
// cancelConfigurationEditing, which delete it.
LinkConfiguration* LinkManager::startConfigurationEditing(LinkConfiguration* config)
{
    if (!config) {
        qWarning() << "Internal error";
        return nullptr;
    }
    if (config->type() == LinkConfiguration::LinkType::TypeSerial) {
        _updateSerialPorts();
    }
    return LinkConfiguration::duplicateSettings(config);
}

// Meant for a duplicate or a new configuration that was never added. A listed one is owned by
// shared pointers and has to go through removeConfiguration.
void LinkManager::cancelConfigurationEditing(LinkConfiguration* config)
{
    delete config;
}

bool LinkManager::endConfigurationEditing(LinkConfiguration* config, LinkConfiguration* editedConfig)
{
    if (!config || !editedConfig) {
        qWarning() << "Internal error";
        return true;
    }
    // The values are copied into the existing object instead of replacing it, so the lists and an
    // open link keep pointing at a valid configuration.
    config->copyFrom(editedConfig);
    saveLinkConfigurationList();
    // Emitted even if the name is unchanged, so that bindings read it again.
    emit config->nameChanged(config->name());
    delete editedConfig;
    return true;
}

bool LinkManager::endCreateConfiguration(LinkConfiguration* config)
{
    if (!config) {
        qWarning() << "Internal error";
        return true;
    }
    addConfiguration(config);
    saveLinkConfigurationList();
    return true;
}

// Closes the configuration's link if it has one, then removes the configuration from both lists
// and saves the rest. The caller must not use the pointer afterwards unless it holds a share of
// its own.
void LinkManager::removeConfiguration(LinkConfiguration* config)
{
    if (!config) {
        qWarning() << "Internal error";
        return;
    }
    // Held while it closes: closing may drop the manager's share.
    if (const SharedLinkInterfacePtr link = sharedLinkInterfacePointerForLink(config->link(), true)) {
        link->disconnect();
    }

    // The model goes first because it holds a raw pointer: erasing the shared entry below may
    // destroy the object.
    _qmlConfigurations.removeOne(config);
    const auto it = std::find_if(_rgLinkConfigs.begin(), _rgLinkConfigs.end(),
                                 [config](const SharedLinkConfigurationPtr& candidate) { return candidate.get() == config; });
    if (it == _rgLinkConfigs.end()) {
        qCWarning(LinkManagerLog) << "LinkManager::_removeConfiguration called with unknown config";
    } else {
        _rgLinkConfigs.erase(it);
    }
    saveLinkConfigurationList();
}

// Adds a configuration named after the file, so "/logs/flight.tlog" appears as "flight.tlog", and
// connects it at once. The returned link belongs to the manager.
LogReplayLink* LinkManager::startLogReplay(const QString& logFile)
{
    auto* replayConfig = new LogReplayLinkConfiguration(tr("Log Replay"));
    replayConfig->setLogFilename(logFile);
    replayConfig->setName(QFileInfo(logFile).fileName());
    const SharedLinkConfigurationPtr config = addConfiguration(replayConfig);

    // A replay that cannot start takes its configuration along, so that it
    // is never saved. The log loads on the link's own thread, which may
    // find it unreadable later.
    if (!createConnectedLink(config)) {
        // The local shared pointer still holds the configuration here, so it outlives its removal
        // from the lists.
        removeConfiguration(replayConfig);
        return nullptr;
    }
    auto* replayLink = qobject_cast<LogReplayLink*>(config->link());
    // Weak, so that the handler does not keep the configuration alive after the user has removed
    // it.
    const std::weak_ptr<LinkConfiguration> weakConfig = config;
    // This handler was connected after the one in _wireLink, so it runs second: by then
    // _linkOpenFailed has dropped the link, and only the configuration is left to remove.
    connect(replayLink, &LinkInterface::openFailed, this, [this, weakConfig] {
        const SharedLinkConfigurationPtr failedConfig = weakConfig.lock();
        // The configuration may have been removed in the meantime while something else still holds
        // it, hence the look at the list as well.
        if (failedConfig && _rgLinkConfigs.contains(failedConfig)) {
            removeConfiguration(failedConfig.get());
        }
    });
    return replayLink;
}

// Only compares addresses and does not touch the link behind the pointer. Pass ignoreNull when a
// missing link is a normal outcome, as for a configuration that is not connected; otherwise a
// warning is logged.
SharedLinkInterfacePtr LinkManager::sharedLinkInterfacePointerForLink(const LinkInterface* link, bool ignoreNull) const
{
    for (const SharedLinkInterfacePtr& candidate : _rgLinks) {
        if (candidate.get() == link) {
            return candidate;
        }
    }
    if (!ignoreNull) {
        qWarning() << "LinkManager::sharedLinkInterfaceForLink returning nullptr";
    }
    return nullptr;
}

// Searches held links, not configurations, so a configuration whose link has closed is not found.
// Type and name must both match, and the first match wins.
SharedLinkInterfacePtr LinkManager::_openLinkNamed(LinkConfiguration::LinkType type, const QString& name) const
{
    for (const SharedLinkInterfacePtr& link : _rgLinks) {
        const SharedLinkConfigurationPtr config = link->linkConfiguration();
        if (config->type() == type && config->name() == name) {
            return link;
        }
    }
    return nullptr;
}

SharedLinkInterfacePtr LinkManager::mavlinkForwardingLink() const
{
    return _openLinkNamed(LinkConfiguration::LinkType::TypeUdp, QLatin1String(forwardingLinkName));
}

SharedLinkInterfacePtr LinkManager::mavlinkForwardingSupportLink() const
{
    return _openLinkNamed(LinkConfiguration::LinkType::TypeUdp, QLatin1String(supportForwardingLinkName));
}

// Hands out the lowest free channel. With mask binary 1011, channels 0, 1 and 3 are taken: bit 2
// is the first one clear, so 2 is returned and the mask becomes 1111. Bit 0 is set from the start,
// which leaves channels 1 to 15 for links.
uint8_t LinkManager::allocateMavlinkChannel()
{
    for (uint8_t channel = 0; channel < _channelCount; ++channel) {
        const uint32_t bit = 1u << channel;
        if (_mavlinkChannelsUsedBitMask & bit) {
            continue;
        }
        // A channel may have served another link before; the reset discards the parser state left
        // from it.
        mavlink_reset_channel_status(channel);
        MAVLinkChannels::setFlags(mavlink_get_channel_status(channel), MAVLINK_STATUS_FLAG_OUT_MAVLINK1);
        _mavlinkChannelsUsedBitMask |= bit;
        qCDebug(LinkManagerLog) << "allocateMavlinkChannel" << channel;
        return channel;
    }
    qCWarning(LinkManagerLog) << "allocateMavlinkChannel: all channels reserved!";
    return LinkInterface::noChannel;
}

// Clears the channel's bit, so freeing 2 turns mask 1111 back into 1011. Numbers outside the pool,
// including the one that stands for no channel, are ignored. Free a channel once only: after it
// has been handed out again, a second call would take it from its new user.
void LinkManager::freeMavlinkChannel(uint8_t channel)
{
    qCDebug(LinkManagerLog) << "freeMavlinkChannel" << channel;
    if (channel == 0 || channel >= _channelCount) {
        // Channel 0 belongs to the log-replay reader, and nothing else exists.
        return;
    }
    _mavlinkChannelsUsedBitMask &= ~(1u << channel);
}

// Adds one owner's suspension; the owner is what setConnectionsAllowed later matches, so a call
// without one is refused. Only the latest reason is kept, even when several owners are suspending.
void LinkManager::setConnectionsSuspended(QObject* owner, const QString& reason)
{
    if (!owner) {
        qCWarning(LinkManagerLog) << "Internal error: connections suspended without an owner:" << reason;
        return;
    }
    qCDebug(LinkManagerLog) << "Connections suspended:" << reason;
    _connectionsSuspendedReason = reason;
    _connectionSuspension.suspend(owner);
}

void LinkManager::setConnectionsAllowed(QObject* owner)
{
    // Shutdown's suspension is its own: nobody may end it.
    if (owner != this) {
        _connectionSuspension.resume(owner);
    }
}

void LinkManager::disconnectAll()
{
    // A copy, since each disconnect may lead to _linkDisconnected, which erases from the list
    // being walked.
    const QList<SharedLinkInterfacePtr> links = _rgLinks;
    for (const SharedLinkInterfacePtr& link : links) {
        link->disconnect();
    }
}

void LinkManager::shutdown()
{
    // Comes first: the event loop below still runs timers, and an automatic pass could otherwise
    // open new links while the old ones are closing.
    setConnectionsSuspended(this, tr("Shutdown"));
    disconnectAll();
    // Vehicles leave the list once their links are gone.
    const QmlObjectListModel* vehicles = _toolbox->multiVehicleManager()->vehicles();
    // Events have to be processed here for the vehicles to be removed, and the call returns only
    // when none is left. User input is held back, so nobody can start anything new meanwhile.
    while (vehicles->count() > 0) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

// Can be called repeatedly: it does nothing while forwarding is switched off or the link is
// already held.
void LinkManager::_addMAVLinkForwardingLink()
{
    AppSettings* appSettings = _toolbox->settingsManager()->appSettings();
    if (!appSettings->forwardMavlink()->rawValue().toBool() || mavlinkForwardingLink()) {
        return;
    }
    // A link that closes or fails leaves its configuration listed, and each new attempt adds
    // another, so leftovers under this name are cleared first.
    _dropUnusedDynamicConfigurations(QLatin1String(forwardingLinkName));
    _createDynamicForwardLink(QLatin1String(forwardingLinkName),
                              appSettings->forwardMavlinkHostName()->rawValue().toString());
}

// Reads the host name at the time of the call, so a later change of the setting does not reach a
// link that is already open.
void LinkManager::createMavlinkForwardingSupportLink()
{
    _createDynamicForwardLink(
        QLatin1String(supportForwardingLinkName),
        _toolbox->settingsManager()->appSettings()->forwardMavlinkAPMSupportHostName()->rawValue().toString());
    _mavlinkSupportForwardingEnabled = true;
    emit mavlinkSupportForwardingEnabledChanged();
}

void LinkManager::_createDynamicForwardLink(const QString& linkName, const QString& hostName)
{
    auto* udpConfig = new UDPConfiguration(linkName);
    // Dynamic keeps the configuration out of the saved list and limits the report to one message
    // per streak of failures.
    udpConfig->setDynamic(true);
    // A forwarding link only sends and hears its target's replies. On the
    // listening port it would take the vehicles' datagrams from the link
    // that serves them and echo their own packets back to them.
    udpConfig->setLocalPort(0);
    udpConfig->addHost(hostName);
    createConnectedLink(addConfiguration(udpConfig));
    qCDebug(LinkManagerLog) << "New dynamic MAVLink forwarding port added: " << linkName << " hostname: " << hostName;
}
