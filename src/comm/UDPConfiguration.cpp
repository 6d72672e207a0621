/*
 * Keeps a UDP link's listening port and its list of peers, filled from the application settings, a
 * saved group, another configuration or texts given to addHost. Such a text becomes an address at
 * once or after a name lookup, and _addTarget then drops duplicates. _targetHosts is the list that
 * counts, read by the link's thread through targetHosts(); _hostList is its text form for the GUI.
 * The mutex is not recursive, so it must be released before _updateHostList, which takes it again.
 */
#include "UDPConfiguration.h"

#include "AutoConnectSettings.h"
#include "Fact.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"

#include <QHostInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QtDebug>

namespace {

const QString ipv6Loopback = QStringLiteral("::1");

AutoConnectSettings* autoConnectSettings()
{
    return tavApp()->toolbox()->settingsManager()->autoConnectSettings();
}

quint16 listenPortSetting()
{
    return static_cast<quint16>(autoConnectSettings()->udpListenPort()->rawValue().toUInt());
}

} // namespace

UDPConfiguration::UDPConfiguration(const QString& name)
    : LinkConfiguration(name)
    , _localPort(listenPortSetting())
{
    const QString targetHost = autoConnectSettings()->udpTargetHostIP()->rawValue().toString();
    if (!targetHost.isEmpty()) {
        addHost(targetHost, static_cast<quint16>(autoConnectSettings()->udpTargetHostPort()->rawValue().toUInt()));
    }
}

// The base constructor handles the base part, so this calls _copyFrom for the UDP part and not
// copyFrom, which would copy the base again.
UDPConfiguration::UDPConfiguration(const UDPConfiguration& source)
    : LinkConfiguration(source)
{
    _copyFrom(&source);
}

QList<UDPCLient> UDPConfiguration::targetHosts() const
{
    QMutexLocker locker(&_targetHostsMutex);
    return _targetHosts;
}

void UDPConfiguration::addHost(const QString& host)
{
    if (!host.contains(QLatin1Char(':'))) {
        addHost(host, _localPort);
        return;
    }
    const QString hostName = host.section(QLatin1Char(':'), 0, 0);
    bool portOk = false;
    const quint16 port = host.section(QLatin1Char(':'), -1).toUShort(&portOk);
    if (!portOk || port == 0) {
        // A port of 0, past 65535 or not a number names no peer.
        qWarning() << "UDP:" << "Could not resolve host:" << host;
        return;
    }
    addHost(hostName, port);
}

void UDPConfiguration::addHost(const QString& host, quint16 port)
{
    const QString address = literalAddress(host);
    if (!address.isEmpty()) {
        _addTarget(UDPCLient{QHostAddress(address), port});
        return;
    }
    if (host.isEmpty()) {
        qWarning() << "UDP:" << "Could not resolve host:" << host << "port:" << port;
        return;
    }
    // A name server may take seconds to answer: the window goes on meanwhile.
    QHostInfo::lookupHost(host, this, [this, host, port](const QHostInfo& info) {
        // The first IPv4 address wins. A failed lookup brings no addresses and ends in the
        // warning. As "this" is the context object, no answer is delivered once the configuration
        // is destroyed.
        for (const QHostAddress& candidate : info.addresses()) {
            if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                _addTarget(UDPCLient{candidate, port});
                return;
            }
        }
        qWarning() << "UDP:" << "Could not resolve host:" << host << "port:" << port;
    });
}

void UDPConfiguration::_addTarget(const UDPCLient& target)
{
    {
        QMutexLocker locker(&_targetHostsMutex);
        if (_targetHosts.contains(target)) {
            return;
        }
        _targetHosts.append(target);
    }
    _updateHostList();
}

void UDPConfiguration::removeHost(const QString& host)
{
    if (host.contains(QLatin1Char(':'))) {
        // No lookup is made here: a host that was added by name has to be removed by the address
        // it resolved to.
        const QString address = literalAddress(host.section(QLatin1Char(':'), 0, 0));
        bool portOk = false;
        const quint16 port = host.section(QLatin1Char(':'), -1).toUShort(&portOk);
        if (!address.isEmpty() && portOk) {
            QMutexLocker locker(&_targetHostsMutex);
            if (_targetHosts.removeOne(UDPCLient{QHostAddress(address), port})) {
                locker.unlock();
                _updateHostList();
                return;
            }
        }
    }
    qWarning() << "UDP:" << "Could not remove unknown host:" << host;
    _updateHostList();
}

void UDPConfiguration::loadSettings(QSettings& settings, const QString& root)
{
    // Also drops the target the constructor took from the application settings, so that it does
    // not mix with the saved ones.
    _clearTargetHosts();
    settings.beginGroup(root);
    _localPort = listenPortSetting();
    if (settings.contains(QStringLiteral("port"))) {
        _localPort = _savedPort(settings, QStringLiteral("port"), PortUse::Listening).value_or(_localPort);
    }
    const int hostCount = settings.value(QStringLiteral("hostCount"), 0).toInt();
    for (int i = 0; i < hostCount; ++i) {
        const QString hostKey = QStringLiteral("host%1").arg(i);
        const QString portKey = QStringLiteral("port%1").arg(i);
        // An incomplete entry is skipped alone; later indexes still load.
        if (!settings.contains(hostKey) || !settings.contains(portKey)) {
            continue;
        }
        if (const std::optional<quint16> port = _savedPort(settings, portKey, PortUse::Target)) {
            addHost(settings.value(hostKey).toString(), *port);
        }
    }
    settings.endGroup();
    // Needed even when no host was added, as clearing the targets leaves the old texts in
    // _hostList.
    _updateHostList();
}

void UDPConfiguration::saveSettings(QSettings& settings, const QString& root) const
{
    // One copy serves the count and the entries, so hostCount fits what is written. A name still
    // being looked up is not in it and is not saved.
    const QList<UDPCLient> targets = targetHosts();
    settings.beginGroup(root);
    settings.setValue(QStringLiteral("port"), _localPort);
    settings.setValue(QStringLiteral("hostCount"), targets.count());
    for (int i = 0; i < targets.count(); ++i) {
        settings.setValue(QStringLiteral("host%1").arg(i), targets[i].address.toString());
        settings.setValue(QStringLiteral("port%1").arg(i), targets[i].port);
    }
    settings.endGroup();
}

void UDPConfiguration::copyFrom(const LinkConfiguration* source)
{
    LinkConfiguration::copyFrom(source);
    _copyFrom(source);
}

void UDPConfiguration::_copyFrom(const LinkConfiguration* source)
{
    const auto* udpSource = qobject_cast<const UDPConfiguration*>(source);
    if (!udpSource) {
        qWarning() << "Internal error";
        return;
    }
    _localPort = udpSource->localPort();
    _clearTargetHosts();
    // targetHosts() returns a copy and frees the source's lock before this object's lock is taken,
    // so the two are not held together.
    for (const UDPCLient& target : udpSource->targetHosts()) {
        {
            QMutexLocker locker(&_targetHostsMutex);
            if (_targetHosts.contains(target)) {
                continue;
            }
            _targetHosts.append(target);
        }
        _updateHostList();
    }
}

void UDPConfiguration::_clearTargetHosts()
{
    QMutexLocker locker(&_targetHostsMutex);
    _targetHosts.clear();
}

void UDPConfiguration::_updateHostList()
{
    _hostList.clear();
    for (const UDPCLient& target : targetHosts()) {
        _hostList.append(QStringLiteral("%1:%2").arg(target.address.toString()).arg(target.port));
    }
    emit hostListChanged();
}

QString UDPConfiguration::literalAddress(const QString& host)
{
    QHostAddress address;
    // Other IPv6 texts, such as "fe80::1", parse but fail the protocol test, so they give an empty
    // result just as a name does.
    if (host == ipv6Loopback || (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol)) {
        return host;
    }
    return QString();
}
