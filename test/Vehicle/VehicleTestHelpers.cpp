/*
 * Creates vehicles by parsing heartbeats on a link, reads back what the ground station sends as
 * datagrams on a UDP socket, and clears links and vehicles away between tests. createVehicle goes
 * through deliver, while nextCommand filters nextMessage, which runs messagesIn over each
 * datagram. Speech is captured separately, by a message handler for the whole process that fills a
 * list shared by all SpokenTexts objects, so the lifetimes of two such objects must not overlap.
 */
#include "VehicleTestHelpers.h"

#include "CommTestHelpers.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QUdpSocket>

namespace VehicleTestHelpers {

namespace {

// An upper bound on waiting for a link, a peer or a vehicle to reach a
// state: it only ends a hung test, as a busy machine under the sanitizers
// can take many seconds over what takes milliseconds on a quiet one.
constexpr int stateWaitMs = 60000;

// Guards spokenTexts and previousHandler.
QMutex spokenMutex;
QStringList spokenTexts;
QtMessageHandler previousHandler = nullptr;
const QString sayPrefix = QStringLiteral("say \"");

// Qt may call a message handler on whichever thread logs, hence the lock around the list. A
// captured text stops here; other messages go on to the handler that was installed before.
void captureSpeech(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "AudioOutputLog") == 0 && message.startsWith(sayPrefix)) {
        QMutexLocker locker(&spokenMutex);
        // Cuts off the prefix and the closing quote: say "Armed" has 11 characters, so 11 - 5 - 1
        // = 5 are taken from position 5, giving Armed.
        spokenTexts.append(message.mid(sayPrefix.size(), message.size() - sayPrefix.size() - 1));
        return;
    }
    previousHandler(type, context, message);
}

} // namespace

MultiVehicleManager* multiVehicleManager()
{
    return tavApp()->toolbox()->multiVehicleManager();
}

void deliver(LinkInterface* link, const QByteArray& packet)
{
    tavApp()->toolbox()->mavlinkProtocol()->receiveBytes(link, packet);
}

QByteArray packetOf(uint32_t msgid, const void* payload, uint8_t systemId, uint8_t componentId, uint8_t sequence)
{
    return CommTestHelpers::packet(msgid, payload, systemId, componentId, sequence);
}

// The lookup follows at once, with no event loop in between, so it counts on deliver having
// handled the heartbeat before it returns.
Vehicle* createVehicle(LinkInterface* link, uint8_t systemId, MAV_AUTOPILOT autopilot, MAV_TYPE type)
{
    deliver(link, CommTestHelpers::heartbeat(systemId, MAV_COMP_ID_AUTOPILOT1, 0, false, 0, autopilot, type));
    return multiVehicleManager()->getVehicleById(systemId);
}

QList<mavlink_message_t> messagesIn(const QByteArray& bytes)
{
    QList<mavlink_message_t> messages;
    // The parser keeps a half-read packet in these two between bytes, so they must outlive the
    // loop's turns. A packet cut off at the end of the bytes, or one with a bad checksum, is not
    // returned.
    mavlink_message_t buffer{};
    mavlink_status_t status{};
    for (const char byte : bytes) {
        mavlink_message_t message{};
        if (mavlink_frame_char_buffer(&buffer, &status, static_cast<uint8_t>(byte), &message, nullptr) ==
            MAVLINK_FRAMING_OK) {
            messages.append(message);
        }
    }
    return messages;
}

bool nextMessage(QUdpSocket& socket, uint32_t msgid, mavlink_message_t& message, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // The event loop runs meanwhile: the ground station's timers send too.
        const int remainingMs = static_cast<int>(timeoutMs - clock.elapsed());
        if (!QTest::qWaitFor([&socket] { return socket.hasPendingDatagrams(); }, remainingMs)) {
            return false;
        }
        // The size is asked before reading because readDatagram discards whatever does not fit.
        // The datagram is then used up whole: packets behind the first match in it are not seen by
        // a later call.
        QByteArray datagram(static_cast<int>(socket.pendingDatagramSize()), Qt::Uninitialized);
        socket.readDatagram(datagram.data(), datagram.size());
        for (const mavlink_message_t& candidate : messagesIn(datagram)) {
            if (candidate.msgid == msgid) {
                message = candidate;
                return true;
            }
        }
    }
    return false;
}

bool nextCommand(QUdpSocket& socket, MAV_CMD command, mavlink_message_t& message, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    mavlink_message_t candidate;
    // Each round gets just the time that is left, so skipped commands do not stretch the total
    // wait. Once nothing is left, nextMessage returns false without reading.
    while (nextMessage(socket, MAVLINK_MSG_ID_COMMAND_LONG, candidate, static_cast<int>(timeoutMs - clock.elapsed()))) {
        if (mavlink_msg_command_long_get_command(&candidate) == command) {
            message = candidate;
            return true;
        }
    }
    return false;
}

bool closeEverything()
{
    const bool linksClosed = CommTestHelpers::closeAllLinksAndConfigurations();
    // Removal takes two phases of 20 ms each.
    const bool vehiclesGone = QTest::qWaitFor(
        [] { return multiVehicleManager()->vehicles()->count() == 0 && !multiVehicleManager()->activeVehicle(); },
        stateWaitMs);
    return linksClosed && vehiclesGone;
}

SpokenTexts::SpokenTexts()
{
    QLoggingCategory::setFilterRules(QStringLiteral("AudioOutputLog.debug=true"));
    // Held until the new handler is in place, so a text spoken on another thread is added after
    // the list was emptied and not lost with the old ones.
    QMutexLocker locker(&spokenMutex);
    spokenTexts.clear();
    previousHandler = qInstallMessageHandler(captureSpeech);
}

SpokenTexts::~SpokenTexts()
{
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QStringLiteral("AudioOutputLog.debug=false"));
}

QStringList SpokenTexts::texts() const
{
    QMutexLocker locker(&spokenMutex);
    return spokenTexts;
}

void SpokenTexts::clear()
{
    QMutexLocker locker(&spokenMutex);
    spokenTexts.clear();
}

} // namespace VehicleTestHelpers
