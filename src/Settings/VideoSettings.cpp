/*
 * Fills the video source setting with its choices at construction and later answers whether the
 * chosen source can stream. The source strings are the stored values; their translations are only
 * what the user sees. Facts are created on first use, and those that streamConfigured() reads are
 * wired to _configChanged(), which asks again and emits the answer.
 */
#include "VideoSettings.h"

#include "TavApplication.h"
#include "TavToolbox.h"
#include "VideoManager.h"

#include <QCameraInfo>
#include <QUrl>
#include <QtDebug>

namespace {

constexpr const char* videoGroupName = "Video";

// The sources offered besides the cameras; their choice names are their
// translations.
const char* const disabledSource = QT_TRANSLATE_NOOP("VideoSettings", "Video Stream Disabled");
const char* const rtspSource = QT_TRANSLATE_NOOP("VideoSettings", "RTSP Video Stream");
const char* const udp264Source = QT_TRANSLATE_NOOP("VideoSettings", "UDP h.264 Video Stream");
const char* const udp265Source = QT_TRANSLATE_NOOP("VideoSettings", "UDP h.265 Video Stream");
const char* const tcpSource = QT_TRANSLATE_NOOP("VideoSettings", "TCP-MPEG2 Video Stream");
const char* const mpegtsSource = QT_TRANSLATE_NOOP("VideoSettings", "MPEG-TS (h.264) Video Stream");
const char* const soloSource = QT_TRANSLATE_NOOP("VideoSettings", "3DR Solo (requires restart)");
const char* const parrotDiscoverySource = QT_TRANSLATE_NOOP("VideoSettings", "Parrot Discovery");
const char* const yuneecMantisGSource = QT_TRANSLATE_NOOP("VideoSettings", "Yuneec Mantis G");
const char* const herelinkHotspotSource = QT_TRANSLATE_NOOP("VideoSettings", "Herelink Hotspot");
// Sources of other builds, never offered here.
const char* const noSource = "No Video Available";
const char* const herelinkAirUnitSource = "Herelink AirUnit";

// Gives descriptions, not device names. Such a string becomes both the shown name and the stored
// value of a choice, so a camera is found again by its description.
QStringList availableCameras()
{
    QStringList descriptions;
    const QList<QCameraInfo> cameras = QCameraInfo::availableCameras();
    for (const QCameraInfo& camera : cameras) {
        descriptions.append(camera.description());
    }
    return descriptions;
}

} // namespace

VideoSettings::CameraListSource VideoSettings::_cameraList = availableCameras;

VideoSettings::VideoSettings(QObject* parent)
    : SettingsGroup(QLatin1String(videoGroupName), QLatin1String(videoGroupName), parent)
{
    _registerQmlType<VideoSettings>("VideoSettings");

    _setVideoSourceChoices();
    _removeDecoderChoice(ForceVideoDecoderVAAPI);
    _removeDecoderChoice(ForceVideoDecoderVideoToolbox);
    _nameToMetaDataMap.value(QStringLiteral("videoSource"))->setRawDefaultValue(disabledVideoSource());
}

// Takes effect for objects built afterwards; an existing one keeps the choices made in its
// constructor.
void VideoSettings::setCameraListSource(CameraListSource source)
{
    _cameraList = std::move(source);
}

QString VideoSettings::disabledVideoSource()
{
    return QLatin1String(disabledSource);
}

QString VideoSettings::rtspVideoSource()
{
    return QLatin1String(rtspSource);
}

QString VideoSettings::udp264VideoSource()
{
    return QLatin1String(udp264Source);
}

QString VideoSettings::udp265VideoSource()
{
    return QLatin1String(udp265Source);
}

QString VideoSettings::tcpVideoSource()
{
    return QLatin1String(tcpSource);
}

QString VideoSettings::mpegtsVideoSource()
{
    return QLatin1String(mpegtsSource);
}

QString VideoSettings::soloVideoSource()
{
    return QLatin1String(soloSource);
}

QString VideoSettings::parrotDiscoveryVideoSource()
{
    return QLatin1String(parrotDiscoverySource);
}

QString VideoSettings::yuneecMantisGVideoSource()
{
    return QLatin1String(yuneecMantisGSource);
}

QString VideoSettings::herelinkAirUnitVideoSource()
{
    return QLatin1String(herelinkAirUnitSource);
}

QString VideoSettings::herelinkHotspotVideoSource()
{
    return QLatin1String(herelinkHotspotSource);
}

QString VideoSettings::noVideoSource()
{
    return QLatin1String(noSource);
}

QString VideoSettings::loggedUri(const QString& uri)
{
    return QUrl(uri, QUrl::TolerantMode).toDisplayString(QUrl::RemoveUserInfo);
}

Fact* VideoSettings::videoSource()
{
    if (_videoSourceFact) {
        return _videoSourceFact;
    }
    _videoSourceFact = _createSettingsFact(QStringLiteral("videoSource"));
    // A camera that is gone, or a source of another build, cannot stream.
    if (!_videoSourceFact->enumValues().contains(_videoSourceFact->rawValue().toString())) {
        _videoSourceFact->setRawValue(disabledVideoSource());
    }
    // Connected only after the correction above, so replacing a stale value does not itself emit
    // streamConfiguredChanged. _configChanged() comes back here through streamConfigured() and
    // gets the fact already stored.
    connect(_videoSourceFact, &Fact::valueChanged, this, &VideoSettings::_configChanged);
    return _videoSourceFact;
}

Fact* VideoSettings::udpPort()
{
    return _streamSettingFact(_udpPortFact, QStringLiteral("udpPort"));
}

Fact* VideoSettings::rtspUrl()
{
    return _streamSettingFact(_rtspUrlFact, QStringLiteral("rtspUrl"));
}

Fact* VideoSettings::tcpUrl()
{
    return _streamSettingFact(_tcpUrlFact, QStringLiteral("tcpUrl"));
}

Fact* VideoSettings::forceVideoDecoder()
{
    // Only the first call makes the fact visible; later calls leave a visibility changed since
    // then alone.
    if (!_forceVideoDecoderFact) {
        _streamSettingFact(_forceVideoDecoderFact, QStringLiteral("forceVideoDecoder"));
        _forceVideoDecoderFact->setVisible(true);
    }
    return _forceVideoDecoderFact;
}

// An automatically configured stream wins over the stored choice. Otherwise the source decides
// what is tested: a UDP port of 5600 gives true, while 0, or a value toInt() cannot read, gives
// false. Addresses only have to be non-empty; neither their form nor their reach is tested.
bool VideoSettings::streamConfigured()
{
    if (tavApp()->toolbox()->videoManager()->autoStreamConfigured()) {
        qCDebug(VideoManagerLog) << "Stream auto configured";
        return true;
    }

    const QString source = videoSource()->rawValue().toString();
    if (source == noVideoSource() || source == disabledVideoSource()) {
        return false;
    }
    if (source == udp264VideoSource() || source == udp265VideoSource()) {
        qCDebug(VideoManagerLog) << "Testing configuration for UDP Stream:" << udpPort()->rawValue().toInt();
        return udpPort()->rawValue().toInt() != 0;
    }
    if (source == rtspVideoSource()) {
        qCDebug(VideoManagerLog) << "Testing configuration for RTSP Stream:"
                                 << loggedUri(rtspUrl()->rawValue().toString());
        return !rtspUrl()->rawValue().toString().isEmpty();
    }
    if (source == tcpVideoSource()) {
        qCDebug(VideoManagerLog) << "Testing configuration for TCP Stream:"
                                 << loggedUri(tcpUrl()->rawValue().toString());
        return !tcpUrl()->rawValue().toString().isEmpty();
    }
    if (source == mpegtsVideoSource()) {
        qCDebug(VideoManagerLog) << "Testing configuration for MPEG-TS Stream:" << udpPort()->rawValue().toInt();
        return udpPort()->rawValue().toInt() != 0;
    }
    if (source == herelinkAirUnitVideoSource()) {
        qCDebug(VideoManagerLog) << "Stream configured for Herelink Air Unit";
        return true;
    }
    if (source == herelinkHotspotVideoSource()) {
        qCDebug(VideoManagerLog) << "Stream configured for Herelink Hotspot";
        return true;
    }
    // The Solo, Parrot Discovery and Yuneec sources and the cameras end here, as no branch above
    // matches their values.
    return false;
}

// Emits after a change of any connected fact, even when the answer stays the same.
void VideoSettings::_configChanged(const QVariant& /*value*/)
{
    emit streamConfiguredChanged(streamConfigured());
}

// With two cameras the list has 12 entries: the disabled source first, then the nine fixed
// sources, then the cameras in the order they were reported.
void VideoSettings::_setVideoSourceChoices()
{
    QStringList values;
    for (const char* source : {rtspSource, udp264Source, udp265Source, tcpSource, mpegtsSource, soloSource,
                               parrotDiscoverySource, yuneecMantisGSource, herelinkHotspotSource}) {
        values.append(QLatin1String(source));
    }
    values.append(_cameraList());
    values.prepend(disabledVideoSource());

    QStringList names;
    QVariantList choiceValues;
    for (const QString& value : qAsConst(values)) {
        // Only the name is translated, so a stored value still matches after a change of language.
        // A text without a translation comes back from tr() unchanged.
        names.append(tr(value.toUtf8().constData()));
        choiceValues.append(value);
    }
    _nameToMetaDataMap.value(QStringLiteral("videoSource"))->setEnumInfo(names, choiceValues);
}

// Names and values are parallel lists, so both lose the same index. The index is searched by value
// because positions shift: with values 0 to 5 in order, taking out VAAPI (3) moves VideoToolbox
// (5) from index 5 to 4. An option that is not listed changes nothing.
void VideoSettings::_removeDecoderChoice(VideoDecoderOptions option)
{
    FactMetaData* const metaData = _nameToMetaDataMap.value(QStringLiteral("forceVideoDecoder"));
    QStringList names = metaData->enumStrings();
    QVariantList values = metaData->enumValues();
    const int index = values.indexOf(static_cast<uint>(option));
    if (index < 0) {
        qWarning() << "Value does not exist in fact:" << static_cast<int>(option);
        return;
    }
    names.removeAt(index);
    values.removeAt(index);
    metaData->setEnumInfo(names, values);
}

// The slot is a reference to the fact's member, so creation fills the member itself and the signal
// is connected once. Connecting on each call would emit several times for one change.
SettingsFact* VideoSettings::_streamSettingFact(SettingsFact*& slot, const QString& name)
{
    if (!slot) {
        slot = _createSettingsFact(name);
        connect(slot, &Fact::valueChanged, this, &VideoSettings::_configChanged);
    }
    return slot;
}
