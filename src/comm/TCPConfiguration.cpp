/*
 * Holds the host and port of a TCP link and loads, saves and copies them.
 */
#include "TCPConfiguration.h"

#include <QSettings>
#include <QtDebug>

TCPConfiguration::TCPConfiguration(const QString& name)
    : LinkConfiguration(name)
{
}

TCPConfiguration::TCPConfiguration(const TCPConfiguration& source)
    : LinkConfiguration(source)
    , _host(source._host)
    , _port(source._port)
{
}

void TCPConfiguration::loadSettings(QSettings& settings, const QString& root)
{
    settings.beginGroup(root);
    // The port starts from the default on each load, so an absent key, or a saved value for which
    // _savedPort() returns nothing, gives defaultPort and not the port held before. A host without
    // a key keeps its current value.
    _port = defaultPort;
    if (settings.contains(QStringLiteral("port"))) {
        _port = _savedPort(settings, QStringLiteral("port"), PortUse::Target).value_or(defaultPort);
    }
    _host = settings.value(QStringLiteral("host"), _host).toString();
    settings.endGroup();
}

void TCPConfiguration::saveSettings(QSettings& settings, const QString& root) const
{
    settings.beginGroup(root);
    settings.setValue(QStringLiteral("port"), _port);
    settings.setValue(QStringLiteral("host"), _host);
    settings.endGroup();
}

void TCPConfiguration::copyFrom(const LinkConfiguration* source)
{
    LinkConfiguration::copyFrom(source);
    const auto* tcpSource = qobject_cast<const TCPConfiguration*>(source);
    if (!tcpSource) {
        qWarning() << "Internal error";
        return;
    }
    _port = tcpSource->_port;
    _host = tcpSource->_host;
}
