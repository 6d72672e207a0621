#pragma once

#include "SubtitleWriter.h"
#include "TavTool.h"
#include "VideoReceiver.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <array>

Q_DECLARE_LOGGING_CATEGORY(VideoManagerLog)

class TavVideoStreamInfo;
class Vehicle;
class VideoSettings;

// Owns live video: turns the video settings, or the stream the active
// vehicle's camera announces, into a URI for the main and the thermal
// receiver, and starts, stops and restarts them; records, grabs stills and
// keeps the recordings within the storage limit.
class VideoManager : public TavTool
{
    Q_OBJECT
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY hasVideoChanged)
    Q_PROPERTY(bool isGStreamer READ isGStreamer NOTIFY isGStreamerChanged)
    Q_PROPERTY(bool isUvc READ isUvc NOTIFY isUvcChanged)
    Q_PROPERTY(bool isTaisync READ isTaisync WRITE setIsTaisync NOTIFY isTaisyncChanged)
    Q_PROPERTY(QString uvcVideoSourceID READ uvcVideoSourceID NOTIFY uvcVideoSourceIDChanged)
    Q_PROPERTY(bool uvcEnabled READ uvcEnabled CONSTANT)
    Q_PROPERTY(bool fullScreen READ fullScreen WRITE setFullScreen NOTIFY fullScreenChanged)
    Q_PROPERTY(VideoReceiver* videoReceiver READ videoReceiver CONSTANT)
    Q_PROPERTY(VideoReceiver* thermalVideoReceiver READ thermalVideoReceiver CONSTANT)
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY aspectRatioChanged)
    Q_PROPERTY(double thermalAspectRatio READ thermalAspectRatio NOTIFY aspectRatioChanged)
    Q_PROPERTY(double hfov READ hfov NOTIFY aspectRatioChanged)
    Q_PROPERTY(double thermalHfov READ thermalHfov NOTIFY aspectRatioChanged)
    Q_PROPERTY(bool autoStreamConfigured READ autoStreamConfigured NOTIFY autoStreamConfiguredChanged)
    Q_PROPERTY(bool hasThermal READ hasThermal NOTIFY decodingChanged)
    Q_PROPERTY(QString imageFile READ imageFile NOTIFY imageFileChanged)
    Q_PROPERTY(bool streaming READ streaming NOTIFY streamingChanged)
    Q_PROPERTY(bool decoding READ decoding NOTIFY decodingChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(QSize videoSize READ videoSize NOTIFY videoSizeChanged)

public:
    static constexpr int mainReceiver = 0;
    static constexpr int thermalReceiver = 1;

    VideoManager(TavApplication* app, TavToolbox* toolbox);
    ~VideoManager() override;

    void _initVideo();

    Q_INVOKABLE void startVideo();
    Q_INVOKABLE void stopVideo();
    Q_INVOKABLE void startRecording(const QString& videoFile);
    Q_INVOKABLE void startRecording() { startRecording(QString()); }
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void grabImage(const QString& imageFile);
    Q_INVOKABLE void grabImage() { grabImage(QString()); }

    // Where a recording goes: the name given, or the local time when it is
    // empty; the thermal receiver's file has "2." before the extension.
    static QString recordingFile(const QString& folder, const QString& name, const QString& extension, bool thermal);

    // The URI the receiver is, or will be, started with; empty for none.
    QString streamUri(int id) const { return _validId(id) ? _uris[id] : QString(); }
    // The pause before a failed start is tried again.
    void setRetryDelayMs(int delayMs);

    bool streaming() const { return _streaming; }
    bool decoding() const { return _decoding; }
    bool recording() const { return _recording; }
    QSize videoSize() const;

    void setToolbox(TavToolbox* toolbox) override;

    virtual bool hasVideo() const;
    virtual bool isGStreamer() const;
    virtual bool isUvc() const;
    virtual bool isTaisync() const { return _isTaisync; }
    virtual bool fullScreen() const { return _fullScreen; }
    virtual QString uvcVideoSourceID() const { return _uvcVideoSourceID; }
    virtual double aspectRatio() const;
    virtual double thermalAspectRatio() const;
    virtual double hfov() const;
    virtual double thermalHfov() const;
    virtual bool autoStreamConfigured() const;
    virtual bool hasThermal() const;
    virtual QString imageFile() const { return _imageFile; }
    virtual VideoReceiver* videoReceiver() const { return _receivers[mainReceiver]; }
    virtual VideoReceiver* thermalVideoReceiver() const { return _receivers[thermalReceiver]; }
    virtual bool uvcEnabled() const;

    virtual void setFullScreen(bool fullScreen);
    virtual void setIsTaisync(bool isTaisync);

signals:
    void hasVideoChanged();
    void isGStreamerChanged();
    void isUvcChanged();
    void uvcVideoSourceIDChanged();
    void fullScreenChanged();
    void isAutoStreamChanged();
    void isTaisyncChanged();
    void aspectRatioChanged();
    void autoStreamConfiguredChanged();
    void imageFileChanged();
    void streamingChanged();
    void decodingChanged();
    void recordingChanged();
    void videoSizeChanged();

private slots:
    void _videoSourceChanged();
    void _udpPortChanged();
    void _rtspUrlChanged();
    void _tcpUrlChanged();
    void _lowLatencyModeChanged();
    void _streamEnabledChanged();
    void _armedChanged(bool armed);
    void _updateUVC();
    void _setActiveVehicle(Vehicle* vehicle);
    void _aspectRatioChanged();
    void _communicationLostChanged(bool communicationLost);

private:
    // Why a stop was asked: a stop made to take a new URI or latency is
    // followed by a start; any other asked stop is final.
    enum class StopReason { None, Restart, Halt };

    bool _unitTestsRunning() const;
    TavVideoStreamInfo* _currentStream() const;
    TavVideoStreamInfo* _thermalStream() const;
    bool _updateSettings(int id);
    bool _setStreamUri(int id, const QString& uri);
    void _restartVideo(int id);
    void _restartBoth();
    void _startReceiver(int id);
    void _stopReceiver(int id, StopReason reason);
    void _stopReceivers();
    bool _videoWanted(int id) const;
    void _onStartComplete(int id, VideoReceiver::STATUS status);
    void _onStopComplete(int id, VideoReceiver::STATUS status);
    void _connectReceivers();
    void _connectRecordingReports(int id);
    void _attachSink(int id, const QString& itemName, const char* disabledText);
    void _startRecordingOn(int id, const QString& file, VideoReceiver::FILE_FORMAT format);
    void _cleanupOldVideos();
    void _onScreenshotComplete(VideoReceiver::STATUS status);
    static bool _validId(int id);

    QString _videoFile;
    QString _imageFile;
    // The grab asked of the receiver; it becomes imageFile once written.
    QString _pendingImageFile;
    SubtitleWriter _subtitleWriter;
    bool _isTaisync = false;
    std::array<VideoReceiver*, 2> _receivers{};
    std::array<void*, 2> _sinks{};
    std::array<QString, 2> _uris;
    std::array<bool, 2> _started{};
    std::array<bool, 2> _lowLatency{};
    // What a started receiver runs: the restart compares with this, not with
    // the URI the settings already moved on to.
    std::array<QString, 2> _runningUris;
    std::array<bool, 2> _runningLowLatency{};
    std::array<QString, 2> _startingUris;
    std::array<bool, 2> _startingLowLatency{};
    std::array<bool, 2> _startPending{};
    std::array<bool, 2> _stopPending{};
    std::array<StopReason, 2> _stopReasons{StopReason::None, StopReason::None};
    std::array<QTimer, 2> _retryTimers;
    // stopVideo() until the next startVideo(): nothing starts again by itself.
    bool _videoStopped = false;
    // The active vehicle disarmed with "disable when disarmed" set: nothing
    // starts until it arms again.
    bool _heldWhileDisarmed = false;
    bool _streaming = false;
    bool _decoding = false;
    bool _recording = false;
    // The file each receiver was sent to record into, from the start until
    // it reports that recording failed or stopped: no second start goes to
    // it and the storage limit leaves the file alone.
    std::array<QString, 2> _openRecordings;
    quint32 _videoSize = 0;
    VideoSettings* _videoSettings = nullptr;
    QString _uvcVideoSourceID;
    bool _fullScreen = false;
    QPointer<Vehicle> _activeVehicle;

    static constexpr int _retryDelayMs = 1000;
};
