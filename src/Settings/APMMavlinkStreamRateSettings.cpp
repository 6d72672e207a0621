/*
 * Passes changes of the stream-rate settings on to the vehicle. The constructor ties each setting
 * to a slot of its own, which adds the matching stream id and calls _requestStream. There the
 * value becomes a 16-bit rate and goes to the requester. The constructor sets no requester, so
 * changes made before setStreamRequester is called are dropped.
 */
#include "APMMavlinkStreamRateSettings.h"

#include "Tav.h"

namespace {

// MAV_DATA_STREAM ids.
constexpr int rawSensorsStream = 1;
// The ids reach the requester unchanged, so they must keep the values of the protocol.
constexpr int extendedStatusStream = 2;
constexpr int rcChannelsStream = 3;
constexpr int positionStream = 6;
constexpr int extra1Stream = 10;
constexpr int extra2Stream = 11;
constexpr int extra3Stream = 12;

} // namespace

APMMavlinkStreamRateSettings::APMMavlinkStreamRateSettings(QObject* parent)
    : SettingsGroup(QStringLiteral("APMMavlinkStreamRate"), QStringLiteral("APMMavlinkStreamRate"), parent)
{
    _registerQmlType<APMMavlinkStreamRateSettings>("APMMavlinkStreamRateSettings");

    // Only later changes are sent: nothing here requests the rates already stored.
    connect(streamRateRawSensors(), &Fact::rawValueChanged, this,
            &APMMavlinkStreamRateSettings::_updateStreamRateRawSensors);
    connect(streamRateExtendedStatus(), &Fact::rawValueChanged, this,
            &APMMavlinkStreamRateSettings::_updateStreamRateExtendedStatus);
    connect(streamRateRCChannels(), &Fact::rawValueChanged, this,
            &APMMavlinkStreamRateSettings::_updateStreamRateRCChannels);
    connect(streamRatePosition(), &Fact::rawValueChanged, this,
            &APMMavlinkStreamRateSettings::_updateStreamRatePosition);
    connect(streamRateExtra1(), &Fact::rawValueChanged, this, &APMMavlinkStreamRateSettings::_updateStreamRateExtra1);
    connect(streamRateExtra2(), &Fact::rawValueChanged, this, &APMMavlinkStreamRateSettings::_updateStreamRateExtra2);
    connect(streamRateExtra3(), &Fact::rawValueChanged, this, &APMMavlinkStreamRateSettings::_updateStreamRateExtra3);
}

void APMMavlinkStreamRateSettings::_requestStream(int streamId, const QVariant& value)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (!_streamRequester) {
        return;
    }
    bool ok = false;
    // Read as a double so that -1 reaches the range check as it is; a plain cast to uint16_t would
    // make it 65535.
    const double hertz = value.toDouble(&ok);
    // Below 0 the vehicle keeps its own rate.
    const std::optional<uint16_t> rate = ok ? Tav::checkedIntegral<uint16_t>(hertz) : std::nullopt;
    // The test asks whether there is a rate, not whether it is above zero: an optional that holds
    // 0 passes.
    if (!rate) {
        return;
    }
    _streamRequester(streamId, *rate);
}

void APMMavlinkStreamRateSettings::_updateStreamRateRawSensors(const QVariant& value)
{
    _requestStream(rawSensorsStream, value);
}

void APMMavlinkStreamRateSettings::_updateStreamRateExtendedStatus(const QVariant& value)
{
    _requestStream(extendedStatusStream, value);
}

void APMMavlinkStreamRateSettings::_updateStreamRateRCChannels(const QVariant& value)
{
    _requestStream(rcChannelsStream, value);
}

void APMMavlinkStreamRateSettings::_updateStreamRatePosition(const QVariant& value)
{
    _requestStream(positionStream, value);
}

void APMMavlinkStreamRateSettings::_updateStreamRateExtra1(const QVariant& value)
{
    _requestStream(extra1Stream, value);
}

void APMMavlinkStreamRateSettings::_updateStreamRateExtra2(const QVariant& value)
{
    _requestStream(extra2Stream, value);
}

void APMMavlinkStreamRateSettings::_updateStreamRateExtra3(const QVariant& value)
{
    _requestStream(extra3Stream, value);
}
