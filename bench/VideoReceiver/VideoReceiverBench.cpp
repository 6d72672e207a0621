#include "GstVideoReceiver.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// RTP H.264 replayed over 127.0.0.1 into a receiver (source, tee, queues,
// valves, the frame probe and the synchronous bus handler) and into a bare
// UDP source, parser and fake sink in the same run: "ratio" is the
// receiver's packets/s over the bare pipeline's.
namespace {

constexpr int clipFrames = 300;
// Frames sent ahead of those counted: deep enough to keep both pipelines
// busy, shallow enough that loopback drops nothing.
constexpr int framesInFlight = 3;
constexpr int waitMs = 30000;

using Frame = std::vector<QByteArray>;

// The clip's RTP packets grouped by frame, encoded once.
const std::vector<Frame>& clip()
{
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> result;
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(
            QStringLiteral("videotestsrc num-buffers=%1 ! video/x-raw,format=I420,width=320,height=240,framerate=30/1 ! "
                           "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=10 ! "
                           "rtph264pay config-interval=-1 mtu=1400 ! fakesink name=sink sync=false signal-handoffs=true")
                .arg(clipFrames)
                .toUtf8()
                .constData(),
            &error);
        if (!pipeline) {
            g_clear_error(&error);
            return result;
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        Frame current;
        auto collect = [&current, &result](GstBuffer* buffer) {
            GstMapInfo map;
            if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                return;
            }
            current.emplace_back(reinterpret_cast<const char*>(map.data), int(map.size));
            // The RTP marker bit ends a frame.
            const bool last = map.size > 1 && (map.data[1] & 0x80);
            gst_buffer_unmap(buffer, &map);
            if (last) {
                result.push_back(std::move(current));
                current.clear();
            }
        };
        using Collect = decltype(collect);
        g_signal_connect(sink, "handoff",
                         G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
                             (*static_cast<Collect*>(data))(buffer);
                         }),
                         &collect);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* end = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        gst_message_unref(end);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
        return result;
    }();
    return frames;
}

int packetCount()
{
    int count = 0;
    for (const Frame& frame : clip()) {
        count += int(frame.size());
    }
    return count;
}

quint16 freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

bool waitFor(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(waitMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::yieldCurrentThread();
    }
    return true;
}

class UdpSender
{
public:
    explicit UdpSender(quint16 port)
    {
        _socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        _address.sin_family = AF_INET;
        _address.sin_port = htons(port);
        _address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~UdpSender() { ::close(_socket); }

    void send(const Frame& frame) const
    {
        for (const QByteArray& packet : frame) {
            ::sendto(_socket, packet.constData(), size_t(packet.size()), 0,
                     reinterpret_cast<const sockaddr*>(&_address), sizeof(_address));
        }
    }

    // Sends the clip, keeping a few frames ahead of those the pipeline has
    // counted; the seconds until it has counted them all, or -1.
    double replay(const std::atomic<int>& counted) const
    {
        const int first = counted;
        QElapsedTimer elapsed;
        elapsed.start();
        int sent = 0;
        for (const Frame& frame : clip()) {
            if (!waitFor([&] { return counted - first >= sent - framesInFlight; })) {
                return -1;
            }
            send(frame);
            ++sent;
        }
        if (!waitFor([&] { return counted - first >= sent; })) {
            return -1;
        }
        return double(elapsed.nsecsElapsed()) / 1.0e9;
    }

private:
    int _socket = -1;
    sockaddr_in _address{};
};

// A receiver that counts the frames entering its tee.
class CountingReceiver : public GstVideoReceiver
{
public:
    std::atomic<int> frames{0};
    std::atomic<bool> started{false};
    std::atomic<bool> streaming{false};
    std::atomic<bool> stopped{false};

    CountingReceiver()
    {
        connect(this, &VideoReceiver::onStartComplete, this, [this] { started = true; }, Qt::DirectConnection);
        connect(this, &VideoReceiver::streamingChanged, this, [this](bool active) { streaming = active; },
                Qt::DirectConnection);
        connect(this, &VideoReceiver::onStopComplete, this, [this] { stopped = true; }, Qt::DirectConnection);
    }
    // The base's destruction reports a last stop, after these counters are gone.
    ~CountingReceiver() override { disconnect(); }

    // Stops the stream before the counting part goes away.
    bool stopAndWait()
    {
        stop();
        return waitFor([this] { return stopped.load(); });
    }

protected:
    void _noteTeeFrame() override
    {
        GstVideoReceiver::_noteTeeFrame();
        ++frames;
    }
};

// The bare pipeline: UDP source, parser, fake sink, frames counted at the sink.
class BarePipeline
{
public:
    explicit BarePipeline(quint16 port)
    {
        _pipeline = gst_parse_launch(
            QStringLiteral("udpsrc uri=udp://127.0.0.1:%1 caps=\"application/x-rtp, media=(string)video, "
                           "clock-rate=(int)90000, encoding-name=(string)H264\" ! parsebin ! fakesink name=sink sync=false")
                .arg(port)
                .toUtf8()
                .constData(),
            nullptr);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(_pipeline), "sink");
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                          [](GstPad*, GstPadProbeInfo*, gpointer data) {
                              ++*static_cast<std::atomic<int>*>(data);
                              return GST_PAD_PROBE_OK;
                          },
                          &frames, nullptr);
        gst_object_unref(pad);
        gst_object_unref(sink);
        gst_element_set_state(_pipeline, GST_STATE_PLAYING);
    }
    ~BarePipeline()
    {
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        gst_object_unref(_pipeline);
    }

    std::atomic<int> frames{0};

private:
    GstElement* _pipeline = nullptr;
};

void BM_VideoReceiver_packetsAgainstBarePipeline(benchmark::State& state)
{
    if (clip().size() != size_t(clipFrames)) {
        state.SkipWithError("the clip could not be encoded");
        return;
    }
    const quint16 receiverPort = freeUdpPort();
    CountingReceiver receiver;
    // Without a jitter buffer, as the bare pipeline.
    receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(receiverPort), 60, -1);
    // Frames sent before the source listens would be lost, the first key
    // frame with them.
    if (!waitFor([&receiver] { return receiver.started.load(); })) {
        state.SkipWithError("the receiver did not start");
        return;
    }
    const UdpSender toReceiver(receiverPort);
    const quint16 barePort = freeUdpPort();
    BarePipeline bare(barePort);
    const UdpSender toBare(barePort);
    // One pass each first: pads are found and linked, caches are warm.
    if (toReceiver.replay(receiver.frames) < 0 || toBare.replay(bare.frames) < 0) {
        state.SkipWithError("a pipeline did not count every frame");
        receiver.stopAndWait();
        return;
    }

    double receiverSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        const double throughReceiver = toReceiver.replay(receiver.frames);
        const double throughBare = toBare.replay(bare.frames);
        if (throughReceiver < 0 || throughBare < 0) {
            state.SkipWithError("a pipeline did not count every frame");
            break;
        }
        receiverSeconds += throughReceiver;
        bareSeconds += throughBare;
    }
    receiver.stopAndWait();
    const double packets = double(packetCount()) * double(state.iterations());
    const double receiverRate = receiverSeconds > 0 ? packets / receiverSeconds : 0;
    const double bareRate = bareSeconds > 0 ? packets / bareSeconds : 0;
    state.counters["receiver_packets_per_s"] = receiverRate;
    state.counters["bare_packets_per_s"] = bareRate;
    state.counters["ratio"] = bareRate > 0 ? receiverRate / bareRate : 0;
}

// From start to streamingChanged(true), the clip sent over and over.
void BM_VideoReceiver_startToStreaming(benchmark::State& state)
{
    if (clip().empty()) {
        state.SkipWithError("the clip could not be encoded");
        return;
    }
    double totalMs = 0;
    for (auto _ : state) {
        const quint16 port = freeUdpPort();
        const UdpSender sender(port);
        CountingReceiver receiver;
        QElapsedTimer elapsed;
        elapsed.start();
        receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(port), 60);
        const QDeadlineTimer deadline(waitMs);
        size_t next = 0;
        while (!receiver.streaming && !deadline.hasExpired()) {
            sender.send(clip()[next]);
            next = (next + 1) % clip().size();
            QThread::usleep(1000);
        }
        const double ms = double(elapsed.nsecsElapsed()) / 1.0e6;
        const bool streamed = receiver.streaming;
        if (!receiver.stopAndWait() || !streamed) {
            state.SkipWithError("the stream did not start");
            break;
        }
        totalMs += ms;
    }
    state.counters["start_to_streaming_ms"] = totalMs / double(state.iterations());
}

} // namespace

BENCHMARK(BM_VideoReceiver_packetsAgainstBarePipeline)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VideoReceiver_startToStreaming)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
