/*
 * Keeps the fields common to the link kinds, copies configurations and checks saved ports. The
 * setters store the value before they signal, so a slot that reads it back sees the new one.
 * duplicateSettings creates a new object of the source's kind, while copyFrom overwrites the base
 * fields of an existing one.
 */
#include "LinkConfiguration.h"

#include "LogReplayLinkConfiguration.h"
#include "SerialConfiguration.h"
#include "TCPConfiguration.h"
#include "UDPConfiguration.h"

#include <QSettings>
#include <QtDebug>

#include <limits>

LinkConfiguration::LinkConfiguration(const QString& name)
    : _name(name)
{
}

// A QObject cannot be copied, so its part starts afresh: the copy has no parent and none of the
// source's signal connections.
LinkConfiguration::LinkConfiguration(const LinkConfiguration& source)
    : QObject()
    , _link(source._link)
    , _name(source._name)
    , _dynamic(source._dynamic)
    , _autoConnect(source._autoConnect)
    , _highLatency(source._highLatency)
{
}

void LinkConfiguration::setName(const QString& name)
{
    _name = name;
    emit nameChanged(name);
}

void LinkConfiguration::setDynamic(bool dynamic)
{
    _dynamic = dynamic;
    emit dynamicChanged();
}

void LinkConfiguration::setAutoConnect(bool autoConnect)
{
    _autoConnect = autoConnect;
    emit autoConnectChanged();
}

void LinkConfiguration::setHighLatency(bool highLatency)
{
    _highLatency = highLatency;
    emit highLatencyChanged();
}

void LinkConfiguration::setLink(const SharedLinkInterfacePtr& link)
{
    _link = link;
    emit linkChanged();
}

// Unlike the setters this emits nothing, so bound views are not told of the new values. source
// must not be null.
void LinkConfiguration::copyFrom(const LinkConfiguration* source)
{
    _link = source->_link;
    _name = source->_name;
    _dynamic = source->_dynamic;
    _autoConnect = source->_autoConnect;
    _highLatency = source->_highLatency;
}

LinkConfiguration* LinkConfiguration::duplicateSettings(const LinkConfiguration* source)
{
    // The static casts are unchecked and rely on type() naming the object's real class. The caller
    // takes over the new object.
    switch (source->type()) {
    case LinkType::TypeSerial:
        return new SerialConfiguration(*static_cast<const SerialConfiguration*>(source));
    case LinkType::TypeUdp:
        return new UDPConfiguration(*static_cast<const UDPConfiguration*>(source));
    case LinkType::TypeTcp:
        return new TCPConfiguration(*static_cast<const TCPConfiguration*>(source));
    case LinkType::TypeLogReplay:
        return new LogReplayLinkConfiguration(*static_cast<const LogReplayLinkConfiguration*>(source));
    case LinkType::TypeLast:
        break;
    }
    return nullptr;
}

std::optional<quint16> LinkConfiguration::_savedPort(const QSettings& settings, const QString& key, PortUse use)
{
    const QVariant stored = settings.value(key);
    bool ok = false;
    // Parsing into 64 bits keeps an oversized number intact for the range test: 70000 stays 70000,
    // where a quint16 would make it 4464. A missing or non-numeric value leaves ok false and is
    // refused too.
    const qlonglong port = stored.toLongLong(&ok);
    const qlonglong lowest = use == PortUse::Listening ? 0 : 1;
    if (ok && port >= lowest && port <= std::numeric_limits<quint16>::max()) {
        return static_cast<quint16>(port);
    }
    qWarning().noquote() << "Setting" << settings.group() + QLatin1Char('/') + key << "holds" << stored.toString()
                         << ": not a port from" << lowest << "to" << std::numeric_limits<quint16>::max()
                         << "- refused";
    return std::nullopt;
}
