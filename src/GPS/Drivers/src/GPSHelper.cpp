#include "GPSHelper.h"

#include "GPSRecords.h"

#include <chrono>
#include <cstring>

GPSHelper::GPSHelper(GPSCallbackPtr callback, void* callbackUser)
    : _callback(callback)
    , _callbackUser(callbackUser)
    , _clock([] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    })
{
}

void GPSHelper::setClock(Clock clock)
{
    _clock = std::move(clock);
}

int GPSHelper::_read(uint8_t* buffer, int length, int timeoutMs)
{
    if (length < static_cast<int>(sizeof(timeoutMs))) {
        return -1;
    }
    std::memcpy(buffer, &timeoutMs, sizeof(timeoutMs));
    return _callback(GPSCallbackType::ReadData, buffer, length, _callbackUser);
}

void GPSHelper::_resetRtcmParser(GPSConfig::OutputMode outputMode)
{
    if (outputMode == GPSConfig::OutputMode::PositionOnly) {
        return;
    }
    if (!_rtcmParser) {
        _rtcmParser = std::make_unique<RTCM3FrameParser>();
    }
    _rtcmParser->reset();
}

RTCM3FrameParser::Result GPSHelper::_addRtcmByte(uint8_t byte)
{
    const RTCM3FrameParser::Result result = _rtcmParser->addByte(byte);
    if (result == RTCM3FrameParser::Result::Frame) {
        _gotRTCMMessage(const_cast<uint8_t*>(_rtcmParser->frame()), _rtcmParser->frameLength());
    }
    return result;
}

std::vector<uint8_t> GPSHelper::_bytesAfterRtcmPreamble() const
{
    const uint8_t* frame = _rtcmParser->frame();
    return std::vector<uint8_t>(frame + 1, frame + _rtcmParser->frameLength());
}

int GPSHelper::_write(const void* data, int length)
{
    return _callback(GPSCallbackType::WriteData, const_cast<void*>(data), length, _callbackUser);
}

int GPSHelper::_setBaudRate(unsigned baudRate)
{
    return _callback(GPSCallbackType::SetBaudRate, nullptr, static_cast<int>(baudRate), _callbackUser);
}

void GPSHelper::_gotRTCMMessage(uint8_t* frame, int length)
{
    _callback(GPSCallbackType::RTCMMessage, frame, length, _callbackUser);
}

void GPSHelper::_surveyInStatus(SurveyInStatusRecord& status)
{
    _callback(GPSCallbackType::SurveyInStatus, &status, 0, _callbackUser);
}

void GPSHelper::_setClock(int64_t seconds, int32_t nanoseconds)
{
    struct {
        int64_t seconds;
        int32_t nanoseconds;
    } time{seconds, nanoseconds};
    _callback(GPSCallbackType::SetClock, &time, 0, _callbackUser);
}

uint64_t GPSHelper::_systemTimeUsec()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count())
           * 1000;
}
