#pragma once

#include "LinkConfiguration.h"
#include "UDPCLient.h"

#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QStringList>

// A local UDP port to listen on and the hosts every outgoing packet goes to.
// The GUI thread edits the target hosts while the link's thread sends to
// them, so they are reached under a lock and read as a copy.
class UDPConfiguration : public LinkConfiguration
{
    Q_OBJECT
    Q_PROPERTY(quint16 localPort READ localPort WRITE setLocalPort NOTIFY localPortChanged)
    Q_PROPERTY(QStringList hostList READ hostList NOTIFY hostListChanged)

public:
    explicit UDPConfiguration(const QString& name);
    UDPConfiguration(const UDPConfiguration& source);

    quint16 localPort() const { return _localPort; }
    // Stores without a signal: the editor page binds once.
    void setLocalPort(quint16 port) { _localPort = port; }
    QStringList hostList() const { return _hostList; }
    QList<UDPCLient> targetHosts() const;

    // "host:port", or a bare host that then gets the local port. An address
    // is added at once; a name is looked up without blocking, and added when
    // the answer comes.
    Q_INVOKABLE void addHost(const QString& host);
    void addHost(const QString& host, quint16 port);
    // Only "address:port", as the host list shows it, is understood.
    Q_INVOKABLE void removeHost(const QString& host);

    LinkType type() const override { return LinkType::TypeUdp; }
    void loadSettings(QSettings& settings, const QString& root) override;
    void saveSettings(QSettings& settings, const QString& root) const override;
    QString settingsURL() const override { return QStringLiteral("UdpSettings.qml"); }
    QString settingsTitle() const override { return tr("UDP Link Settings"); }
    void copyFrom(const LinkConfiguration* source) override;

    // A dotted IPv4 text or "::1" as it is; empty for anything else.
    static QString literalAddress(const QString& host);

signals:
    void localPortChanged();
    void hostListChanged();

private:
    void _copyFrom(const LinkConfiguration* source);
    void _clearTargetHosts();
    void _updateHostList();
    void _addTarget(const UDPCLient& target);

    // Guards _targetHosts, which the link's thread reads while sending.
    mutable QMutex _targetHostsMutex;
    QList<UDPCLient> _targetHosts;

    QStringList _hostList;
    quint16 _localPort = 0;
};
