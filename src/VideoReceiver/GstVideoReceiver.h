#pragma once

#include "GstVideoReceiverWorker.h"
#include "VideoReceiver.h"

#include <QMutex>
#include <QTimer>

#include <gst/gst.h>

#include <atomic>
#include <functional>

// Receives one stream URI into a GStreamer pipeline. Lives on the thread that
// made it; every operation runs on its own worker thread.
class GstVideoReceiver : public VideoReceiver
{
    Q_OBJECT

public:
    // Whole seconds since the epoch: the frame times and the stall check
    // read it, the frame times on streaming threads.
    using Clock = std::function<qint64()>;

    explicit GstVideoReceiver(QObject* parent = nullptr);
    ~GstVideoReceiver() override;

    // Replaces the wall clock, before the first start; tests move time by hand.
    void setClock(Clock clock) { _clock = std::move(clock); }

public slots:
    void start(const QString& uri, unsigned timeout, int buffer = 0) override;
    void stop() override;
    void startDecoding(void* sink) override;
    void stopDecoding() override;
    void startRecording(const QString& videoFile, FILE_FORMAT format) override;
    void stopRecording() override;
    void takeScreenshot(const QString& imageFile) override;

protected slots:
    virtual void _watchdog();
    virtual void _handleEOS();

protected:
    // The source bin, with one reference that the caller owns, or null.
    virtual GstElement* _makeSource(const QString& uri);
    virtual void _onNewSourcePad(GstPad* pad);
    virtual void _noteTeeFrame();
    virtual void _noteEndOfStream();
    virtual void _noteVideoSinkFrame();

    // Decoding and recording branches behind the two valves.
    virtual bool _addDecoder(GstElement* src);
    virtual GstElement* _makeDecoder(GstCaps* caps, GstElement* videoSink);
    virtual void _onNewDecoderPad(GstPad* pad);
    virtual bool _addVideoSink(GstPad* pad);
    // The recording bin, with one reference that the caller owns, or null.
    virtual GstElement* _makeFileSink(const QString& videoFile, FILE_FORMAT format);
    virtual bool _unlinkBranch(GstElement* valve);
    virtual void _shutdownDecodingBranch();
    virtual void _shutdownRecordingBranch();

    // The URI as it may be logged: without the user name and password an
    // RTSP address can carry.
    QString _loggedUri() const;
    void _checkStall();
    void _failStart(GstElement* pipeline, std::initializer_list<GstElement*> unowned);
    void _removeTeeProbe();
    void _reportOnWorker(void (VideoReceiver::*completion)(STATUS), STATUS status);
    void _waitForRecordingEnd(GstBus* bus);
    // From any thread, at the first failure of the recording's elements.
    void _noteRecordingFailure(const QString& reason);
    // Keeps the open recording's first failure; false if one is kept already.
    bool _keepRecordingFailure(const QString& reason);
    // Tells the kept failure, once.
    void _tellRecordingFailure();
    void _failRecording();
    void _releaseVideoSink();
    void _emitVideoSize();

    static void _onNewPad(GstElement* element, GstPad* pad, gpointer data);
    static void _linkPad(GstElement* element, GstPad* pad, gpointer data);
    static void _wrapWithGhostPad(GstElement* element, GstPad* pad, gpointer data);
    static gboolean _onAutoplugQuery(GstElement* bin, GstPad* pad, GstElement* element, GstQuery* query,
                                     gpointer data);
    static gboolean _onBusMessage(GstBus* bus, GstMessage* message, gpointer data);
    static GstPadProbeReturn _teeFrameProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstPadProbeReturn _sourceEosProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstPadProbeReturn _videoSinkFrameProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstPadProbeReturn _keyframeWatch(GstPad* pad, GstPadProbeInfo* info, gpointer data);

    // Written by streaming threads, read on the worker.
    std::atomic<bool> _streaming{false};
    std::atomic<bool> _decoding{false};
    std::atomic<bool> _recording{false};
    bool _decoderBranchClosing = false;
    bool _recorderBranchClosing = false;
    // Set by the first failure of the open recording; only that one is told,
    // before the recording's end. The reason comes from a streaming thread.
    std::atomic<bool> _recordingFailed{false};
    QMutex _recordingFailureLock;
    QString _recordingFailure;
    bool _recordingFailureTold = false;

    // Guards the pipeline's structure between the worker and the streaming
    // threads that link new pads into it. Recursive: a decoder whose pad
    // exists already links the sink from inside its own linking.
    QMutex _pipelineLock{QMutex::Recursive};
    bool _tearingDown = false;
    GstElement* _source = nullptr;
    GstElement* _tee = nullptr;
    GstElement* _decoderValve = nullptr;
    GstElement* _recorderValve = nullptr;
    GstElement* _pipeline = nullptr;
    GstElement* _decoder = nullptr;
    GstElement* _videoSink = nullptr;
    GstElement* _fileSink = nullptr;
    gulong _videoSinkProbeId = 0;
    // Cleared by whichever removes the key-frame wait first: the probe at the
    // first key frame, or the recording's shutdown before one came.
    std::atomic<gulong> _keyframeProbeId{0};

    std::atomic<qint64> _lastSourceFrameSecs{0};
    std::atomic<qint64> _lastVideoFrameSecs{0};
    gulong _teeProbeId = 0;
    // Freed by its own thread, whichever thread deletes the receiver.
    QTimer* _watchdogTimer;
    qint64 _rtspUdpTimeoutUs = 5000000;
    QString _uri;
    quint32 _timeout = 0;
    qint32 _buffer = 0;
    // Frees itself through release(): the receiver may be deleted from a
    // task on it, while its loop still runs.
    GstVideoReceiverWorker* _worker;
    std::atomic<bool> _streamEnded{false};
    Clock _clock;

    static constexpr int _watchdogIntervalMs = 1000;
    static constexpr int _rtspLatencyMs = 17;
    // Bounds the wait for an open recording to close before the pipeline stops.
    static constexpr GstClockTime _recordingEndWaitNs = 3 * GST_SECOND;
    // MP4 and MOV are written in fragments of this length, each playable
    // without the index that only the recording's end writes.
    static constexpr guint _fragmentDurationMs = 1000;
};
