#include "JoystickSDL.h"
#include "LinkManager.h"
#include "MAVLinkProtocol.h"
#include "MultiVehicleManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"
#include "UDPConfiguration.h"
#include "Vehicle.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTimer>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <SDL.h>

#include <memory>

// The cost of one pass of the joystick poll loop on an SDL virtual device
// with 6 axes, 32 buttons and 2 hats, bound to a vehicle on a loopback UDP
// link with the axis pass at 200 Hz, and the MANUAL_CONTROL rate the
// running loop delivers. "budget" is the pass time over the loop's own 2 ms
// period; "rate_ratio" is the messages per second that reached the far end
// of the link over the set axis rate. The loop sleeps a fixed 2 ms and sends
// once more than the axis period has passed, so at 200 Hz it sends every
// third pass at best: about 160 a second on an idle machine.
namespace {

constexpr int deviceAxes = 6;
constexpr int deviceButtons = 32;
constexpr int deviceHats = 2;
constexpr int setupTimeoutMs = 10000;
constexpr int rateWindowMs = 3000;
constexpr double pollPeriodNs = Joystick::pollPeriodMsecs * 1.0e6;
constexpr uint8_t vehicleId = 1;
// Each bench pass moves this far on the axis clock: past the 5 ms gate of
// 200 Hz, so every pass reads, shapes and sends.
constexpr qint64 gateOpeningStepMs = 6;

TavToolbox* toolbox()
{
    return tavApp()->toolbox();
}

// Runs the event loop until the condition holds or the time is up.
template<typename Condition>
bool waitFor(Condition condition, int timeoutMs = setupTimeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The loop's pass, run on the benchmark's thread with a clock that opens
// the axis gate on every call.
class BenchJoystick : public JoystickSDL
{
public:
    using JoystickSDL::JoystickSDL;

    void openDevice()
    {
        _open();
        _setClock([this] { return _clockMs; });
    }
    void closeDevice() { _close(); }
    void pass()
    {
        _clockMs += gateOpeningStepMs;
        _poll();
        _handleButtons();
        _handleAxis();
    }

private:
    qint64 _clockMs = 0;
};

struct VirtualDevice
{
    VirtualDevice()
    {
        SDL_VirtualJoystickDesc description;
        SDL_zero(description);
        description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        description.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        description.naxes = deviceAxes;
        description.nbuttons = deviceButtons;
        description.nhats = deviceHats;
        description.name = "Bench Stick";
        index = SDL_JoystickAttachVirtualEx(&description);
    }
    ~VirtualDevice()
    {
        if (index >= 0) {
            SDL_JoystickDetachVirtual(index);
        }
    }
    int index = -1;
};

// The far end of the link: a socket that counts the MANUAL_CONTROL it gets.
class VehicleEnd
{
public:
    // Read as it arrives: a socket left unread drops what its buffer cannot hold.
    bool open()
    {
        QObject::connect(&_socket, &QUdpSocket::readyRead, &_socket, [this] { manualControlCount(); });
        return _socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    }
    quint16 port() const { return _socket.localPort(); }

    int manualControlCount()
    {
        while (_socket.hasPendingDatagrams()) {
            QByteArray datagram(int(_socket.pendingDatagramSize()), Qt::Uninitialized);
            _socket.readDatagram(datagram.data(), datagram.size());
            for (const char byte : datagram) {
                if (mavlink_frame_char_buffer(&_buffer, &_status, static_cast<uint8_t>(byte), &_message, &_parsed)
                        == MAVLINK_FRAMING_OK
                    && _message.msgid == MAVLINK_MSG_ID_MANUAL_CONTROL) {
                    ++_manualControls;
                }
            }
        }
        return _manualControls;
    }

private:
    QUdpSocket _socket;
    mavlink_message_t _buffer{};
    mavlink_status_t _status{};
    mavlink_message_t _message{};
    mavlink_status_t _parsed{};
    int _manualControls = 0;
};

// A vehicle on a UDP link whose far end is the given port.
Vehicle* connectVehicle(quint16 vehicleEndPort)
{
    toolbox()->multiVehicleManager()->setGcsHeartbeatEnabled(false);
    auto* config = new UDPConfiguration(QStringLiteral("joystick bench"));
    config->setLocalPort(0);
    config->addHost(QStringLiteral("127.0.0.1"), vehicleEndPort);
    LinkManager* linkManager = toolbox()->linkManager();
    const SharedLinkConfigurationPtr sharedConfig = linkManager->addConfiguration(config);
    if (!linkManager->createConnectedLink(sharedConfig)) {
        return nullptr;
    }
    SharedLinkInterfacePtr link = linkManager->sharedLinkInterfacePointerForLink(config->link());
    if (!waitFor([&link] { return link->isConnected(); })) {
        return nullptr;
    }
    mavlink_message_t message;
    mavlink_msg_heartbeat_pack_chan(vehicleId, MAV_COMP_ID_AUTOPILOT1, link->mavlinkChannel(), &message,
                                    MAV_TYPE_QUADROTOR, MAV_AUTOPILOT_PX4, 0, 0, MAV_STATE_STANDBY);
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(buffer, &message);
    toolbox()->mavlinkProtocol()->receiveBytes(link.get(), QByteArray(reinterpret_cast<const char*>(buffer), length));
    MultiVehicleManager* vehicles = toolbox()->multiVehicleManager();
    if (!waitFor([vehicles] { return vehicles->activeVehicle() != nullptr; })) {
        return nullptr;
    }
    return vehicles->activeVehicle();
}

void disconnectAll()
{
    toolbox()->linkManager()->disconnectAll();
    MultiVehicleManager* vehicles = toolbox()->multiVehicleManager();
    waitFor([vehicles] { return vehicles->vehicles()->count() == 0 && !vehicles->activeVehicle(); });
}

void calibrate(Joystick& joystick)
{
    for (int axis = 0; axis < deviceAxes; ++axis) {
        joystick.setAxisCalibration(axis, AxisCalibration());
    }
    for (int function = 0; function < Joystick::maxFunction; ++function) {
        joystick.assignFunctionAxis(static_cast<Joystick::AxisFunction_t>(function), function);
    }
    joystick.setAxisFrequencyHz(Joystick::maxAxisFrequencyHz);
}

void BM_Joystick_pollPass(benchmark::State& state)
{
    VehicleEnd vehicleEnd;
    VirtualDevice device;
    Vehicle* vehicle = nullptr;
    if (!JoystickSDL::init() || device.index < 0 || !vehicleEnd.open()
        || !(vehicle = connectVehicle(vehicleEnd.port()))) {
        state.SkipWithError("no device or no vehicle");
        return;
    }
    BenchJoystick joystick(QStringLiteral("Bench Stick"), deviceAxes, deviceButtons, deviceHats, device.index, false,
                           toolbox()->multiVehicleManager());
    calibrate(joystick);
    vehicle->setJoystickEnabled(true);
    // Bound; the loop's own thread is stopped so that the passes run here.
    joystick.startPollingForVehicle(vehicle);
    joystick.requestExit();
    joystick.wait();
    joystick.openDevice();

    QElapsedTimer elapsed;
    elapsed.start();
    for (auto _ : state) {
        joystick.pass();
    }
    const double passNs = double(elapsed.nsecsElapsed()) / double(state.iterations());
    joystick.closeDevice();
    joystick.stopPollingForVehicle();
    state.counters["pass_us"] = passNs / 1.0e3;
    state.counters["budget"] = passNs / pollPeriodNs;
    disconnectAll();
}

void BM_Joystick_manualControlRate(benchmark::State& state)
{
    VehicleEnd vehicleEnd;
    VirtualDevice device;
    Vehicle* vehicle = nullptr;
    if (!JoystickSDL::init() || device.index < 0 || !vehicleEnd.open()
        || !(vehicle = connectVehicle(vehicleEnd.port()))) {
        state.SkipWithError("no device or no vehicle");
        return;
    }
    JoystickSDL joystick(QStringLiteral("Bench Stick"), deviceAxes, deviceButtons, deviceHats, device.index, false,
                         toolbox()->multiVehicleManager());
    calibrate(joystick);
    vehicle->setJoystickEnabled(true);
    double perSecond = 0;
    double sentPerSecond = 0;
    int sent = 0;
    QObject::connect(&joystick, &Joystick::axisValues, &joystick, [&sent] { ++sent; });
    for (auto _ : state) {
        joystick.startPollingForVehicle(vehicle);
        waitFor([&vehicleEnd] { return vehicleEnd.manualControlCount() > 0; });
        const int before = vehicleEnd.manualControlCount();
        const int sentBefore = sent;
        QElapsedTimer window;
        window.start();
        // The event loop waits meanwhile, taking no processor from the poll
        // thread, and reads what arrives.
        QEventLoop loop;
        QTimer::singleShot(rateWindowMs, &loop, &QEventLoop::quit);
        loop.exec();
        const double windowMs = double(window.elapsed());
        perSecond = (vehicleEnd.manualControlCount() - before) * 1000.0 / windowMs;
        sentPerSecond = (sent - sentBefore) * 1000.0 / windowMs;
        joystick.stopPollingForVehicle();
        joystick.wait();
    }
    state.counters["messages_per_s"] = perSecond;
    // What the loop handed to the vehicle: the gap to the above is the link's.
    state.counters["sent_per_s"] = sentPerSecond;
    state.counters["rate_ratio"] = perSecond / double(Joystick::maxAxisFrequencyHz);
    disconnectAll();
}

} // namespace

BENCHMARK(BM_Joystick_pollPass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Joystick_manualControlRate)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
