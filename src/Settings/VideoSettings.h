#pragma once

#include "SettingsGroup.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// The video stream: where it comes from, how it is decoded, shown and
// recorded. Builds the list of video sources at construction and tells
// whether the chosen source has what it needs to stream.
class VideoSettings : public SettingsGroup
{
    Q_OBJECT
    Q_PROPERTY(bool streamConfigured READ streamConfigured NOTIFY streamConfiguredChanged)
    Q_PROPERTY(QString disabledVideoSource READ disabledVideoSource CONSTANT)
    Q_PROPERTY(QString rtspVideoSource READ rtspVideoSource CONSTANT)
    Q_PROPERTY(QString udp264VideoSource READ udp264VideoSource CONSTANT)
    Q_PROPERTY(QString udp265VideoSource READ udp265VideoSource CONSTANT)
    Q_PROPERTY(QString tcpVideoSource READ tcpVideoSource CONSTANT)
    Q_PROPERTY(QString mpegtsVideoSource READ mpegtsVideoSource CONSTANT)

public:
    enum VideoDecoderOptions {
        ForceVideoDecoderDefault = 0,
        ForceVideoDecoderSoftware,
        ForceVideoDecoderNVIDIA,
        ForceVideoDecoderVAAPI,
        ForceVideoDecoderDirectX3D,
        ForceVideoDecoderVideoToolbox,
    };
    Q_ENUM(VideoDecoderOptions)

    explicit VideoSettings(QObject* parent);

    // Where the descriptions of the available cameras are read; tests put
    // other cameras in its place.
    using CameraListSource = std::function<QStringList()>;
    static void setCameraListSource(CameraListSource source);

    bool streamConfigured();

    // Values of videoSource that code refers to.
    static QString disabledVideoSource();
    static QString rtspVideoSource();
    static QString udp264VideoSource();
    static QString udp265VideoSource();
    static QString tcpVideoSource();
    static QString mpegtsVideoSource();
    static QString soloVideoSource();
    static QString parrotDiscoveryVideoSource();
    static QString yuneecMantisGVideoSource();
    static QString herelinkAirUnitVideoSource();
    static QString herelinkHotspotVideoSource();
    static QString noVideoSource();

    // A stream address as it may be logged: without the user name and
    // password it can carry.
    static QString loggedUri(const QString& uri);

    TAV_CUSTOM_SETTING_FACT(videoSource)
    TAV_CUSTOM_SETTING_FACT(udpPort)
    TAV_CUSTOM_SETTING_FACT(rtspUrl)
    TAV_CUSTOM_SETTING_FACT(tcpUrl)
    TAV_SETTING_FACT(aspectRatio)
    TAV_SETTING_FACT(gridLines)
    TAV_SETTING_FACT(videoFit)
    TAV_SETTING_FACT(showRecControl)
    TAV_SETTING_FACT(recordingFormat)
    TAV_SETTING_FACT(maxVideoSize)
    TAV_SETTING_FACT(enableStorageLimit)
    TAV_SETTING_FACT(rtspTimeout)
    TAV_SETTING_FACT(streamEnabled)
    TAV_SETTING_FACT(disableWhenDisarmed)
    TAV_SETTING_FACT(lowLatencyMode)
    TAV_CUSTOM_SETTING_FACT(forceVideoDecoder)

signals:
    void streamConfiguredChanged(bool configured);

public slots:
    void _configChanged(const QVariant& value);

private:
    void _setVideoSourceChoices();
    void _removeDecoderChoice(VideoDecoderOptions option);
    SettingsFact* _streamSettingFact(SettingsFact*& slot, const QString& name);

    static CameraListSource _cameraList;
};
