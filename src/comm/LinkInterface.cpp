/*
 * Carries what links share: sending, the MAVLink channel and the count of vehicles. A message is
 * packed and handed on under _sendMutex, and the same mutex covers setting and freeing the
 * channel, so the channel cannot change during a send. Raw bytes go straight to the write signal
 * without that lock.
 */
#include "LinkInterface.h"

#include "LinkManager.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"

#include <QQmlEngine>

TAV_LOGGING_CATEGORY(LinkInterfaceLog, "LinkInterfaceLog")

LinkInterface::LinkInterface(const std::shared_ptr<LinkConfiguration>& config, bool isPX4Flow)
    : _config(config)
    , _isPX4Flow(isPX4Flow)
{
    // Without this the QML engine could take ownership of a link handed to it and delete it while
    // C++ still holds it.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // Queued signals that carry a LinkInterface pointer need the type registered.
    qRegisterMetaType<LinkInterface*>("LinkInterface*");
    // Direct when the writer is on the link's thread, queued otherwise.
    connect(this, &LinkInterface::_invokeWriteBytes, this, &LinkInterface::_writeBytes, Qt::AutoConnection);
}

LinkInterface::~LinkInterface()
{
    if (_vehicleReferenceCount != 0) {
        qCWarning(LinkInterfaceLog) << "~LinkInterface still have vehicle references:" << _vehicleReferenceCount;
    }
    _config.reset();
}

uint8_t LinkInterface::mavlinkChannel() const
{
    if (!mavlinkChannelIsSet()) {
        qCWarning(LinkInterfaceLog) << "mavlinkChannel isSet() == false";
    }
    return _mavlinkChannel;
}

void LinkInterface::writeBytesThreadSafe(const char* bytes, int length)
{
    // QByteArray copies the bytes, so the caller's buffer may be gone by the time a queued write
    // runs.
    emit _invokeWriteBytes(QByteArray(bytes, length));
}

// The bytes are handed on while the lock is held, against the rule of
// calling out under a lock: the order of the write signals is the order on
// the wire, and it must be the order of the sequence numbers.
bool LinkInterface::writeMavlinkMessageThreadSafe(const MavlinkPacker& pack)
{
    if (!isConnected()) {
        return false;
    }
    const std::lock_guard<std::mutex> locker(_sendMutex);
    // Tested under the lock, because another thread may free the channel until the lock is held.
    if (!mavlinkChannelIsSet()) {
        return false;
    }
    mavlink_message_t message;
    if (!pack(_mavlinkChannel, message)) {
        return false;
    }
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
    // On the link's own thread this runs _writeBytes at once, with _sendMutex still held. The
    // mutex is not recursive, so neither _writeBytes nor pack may send another MAVLink message on
    // this link from there.
    writeBytesThreadSafe(reinterpret_cast<const char*>(buffer), length);
    return true;
}

void LinkInterface::addVehicleReference()
{
    ++_vehicleReferenceCount;
}

void LinkInterface::removeVehicleReference()
{
    if (_vehicleReferenceCount == 0) {
        qCWarning(LinkInterfaceLog) << "removeVehicleReference called with no vehicle references";
        return;
    }
    // Going from 2 to 1 changes only the count; going from 1 to 0 disconnects.
    if (--_vehicleReferenceCount == 0) {
        disconnect();
    }
}

void LinkInterface::run()
{
    // The event loop delivers queued calls to objects that live on this thread.
    exec();
}

bool LinkInterface::_allocateMavlinkChannel()
{
    // A repeated call keeps the channel already held and counts as success.
    if (mavlinkChannelIsSet()) {
        qCWarning(LinkInterfaceLog) << "_allocateMavlinkChannel already have " << _mavlinkChannel;
        return true;
    }
    {
        const std::lock_guard<std::mutex> locker(_sendMutex);
        _mavlinkChannel = _linkManager()->allocateMavlinkChannel();
    }
    if (!mavlinkChannelIsSet()) {
        qCWarning(LinkInterfaceLog) << "_allocateMavlinkChannel failed";
        return false;
    }
    qCDebug(LinkInterfaceLog) << "_allocateMavlinkChannel" << _mavlinkChannel;
    return true;
}

void LinkInterface::_freeMavlinkChannel()
{
    qCDebug(LinkInterfaceLog) << "_freeMavlinkChannel" << _mavlinkChannel;
    if (!mavlinkChannelIsSet()) {
        return;
    }
    // Waits for a send in progress, so the channel is not given back while a message is being
    // packed on it.
    const std::lock_guard<std::mutex> locker(_sendMutex);
    _linkManager()->freeMavlinkChannel(_mavlinkChannel);
    _mavlinkChannel = noChannel;
}

LinkManager* LinkInterface::_linkManager() const
{
    return tavApp()->toolbox()->linkManager();
}
