#pragma once

#include "MAVLinkLib.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(LinkInterfaceLog)

class LinkConfiguration;
class LinkManager;

// One open connection. It keeps its configuration alive, holds one MAVLink
// channel for its parser state while it is open, and counts the vehicles
// that use it. Other code writes to it only through writeBytesThreadSafe.
// Only the link manager creates links.
class LinkInterface : public QThread
{
    Q_OBJECT
    Q_PROPERTY(bool isPX4Flow READ isPX4Flow CONSTANT)
    Q_PROPERTY(bool isMockLink READ isMockLink CONSTANT)

public:
    ~LinkInterface() override;

    // The channel value that means "none".
    static constexpr uint8_t noChannel = 255;

    std::shared_ptr<LinkConfiguration> linkConfiguration() const { return _config; }
    uint8_t mavlinkChannel() const;
    bool mavlinkChannelIsSet() const { return _mavlinkChannel != noChannel; }
    bool decodedFirstMavlinkPacket() const { return _decodedFirstMavlinkPacket; }
    void setDecodedFirstMavlinkPacket(bool decoded) { _decodedFirstMavlinkPacket = decoded; }
    bool isPX4Flow() const { return _isPX4Flow; }
    bool isMockLink() const { return false; }

    // Any thread may call this; the bytes reach the device on the link's own
    // thread, in the order of the calls.
    void writeBytesThreadSafe(const char* bytes, int length);

    // Fills in one message on the given channel; false declines to send.
    using MavlinkPacker = std::function<bool(uint8_t channel, mavlink_message_t& message)>;
    // The one way a MAVLink message of ours goes out on this link, from any
    // thread. pack runs under the link's send lock, on the link's channel,
    // and the bytes are handed on before the lock is released: the
    // channel's sequence numbers reach the wire in the order they were
    // taken. False, with nothing packed, when the link is not connected or
    // has no channel; false when pack declines.
    bool writeMavlinkMessageThreadSafe(const MavlinkPacker& pack);

    void addVehicleReference();
    // The last vehicle to leave closes the link.
    void removeVehicleReference();
    int vehicleReferenceCount() const { return _vehicleReferenceCount; }

    void run() override;
    // A link that closes emits disconnected.
    Q_INVOKABLE virtual void disconnect() = 0;
    virtual bool isConnected() const = 0;
    virtual bool isLogReplay() const { return false; }

signals:
    void bytesReceived(LinkInterface* link, const QByteArray& data);
    void bytesSent(LinkInterface* link, const QByteArray& data);
    void connected();
    void disconnected();
    // The one way a link says that it did not open, from whichever thread
    // found out; the link manager then lets it go and tells the user. A
    // link that did open ends with disconnected instead.
    void openFailed(const QString& title, const QString& error);
    // A fault while the link is open.
    void communicationError(const QString& title, const QString& error);
    void _invokeWriteBytes(const QByteArray& data);

protected:
    explicit LinkInterface(const std::shared_ptr<LinkConfiguration>& config, bool isPX4Flow = false);

    virtual bool _allocateMavlinkChannel();
    virtual void _freeMavlinkChannel();

protected slots:
    // Runs on the link's own thread; reached only through _invokeWriteBytes.
    virtual void _writeBytes(const QByteArray& bytes) = 0;

private:
    // Starts opening; the outcome is connected or openFailed, now or later.
    virtual void _connect() = 0;

    LinkManager* _linkManager() const;

    // The link manager allocates the channel, connects and frees; nobody else.
    friend class LinkManager;

    std::shared_ptr<LinkConfiguration> _config;
    // Serialises packing on the channel with sending, and with the channel
    // being taken away. A std::mutex, which ThreadSanitizer understands.
    std::mutex _sendMutex;
    uint8_t _mavlinkChannel = noChannel;
    bool _decodedFirstMavlinkPacket = false;
    const bool _isPX4Flow;
    int _vehicleReferenceCount = 0;
};

using SharedLinkInterfacePtr = std::shared_ptr<LinkInterface>;
using WeakLinkInterfacePtr = std::weak_ptr<LinkInterface>;
