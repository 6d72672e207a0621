/*
 * Looks after the links over which one vehicle is reached, picks the primary one for sending and
 * notices when communication stops. Each incoming message renews its link's time stamp, and a
 * repeating timer marks links lost that have been silent too long. A loss, a recovery or a change
 * to the list leads to a new choice of primary link. The list holds its links by shared pointer
 * and registers the vehicle on each, while the primary link is a weak pointer behind a mutex. When
 * the last link goes or the vehicle is closed, allLinksRemoved tells the owner.
 */
#include "VehicleLinkManager.h"

#include "AudioOutput.h"
#include "LinkConfiguration.h"
#include "LinkManager.h"
#include "MAVLinkLib.h"
#include "SerialConfiguration.h"
#include "SerialLink.h"
#include "Tav.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <algorithm>

TAV_LOGGING_CATEGORY(VehicleLinkManagerLog, "VehicleLinkManagerLog")

VehicleLinkManager::VehicleLinkManager(Vehicle* vehicle, LinkManager* linkManager)
    : QObject(vehicle)
    , _vehicle(vehicle)
    , _linkManager(linkManager)
    , _clock(&Tav::monotonicMsecs)
{
    // Names and statuses are parallel lists, so a change to one means that the other has to be
    // read again.
    connect(this, &VehicleLinkManager::linkNamesChanged, this, &VehicleLinkManager::linkStatusesChanged);
    _commLostCheckTimer.setSingleShot(false);
    _commLostCheckTimer.setInterval(_commLostCheckIntervalMs);
    connect(&_commLostCheckTimer, &QTimer::timeout, this, &VehicleLinkManager::_commLostCheck);
    // A suspension shows only while the user leaves detection on.
    connect(&_lossSuspension, &TavSuspension::suspendedChanged, this, [this](bool suspended) {
        if (_communicationLostEnabled) {
            emit communicationLostEnabledChanged(!suspended);
        }
    });
}

// Links still listed when the vehicle goes (at shut-down) are let go here,
// so that none keeps counting a vehicle that no longer exists.
VehicleLinkManager::~VehicleLinkManager()
{
    for (const LinkEntry& entry : qAsConst(_links)) {
        // Disconnected first, because giving up the reference can close the link, and its signal
        // would then reach an object that is being destroyed.
        disconnect(entry.link.get(), &LinkInterface::disconnected, this, &VehicleLinkManager::_linkDisconnected);
        entry.link->removeVehicleReference();
    }
}

// False means that the link is not in this vehicle's list, not that the message was bad. A radio
// status on a listed link returns true but renews nothing, so a radio that still reports cannot
// hide a silent vehicle.
bool VehicleLinkManager::mavlinkMessageReceived(LinkInterface* link, const mavlink_message_t& message)
{
    const int index = _linkIndex(link);
    if (index == -1) {
        return false;
    }
    // Radios send their status themselves: it says nothing about the vehicle.
    if (message.msgid == MAVLINK_MSG_ID_RADIO_STATUS) {
        return true;
    }
    LinkEntry& entry = _links[index];
    entry.lastMessageMs = _clock();
    if (entry.lost) {
        _linkRegained(link);
    }
    return true;
}

// True only the first time a link is marked, so a caller can react once per link.
bool VehicleLinkManager::markAnotherVehicleOn(LinkInterface* link)
{
    // A QPointer becomes null when its link is deleted. Such entries are cleared out here so that
    // the list does not grow.
    _anotherVehicleLinks.removeAll(nullptr);
    if (carriesAnotherVehicle(link)) {
        return false;
    }
    _anotherVehicleLinks.append(link);
    return true;
}

bool VehicleLinkManager::carriesAnotherVehicle(const LinkInterface* link) const
{
    return std::any_of(_anotherVehicleLinks.cbegin(), _anotherVehicleLinks.cend(),
                       [link](const QPointer<LinkInterface>& marked) { return marked == link; });
}

void VehicleLinkManager::_addLink(LinkInterface* link)
{
    if (containsLink(link)) {
        qCWarning(VehicleLinkManagerLog) << "_addLink call with link which is already in the list";
        return;
    }
    // The list needs shared ownership, which only the link manager can provide for a raw pointer.
    // A link it no longer knows is ignored.
    const SharedLinkInterfacePtr sharedLink = _linkManager->sharedLinkInterfacePointerForLink(link, true);
    if (!sharedLink) {
        qCDebug(VehicleLinkManagerLog) << "_addLink stale link" << static_cast<void*>(link);
        return;
    }
    qCDebug(VehicleLinkManagerLog) << "_addLink:" << linkName(sharedLink.get())
                                   << QStringLiteral("%1").arg(reinterpret_cast<quintptr>(link), 0, Tav::hexBase);

    sharedLink->addVehicleReference();
    LinkEntry entry;
    entry.link = sharedLink;
    // The silence of a normal link is counted from the moment it joins, so one that never delivers
    // a message still times out. High-latency links are left out of that count.
    if (!isHighLatency(link)) {
        entry.lastMessageMs = _clock();
    }
    // Must come before _choosePrimaryLink, which picks from the list.
    _links.append(entry);

    _choosePrimaryLink();
    connect(link, &LinkInterface::disconnected, this, &VehicleLinkManager::_linkDisconnected);
    emit linkNamesChanged();
    // The timer starts with the first link only, and _removeLink stops it with the last.
    if (_links.count() == 1) {
        _commLostCheckTimer.start();
    }
}

void VehicleLinkManager::_removeLink(LinkInterface* link)
{
    const int index = _linkIndex(link);
    if (index == -1) {
        qCWarning(VehicleLinkManagerLog) << "_removeLink: link is not one of the vehicle's links"
                                         << static_cast<void*>(link);
        return;
    }
    qCDebug(VehicleLinkManagerLog) << "_removeLink:"
                                   << QStringLiteral("%1").arg(reinterpret_cast<quintptr>(link), 0, Tav::hexBase);

    // The primary link is cleared here, not replaced. _linkDisconnected chooses a new one
    // afterwards, while closeVehicle wants none.
    if (primaryLink().lock().get() == link) {
        _setPrimaryLink(WeakLinkInterfacePtr());
        emit primaryLinkChanged();
    }
    // First, so that the link closing below does not come back here.
    disconnect(link, &LinkInterface::disconnected, this, &VehicleLinkManager::_linkDisconnected);
    link->removeVehicleReference();
    emit linkNamesChanged();

    // Last: dropping the entry may delete the link.
    _links.removeAt(index);
    if (_links.isEmpty()) {
        _commLostCheckTimer.stop();
    }
}

void VehicleLinkManager::_linkDisconnected()
{
    qCDebug(VehicleLog) << "_linkDisconnected linkCount" << _links.count();
    auto* link = qobject_cast<LinkInterface*>(sender());
    if (!link) {
        return;
    }
    // Removal comes first, so that the closed link cannot be chosen as primary again.
    _removeLink(link);
    _choosePrimaryLink();
    if (_links.isEmpty()) {
        qCDebug(VehicleLog) << "All links removed. Closing down Vehicle.";
        emit allLinksRemoved(_vehicle);
    }
}

void VehicleLinkManager::closeVehicle()
{
    // Works on a copy because _removeLink changes _links. The copy's shared pointers also keep
    // each link alive until the loop is done. No new primary link is chosen in between, so nothing
    // is switched over to a link that is about to go.
    const QList<LinkEntry> links = _links;
    for (const LinkEntry& entry : links) {
        _removeLink(entry.link.get());
    }
    _links.clear();
    emit allLinksRemoved(_vehicle);
}

// Compares addresses without following the pointer, so a null or unknown link just gives -1.
int VehicleLinkManager::_linkIndex(const LinkInterface* link) const
{
    for (int i = 0; i < _links.count(); ++i) {
        if (_links[i].link.get() == link) {
            return i;
        }
    }
    return -1;
}

// A link without a configuration counts as normal latency.
bool VehicleLinkManager::isHighLatency(const LinkInterface* link)
{
    const SharedLinkConfigurationPtr config = link->linkConfiguration();
    return config && config->isHighLatency();
}

QString VehicleLinkManager::linkName(const LinkInterface* link)
{
    const SharedLinkConfigurationPtr config = link->linkConfiguration();
    return config ? config->name() : QString();
}

// Returns a copy that does not keep the link alive. Callers must lock() it and be ready for null.
WeakLinkInterfacePtr VehicleLinkManager::primaryLink() const
{
    const std::lock_guard<std::mutex> locker(_primaryLinkMutex);
    return _primaryLink;
}

// Leaves primaryLinkChanged to the callers, who emit it after the mutex is released. The mutex is
// not recursive, so a slot that calls primaryLink() under the lock would hang.
void VehicleLinkManager::_setPrimaryLink(const WeakLinkInterfacePtr& link)
{
    const std::lock_guard<std::mutex> locker(_primaryLinkMutex);
    _primaryLink = link;
}

bool VehicleLinkManager::_isUsbDirect(const LinkInterface* link)
{
    if (!qobject_cast<const SerialLink*>(link)) {
        return false;
    }
    const auto serialConfig = std::dynamic_pointer_cast<SerialConfiguration>(link->linkConfiguration());
    return serialConfig && serialConfig->usbDirect();
}

// A board on USB first, then normal-latency links; a high-latency primary
// link stays rather than being traded for another high-latency link.
SharedLinkInterfacePtr VehicleLinkManager::_bestPrimaryCandidate() const
{
    // Lost links are passed over, and within a group the first one in the list wins.
    for (const LinkEntry& entry : _links) {
        if (!entry.lost && _isUsbDirect(entry.link.get())) {
            return entry.link;
        }
    }
    for (const LinkEntry& entry : _links) {
        if (!entry.lost && entry.link->linkConfiguration() && !isHighLatency(entry.link.get())) {
            return entry.link;
        }
    }
    const SharedLinkInterfacePtr current = primaryLink().lock();
    if (current && isHighLatency(current.get())) {
        return current;
    }
    for (const LinkEntry& entry : _links) {
        if (!entry.lost && isHighLatency(entry.link.get())) {
            return entry.link;
        }
    }
    return nullptr;
}

// Returns true only if the primary link really changed, so callers know when to announce a switch.
bool VehicleLinkManager::_choosePrimaryLink()
{
    const SharedLinkInterfacePtr current = primaryLink().lock();
    const int primaryIndex = _linkIndex(current.get());
    const bool primaryListed = current && primaryIndex != -1;
    // A working normal-latency primary link is never displaced.
    if (primaryListed && !_links[primaryIndex].lost && !isHighLatency(current.get())) {
        return false;
    }

    const SharedLinkInterfacePtr candidate = _bestPrimaryCandidate();
    // With nothing better, a lost primary link stays: senders keep trying it.
    if (primaryListed && !candidate) {
        return false;
    }
    // Also covers an empty list with no primary link, where both pointers are null.
    if (candidate == current) {
        return false;
    }

    // The stop command is given while the old link is still primary, and the start command below
    // only once the new one is. In the other order each would be issued with the wrong link as
    // primary.
    if (current && isHighLatency(current.get())) {
        _setHighLatencyTransmission(_highLatencyStopTransmission);
    }
    _setPrimaryLink(candidate);
    emit primaryLinkChanged();
    if (candidate && isHighLatency(candidate.get())) {
        _setHighLatencyTransmission(_highLatencyStartTransmission);
    }
    return true;
}

void VehicleLinkManager::_setHighLatencyTransmission(int transmit)
{
    _vehicle->sendMavCommand(MAV_COMP_ID_AUTOPILOT1, MAV_CMD_CONTROL_HIGH_LATENCY, true, static_cast<float>(transmit));
}

// Works in a fixed order: mark the silent links, choose the primary link again, then judge the
// vehicle as a whole. Each stage relies on the result of the one before.
void VehicleLinkManager::_commLostCheck()
{
    if (!communicationLostEnabled()) {
        return;
    }

    const qint64 now = _clock();
    bool linkLost = false;
    for (LinkEntry& entry : _links) {
        // A link already lost is skipped so that it is announced once. High-latency links are
        // quiet by nature, and a negative stamp means that no time has been recorded yet.
        if (entry.lost || isHighLatency(entry.link.get()) || entry.lastMessageMs < 0) {
            continue;
        }
        // A link that has been silent for exactly the timeout still counts as alive.
        if (now - entry.lastMessageMs <= _commLostTimeoutMs) {
            continue;
        }
        entry.lost = true;
        linkLost = true;
        // With a single link the general announcement further down says it all.
        if (_links.count() > 1) {
            _say(tr("%1Communication lost on %2 link.")
                     .arg(_vehicle->_vehicleIdSpeech(), _primaryOrSecondary(entry.link.get())));
        }
    }
    if (linkLost) {
        emit linkStatusesChanged();
    }

    // Runs after the loop, so that a link found silent in this same pass is not chosen.
    if (_choosePrimaryLink()) {
        _sayAndShow(tr("%1Switching communication to secondary link.").arg(_vehicle->_vehicleIdSpeech()));
    }

    // The first test keeps the loss from being announced on every tick. A listed high-latency link
    // keeps the vehicle from counting as lost, since the loop above never marks one.
    if (_communicationLost || !_allLinksLost()) {
        return;
    }
    // On this path the vehicle is closed without a spoken loss and without
    // communicationLostChanged.
    if (_autoDisconnect) {
        closeVehicle();
        return;
    }
    _say(tr("%1Communication lost").arg(_vehicle->_vehicleIdSpeech()));
    _communicationLost = true;
    emit communicationLostChanged(true);
}

// An empty list counts as all lost.
bool VehicleLinkManager::_allLinksLost() const
{
    return std::all_of(_links.cbegin(), _links.cend(), [](const LinkEntry& entry) { return entry.lost; });
}

bool VehicleLinkManager::_anyLinkLost() const
{
    return std::any_of(_links.cbegin(), _links.cend(), [](const LinkEntry& entry) { return entry.lost; });
}

void VehicleLinkManager::_linkRegained(LinkInterface* link)
{
    const int index = _linkIndex(link);
    if (index == -1) {
        return;
    }
    // Cleared before _choosePrimaryLink runs below, as that passes over lost links.
    _links[index].lost = false;

    const QString speech = _vehicle->_vehicleIdSpeech();
    // Worded before the primary link is chosen again, so "primary" or "secondary" is the role the
    // link had during the loss. It is spoken before the switch for the same reason.
    const QString regained = _links.count() == 1
                                 ? tr("%1Communication regained").arg(speech)
                                 : tr("%1Communication regained on %2 link").arg(speech, _primaryOrSecondary(link));
    QString switched;
    if (_choosePrimaryLink()) {
        switched = tr("%1Switching communication to new primary link").arg(speech);
    }
    _say(regained);
    if (!switched.isEmpty()) {
        _sayAndShow(switched);
    }
    emit linkStatusesChanged();

    // The loss begins when all links are lost but ends only when none is. With two lost links, the
    // first to return leaves communicationLost set, and the second clears it.
    if (_communicationLost && !_anyLinkLost()) {
        _communicationLost = false;
        emit communicationLostChanged(false);
    }
}

QString VehicleLinkManager::_primaryOrSecondary(const LinkInterface* link) const
{
    return primaryLink().lock().get() == link ? tr("primary") : tr("secondary");
}

void VehicleLinkManager::_say(const QString& text) const
{
    tavApp()->toolbox()->audioOutput()->say(text.toLower());
}

void VehicleLinkManager::_sayAndShow(const QString& text) const
{
    _say(text);
    tavApp()->showAppMessage(text);
}

bool VehicleLinkManager::primaryLinkIsPX4Flow() const
{
    const SharedLinkInterfacePtr current = primaryLink().lock();
    return current && current->isPX4Flow();
}

QString VehicleLinkManager::primaryLinkName() const
{
    const SharedLinkInterfacePtr current = primaryLink().lock();
    return current ? linkName(current.get()) : QString();
}

// In the same order as linkStatuses, so an index means the same link in both. A link without a
// configuration gives an empty name to keep the positions aligned.
QStringList VehicleLinkManager::linkNames() const
{
    QStringList names;
    for (const LinkEntry& entry : _links) {
        const SharedLinkConfigurationPtr config = entry.link->linkConfiguration();
        names.append(config ? config->name() : QString());
    }
    return names;
}

// An empty text stands for a working link.
QStringList VehicleLinkManager::linkStatuses() const
{
    QStringList statuses;
    for (const LinkEntry& entry : _links) {
        statuses.append(entry.lost ? tr("Comm Lost") : QString());
    }
    return statuses;
}

// A name that matches no link changes nothing. The choice is not permanent: if the chosen link is
// lost or high-latency, _choosePrimaryLink may replace it with a working normal link at the next
// check.
void VehicleLinkManager::setPrimaryLinkName(const QString& name)
{
    for (const LinkEntry& entry : qAsConst(_links)) {
        const SharedLinkConfigurationPtr config = entry.link->linkConfiguration();
        if (config && config->name() == name) {
            _setPrimaryLink(entry.link);
            emit primaryLinkChanged();
        }
    }
}

void VehicleLinkManager::setCommunicationLostEnabled(bool enabled)
{
    if (enabled == _communicationLostEnabled) {
        return;
    }
    _communicationLostEnabled = enabled;
    // During a suspension the user's choice is stored but not announced, as detection stays off
    // either way. If it is on when the suspension ends, the handler in the constructor reports it.
    if (!_lossSuspension.isSuspended()) {
        emit communicationLostEnabledChanged(enabled);
    }
}

void VehicleLinkManager::suspendCommunicationLost(const QObject* owner)
{
    _lossSuspension.suspend(owner);
}

void VehicleLinkManager::resumeCommunicationLost(const QObject* owner)
{
    _lossSuspension.resume(owner);
}

void VehicleLinkManager::setAutoDisconnect(bool autoDisconnect)
{
    if (autoDisconnect == _autoDisconnect) {
        return;
    }
    _autoDisconnect = autoDisconnect;
    emit autoDisconnectChanged(autoDisconnect);
}
