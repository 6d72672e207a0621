#pragma once

#include <QObject>
#include <QSize>
#include <QString>

// The receiver interface the video manager drives: every operation returns at
// once and reports its outcome through its completion signal.
class VideoReceiver : public QObject
{
    Q_OBJECT

public:
    explicit VideoReceiver(QObject* parent = nullptr) : QObject(parent) {}

    enum STATUS {
        STATUS_OK = 0,
        STATUS_FAIL,
        STATUS_INVALID_STATE,
        STATUS_INVALID_URL,
        STATUS_NOT_IMPLEMENTED,
    };
    Q_ENUM(STATUS)

    // Numbered as the "recordingFormat" setting. Any stored number fits the
    // type, so that an unknown one reaches the receiver and is refused there.
    enum FILE_FORMAT : int {
        FILE_FORMAT_MKV = 0,
        FILE_FORMAT_MOV,
        FILE_FORMAT_MP4,
    };

signals:
    void timeout();
    void streamingChanged(bool active);
    void decodingChanged(bool active);
    void recordingChanged(bool active);
    void recordingStarted();
    // The open recording could not be written on (a full disk, say): reason
    // is the system's. The recording ends, recordingChanged(false) follows;
    // the stream and its picture go on.
    void recordingFailed(const QString& reason);
    void videoSizeChanged(QSize size);

    void onStartComplete(STATUS status);
    void onStopComplete(STATUS status);
    void onStartDecodingComplete(STATUS status);
    void onStopDecodingComplete(STATUS status);
    void onStartRecordingComplete(STATUS status);
    void onStopRecordingComplete(STATUS status);
    void onTakeScreenshotComplete(STATUS status);

public slots:
    virtual void start(const QString& uri, unsigned timeout, int buffer = 0) = 0;
    virtual void stop() = 0;
    virtual void startDecoding(void* sink) = 0;
    virtual void stopDecoding() = 0;
    virtual void startRecording(const QString& videoFile, FILE_FORMAT format) = 0;
    virtual void stopRecording() = 0;
    virtual void takeScreenshot(const QString& imageFile) = 0;
};
