#pragma once

#include "LinkInterface.h"
#include "TavSuspension.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(VehicleLinkManagerLog)

class LinkManager;
class Vehicle;
struct mavlink_message_t;

// The links on which one vehicle is heard: it picks the primary link that
// carries everything sent to the vehicle, watches every link for silence,
// announces communication lost and regained, and reports when the vehicle
// has no link left. Holds its links shared, so a link lives as long as one
// of its vehicles uses it. Lives on the GUI thread.
class VehicleLinkManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool primaryLinkIsPX4Flow READ primaryLinkIsPX4Flow NOTIFY primaryLinkChanged)
    Q_PROPERTY(QString primaryLinkName READ primaryLinkName WRITE setPrimaryLinkName NOTIFY primaryLinkChanged)
    Q_PROPERTY(QStringList linkNames READ linkNames NOTIFY linkNamesChanged)
    Q_PROPERTY(QStringList linkStatuses READ linkStatuses NOTIFY linkStatusesChanged)
    Q_PROPERTY(bool communicationLost READ communicationLost NOTIFY communicationLostChanged)
    Q_PROPERTY(bool communicationLostEnabled READ communicationLostEnabled WRITE setCommunicationLostEnabled NOTIFY
                   communicationLostEnabledChanged)
    Q_PROPERTY(bool autoDisconnect READ autoDisconnect WRITE setAutoDisconnect NOTIFY autoDisconnectChanged)

public:
    // Monotonic milliseconds; tests move it by hand.
    using Clock = std::function<qint64()>;

    VehicleLinkManager(Vehicle* vehicle, LinkManager* linkManager);
    ~VehicleLinkManager() override;

    // The link step of the vehicle's dispatch: this is how silent links come
    // back. Returns whether the link is one of the vehicle's: a message of
    // its system id on another link is not its own until the vehicle's
    // heartbeat there makes it one (MultiVehicleManager adds it).
    bool mavlinkMessageReceived(LinkInterface* link, const mavlink_message_t& message);
    void _addLink(LinkInterface* link);
    void _removeLink(LinkInterface* link);
    // Drops every link; the vehicle is then removed.
    Q_INVOKABLE void closeVehicle();

    // Callers lock it for the duration of one send.
    // Any thread.
    WeakLinkInterfacePtr primaryLink() const;
    // Whether the link's configuration marks it high-latency; false for a
    // link without configuration.
    static bool isHighLatency(const LinkInterface* link);
    // The name of the link's configuration; empty without one.
    static QString linkName(const LinkInterface* link);
    bool containsLink(LinkInterface* link) const { return _linkIndex(link) != -1; }
    // Links on which another vehicle uses this vehicle's system id: none of
    // them becomes a link of this one while it lives. Marking returns whether
    // the link was not marked yet.
    bool markAnotherVehicleOn(LinkInterface* link);
    bool carriesAnotherVehicle(const LinkInterface* link) const;

    bool primaryLinkIsPX4Flow() const;
    QString primaryLinkName() const;
    QStringList linkNames() const;
    QStringList linkStatuses() const;
    bool communicationLost() const { return _communicationLost; }
    // Off while the user switched it off or any feature holds it suspended.
    bool communicationLostEnabled() const { return _communicationLostEnabled && !_lossSuspension.isSuspended(); }
    bool autoDisconnect() const { return _autoDisconnect; }

    void setPrimaryLinkName(const QString& name);
    void setCommunicationLostEnabled(bool enabled);
    // Features that keep the link busy or silent (calibrations, log transfers)
    // switch detection off for their own time only: detection comes back once
    // the last owner has resumed, or was destroyed. Repeated calls by one
    // owner count once.
    void suspendCommunicationLost(const QObject* owner);
    void resumeCommunicationLost(const QObject* owner);
    void setAutoDisconnect(bool autoDisconnect);

    void setClock(Clock clock) { _clock = std::move(clock); }
    // A link counts as silent once its last message is older than this.
    void setCommLostTimeoutMs(int timeoutMs) { _commLostTimeoutMs = timeoutMs; }
    void setCommLostCheckIntervalMs(int intervalMs) { _commLostCheckTimer.setInterval(intervalMs); }

signals:
    void primaryLinkChanged();
    void allLinksRemoved(Vehicle* vehicle);
    void communicationLostChanged(bool communicationLost);
    void communicationLostEnabledChanged(bool communicationLostEnabled);
    void linkNamesChanged();
    void linkStatusesChanged();
    void autoDisconnectChanged(bool autoDisconnect);

public slots:
    void _commLostCheck();
    void _linkDisconnected();

private:
    struct LinkEntry {
        SharedLinkInterfacePtr link;
        bool lost = false;
        // When the last counted message arrived; -1 while not timed.
        qint64 lastMessageMs = -1;
    };

    static constexpr int _commLostCheckIntervalMs = 1000;
    static constexpr int _defaultCommLostTimeoutMs = 3500;
    static constexpr int _highLatencyStopTransmission = 0;
    static constexpr int _highLatencyStartTransmission = 1;

    int _linkIndex(const LinkInterface* link) const;
    bool _choosePrimaryLink();
    void _setPrimaryLink(const WeakLinkInterfacePtr& link);
    SharedLinkInterfacePtr _bestPrimaryCandidate() const;
    void _linkRegained(LinkInterface* link);
    bool _allLinksLost() const;
    bool _anyLinkLost() const;
    QString _primaryOrSecondary(const LinkInterface* link) const;
    void _setHighLatencyTransmission(int transmit);
    void _say(const QString& text) const;
    void _sayAndShow(const QString& text) const;

    static bool _isUsbDirect(const LinkInterface* link);

    Vehicle* _vehicle;
    LinkManager* _linkManager;
    QTimer _commLostCheckTimer;
    QList<LinkEntry> _links;
    // As many as there are links at most: the gone ones are dropped on each mark.
    QList<QPointer<LinkInterface>> _anotherVehicleLinks;
    // Written on the GUI thread, read by senders on any thread.
    mutable std::mutex _primaryLinkMutex;
    WeakLinkInterfacePtr _primaryLink;
    bool _communicationLost = false;
    bool _communicationLostEnabled = true;
    TavSuspension _lossSuspension;
    bool _autoDisconnect = false;
    Clock _clock;
    int _commLostTimeoutMs = _defaultCommLostTimeoutMs;
};
