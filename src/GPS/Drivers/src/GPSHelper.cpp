/*
 * Connects a receiver driver to its owner through one callback that carries reads, writes, baud
 * rate changes, RTCM frames, survey-in status and clock settings. Input is read in chunks and
 * handed out byte by byte; when the RTCM parser gives up on a frame, the bytes after its first are
 * queued and replayed ahead of unread input. A parser exists only after a reset with an output
 * mode other than PositionOnly, so that reset must come before any byte is added.
 */
#include "GPSHelper.h"

#include "GPSRecords.h"

#include <chrono>
#include <cstring>

GPSHelper::GPSHelper(GPSCallbackPtr callback, void* callbackUser)
    : _callback(callback)
    , _callbackUser(callbackUser)
    , _clock([] {
        // Steady time in microseconds never jumps back, so differences between two readings stay
        // valid when the system time is changed.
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
    // The callback has no timeout parameter, so the timeout travels in the buffer's first bytes; a
    // buffer too short to hold an int is refused above.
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
    switch (result) {
    case RTCM3FrameParser::Result::Incomplete:
        break;
    case RTCM3FrameParser::Result::Frame:
        _gotRTCMMessage(const_cast<uint8_t*>(_rtcmParser->frame()), _rtcmParser->frameLength());
        break;
    case RTCM3FrameParser::Result::Corrupt:
    case RTCM3FrameParser::Result::Refused: {
        // Only a byte that may start a frame starts one, and a frame's bytes
        // that failed are no such bytes: whatever was given back before has
        // been decoded by now.
        const uint8_t* frame = _rtcmParser->frame();
        // Leaving out the first byte guarantees progress: a failed frame of 10 bytes gives back 9,
        // so the same start is not tried again.
        _givenBack.assign(frame + 1, frame + _rtcmParser->frameLength());
        _givenBackPosition = 0;
        _givenBackStartsFrames = result == RTCM3FrameParser::Result::Refused;
        break;
    }
    }
    return result;
}

bool GPSHelper::_nextByte(uint8_t& byte)
{
    // Given-back bytes arrived before the unread input, so they go first to keep stream order.
    if (_givenBackPosition < _givenBack.size()) {
        byte = _givenBack[_givenBackPosition++];
        _byteStartsFrames = _givenBackStartsFrames;
        return true;
    }
    if (_inputPosition < _input.size()) {
        byte = _input[_inputPosition++];
        _byteStartsFrames = true;
        return true;
    }
    return false;
}

int GPSHelper::_readInput(int timeoutMs)
{
    // Overwrites the chunk, so call this only once _nextByte has returned false, or unread bytes
    // are lost.
    _input.resize(_readChunk);
    const int count = _read(_input.data(), _readChunk, timeoutMs);
    if (count < 0 || count > _readChunk) {
        _dropInput();
        return -1;
    }
    _input.resize(static_cast<size_t>(count));
    _inputPosition = 0;
    return count;
}

void GPSHelper::_dropInput()
{
    _input.clear();
    _inputPosition = 0;
    _givenBack.clear();
    _givenBackPosition = 0;
}

int GPSHelper::_write(const void* data, int length)
{
    return _callback(GPSCallbackType::WriteData, const_cast<void*>(data), length, _callbackUser);
}

int GPSHelper::_setBaudRate(unsigned baudRate)
{
    // The rate travels in the length argument, with no data.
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
    // The struct lives only for this call, and the callback must read the same layout: 64-bit
    // seconds, then 32-bit nanoseconds.
    _callback(GPSCallbackType::SetClock, &time, 0, _callbackUser);
}

uint64_t GPSHelper::_systemTimeUsec()
{
    // Wall-clock time in microseconds but with millisecond steps: 1234 ms gives 1234000. Unlike
    // the steady clock, it can jump.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count())
           * 1000;
}
