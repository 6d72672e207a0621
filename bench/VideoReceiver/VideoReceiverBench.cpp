/*
 * Measures how fast video gets through the receiver, its display element and its recorder, and how
 * long a stream takes to start. Test clips are made before the timing. They then go out over UDP,
 * paced by atomic frame counters that the pipelines' threads raise, or straight into an element's
 * pad on the pushing thread. The comparisons send one untimed pass through both sides first and
 * add up the seconds of each side on their own, since the benchmark's own time covers both. A pass
 * that fails answers -1 and ends the benchmark with an error.
 */
#include "GStreamer.h"
#include "GstVideoReceiver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHostAddress>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// RTP H.264 replayed over 127.0.0.1 into a receiver (source, tee, queues,
// valves, the frame probe and the synchronous bus handler) and into a bare
// UDP source, parser and fake sink in the same run: "ratio" is the
// receiver's packets/s over the bare pipeline's.
// Decoded frames pushed into the display element drawing into a window
// and into a fake sink: "ratio" is the display's frames/s over the fake
// sink's. Needs an X server and QT_QPA_PLATFORM=xcb.
// An encoded clip through the receiver's recorder valve, muxer and file
// sink and through a file sink alone: "ratio" is the recorder's MB/s over
// the file sink's.
namespace {

constexpr int clipFrames = 300;
// Frames sent ahead of those counted: deep enough to keep both pipelines
// busy, shallow enough that loopback drops nothing.
constexpr int framesInFlight = 3;
// Bounds the waits for counters and receiver states, for the window's first frame and for the end
// of a pushed stream.
constexpr int waitMs = 30000;
// In nanoseconds, rounded down: 1000000000 / 30 = 33333333.
constexpr GstClockTime frameDuration = GST_SECOND / 30;

using Frame = std::vector<QByteArray>;

// The clip's RTP packets grouped by frame, encoded once.
const std::vector<Frame>& clip()
{
    // Encoded on the first call and kept for the whole process. The benchmarks check the clip
    // before they start timing, so the encoding falls outside the measurement. A pipeline that
    // cannot be built leaves it empty.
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
        // Runs on the pipeline's streaming thread. This thread touches the result only after the
        // pipeline has been set to NULL, so no lock is needed.
        auto collect = [&current, &result](GstBuffer* buffer) {
            GstMapInfo map;
            if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                return;
            }
            // Copies the bytes, as the mapped memory may not be used after the unmap.
            current.emplace_back(reinterpret_cast<const char*>(map.data), int(map.size));
            // The RTP marker bit ends a frame.
            const bool last = map.size > 1 && (map.data[1] & 0x80);
            gst_buffer_unmap(buffer, &map);
            if (last) {
                // A moved-from vector has no promised contents, so it is cleared before the next
                // frame's packets go in.
                result.push_back(std::move(current));
                current.clear();
            }
        };
        using Collect = decltype(collect);
        // A C callback cannot carry captures, so the closure's address travels as user data. The
        // closure must therefore outlive the running pipeline.
        g_signal_connect(sink, "handoff",
                         G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
                             (*static_cast<Collect*>(data))(buffer);
                         }),
                         &collect);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        // An encoding error ends the wait as well; the clip is then short, which the packet
        // benchmark notices by its frame count.
        GstMessage* end = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        gst_message_unref(end);
        gst_object_unref(bus);
        // Stops the streaming thread before the elements are released and before the collected
        // frames are handed out.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
        return result;
    }();
    return frames;
}

// The pipelines count frames but the rates are in packets, so this gives the packets that one full
// replay stands for.
int packetCount()
{
    int count = 0;
    for (const Frame& frame : clip()) {
        count += int(frame.size());
    }
    return count;
}

// Binding to port 0 lets the system pick a free port. The socket closes on return, which frees the
// port for the pipeline that is to listen on it.
quint16 freeUdpPort()
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return socket.localPort();
}

// Runs no event loop, so the condition must be made true by another thread or a direct connection;
// a queued slot would not run meanwhile. It yields instead of sleeping because replay waits here
// while its clock runs.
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

    // One datagram for each RTP packet, so the packet boundaries survive the way to the receiver.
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
        // The counter keeps growing from pass to pass, so progress is taken from where it stood.
        // This relies on the previous pass having waited for its last frame.
        const int first = counted;
        QElapsedTimer elapsed;
        elapsed.start();
        int sent = 0;
        for (const Frame& frame : clip()) {
            // The first four frames go out at once. After that the counter holds the sender back:
            // with 5 sent, the sixth waits until 2 are counted, so no more than 4 are ever under
            // way.
            if (!waitFor([&] { return counted - first >= sent - framesInFlight; })) {
                return -1;
            }
            send(frame);
            ++sent;
        }
        // The time includes the frames still in the pipeline. A frame lost on the way keeps the
        // count short, and the pass gives -1 once the wait runs out.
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
    // Atomic because they may be written on the receiver's threads while the benchmark's thread
    // polls them.
    std::atomic<int> frames{0};
    std::atomic<bool> started{false};
    std::atomic<bool> streaming{false};
    std::atomic<bool> stopped{false};

    CountingReceiver()
    {
        // Direct connections set the flags in the emitting thread. Queued ones would need an event
        // loop here, and waitFor runs none.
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
        // The stopped flag is never set back, so this can wait for just one stop in a receiver's
        // life.
        stop();
        return waitFor([this] { return stopped.load(); });
    }

protected:
    void _noteTeeFrame() override
    {
        // The base's work comes first, so that it is part of the time replay measures up to this
        // count.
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
        // UDP carries no format, so the caps must name the RTP payload. With sync=false the sink
        // takes frames as they come instead of pacing them by their timestamps.
        _pipeline = gst_parse_launch(
            QStringLiteral("udpsrc uri=udp://127.0.0.1:%1 caps=\"application/x-rtp, media=(string)video, "
                           "clock-rate=(int)90000, encoding-name=(string)H264\" ! parsebin ! fakesink name=sink sync=false")
                .arg(port)
                .toUtf8()
                .constData(),
            nullptr);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(_pipeline), "sink");
        GstPad* pad = gst_element_get_static_pad(sink, "sink");
        // Counts buffers, which matches the frames sent only as long as the parser hands on one
        // buffer a frame.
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
        // Ends the streaming threads first, as the probe writes to the counter of this object.
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        gst_object_unref(_pipeline);
    }

    std::atomic<int> frames{0};

private:
    GstElement* _pipeline = nullptr;
};

void BM_VideoReceiver_packetsAgainstBarePipeline(benchmark::State& state)
{
    // Also makes the clip, so that its encoding is done before the first replay.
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
    // Chosen once the receiver has started and holds its own port, so that the two differ.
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
        // The two sides take turns within each iteration, so a change in the machine's load tends
        // to hit both.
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
        // A new port and receiver each round, so that packets left from the last round cannot
        // start this one.
        const quint16 port = freeUdpPort();
        const UdpSender sender(port);
        CountingReceiver receiver;
        QElapsedTimer elapsed;
        elapsed.start();
        receiver.start(QStringLiteral("udp://127.0.0.1:%1").arg(port), 60);
        const QDeadlineTimer deadline(waitMs);
        size_t next = 0;
        // Sends without waiting for counts, since frames are lost until the source listens. The
        // clip starts over after its end, from frame 299 to frame 0, and has a key frame at least
        // every ten frames, so a late listener soon gets one.
        while (!receiver.streaming && !deadline.hasExpired()) {
            sender.send(clip()[next]);
            next = (next + 1) % clip().size();
            QThread::usleep(1000);
        }
        const double ms = double(elapsed.nsecsElapsed()) / 1.0e6;
        // Read before the stop, which may turn streaming off again.
        const bool streamed = receiver.streaming;
        if (!receiver.stopAndWait() || !streamed) {
            state.SkipWithError("the stream did not start");
            break;
        }
        totalMs += ms;
    }
    state.counters["start_to_streaming_ms"] = totalMs / double(state.iterations());
}

// Buffers made once by a test source, and the caps they were made with.
class Samples
{
public:
    // Takes a launch description without a sink and blocks until the source has ended. On failure
    // the buffers stay empty or the caps null, so the caller has to check before use.
    explicit Samples(const QString& description)
    {
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(
            (description + QStringLiteral(" ! fakesink name=sink sync=false signal-handoffs=true")).toUtf8().constData(),
            &error);
        if (!pipeline) {
            g_clear_error(&error);
            return;
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        g_signal_connect(sink, "handoff", G_CALLBACK(&Samples::_collect), this);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* end = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        gst_message_unref(end);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipeline);
    }
    ~Samples()
    {
        // Gives back the references that _collect took; this is also why the class must not be
        // copied.
        for (GstBuffer* buffer : buffers) {
            gst_buffer_unref(buffer);
        }
        gst_clear_caps(&caps);
    }
    Q_DISABLE_COPY(Samples)

    std::vector<GstBuffer*> buffers;
    GstCaps* caps = nullptr;
    quint64 bytes = 0;

private:
    static void _collect(GstElement*, GstBuffer* buffer, GstPad* pad, gpointer data)
    {
        auto* samples = static_cast<Samples*>(data);
        // The caps have reached the pad before the first buffer does, so they are known here. They
        // are taken once and stand for the whole run.
        if (!samples->caps) {
            samples->caps = gst_pad_get_current_caps(pad);
        }
        // Keeps the buffer itself by a reference instead of copying its data.
        samples->buffers.push_back(gst_buffer_ref(buffer));
        samples->bytes += gst_buffer_get_size(buffer);
    }
};

// A pipeline fed buffer by buffer from a pad of the caller's: each push
// returns once the element has handled the buffer.
class PushedPipeline
{
public:
    // Needs at least one element, the first with a static pad named sink. Failures to link are
    // only recorded, so linked must be checked before pushing.
    PushedPipeline(std::initializer_list<GstElement*> elements, GstCaps* caps)
    {
        _pipeline = gst_pipeline_new(nullptr);
        GstElement* previous = nullptr;
        for (GstElement* element : elements) {
            // The bin takes over a newly made, floating element. For one that the caller already
            // owns it adds a reference, and the caller must still drop its own.
            gst_bin_add(GST_BIN(_pipeline), element);
            // After a failed link no further ones are tried, but the remaining elements are still
            // added so that the pipeline releases them.
            _linked = _linked && (!previous || gst_element_link(previous, element));
            previous = element;
        }
        // The pad belongs to no element, so it is held here by a reference of its own.
        _source = GST_PAD(gst_object_ref_sink(gst_pad_new("src", GST_PAD_SRC)));
        GstPad* sinkPad = gst_element_get_static_pad(*elements.begin(), "sink");
        _linked = _linked && sinkPad && gst_pad_link(_source, sinkPad) == GST_PAD_LINK_OK;
        if (sinkPad) {
            gst_object_unref(sinkPad);
        }
        // An inactive pad refuses data, so the pad and the elements are activated before anything
        // is pushed.
        gst_pad_set_active(_source, TRUE);
        gst_element_set_state(_pipeline, GST_STATE_PLAYING);
        // GStreamer wants stream start, caps and segment in this order before the first buffer.
        // The segment begins at time 0, where _nextTime begins too.
        gst_pad_push_event(_source, gst_event_new_stream_start("bench"));
        gst_pad_push_event(_source, gst_event_new_caps(caps));
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(_source, gst_event_new_segment(&segment));
    }
    ~PushedPipeline()
    {
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        gst_pad_set_active(_source, FALSE);
        gst_object_unref(_source);
        gst_object_unref(_pipeline);
    }

    bool linked() const { return _linked; }

    // The push uses up one reference, so another is taken to keep the sample for later passes. The
    // buffer keeps its own timestamps, which suits a pipeline that sees the clip once.
    bool push(GstBuffer* buffer) { return gst_pad_push(_source, gst_buffer_ref(buffer)) == GST_FLOW_OK; }

    // Pushes the buffer's memory as the stream's next frame: the GL upload
    // drops a frame whose time goes back.
    bool pushNext(GstBuffer* buffer)
    {
        // The copy has its own timestamps but shares the picture memory, so the sample stays
        // unchanged without its pixels being copied.
        GstBuffer* frame = gst_buffer_copy(buffer);
        GST_BUFFER_PTS(frame) = _nextTime;
        GST_BUFFER_DTS(frame) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DURATION(frame) = frameDuration;
        // Runs on over all passes: the first frame of a second pass of 300 gets 300 * 33333333 ns,
        // not 0.
        _nextTime += frameDuration;
        return gst_pad_push(_source, frame) == GST_FLOW_OK;
    }

    // Ends the stream; false unless every element has finished it.
    bool finish()
    {
        gst_pad_push_event(_source, gst_event_new_eos());
        GstBus* bus = gst_element_get_bus(_pipeline);
        // The end of stream travels behind the buffers and is reported once the sinks have it. An
        // error, or no message within 30 s, counts as not finished.
        GstMessage* end = gst_bus_timed_pop_filtered(bus, GST_MSECOND * waitMs,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool ended = end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS;
        if (end) {
            gst_message_unref(end);
        }
        gst_object_unref(bus);
        return ended;
    }

private:
    GstElement* _pipeline = nullptr;
    GstPad* _source = nullptr;
    GstClockTime _nextTime = 0;
    bool _linked = true;
};

// Few frames are kept in memory and used again: 300 pushes go ten times through the 30.
constexpr int distinctFrames = 30;
constexpr int pushedFrames = 300;

// Pushes the frames from a thread of its own while the window keeps
// drawing; the seconds it took, or -1.
double pushFrames(PushedPipeline& pipeline, const Samples& frames)
{
    std::atomic<bool> accepted{true};
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    std::thread pusher([&] {
        // Push 31 takes buffer 1 again. The buffers must not be empty, or the remainder would
        // divide by zero. A refused frame ends the loop early.
        for (int i = 0; i < pushedFrames && accepted; ++i) {
            accepted = pipeline.pushNext(frames.buffers[size_t(i) % frames.buffers.size()]);
        }
        // Queued, so that a quit sent before exec has begun is still waiting when the loop starts;
        // called directly it would be lost.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    const double seconds = double(elapsed.nsecsElapsed()) / 1.0e9;
    pusher.join();
    return accepted ? seconds : -1;
}

// True once the window has drawn a frame, so that the item has its GL context.
bool waitForFirstFrame(QQuickView& view)
{
    QEventLoop loop;
    // Connected before the window is shown, so that the first swap cannot be missed. The timer
    // leaves with 1 instead of 0, which tells a time-out from a drawn frame.
    QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
    QTimer::singleShot(waitMs, &loop, [&loop] { loop.exit(1); });
    view.show();
    return loop.exec() == 0;
}

void BM_VideoSink_framesAgainstFakeSink(benchmark::State& state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("the display element draws only into a window: run with QT_QPA_PLATFORM=xcb");
        return;
    }
    const Samples frames(
        QStringLiteral("videotestsrc pattern=ball num-buffers=%1 ! video/x-raw,format=I420,width=%2,height=%3,framerate=30/1")
            .arg(distinctFrames)
            .arg(state.range(0))
            .arg(state.range(1)));
    // Declared before the item, so that the item is destroyed first, while its window and engine
    // still exist.
    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData("import QtQuick 2.15\n"
                      "import org.freedesktop.gstreamer.GLVideoItem 1.0\n"
                      "GstGLVideoItem {}",
                      QUrl());
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    if (frames.buffers.size() != size_t(distinctFrames) || !item) {
        state.SkipWithError("the frames or the video item could not be made");
        return;
    }
    // Sets only the visual parent; the item is still owned by the unique_ptr.
    item->setParentItem(view.contentItem());
    item->setSize(QSizeF(state.range(0), state.range(1)));
    view.resize(int(state.range(0)), int(state.range(1)));
    if (!waitForFirstFrame(view)) {
        state.SkipWithError("the window drew nothing");
        return;
    }
    void* created = GStreamer::createVideoSink(item.get());
    if (!created) {
        state.SkipWithError("the display element could not be made");
        return;
    }
    auto* display = static_cast<GstElement*>(created);
    // Without this the sink would hold frames back to their timestamps, and 300 frames would take
    // ten seconds on either side.
    g_object_set(display, "sync", FALSE, nullptr);
    GstElement* fake = gst_element_factory_make("fakesink", nullptr);
    g_object_set(fake, "sync", FALSE, nullptr);
    double displaySeconds = 0;
    double fakeSeconds = 0;
    {
        // The inner block shuts both pipelines down before the display element is released below.
        PushedPipeline toDisplay({display}, frames.caps);
        PushedPipeline toFake({fake}, frames.caps);
        // One pass each first: caps are negotiated, textures and caches made.
        if (!toDisplay.linked() || !toFake.linked() || pushFrames(toDisplay, frames) < 0 ||
            pushFrames(toFake, frames) < 0) {
            state.SkipWithError("a sink did not take the frames");
        } else {
            // Entered only after both untimed passes succeeded; otherwise the totals stay 0 and so
            // do the rates.
            for (auto _ : state) {
                const double throughDisplay = pushFrames(toDisplay, frames);
                const double throughFake = pushFrames(toFake, frames);
                if (throughDisplay < 0 || throughFake < 0) {
                    state.SkipWithError("a sink did not take the frames");
                    break;
                }
                displaySeconds += throughDisplay;
                fakeSeconds += throughFake;
            }
        }
    }
    GStreamer::releaseVideoSink(created);
    const double pushed = double(pushedFrames) * double(state.iterations());
    const double displayRate = displaySeconds > 0 ? pushed / displaySeconds : 0;
    const double fakeRate = fakeSeconds > 0 ? pushed / fakeSeconds : 0;
    state.counters["display_frames_per_s"] = displayRate;
    state.counters["fakesink_frames_per_s"] = fakeRate;
    state.counters["ratio"] = fakeRate > 0 ? displayRate / fakeRate : 0;
}

// The receiver's own file sink, made as a recording makes it.
class RecordingReceiver : public GstVideoReceiver
{
public:
    // Opens the base's own way of making a file sink to the benchmark, with Matroska as the
    // container.
    GstElement* makeFileSink(const QString& videoFile) { return _makeFileSink(videoFile, FILE_FORMAT_MKV); }
};

// Seconds to write the clip through the pipeline to its end, or -1.
double writeClip(PushedPipeline& pipeline, const Samples& clip)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (GstBuffer* buffer : clip.buffers) {
        if (!pipeline.push(buffer)) {
            return -1;
        }
    }
    // The end of the stream is part of the time, so that what the muxer still holds back is
    // written and counted too.
    if (!pipeline.finish()) {
        return -1;
    }
    return double(elapsed.nsecsElapsed()) / 1.0e9;
}

void BM_VideoReceiver_recordingAgainstFileSink(benchmark::State& state)
{
    // 600 frames at 30 a second are 20 s, about 20 MB at the 8000 kbit/s asked for. Snow
    // compresses badly, which helps to fill that rate.
    const Samples clip(
        QStringLiteral("videotestsrc pattern=snow num-buffers=600 ! video/x-raw,format=I420,width=1280,height=720,framerate=30/1 ! "
                       "x264enc tune=zerolatency speed-preset=ultrafast bitrate=8000 key-int-max=30 ! h264parse ! "
                       "video/x-h264,stream-format=avc,alignment=au"));
    QTemporaryDir directory;
    if (clip.buffers.empty() || !clip.caps || !directory.isValid()) {
        state.SkipWithError("the clip could not be encoded");
        return;
    }
    const QString recorded = directory.filePath(QStringLiteral("recorded.mkv"));
    const QString plain = directory.filePath(QStringLiteral("plain.h264"));
    RecordingReceiver receiver;
    auto record = [&] {
        GstElement* fileSink = receiver.makeFileSink(recorded);
        if (!fileSink) {
            // Written as a double because a lambda's returns must all have the same type.
            return -1.0;
        }
        // Each pass needs a new pipeline, since one that has seen the end of its stream takes no
        // more buffers. Building it and shutting it down lie outside the time that writeClip
        // takes.
        PushedPipeline pipeline({gst_element_factory_make("valve", nullptr), fileSink}, clip.caps);
        // The pipeline holds the file sink now.
        gst_object_unref(fileSink);
        return pipeline.linked() ? writeClip(pipeline, clip) : -1;
    };
    auto write = [&] {
        GstElement* fileSink = gst_element_factory_make("filesink", nullptr);
        g_object_set(fileSink, "location", plain.toLocal8Bit().constData(), nullptr);
        PushedPipeline pipeline({fileSink}, clip.caps);
        return pipeline.linked() ? writeClip(pipeline, clip) : -1;
    };
    // One pass each first: elements are loaded, the files exist.
    if (record() < 0 || write() < 0) {
        state.SkipWithError("a pipeline did not write the clip");
        return;
    }
    double recorderSeconds = 0;
    double fileSinkSeconds = 0;
    for (auto _ : state) {
        const double throughRecorder = record();
        const double throughFileSink = write();
        if (throughRecorder < 0 || throughFileSink < 0) {
            state.SkipWithError("a pipeline did not write the clip");
            break;
        }
        recorderSeconds += throughRecorder;
        fileSinkSeconds += throughFileSink;
    }
    // Both rates use the size of the encoded clip, so the bytes the container adds do not raise
    // the recorder's figure.
    const double megabytes = double(clip.bytes) * double(state.iterations()) / 1.0e6;
    const double recorderRate = recorderSeconds > 0 ? megabytes / recorderSeconds : 0;
    const double fileSinkRate = fileSinkSeconds > 0 ? megabytes / fileSinkSeconds : 0;
    state.counters["recorder_MB_per_s"] = recorderRate;
    state.counters["filesink_MB_per_s"] = fileSinkRate;
    state.counters["ratio"] = fileSinkRate > 0 ? recorderRate / fileSinkRate : 0;
}

} // namespace

// Each iteration replays the whole clip through both pipelines, so a small fixed number is enough.
// The time reported is that of both sides together; the counters hold each side's rate.
BENCHMARK(BM_VideoReceiver_packetsAgainstBarePipeline)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VideoReceiver_startToStreaming)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
// The arguments are the width and height of frames, item and window.
BENCHMARK(BM_VideoSink_framesAgainstFakeSink)
    ->Args({320, 240})
    ->Args({1280, 720})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_VideoReceiver_recordingAgainstFileSink)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
