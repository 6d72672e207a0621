#pragma once

#include "LinkConfiguration.h"
#include "LinkInterface.h"
#include "QmlObjectListModel.h"
#include "TavTool.h"

#include <QList>
#include <QLoggingCategory>
#include <QStringList>
#include <QTimer>

#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(LinkManagerLog)
Q_DECLARE_LOGGING_CATEGORY(LinkManagerVerboseLog)

class MAVLinkProtocol;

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
    Q_PROPERTY(bool mavlinkSupportForwardingEnabled READ mavlinkSupportForwardingEnabled NOTIFY
                   mavlinkSupportForwardingEnabledChanged)

public:
    LinkManager(TavApplication* app, TavToolbox* toolbox);
    ~LinkManager() override;

    // Names that identify the system's forwarding links.
    static constexpr const char* forwardingLinkName = "MAVLink Forwarding Link";
    static constexpr const char* supportForwardingLinkName = "MAVLink Support Forwarding Link";

    void setToolbox(TavToolbox* toolbox) override;

    bool isBluetoothAvailable() const { return false; }
    QmlObjectListModel* linkConfigurations() { return &_qmlConfigurations; }
    QStringList linkTypeStrings() const;
    bool mavlinkSupportForwardingEnabled() const { return _mavlinkSupportForwardingEnabled; }

    Q_INVOKABLE LinkConfiguration* createConfiguration(int type, const QString& name);
    Q_INVOKABLE LinkConfiguration* startConfigurationEditing(LinkConfiguration* config);
    Q_INVOKABLE void cancelConfigurationEditing(LinkConfiguration* config);
    Q_INVOKABLE bool endConfigurationEditing(LinkConfiguration* config, LinkConfiguration* editedConfig);
    Q_INVOKABLE bool endCreateConfiguration(LinkConfiguration* config);
    Q_INVOKABLE void removeConfiguration(LinkConfiguration* config);
    Q_INVOKABLE void createMavlinkForwardingSupportLink();
    Q_INVOKABLE void shutdown();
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

    // Suspension stops only the automatic-connection pass.
    void setConnectionsSuspended(const QString& reason);
    void setConnectionsAllowed() { _connectionsSuspended = false; }
    bool connectionsSuspended() const { return _connectionsSuspended; }

    void disconnectAll();
    QList<SharedLinkInterfacePtr> links() const { return _rgLinks; }
    QList<SharedLinkConfigurationPtr> linkConfigs() const { return _rgLinkConfigs; }

signals:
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
    SharedLinkInterfacePtr _openUdpLinkNamed(const QString& name) const;
    void _addMAVLinkForwardingLink();
    void _createDynamicForwardLink(const QString& linkName, const QString& hostName);
    void _reportChannelsExhausted(const LinkConfiguration& config);

    static constexpr int _autoConnectIntervalMs = 1000;
    static constexpr int _channelCount = 16;

    bool _connectionsSuspended = false;
    QString _connectionsSuspendedReason;
    QTimer _portListTimer;
    // Bit n set: channel n is in use. Channel 0 is never handed out.
    uint32_t _mavlinkChannelsUsedBitMask = 1;
    MAVLinkProtocol* _mavlinkProtocol = nullptr;
    QList<SharedLinkInterfacePtr> _rgLinks;
    QList<SharedLinkConfigurationPtr> _rgLinkConfigs;
    QmlObjectListModel _qmlConfigurations;
    bool _mavlinkSupportForwardingEnabled = false;
};
