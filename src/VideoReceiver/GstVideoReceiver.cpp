/*
 * Receives a video stream over TCP, RTSP or UDP and feeds one GStreamer pipeline: source bin, tee,
 * then a decoder branch and a recorder branch, each behind a queue and a valve. The public
 * operations called from another thread queue themselves on the worker, while streaming threads
 * report back through probes, pad signals and bus messages. Those callbacks share the element
 * fields with the worker under _pipelineLock and give up once _tearingDown is set. A video sink
 * may be handed over before the stream exists, but a recording needs a pipeline. A branch closes
 * in two steps: its valve is shut and an end of stream sent into it, then _handleEOS takes it
 * apart when that event has come through.
 */
#include "GstVideoReceiver.h"

#include "GStreamer.h"
#include "VideoSettings.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QUrl>

#include <cerrno>
#include <utility>

namespace {

// Plain RTP over UDP does not announce its codec, so _makeSource picks one of these two texts from
// the URI's scheme and sets it on udpsrc.
constexpr const char* h264Caps =
    "application/x-rtp, media=(string)video, clock-rate=(int)90000, encoding-name=(string)H264";
constexpr const char* h265Caps =
    "application/x-rtp, media=(string)video, clock-rate=(int)90000, encoding-name=(string)H265";

// What _makeSource learns from a source's pads. No pad at all means that they appear later, while
// the stream is being read; with several pads, isRtp tells about the last one visited.
struct SourcePadInspection {
    bool hasPad = false;
    bool isRtp = false;
};

// Called for each source pad; returning TRUE keeps the iteration going.
gboolean inspectSourcePad(GstElement* /*element*/, GstPad* pad, gpointer data)
{
    auto* inspection = static_cast<SourcePadInspection*>(data);
    inspection->hasPad = true;
    GstCaps* padCaps = gst_pad_query_caps(pad, nullptr);
    if (padCaps) {
        GstCaps* rtpCaps = gst_caps_from_string("application/x-rtp");
        // ANY caps intersect with everything and would pass for RTP. A udpsrc that was given no
        // caps reports ANY and so counts as not RTP.
        inspection->isRtp = !gst_caps_is_any(padCaps) && gst_caps_can_intersect(padCaps, rtpCaps);
        gst_caps_unref(rtpCaps);
        gst_caps_unref(padCaps);
    }
    return TRUE;
}

// Hands the first pad to the caller with a reference that the caller gives back, and ends the
// iteration by returning FALSE. Without a pad the caller's pointer keeps its null.
gboolean firstPad(GstElement* /*element*/, GstPad* pad, gpointer data)
{
    *static_cast<GstPad**>(data) = GST_PAD(gst_object_ref(pad));
    return FALSE;
}

// The bin that holds the recording's muxer and file sink.
constexpr const char* recordingBinName = "sinkbin";

// Whether a message comes from the recording bin or from an element in it.
bool fromRecordingBin(GstMessage* message)
{
    // A message may have no source, which then counts as not from the recording. The extra
    // reference lets the loop release one object per round, the first like its parents.
    GstObject* object = GST_MESSAGE_SRC(message) ? GST_OBJECT(gst_object_ref(GST_MESSAGE_SRC(message))) : nullptr;
    while (object) {
        const bool found = GST_IS_BIN(object) && g_strcmp0(GST_OBJECT_NAME(object), recordingBinName) == 0;
        // The parent is fetched before the child is released, and comes with its own reference.
        // For an error of the file sink, the first round finds no bin, the second finds "sinkbin"
        // and the answer is true; for the decoder the walk passes the pipeline, gets a null parent
        // and ends with false.
        GstObject* parent = found ? nullptr : gst_object_get_parent(object);
        gst_object_unref(object);
        if (found) {
            return true;
        }
        object = parent;
    }
    return false;
}

// The system's reason for a failed write or open. GStreamer gives its own
// text for a full disk; for any other failure the system's words end the
// last line of the debug text ("...file descriptor 12: File too large").
QString failureReason(const GError* error, const gchar* debug)
{
    if (error->domain == GST_RESOURCE_ERROR && error->code == GST_RESOURCE_ERROR_NO_SPACE_LEFT) {
        return QString::fromUtf8(g_strerror(ENOSPC));
    }
    // A null debug text becomes an empty string here, has no line break and so falls through to
    // the error's own message.
    const QString details = QString::fromUtf8(debug);
    const int lastLine = details.lastIndexOf(QLatin1Char('\n'));
    if (lastLine < 0) {
        return QString::fromUtf8(error->message);
    }
    const QString line = details.mid(lastLine + 1);
    // The last colon counts, because the text before it may hold others. Adding 2 skips the colon
    // and the blank: "descriptor 12: File too large" gives "File too large". A line without a
    // colon is returned whole.
    const int reason = line.lastIndexOf(QLatin1String(": "));
    return reason < 0 ? line : line.mid(reason + 2);
}

// Logs an error message and gives the system's reason for it.
QString errorReason(GstMessage* message)
{
    GError* error = nullptr;
    gchar* debug = nullptr;
    // Both results are copies owned by this function, so the reason has to be built before they
    // are freed below.
    gst_message_parse_error(message, &error, &debug);
    if (debug) {
        qCDebug(VideoReceiverLog) << "GStreamer debug: " << debug;
    }
    if (error) {
        qCCritical(VideoReceiverLog) << "GStreamer error:" << error->message;
    }
    const QString reason = error ? failureReason(error, debug) : QString();
    g_clear_error(&error);
    g_free(debug);
    return reason;
}

// Releases an element that no bin owns yet.
void releaseUnowned(GstElement* element)
{
    // Null is accepted because _failStart passes fields and array entries that may not have been
    // filled yet.
    if (element) {
        gst_object_unref(element);
    }
}

// Drops the frame probe and the receiver's reference to a detached sink.
void releaseSink(GstElement* sink, gulong probeId)
{
    if (!sink) {
        return;
    }
    // The probe calls into the receiver. The sink may live on with its creator, so the probe has
    // to go before the receiver lets go of it. An id of 0 means that none was set.
    if (probeId) {
        if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
            gst_pad_remove_probe(pad, probeId);
            gst_object_unref(pad);
        }
    }
    gst_object_unref(sink);
}

} // namespace

// The worker runs before the timer starts, since each tick queues a task on it. The clock is kept
// as a callable that returns whole seconds, the unit in which all silence is measured.
GstVideoReceiver::GstVideoReceiver(QObject* parent)
    : VideoReceiver(parent)
    , _watchdogTimer(new QTimer)
    , _worker(new GstVideoReceiverWorker)
    , _clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
    _worker->start(QThread::InheritPriority);
    connect(_watchdogTimer, &QTimer::timeout, this, &GstVideoReceiver::_watchdog);
    _watchdogTimer->start(_watchdogIntervalMs);
}

GstVideoReceiver::~GstVideoReceiver()
{
    // Off the worker this only queues the stop, so it has to come before the worker is released.
    stop();
    _worker->release();
    // Deleted from a task on the worker, the receiver cannot stop its timer
    // there: the timer's own thread does so when it frees it.
    if (_watchdogTimer->thread() == QThread::currentThread()) {
        delete _watchdogTimer;
    } else {
        _watchdogTimer->deleteLater();
    }
    // A sink handed over before any start is still held.
    _releaseVideoSink();
}

// The log lines take the URI from here and not from _uri, so that VideoSettings alone decides how
// it appears in a log.
QString GstVideoReceiver::_loggedUri() const
{
    return VideoSettings::loggedUri(_uri);
}

// Builds the pipeline and sets it playing. Once on the worker, each way out emits onStartComplete
// exactly once, directly or through _failStart. A negative buffer leaves out the jitter buffer in
// _makeSource and turns off the sink's clock sync in _addVideoSink.
void GstVideoReceiver::start(const QString& uri, unsigned timeout, int buffer)
{
    // The arguments are copied into the task, and the call repeats itself on the worker, where
    // this test no longer holds. The other operations change threads in the same way.
    if (!_worker->isCurrentThread()) {
        _worker->enqueue([this, uri, timeout, buffer] { start(uri, timeout, buffer); });
        return;
    }
    if (_pipeline) {
        qCDebug(VideoReceiverLog) << "Already running!" << _loggedUri();
        emit onStartComplete(STATUS_INVALID_STATE);
        return;
    }
    if (uri.isEmpty()) {
        qCDebug(VideoReceiverLog) << "Failed because URI is not specified";
        emit onStartComplete(STATUS_INVALID_URL);
        return;
    }
    _uri = uri;
    _timeout = timeout;
    _buffer = buffer;
    qCDebug(VideoReceiverLog) << "Starting" << _loggedUri() << ", buffer" << _buffer;
    _streamEnded = false;

    GstElement* tee = gst_element_factory_make("tee", nullptr);
    if (!tee) {
        qCCritical(VideoReceiverLog) << "gst_element_factory_make('tee') failed";
        _failStart(nullptr, {});
        return;
    }
    // A new element has a floating reference. Sinking it makes the reference the receiver's own,
    // so the bin later takes a second one and the element outlives its removal from the bin.
    gst_object_ref_sink(tee);
    GstPad* teeSink = gst_element_get_static_pad(tee, "sink");
    if (!teeSink) {
        qCCritical(VideoReceiverLog) << "gst_element_get_static_pad() failed";
        _failStart(nullptr, {tee});
        return;
    }
    // Zero stands for "no frame yet"; _checkStall replaces it with the time of its first look.
    _lastSourceFrameSecs = 0;
    _teeProbeId = gst_pad_add_probe(teeSink, GST_PAD_PROBE_TYPE_BUFFER, _teeFrameProbe, this, nullptr);
    gst_object_unref(teeSink);

    GstElement* branchElements[4] = {};
    const char* factories[4] = {"queue", "valve", "queue", "valve"};
    for (int i = 0; i < 4; ++i) {
        branchElements[i] = gst_element_factory_make(factories[i], nullptr);
        if (!branchElements[i]) {
            qCCritical(VideoReceiverLog) << QStringLiteral("gst_element_factory_make('%1') failed").arg(QLatin1String(factories[i])).toUtf8().constData();
            // The array starts out null and releasing skips null, so a partly filled one can be
            // passed. The fourth entry needs no mention: if making it fails, it is null.
            _failStart(nullptr, {tee, branchElements[0], branchElements[1], branchElements[2]});
            return;
        }
        gst_object_ref_sink(branchElements[i]);
    }
    GstElement* decoderQueue = branchElements[0];
    GstElement* decoderValve = branchElements[1];
    GstElement* recorderQueue = branchElements[2];
    GstElement* recorderValve = branchElements[3];
    // Both valves start shut because nothing is linked behind them. A buffer pushed out of an
    // unlinked pad would come back up the stream as a not-linked error.
    g_object_set(decoderValve, "drop", TRUE, nullptr);
    g_object_set(recorderValve, "drop", TRUE, nullptr);
    const std::initializer_list<GstElement*> branch{tee, decoderQueue, decoderValve, recorderQueue, recorderValve};

    GstElement* pipeline = gst_pipeline_new("receiver");
    if (!pipeline) {
        qCCritical(VideoReceiverLog) << "gst_pipeline_new() failed";
        _failStart(nullptr, branch);
        return;
    }
    // A bin reports the end of stream only when all its sinks have had it. With this set it also
    // forwards each child's own report, which is how _onBusMessage learns that a single branch has
    // drained.
    g_object_set(pipeline, "message-forward", TRUE, nullptr);

    GstElement* source = _makeSource(uri);
    if (!source) {
        qCCritical(VideoReceiverLog) << "_makeSource() failed";
        // The pipeline does not hold the branch elements yet, so they are passed along to be
        // released one by one.
        _failStart(pipeline, branch);
        return;
    }
    // The source comes with the receiver's own reference already.

    {
        // The fields are filled together with the adding, under the lock, so that a callback sees
        // all of them or none. From here on the receiver's references belong to the fields, which
        // is why later failures pass an empty list.
        QMutexLocker locker(&_pipelineLock);
        _tearingDown = false;
        gst_bin_add_many(GST_BIN(pipeline), source, tee, decoderQueue, decoderValve, recorderQueue,
                         recorderValve, nullptr);
        _pipeline = pipeline;
        _source = source;
        _tee = tee;
        _decoderValve = decoderValve;
        _recorderValve = recorderValve;
    }
    // The pipeline holds the elements now; the receiver keeps its own references.
    GstPad* pad = nullptr;
    // A source bin whose pad exists already is linked at once; otherwise the pad is awaited
    // through the signal. Both ways lead to _onNewSourcePad.
    gst_element_foreach_src_pad(source, firstPad, &pad);
    if (pad) {
        _onNewSourcePad(pad);
        gst_object_unref(pad);
    } else {
        g_signal_connect(source, "pad-added", G_CALLBACK(_onNewPad), this);
    }
    // No field keeps the queues, so the pipeline's reference is enough for them. It is given up
    // before the links below, whose failure path would not release it.
    gst_object_unref(decoderQueue);
    gst_object_unref(recorderQueue);

    if (!gst_element_link_many(tee, decoderQueue, decoderValve, nullptr)) {
        qCCritical(VideoReceiverLog) << "Unable to link decoder queue";
        _failStart(pipeline, {});
        return;
    }
    if (!gst_element_link_many(tee, recorderQueue, recorderValve, nullptr)) {
        qCCritical(VideoReceiverLog) << "Unable to link recorder queue";
        _failStart(pipeline, {});
        return;
    }

    // Synchronous emission calls _onBusMessage on the thread that posts a message, so no main loop
    // has to read the bus. It is connected before the pipeline plays, so that errors from starting
    // up are caught as well.
    if (GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline))) {
        gst_bus_enable_sync_message_emission(bus);
        g_signal_connect(bus, "sync-message", G_CALLBACK(_onBusMessage), this);
        gst_object_unref(bus);
    }

    // Writes a graph of the pipeline for debugging, and only if GStreamer's dot directory is set
    // in the environment. The same goes for the other calls of this macro.
    GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(pipeline), GST_DEBUG_GRAPH_SHOW_ALL, "pipeline-initial");
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        _failStart(pipeline, {});
        return;
    }
    GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(pipeline), GST_DEBUG_GRAPH_SHOW_ALL, "pipeline-started");
    qCDebug(VideoReceiverLog) << "Started" << _loggedUri();
    emit onStartComplete(STATUS_OK);
}

// Undoes a start at whatever point it broke off. The unowned list is for elements that neither a
// field nor the pipeline holds yet; an element named there and held by a field as well would be
// released twice.
void GstVideoReceiver::_failStart(GstElement* pipeline, std::initializer_list<GstElement*> unowned)
{
    qCCritical(VideoReceiverLog) << "Failed";
    {
        // Set before the pipeline is shut down, so that a pad arriving meanwhile on a streaming
        // thread is no longer linked.
        QMutexLocker locker(&_pipelineLock);
        _tearingDown = true;
    }
    if (pipeline) {
        // Going to NULL waits for the streaming threads. The lock is not held here, because one of
        // them may be waiting for it in a pad callback.
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }
    // The probe needs no removal of its own, as it goes away with the tee's pad.
    _teeProbeId = 0;
    for (GstElement* element : {_source, _tee, _decoderValve, _recorderValve}) {
        releaseUnowned(element);
    }
    for (GstElement* element : unowned) {
        releaseUnowned(element);
    }
    if (pipeline) {
        gst_object_unref(pipeline);
    }
    {
        QMutexLocker locker(&_pipelineLock);
        _pipeline = nullptr;
        _source = nullptr;
        _tee = nullptr;
        _decoderValve = nullptr;
        _recorderValve = nullptr;
    }
    emit onStartComplete(STATUS_FAIL);
}

// Returns a bin with one reference for the caller, or null after releasing what was made. Inside,
// the network source is followed by tsdemux for tcp and mpegts or by a jitter buffer for RTP over
// UDP, and then by parsebin. The bin has no pad at first: _wrapWithGhostPad adds one when the
// parser knows the stream.
GstElement* GstVideoReceiver::_makeSource(const QString& uri)
{
    if (uri.isEmpty()) {
        qCCritical(VideoReceiverLog) << "Failed because URI is not specified";
        return nullptr;
    }
    const QUrl url(uri, QUrl::TolerantMode);
    const bool isTcp = uri.contains(QLatin1String("tcp://"), Qt::CaseInsensitive);
    const bool isRtsp = uri.contains(QLatin1String("rtsp://"), Qt::CaseInsensitive);
    const bool isUdp264 = uri.contains(QLatin1String("udp://"), Qt::CaseInsensitive);
    const bool isUdp265 = uri.contains(QLatin1String("udp265://"), Qt::CaseInsensitive);
    const bool isMpegTs = uri.contains(QLatin1String("mpegts://"), Qt::CaseInsensitive);
    const bool isTsUsb = uri.contains(QLatin1String("tsusb://"), Qt::CaseInsensitive);

    GstElement* source = nullptr;
    if (isTcp) {
        source = gst_element_factory_make("tcpclientsrc", "source");
        if (source) {
            g_object_set(source, "host", url.host().toLocal8Bit().constData(), "port", url.port(), nullptr);
        }
    } else if (isRtsp) {
        source = gst_element_factory_make("rtspsrc", "source");
        if (source) {
            // The arguments after the names are variadic and are read with the width of the
            // property. The timeout is a 64-bit property, so the cast is needed to pass that many
            // bytes.
            g_object_set(source, "location", uri.toLocal8Bit().constData(), "latency", _rtspLatencyMs,
                         "udp-reconnect", TRUE, "timeout", static_cast<guint64>(_rtspUdpTimeoutUs), nullptr);
        }
    } else if (isUdp264 || isUdp265 || isMpegTs || isTsUsb) {
        source = gst_element_factory_make("udpsrc", "source");
        if (source) {
            // udpsrc knows only the udp scheme, so the address is put together anew: a udp265,
            // mpegts or tsusb URI for port 5600 becomes a udp one for the same host and port.
            const QString sourceUri = QStringLiteral("udp://%1:%2").arg(url.host()).arg(url.port());
            g_object_set(source, "uri", sourceUri.toUtf8().constData(), nullptr);
            // Only the two RTP schemes name their codec. For mpegts and tsusb no caps are set, and
            // the format is found further down the chain.
            const char* capsText = isUdp264 ? h264Caps : (isUdp265 ? h265Caps : nullptr);
            if (capsText) {
                GstCaps* caps = gst_caps_from_string(capsText);
                if (!caps) {
                    qCCritical(VideoReceiverLog) << "gst_caps_from_string() failed";
                    // The element still has its floating reference; it is sunk first and then
                    // dropped, which frees it.
                    gst_object_unref(gst_object_ref_sink(source));
                    return nullptr;
                }
                g_object_set(source, "caps", caps, nullptr);
                gst_caps_unref(caps);
            }
        }
    } else {
        qCDebug(VideoReceiverLog) << "URI is not recognized";
    }
    if (!source) {
        qCCritical(VideoReceiverLog) << "gst_element_factory_make() for data source failed";
        return nullptr;
    }
    // Holds the source until the bin has taken its own reference. The early returns below can then
    // free it with a plain unref.
    gst_object_ref_sink(source);

    GstElement* bin = gst_bin_new("sourcebin");
    if (!bin) {
        qCCritical(VideoReceiverLog) << "gst_bin_new('sourcebin') failed";
        gst_object_unref(source);
        return nullptr;
    }
    gst_object_ref_sink(bin);
    GstElement* parser = gst_element_factory_make("parsebin", "parser");
    if (!parser) {
        qCCritical(VideoReceiverLog) << "gst_element_factory_make('parsebin') failed";
        gst_object_unref(source);
        gst_object_unref(bin);
        return nullptr;
    }
    // Connected before the parser sees data, as the answer to this query decides which stream
    // format it puts out.
    g_signal_connect(parser, "autoplug-query", G_CALLBACK(_onAutoplugQuery), nullptr);
    gst_bin_add_many(GST_BIN(bin), source, parser, nullptr);
    gst_object_unref(source);

    // From here the bin owns source and parser: releasing the bin releases them.
    auto fail = [bin](const char* message) -> GstElement* {
        qCCritical(VideoReceiverLog) << message;
        gst_object_unref(bin);
        return nullptr;
    };

    // These two schemes carry an MPEG transport stream, which has to be split before the parser
    // gets the video.
    if (isTcp || isMpegTs) {
        GstElement* demux = gst_element_factory_make("tsdemux", nullptr);
        if (!demux) {
            return fail("gst_element_factory_make('tsdemux') failed");
        }
        gst_bin_add(GST_BIN(bin), demux);
        if (!gst_element_link(source, demux)) {
            return fail("gst_element_link() failed");
        }
        // From here on "source" means the last element before the parser, so the pad inspection
        // below looks at the demuxer and not at the network element.
        source = demux;
    }

    SourcePadInspection inspection;
    gst_element_foreach_src_pad(source, inspectSourcePad, &inspection);
    // Three cases are told apart. rtspsrc and tsdemux have no pad until data flows, so linking
    // waits for the signal. A udpsrc with RTP caps gets a jitter buffer when the buffer setting is
    // 0 or more. What remains, such as tsusb or RTP with a setting of -1, is linked straight to
    // the parser.
    if (!inspection.hasPad) {
        g_signal_connect(source, "pad-added", G_CALLBACK(_linkPad), parser);
    } else if (inspection.isRtp && _buffer >= 0) {
        GstElement* jitterBuffer = gst_element_factory_make("rtpjitterbuffer", nullptr);
        if (!jitterBuffer) {
            return fail("gst_element_factory_make('rtpjitterbuffer') failed");
        }
        gst_bin_add(GST_BIN(bin), jitterBuffer);
        if (!gst_element_link_many(source, jitterBuffer, parser, nullptr)) {
            return fail("gst_element_link() failed");
        }
    } else if (!gst_element_link(source, parser)) {
        return fail("gst_element_link() failed");
    }
    g_signal_connect(parser, "pad-added", G_CALLBACK(_wrapWithGhostPad), nullptr);
    return bin;
}

gboolean GstVideoReceiver::_onAutoplugQuery(GstElement* /*bin*/, GstPad* /*pad*/, GstElement* /*element*/,
                                            GstQuery* query, gpointer /*data*/)
{
    if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS) {
        return FALSE;
    }
    GstCaps* filter = nullptr;
    gst_query_parse_caps(query, &filter);
    // ANY and empty caps contain no structure, so there would be no first one to read below.
    if (!filter || gst_caps_is_any(filter) || gst_caps_is_empty(filter)) {
        return FALSE;
    }
    const gchar* name = gst_structure_get_name(gst_caps_get_structure(filter, 0));
    for (const auto& [media, packetised] : {std::pair{"video/x-h265", "video/x-h265,stream-format=hvc1"},
                                            std::pair{"video/x-h264", "video/x-h264,stream-format=avc"}}) {
        if (g_strcmp0(name, media) != 0) {
            continue;
        }
        GstCaps* mediaCaps = gst_caps_from_string(media);
        const bool matches = gst_caps_can_intersect(filter, mediaCaps);
        gst_caps_unref(mediaCaps);
        if (!matches) {
            return FALSE;
        }
        GstCaps* result = gst_caps_from_string(packetised);
        gst_query_set_caps_result(query, result);
        gst_caps_unref(result);
        return TRUE;
    }
    return FALSE;
}

// A pad inside the source bin cannot be linked from outside. The ghost pad carries it to the bin's
// surface under the same name, and adding it fires the bin's own "pad-added", which start has
// connected to _onNewPad.
void GstVideoReceiver::_wrapWithGhostPad(GstElement* element, GstPad* pad, gpointer /*data*/)
{
    gchar* name = gst_pad_get_name(pad);
    if (!name) {
        qCCritical(VideoReceiverLog) << "gst_pad_get_name() failed";
        return;
    }
    GstPad* ghost = gst_ghost_pad_new(name, pad);
    g_free(name);
    if (!ghost) {
        qCCritical(VideoReceiverLog) << "gst_ghost_pad_new() failed";
        return;
    }
    // The bin is already running when the parser's pad appears, so its state change will not
    // activate a pad added now.
    gst_pad_set_active(ghost, TRUE);
    GstObject* parent = gst_element_get_parent(element);
    if (!parent || !gst_element_add_pad(GST_ELEMENT(parent), ghost)) {
        qCCritical(VideoReceiverLog) << "gst_element_add_pad() failed";
        // With a parent the floating ghost pad has been handed to the add call. Only without one
        // is it still this function's to release.
        if (!parent) {
            gst_object_unref(ghost);
        }
    }
    if (parent) {
        gst_object_unref(parent);
    }
}

// Runs when a source without initial pads gets one; data is the parser. The parser has a single
// "sink" pad, so a second pad of the source, such as one for sound, fails to link and is only
// logged.
void GstVideoReceiver::_linkPad(GstElement* element, GstPad* pad, gpointer data)
{
    gchar* name = gst_pad_get_name(pad);
    if (!name) {
        qCCritical(VideoReceiverLog) << "gst_pad_get_name() failed";
        return;
    }
    if (!gst_element_link_pads(element, name, GST_ELEMENT(data), "sink")) {
        qCCritical(VideoReceiverLog) << "gst_element_link_pads() failed";
    }
    g_free(name);
}

// One handler for source and decoder, told apart by comparing the element with the fields. The
// lock covers the comparison and the call, because the worker clears these fields during a stop.
// The methods called take the lock again, so it has to be recursive.
void GstVideoReceiver::_onNewPad(GstElement* element, GstPad* pad, gpointer data)
{
    auto* receiver = static_cast<GstVideoReceiver*>(data);
    QMutexLocker locker(&receiver->_pipelineLock);
    if (element == receiver->_source) {
        receiver->_onNewSourcePad(pad);
    } else if (element == receiver->_decoder) {
        receiver->_onNewDecoderPad(pad);
    } else {
        qCDebug(VideoReceiverLog) << "Unexpected call!";
    }
}

// Links the source to the tee and then, if a sink is waiting, builds the decoder branch. It runs
// on the worker when start finds a pad at once, otherwise on a streaming thread.
void GstVideoReceiver::_onNewSourcePad(GstPad* pad)
{
    {
        QMutexLocker locker(&_pipelineLock);
        // A stream thread must not link into a pipeline being torn down.
        if (_tearingDown || !_source) {
            return;
        }
        if (!gst_element_link(_source, _tee)) {
            qCCritical(VideoReceiverLog) << "Unable to link source";
            return;
        }
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, _sourceEosProbe, this, nullptr);
    }
    // The exchange makes one signal out of several calls, and pairs with the one in stop that
    // announces the end.
    if (!_streaming.exchange(true)) {
        qCDebug(VideoReceiverLog) << "Streaming started" << _loggedUri();
        emit streamingChanged(true);
    }
    QMutexLocker locker(&_pipelineLock);
    // A sink handed over before the stream came has waited in this field, and its branch is built
    // now. For a stream already running, startDecoding does this itself.
    if (!_videoSink || _tearingDown) {
        return;
    }
    GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(_pipeline), GST_DEBUG_GRAPH_SHOW_ALL, "pipeline-with-new-source-pad");
    if (!_addDecoder(_decoderValve)) {
        qCCritical(VideoReceiverLog) << "_addDecoder() failed";
        return;
    }
    // Opened last: until the decoder is linked behind the valve, buffers have nowhere to go.
    g_object_set(_decoderValve, "drop", FALSE, nullptr);
    qCDebug(VideoReceiverLog) << "Decoding started" << _loggedUri();
}

GstPadProbeReturn GstVideoReceiver::_teeFrameProbe(GstPad* /*pad*/, GstPadProbeInfo* /*info*/, gpointer data)
{
    static_cast<GstVideoReceiver*>(data)->_noteTeeFrame();
    return GST_PAD_PROBE_OK;
}

// Notes the end at once on the streaming thread, before the event travels on. An end of stream
// that the bus reports afterwards is then seen by _handleEOS as the end of the whole stream, not
// of a branch.
GstPadProbeReturn GstVideoReceiver::_sourceEosProbe(GstPad* /*pad*/, GstPadProbeInfo* info, gpointer data)
{
    GstEvent* event = gst_pad_probe_info_get_event(info);
    if (event && GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        auto* receiver = static_cast<GstVideoReceiver*>(data);
        receiver->_noteEndOfStream();
        // While both valves are shut no sink takes the end of stream, so the
        // bus never reports it: the stream's end is handled from here too.
        receiver->_worker->enqueue([receiver] {
            qCDebug(VideoReceiverLog) << "Source ended" << receiver->_loggedUri();
            receiver->_handleEOS();
        });
    }
    return GST_PAD_PROBE_OK;
}

// Runs for every buffer on a streaming thread, so it does no more than store the time that
// _checkStall compares with.
void GstVideoReceiver::_noteTeeFrame()
{
    _lastSourceFrameSecs = _clock();
}

// Stays set until the next start, so that each later end-of-stream task leads to a full stop and
// not to closing a branch.
void GstVideoReceiver::_noteEndOfStream()
{
    _streamEnded = true;
}

// Runs on the thread that posted the message, often a streaming thread. Stopping the pipeline from
// there would make that thread wait for itself, so closing anything is left to tasks on the
// worker.
gboolean GstVideoReceiver::_onBusMessage(GstBus* /*bus*/, GstMessage* message, gpointer data)
{
    auto* receiver = static_cast<GstVideoReceiver*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        receiver->_worker->enqueue([receiver] {
            qCDebug(VideoReceiverLog) << "Received EOS";
            receiver->_handleEOS();
        });
        break;
    case GST_MESSAGE_ERROR: {
        const QString reason = errorReason(message);
        // A recording that cannot be written ends alone: the stream goes on.
        if (fromRecordingBin(message)) {
            receiver->_noteRecordingFailure(reason);
            break;
        }
        // Only a running pipeline is stopped: a start that failed has
        // reported so already, and a second error of a pipeline stopped by
        // the first must not report a second stop.
        receiver->_worker->enqueue([receiver] {
            if (!receiver->_pipeline) {
                qCDebug(VideoReceiverLog) << "Error after the pipeline ended ignored";
                return;
            }
            qCDebug(VideoReceiverLog) << "Stopping because of error";
            receiver->stop();
        });
        break;
    }
    case GST_MESSAGE_ELEMENT: {
        const GstStructure* structure = gst_message_get_structure(message);
        // The form in which the pipeline passes on a child's message, because "message-forward" is
        // set. The original message is packed inside it and is handed out with a reference,
        // released below.
        if (!structure || !gst_structure_has_name(structure, "GstBinForwarded")) {
            break;
        }
        GstMessage* forwarded = nullptr;
        gst_structure_get(structure, "message", GST_TYPE_MESSAGE, &forwarded, nullptr);
        if (!forwarded) {
            break;
        }
        if (GST_MESSAGE_TYPE(forwarded) == GST_MESSAGE_EOS) {
            receiver->_worker->enqueue([receiver] {
                qCDebug(VideoReceiverLog) << "Received branch EOS";
                receiver->_handleEOS();
            });
        }
        gst_message_unref(forwarded);
        break;
    }
    default:
        break;
    }
    return TRUE;
}

// Decides what an end of stream means. The end of the source comes first, since it closes
// everything. Otherwise a branch is closed only if a stop has marked it, and at most one per call.
// A report that arrives after the work is done finds no pipeline or no mark and changes nothing.
void GstVideoReceiver::_handleEOS()
{
    if (!_pipeline) {
        return;
    }
    if (_streamEnded) {
        stop();
    } else if (_decoding && _decoderBranchClosing) {
        _shutdownDecodingBranch();
    } else if (_recording && _recorderBranchClosing) {
        _shutdownRecordingBranch();
    }
}

// The timer ticks on its own thread; the check needs the pipeline fields and may stop the stream,
// so it is moved to the worker.
void GstVideoReceiver::_watchdog()
{
    _worker->enqueue([this] { _checkStall(); });
}

// Stops the stream when the source, or after it the display, has been silent too long. Both cases
// emit timeout before the stop, so a listener hears the cause first.
void GstVideoReceiver::_checkStall()
{
    if (!_pipeline) {
        return;
    }
    const qint64 now = _clock();
    qint64 expected = 0;
    // While no frame has come the stored time is 0, and this sets it to now. The wait is then
    // counted from the first check and not from the clock's zero, which would be a timeout at
    // once.
    _lastSourceFrameSecs.compare_exchange_strong(expected, now);
    const qint64 sourceSilence = now - _lastSourceFrameSecs;
    // The limit itself is still allowed: with a timeout of 5 and the last frame at second 100,
    // second 105 passes and second 106 stops the stream.
    if (sourceSilence > static_cast<qint64>(_timeout)) {
        qCDebug(VideoReceiverLog) << "Stream timeout, no frames for " << sourceSilence << _loggedUri();
        emit timeout();
        stop();
        return;
    }
    // Silence at the display counts only after a first frame was shown, and not while the branch
    // is being drained on purpose.
    if (!_decoding || _decoderBranchClosing) {
        return;
    }
    // A failed exchange writes the stored time into "expected", so it has to be set back to 0
    // before it is used again.
    expected = 0;
    _lastVideoFrameSecs.compare_exchange_strong(expected, now);
    const qint64 videoSilence = now - _lastVideoFrameSecs;
    // The display is given twice the source's limit: a timeout of 5 allows 10 seconds without a
    // frame, and 11 stop the stream.
    if (videoSilence > static_cast<qint64>(static_cast<quint32>(_timeout * 2u))) {
        qCDebug(VideoReceiverLog) << "Video decoder timeout, no frames for " << videoSilence << _loggedUri();
        emit timeout();
        stop();
    }
}

// Takes everything down in an order that matters: bar new links, silence the bus, let a recording
// finish, halt the threads, and only then take the branches apart and drop the references.
// onStopComplete comes even if there was no pipeline, but not when no URI was ever set.
void GstVideoReceiver::stop()
{
    if (!_worker->isCurrentThread()) {
        _worker->enqueue([this] { stop(); });
        return;
    }
    if (_uri.isEmpty()) {
        qCWarning(VideoReceiverLog) << "Stop called on empty URI";
        return;
    }
    qCDebug(VideoReceiverLog) << "Stopping" << _loggedUri();
    _removeTeeProbe();

    if (_pipeline) {
        {
            // From here on the pad callbacks return early instead of linking into a pipeline that
            // is about to go.
            QMutexLocker locker(&_pipelineLock);
            _tearingDown = true;
        }
        if (GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(_pipeline))) {
            // The handler is taken off first. Otherwise the end of stream sent below would queue
            // further tasks for a stop that is already under way; now the messages just wait on
            // the bus to be read.
            gst_bus_disable_sync_message_emission(bus);
            g_signal_handlers_disconnect_by_data(bus, this);
            _waitForRecordingEnd(bus);
            gst_object_unref(bus);
        } else {
            qCCritical(VideoReceiverLog) << "gst_pipeline_get_bus() failed";
        }
        // Comes after the wait above, because it would cut the recording off before the muxer has
        // finished its file. The lock is free here, as streaming threads that have to end may be
        // waiting for it.
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        if (_fileSink) {
            _shutdownRecordingBranch();
        }
        if (_videoSink) {
            _shutdownDecodingBranch();
        }
        GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(_pipeline), GST_DEBUG_GRAPH_SHOW_ALL, "pipeline-stopped");
        GstElement* pipeline = nullptr;
        {
            QMutexLocker locker(&_pipelineLock);
            pipeline = _pipeline;
            for (GstElement* element : {_source, _tee, _decoderValve, _recorderValve}) {
                // No test for null is needed: start fills these fields together with _pipeline,
                // and they are cleared together too.
                gst_object_unref(element);
            }
            _pipeline = nullptr;
            _source = nullptr;
            _tee = nullptr;
            _decoderValve = nullptr;
            _recorderValve = nullptr;
        }
        gst_object_unref(pipeline);
        _lastSourceFrameSecs = 0;
        // The end is announced only if the start of streaming was. A source that never delivered a
        // pad gets just the log line.
        if (_streaming.exchange(false)) {
            qCDebug(VideoReceiverLog) << "Streaming stopped" << _loggedUri();
            emit streamingChanged(false);
        } else {
            qCDebug(VideoReceiverLog) << "Streaming did not start" << _loggedUri();
        }
    }
    qCDebug(VideoReceiverLog) << "Stopped" << _loggedUri();
    emit onStopComplete(STATUS_OK);
}

// An id of 0 means that there is no probe, which makes a second call do nothing. It has to run
// while _tee is still set, since the pad is found through it.
void GstVideoReceiver::_removeTeeProbe()
{
    if (!_teeProbeId) {
        return;
    }
    if (_tee) {
        if (GstPad* teeSink = gst_element_get_static_pad(_tee, "sink")) {
            gst_pad_remove_probe(teeSink, _teeProbeId);
            gst_object_unref(teeSink);
        }
    }
    _teeProbeId = 0;
}

// Gives an open recording the chance to be completed: the end of stream makes the muxer write what
// it still holds. The worker is blocked meanwhile, for at most _recordingEndWaitNs.
void GstVideoReceiver::_waitForRecordingEnd(GstBus* bus)
{
    gboolean drop = TRUE;
    if (_recorderValve) {
        g_object_get(_recorderValve, "drop", &drop, nullptr);
    }
    // A shut valve means that no recording is taking data, so there is nothing to wait for. The
    // variable starts as TRUE, so a missing valve ends here too.
    if (drop) {
        return;
    }
    gst_element_send_event(_pipeline, gst_event_new_eos());
    // Messages of other types are thrown away while waiting. Null means that the time ran out; the
    // stop then goes on with the recording as it is.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, _recordingEndWaitNs, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!message) {
        qCCritical(VideoReceiverLog) << "gst_bus_timed_pop_filtered() failed";
        return;
    }
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        qCCritical(VideoReceiverLog) << "Error stopping pipeline!";
        // The recording's last bytes did not reach its file: told with its end.
        if (fromRecordingBin(message)) {
            _keepRecordingFailure(errorReason(message));
        }
    } else {
        qCDebug(VideoReceiverLog) << "End of stream received!";
    }
    gst_message_unref(message);
}

// Takes the signal as a member pointer, so one method serves every completion that carries a
// STATUS. Listeners connected directly are called on the worker, as with the other completions.
void GstVideoReceiver::_reportOnWorker(void (VideoReceiver::*completion)(STATUS), STATUS status)
{
    if (!_worker->isCurrentThread()) {
        _worker->enqueue([this, completion, status] { emit(this->*completion)(status); });
        return;
    }
    emit(this->*completion)(status);
}

// Stores the sink and, if the stream is already running, builds the decoder branch. STATUS_OK
// before that means only that the sink is waiting; decodingChanged follows with the first frame.
// The queued task carries the bare pointer, so the caller must keep its reference until the worker
// has taken one here.
void GstVideoReceiver::startDecoding(void* sink)
{
    if (!sink) {
        qCCritical(VideoReceiverLog) << "VideoSink is NULL" << _loggedUri();
        return;
    }
    if (!_worker->isCurrentThread()) {
        _worker->enqueue([this, sink] { startDecoding(sink); });
        return;
    }
    qCDebug(VideoReceiverLog) << "Starting decoding" << _loggedUri();
    auto* videoSink = static_cast<GstElement*>(sink);
    // Without a pipeline a sink still held is one that never came into use. The new one replaces
    // it instead of being refused as a second.
    if (!_pipeline && _videoSink) {
        _releaseVideoSink();
    }
    if (_videoSink || _decoding) {
        qCDebug(VideoReceiverLog) << "Already decoding!" << _loggedUri();
        emit onStartDecodingComplete(STATUS_INVALID_STATE);
        return;
    }
    GstPad* pad = gst_element_get_static_pad(videoSink, "sink");
    if (!pad) {
        qCCritical(VideoReceiverLog) << "Unable to find sink pad of video sink" << _loggedUri();
        emit onStartDecodingComplete(STATUS_FAIL);
        return;
    }
    _lastVideoFrameSecs = 0;
    _videoSinkProbeId = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, _videoSinkFrameProbe, this, nullptr);
    gst_object_unref(pad);

    QMutexLocker locker(&_pipelineLock);
    // The receiver's own reference, given back by releaseSink whichever way the sink is let go.
    _videoSink = GST_ELEMENT(gst_object_ref(videoSink));
    _decoderBranchClosing = false;
    if (!_streaming) {
        // The branch follows once the source's pad arrives.
        locker.unlock();
        emit onStartDecodingComplete(STATUS_OK);
        return;
    }
    const bool added = _addDecoder(_decoderValve);
    if (added) {
        g_object_set(_decoderValve, "drop", FALSE, nullptr);
    }
    // Released before the completion signal, so that its listeners are not called with the lock
    // held.
    locker.unlock();
    if (!added) {
        qCCritical(VideoReceiverLog) << "_addDecoder() failed" << _loggedUri();
        emit onStartDecodingComplete(STATUS_FAIL);
        return;
    }
    qCDebug(VideoReceiverLog) << "Decoding started" << _loggedUri();
    emit onStartDecodingComplete(STATUS_OK);
}

// Puts a decoder behind the given valve. The video sink usually follows later, when the decoder
// offers a pad. Callers open the valve only after this returns true.
bool GstVideoReceiver::_addDecoder(GstElement* src)
{
    QMutexLocker locker(&_pipelineLock);
    if (_tearingDown || !_pipeline || !src) {
        return false;
    }
    GstPad* srcPad = gst_element_get_static_pad(src, "src");
    if (!srcPad) {
        qCCritical(VideoReceiverLog) << "gst_element_get_static_pad() failed";
        return false;
    }
    GstCaps* caps = gst_pad_query_caps(srcPad, nullptr);
    gst_object_unref(srcPad);
    if (!caps) {
        qCCritical(VideoReceiverLog) << "gst_pad_query_caps() failed";
        return false;
    }
    GstElement* decoder = _makeDecoder(caps, _videoSink);
    gst_caps_unref(caps);
    if (!decoder) {
        qCCritical(VideoReceiverLog) << "_makeDecoder() failed";
        return false;
    }
    // Sinking gives the receiver a reference besides the bin's, so that _shutdownDecodingBranch
    // can still use the element after taking it out.
    _decoder = GST_ELEMENT(gst_object_ref_sink(decoder));
    gst_bin_add(GST_BIN(_pipeline), _decoder);
    // An element added to a running pipeline stays in NULL until told otherwise, and would take no
    // data.
    gst_element_sync_state_with_parent(_decoder);
    GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(_pipeline), GST_DEBUG_GRAPH_SHOW_ALL, "pipeline-with-decoder");
    if (!gst_element_link(src, _decoder)) {
        qCCritical(VideoReceiverLog) << "Unable to link decoder";
        return false;
    }
    GstPad* pad = nullptr;
    gst_element_foreach_src_pad(_decoder, firstPad, &pad);
    if (pad) {
        _onNewDecoderPad(pad);
        gst_object_unref(pad);
    } else {
        g_signal_connect(_decoder, "pad-added", G_CALLBACK(_onNewPad), this);
    }
    return true;
}

// decodebin3 finds out the format from the stream that reaches it and chooses among the decoders
// by rank. The element is returned floating, and _addDecoder takes the reference.
GstElement* GstVideoReceiver::_makeDecoder(GstCaps* /*caps*/, GstElement* /*videoSink*/)
{
    GstElement* decoder = gst_element_factory_make("decodebin3", nullptr);
    if (!decoder) {
        qCCritical(VideoReceiverLog) << "gst_element_factory_make('decodebin3') failed";
    }
    return decoder;
}

// Comes from _addDecoder or, through _onNewPad, from a streaming thread; hence the lock and the
// renewed look at _tearingDown.
void GstVideoReceiver::_onNewDecoderPad(GstPad* pad)
{
    QMutexLocker locker(&_pipelineLock);
    if (_tearingDown || !_pipeline) {
        return;
    }
    GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(_pipeline), GST_DEBUG_GRAPH_SHOW_ALL, "pipeline-with-new-decoder-pad");
    qCDebug(VideoReceiverLog) << "_onNewDecoderPad" << _loggedUri();
    if (!_addVideoSink(pad)) {
        qCCritical(VideoReceiverLog) << "_addVideoSink() failed";
    }
}

// The decoder's pad tells nothing the link does not negotiate itself.
bool GstVideoReceiver::_addVideoSink(GstPad* /*pad*/)
{
    QMutexLocker locker(&_pipelineLock);
    if (_tearingDown || !_pipeline || !_videoSink || !_decoder) {
        return false;
    }
    gst_bin_add(GST_BIN(_pipeline), _videoSink);
    if (!gst_element_link(_decoder, _videoSink)) {
        // Taken out again so that the sink has no parent, which _shutdownDecodingBranch reads as
        // "not in the pipeline". The field's reference keeps it alive.
        gst_bin_remove(GST_BIN(_pipeline), _videoSink);
        qCCritical(VideoReceiverLog) << "Unable to link video sink";
        return false;
    }
    gst_element_sync_state_with_parent(_videoSink);
    // With a negative buffer setting, frames are shown as soon as they are decoded; from 0 on they
    // wait for the time in their timestamps.
    g_object_set(_videoSink, "sync", _buffer >= 0 ? TRUE : FALSE, nullptr);
    GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(_pipeline), GST_DEBUG_GRAPH_SHOW_ALL, "pipeline-with-videosink");
    _emitVideoSize();
    return true;
}

// Reads the size from the caps at the decoder's valve, so it is the size that the encoded stream
// states. If it is not known, a size of 0 by 0 is emitted.
void GstVideoReceiver::_emitVideoSize()
{
    QSize size(0, 0);
    GstPad* valvePad = _decoderValve ? gst_element_get_static_pad(_decoderValve, "src") : nullptr;
    if (valvePad) {
        GstCaps* caps = gst_pad_query_caps(valvePad, nullptr);
        gst_object_unref(valvePad);
        // ANY and empty caps count 0 structures and leave this null, so the size stays at zero.
        const GstStructure* structure = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
        gint width = 0;
        gint height = 0;
        // Caps that leave the size open, or give a range, report none.
        if (structure && gst_structure_get_int(structure, "width", &width)
            && gst_structure_get_int(structure, "height", &height) && width > 0 && height > 0) {
            size = QSize(width, height);
        }
        if (caps) {
            gst_caps_unref(caps);
        }
    }
    emit videoSizeChanged(size);
}

GstPadProbeReturn GstVideoReceiver::_videoSinkFrameProbe(GstPad* /*pad*/, GstPadProbeInfo* /*info*/, gpointer data)
{
    static_cast<GstVideoReceiver*>(data)->_noteVideoSinkFrame();
    return GST_PAD_PROBE_OK;
}

// The first frame to reach the sink is what counts as decoding. The exchange emits the signal for
// that frame alone, until _shutdownDecodingBranch sets the flag back.
void GstVideoReceiver::_noteVideoSinkFrame()
{
    _lastVideoFrameSecs = _clock();
    if (!_decoding.exchange(true)) {
        qCDebug(VideoReceiverLog) << "Decoding started";
        emit decodingChanged(true);
    }
}

// Only begins the closing. STATUS_OK says that the end of stream is on its way through the branch;
// decodingChanged(false) follows once _handleEOS has removed it.
void GstVideoReceiver::stopDecoding()
{
    if (!_worker->isCurrentThread()) {
        _worker->enqueue([this] { stopDecoding(); });
        return;
    }
    qCDebug(VideoReceiverLog) << "Stopping decoding" << _loggedUri();
    if (!_pipeline || !_decoding) {
        qCDebug(VideoReceiverLog) << "Not decoding!" << _loggedUri();
        emit onStopDecodingComplete(STATUS_INVALID_STATE);
        return;
    }
    // Shut before the unlinking, so that no frame meets an open pad with nothing behind it. The
    // mark on the next line is what makes _handleEOS act on this branch.
    g_object_set(_decoderValve, "drop", TRUE, nullptr);
    _decoderBranchClosing = true;
    emit onStopDecodingComplete(_unlinkBranch(_decoderValve) ? STATUS_OK : STATUS_FAIL);
}

// Cuts the branch off behind its valve and sends the end of stream into the cut end. The event
// thus passes through this branch alone, and the tee and the other branch go on.
bool GstVideoReceiver::_unlinkBranch(GstElement* valve)
{
    GstPad* src = gst_element_get_static_pad(valve, "src");
    if (!src) {
        qCCritical(VideoReceiverLog) << "gst_element_get_static_pad() failed";
        return false;
    }
    GstPad* sink = gst_pad_get_peer(src);
    if (!sink) {
        gst_object_unref(src);
        qCCritical(VideoReceiverLog) << "gst_pad_get_peer() failed";
        return false;
    }
    const bool unlinked = gst_pad_unlink(src, sink);
    gst_object_unref(src);
    if (!unlinked) {
        gst_object_unref(sink);
        qCCritical(VideoReceiverLog) << "gst_pad_unlink() failed";
        return false;
    }
    // The event is sent straight to the sink pad, which works although nothing is linked to it any
    // more. The call takes over the event, so it is not released here even on failure.
    const bool sent = gst_pad_send_event(sink, gst_event_new_eos());
    gst_object_unref(sink);
    if (!sent) {
        qCCritical(VideoReceiverLog) << "Branch EOS was NOT sent";
        return false;
    }
    qCDebug(VideoReceiverLog) << "Branch EOS was sent";
    return true;
}

// Called when the branch has drained, or by stop after the pipeline has halted. It also handles a
// sink that never got a decoder.
void GstVideoReceiver::_shutdownDecodingBranch()
{
    // Once the fields are clear no streaming thread links into the branch;
    // its elements are stopped outside the lock, as their threads may wait on it.
    GstElement* decoder = nullptr;
    GstElement* sink = nullptr;
    gulong probeId = 0;
    {
        QMutexLocker locker(&_pipelineLock);
        decoder = std::exchange(_decoder, nullptr);
        sink = std::exchange(_videoSink, nullptr);
        probeId = std::exchange(_videoSinkProbeId, 0);
    }
    for (GstElement* element : {decoder, sink}) {
        // An element without a parent never joined the pipeline. The others are removed first, so
        // the pipeline no longer controls their state, and then brought to NULL, which has to
        // happen before their last reference goes.
        if (element && GST_OBJECT_PARENT(element)) {
            gst_bin_remove(GST_BIN(_pipeline), element);
            gst_element_set_state(element, GST_STATE_NULL);
        }
    }
    releaseUnowned(decoder);
    _lastVideoFrameSecs = 0;
    releaseSink(sink, probeId);
    _decoderBranchClosing = false;
    if (_decoding.exchange(false)) {
        qCDebug(VideoReceiverLog) << "Decoding stopped";
        emit decodingChanged(false);
    }
    if (_pipeline) {
        GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(_pipeline), GST_DEBUG_GRAPH_SHOW_ALL, "pipeline-decoding-stopped");
    }
}

// For a sink that is held but not part of a pipeline: it drops probe and reference without
// touching a bin. startDecoding uses it to replace such a sink, the destructor to let go of the
// last one.
void GstVideoReceiver::_releaseVideoSink()
{
    QMutexLocker locker(&_pipelineLock);
    releaseSink(std::exchange(_videoSink, nullptr), std::exchange(_videoSinkProbeId, 0));
}

// Hangs a file bin behind the recorder valve while the stream runs. The valve stays shut until the
// branch is linked, running, watched for a key frame and announced.
void GstVideoReceiver::startRecording(const QString& videoFile, FILE_FORMAT format)
{
    if (!_worker->isCurrentThread()) {
        _worker->enqueue([this, videoFile, format] { startRecording(videoFile, format); });
        return;
    }
    qCDebug(VideoReceiverLog) << "Starting recording" << _loggedUri();
    if (!_pipeline) {
        qCDebug(VideoReceiverLog) << "Streaming is not active!" << _loggedUri();
        emit onStartRecordingComplete(STATUS_INVALID_STATE);
        return;
    }
    if (_recording || _fileSink) {
        qCDebug(VideoReceiverLog) << "Already recording!" << _loggedUri();
        emit onStartRecordingComplete(STATUS_INVALID_STATE);
        return;
    }
    qCDebug(VideoReceiverLog) << "New video file:" << videoFile << _loggedUri();
    GstElement* bin = _makeFileSink(videoFile, format);
    if (!bin) {
        qCCritical(VideoReceiverLog) << "_makeFileSink() failed" << _loggedUri();
        emit onStartRecordingComplete(STATUS_FAIL);
        return;
    }
    // The marks of an earlier recording are cleared before the new bin joins the pipeline, since
    // from then on an error from it may arrive on another thread.
    _recorderBranchClosing = false;
    {
        QMutexLocker locker(&_recordingFailureLock);
        _recordingFailed = false;
        _recordingFailureTold = false;
        _recordingFailure.clear();
    }
    {
        QMutexLocker locker(&_pipelineLock);
        _fileSink = bin;
        gst_bin_add(GST_BIN(_pipeline), _fileSink);
    }
    if (!gst_element_link(_recorderValve, _fileSink)) {
        qCCritical(VideoReceiverLog) << "Failed to link valve and file sink" << _loggedUri();
        emit onStartRecordingComplete(STATUS_FAIL);
        return;
    }
    // Brings the bin up to the pipeline's state, which opens the file. If that fails, the error
    // arrives through the bus handler and sets _recordingFailed, which is tested before the valve
    // is opened.
    gst_element_sync_state_with_parent(_fileSink);
    GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(_pipeline), GST_DEBUG_GRAPH_SHOW_ALL, "pipeline-with-filesink");
    GstPad* pad = gst_element_get_static_pad(_recorderValve, "src");
    if (!pad) {
        qCCritical(VideoReceiverLog) << "gst_element_get_static_pad() failed" << _loggedUri();
        emit onStartRecordingComplete(STATUS_FAIL);
        return;
    }
    // The valve is still shut, so no buffer can reach the probe before its id is stored.
    // _keyframeWatch depends on that, as it takes an id of 0 for a recording already closed.
    _keyframeProbeId = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, _keyframeWatch, this, nullptr);
    gst_object_unref(pad);
    _recording = true;
    qCDebug(VideoReceiverLog) << "Recording started" << _loggedUri();
    emit onStartRecordingComplete(STATUS_OK);
    emit recordingChanged(true);
    // Opened only once the recording is announced: its first key frame is
    // reported from a streaming thread, and must not come first. A listener
    // may have stopped the recording meanwhile, or its file failed to open.
    if (_recording && !_recorderBranchClosing && !_recordingFailed) {
        g_object_set(_recorderValve, "drop", FALSE, nullptr);
    }
}

// Returns a bin holding muxer and file sink, with one reference for the caller, or null after
// releasing its parts.
GstElement* GstVideoReceiver::_makeFileSink(const QString& videoFile, FILE_FORMAT format)
{
    static constexpr const char* muxers[] = {"matroskamux", "qtmux", "mp4mux"};
    // The format is used as an index, so the names above must keep the order of the enum's values.
    // The unsigned comparison refuses negative values too: -1 turns into 4294967295.
    if (static_cast<unsigned>(format) > static_cast<unsigned>(FILE_FORMAT_MP4)) {
        qCCritical(VideoReceiverLog) << "Unsupported file format";
        return nullptr;
    }
    const char* muxerName = muxers[format];
    GstElement* mux = gst_element_factory_make(muxerName, nullptr);
    if (!mux) {
        qCCritical(VideoReceiverLog)
            << QStringLiteral("gst_element_factory_make('%1') failed").arg(QLatin1String(muxerName)).toUtf8().constData();
        return nullptr;
    }
    gst_object_ref_sink(mux);
    // Their index is written when the recording closes: without fragments a
    // recording cut short by a full disk would not play at all.
    if (format != FILE_FORMAT_MKV) {
        g_object_set(mux, "fragment-duration", _fragmentDurationMs, nullptr);
    }
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    if (!sink) {
        qCCritical(VideoReceiverLog) << "gst_element_factory_make('filesink') failed";
        gst_object_unref(mux);
        return nullptr;
    }
    gst_object_ref_sink(sink);
    g_object_set(sink, "location", videoFile.toLocal8Bit().constData(), nullptr);
    GstElement* bin = gst_bin_new(recordingBinName);
    if (!bin) {
        qCCritical(VideoReceiverLog) << "gst_bin_new('sinkbin') failed";
        gst_object_unref(sink);
        gst_object_unref(mux);
        return nullptr;
    }
    gst_object_ref_sink(bin);
    // The muxer has no video input until one is requested from this template.
    GstPadTemplate* padTemplate = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(mux), "video_%u");
    GstPad* pad = padTemplate ? gst_element_request_pad(mux, padTemplate, nullptr, nullptr) : nullptr;
    if (!pad) {
        qCCritical(VideoReceiverLog) << (padTemplate ? "gst_element_request_pad(mux) failed"
                                                     : "gst_element_class_get_pad_template(mux) failed");
        // The elements are not in the bin yet, so all three are released separately. After the
        // adding below, releasing the bin is enough.
        gst_object_unref(bin);
        gst_object_unref(sink);
        gst_object_unref(mux);
        return nullptr;
    }
    gst_bin_add_many(GST_BIN(bin), mux, sink, nullptr);
    gst_object_unref(mux);
    gst_object_unref(sink);
    // The name matters: the bin offers the muxer's input as "sink", which is where linking the
    // recorder valve to the bin finds it.
    GstPad* ghost = gst_ghost_pad_new("sink", pad);
    gst_object_unref(pad);
    if (!ghost || !gst_element_add_pad(bin, ghost) || !gst_element_link(mux, sink)) {
        qCCritical(VideoReceiverLog) << "gst_element_link() failed";
        gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

// Drops frames until the first key frame, because a recording that began with a dependent frame
// could not be decoded from its start. Runs on a streaming thread and removes itself by its return
// value, which also lets the key frame pass.
GstPadProbeReturn GstVideoReceiver::_keyframeWatch(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    GstBuffer* buffer = info ? gst_pad_probe_info_get_buffer(info) : nullptr;
    if (!buffer || !data) {
        qCCritical(VideoReceiverLog) << "Invalid arguments";
        return GST_PAD_PROBE_DROP;
    }
    if (GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
        return GST_PAD_PROBE_DROP;
    }
    auto* receiver = static_cast<GstVideoReceiver*>(data);
    // This exchange and the one in _shutdownRecordingBranch compete for the id, and only the side
    // that gets a value other than 0 deals with the probe.
    if (!receiver->_keyframeProbeId.exchange(0)) {
        // The recording closed before its first key frame.
        return GST_PAD_PROBE_REMOVE;
    }
    // The recording's time starts at its first key frame.
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // A missing timestamp leaves the offset alone, and so does one too large for a signed 64-bit
    // number. A first key frame at 5 s sets an offset of -5 s: it is written at 0 and a frame at
    // 5.04 s at 0.04 s.
    if (GST_CLOCK_TIME_IS_VALID(pts) && pts <= static_cast<GstClockTime>(G_MAXINT64)) {
        gst_pad_set_offset(pad, -static_cast<gint64>(pts));
    }
    qCDebug(VideoReceiverLog) << "Got keyframe, stop dropping buffers";
    emit receiver->recordingStarted();
    return GST_PAD_PROBE_REMOVE;
}

// Works like stopDecoding. The end of stream lets the muxer complete the file, so the recording is
// finished with recordingChanged(false) and not yet with the completion signal.
void GstVideoReceiver::stopRecording()
{
    if (!_worker->isCurrentThread()) {
        _worker->enqueue([this] { stopRecording(); });
        return;
    }
    qCDebug(VideoReceiverLog) << "Stopping recording" << _loggedUri();
    if (!_pipeline || !_recording) {
        qCDebug(VideoReceiverLog) << "Not recording!" << _loggedUri();
        emit onStopRecordingComplete(STATUS_INVALID_STATE);
        return;
    }
    g_object_set(_recorderValve, "drop", TRUE, nullptr);
    _recorderBranchClosing = true;
    emit onStopRecordingComplete(_unlinkBranch(_recorderValve) ? STATUS_OK : STATUS_FAIL);
}

void GstVideoReceiver::_noteRecordingFailure(const QString& reason)
{
    if (!_keepRecordingFailure(reason)) {
        return;
    }
    // Shut at once, on the failing thread: the failure handed back to the
    // tee would stop the whole stream, and a valve shut while its push was
    // under way hands back none. The valve lives as long as the pipeline's
    // streaming threads.
    g_object_set(_recorderValve, "drop", TRUE, nullptr);
    _worker->enqueue([this] { _failRecording(); });
}

// Only the first failure of a recording is kept, and true goes only to its reporter. Follow-up
// errors thus neither replace the reason nor queue a second closing; startRecording clears the
// mark.
bool GstVideoReceiver::_keepRecordingFailure(const QString& reason)
{
    QMutexLocker locker(&_recordingFailureLock);
    if (_recordingFailed) {
        return false;
    }
    _recordingFailure = reason;
    _recordingFailed = true;
    return true;
}

// Emits a failure once per recording. The reason is copied under the lock and emitted after it is
// released, so a listener does not hold up a thread that reports an error.
void GstVideoReceiver::_tellRecordingFailure()
{
    QString reason;
    {
        QMutexLocker locker(&_recordingFailureLock);
        if (!_recordingFailed || _recordingFailureTold) {
            return;
        }
        _recordingFailureTold = true;
        reason = _recordingFailure;
    }
    qCWarning(VideoReceiverLog) << "Recording failed:" << reason << _loggedUri();
    emit recordingFailed(reason);
}

// Closes the branch at once, without sending an end of stream into it first, since its file takes
// no more data.
void GstVideoReceiver::_failRecording()
{
    // Closed meanwhile by a stop, which told the failure; a recording
    // started since then has not failed.
    if (!_fileSink || !_recordingFailed) {
        return;
    }
    _shutdownRecordingBranch();
    // The error marked the pipeline's state change as failed: a branch added
    // later, whose sink goes to PAUSED first, would then leave the pipeline
    // paused for good. Playing again clears the mark.
    gst_element_set_state(_pipeline, GST_STATE_PLAYING);
    // The failure's errors stay queued on the bus, where the wait for a later
    // recording's end would take them for its own. The branch is gone: no
    // more of them can come.
    if (GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(_pipeline))) {
        while (GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            gst_message_unref(error);
        }
        gst_object_unref(bus);
    }
}

// Reached after a drained branch, from stop and after a failure, so every step copes with parts
// that are already gone.
void GstVideoReceiver::_shutdownRecordingBranch()
{
    // A wait left armed would cut the next recording's start and report it twice.
    if (const gulong probeId = _keyframeProbeId.exchange(0)) {
        if (GstPad* pad = _recorderValve ? gst_element_get_static_pad(_recorderValve, "src") : nullptr) {
            gst_pad_remove_probe(pad, probeId);
            gst_object_unref(pad);
        }
    }
    {
        QMutexLocker locker(&_pipelineLock);
        if (_fileSink) {
            if (GST_OBJECT_PARENT(_fileSink)) {
                gst_bin_remove(GST_BIN(_pipeline), _fileSink);
            }
            // In NULL the file sink closes its file, so it is closed before the signals below are
            // emitted. The receiver's own reference has kept the bin alive since its removal from
            // the pipeline.
            gst_element_set_state(_fileSink, GST_STATE_NULL);
            gst_object_unref(_fileSink);
            _fileSink = nullptr;
        }
    }
    _recorderBranchClosing = false;
    // Whatever closed the recording, a file that failed is told before its end.
    _tellRecordingFailure();
    // Emitted only for a recording that was announced with recordingChanged(true), and only once,
    // as the exchange clears the flag.
    if (_recording.exchange(false)) {
        qCDebug(VideoReceiverLog) << "Recording stopped";
        emit recordingChanged(false);
    }
    if (_pipeline) {
        GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(_pipeline), GST_DEBUG_GRAPH_SHOW_ALL, "pipeline-recording-stopped");
    }
}

void GstVideoReceiver::takeScreenshot(const QString& /*imageFile*/)
{
    _reportOnWorker(&VideoReceiver::onTakeScreenshotComplete, STATUS_NOT_IMPLEMENTED);
}
