#pragma once

#include "RTCM3FrameParser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct SurveyInStatusRecord;

// What a driver asks of, or tells, the one who owns the serial port.
enum class GPSCallbackType {
    // data: buffer whose first 4 bytes hold the wait in ms (int); length:
    // its capacity. Returns the bytes read, 0 when none came, negative on error.
    ReadData = 0,
    // Returns the count written, or negative.
    WriteData = 1,
    // length: the baud rate. Returns 0, or negative.
    SetBaudRate = 2,
    // data: one whole RTCM3 frame; length: its size.
    RTCMMessage = 3,
    RelativePosition = 4,
    // data: a SurveyInStatusRecord.
    SurveyInStatus = 5,
    // data: seconds (64 bits) and nanoseconds (32 bits) of the receiver's UTC time.
    SetClock = 6,
};

using GPSCallbackPtr = int (*)(GPSCallbackType type, void* data, int length, void* user);

// Base of every receiver driver. A driver runs on the thread of its owner
// and reaches the port only through the callback.
class GPSHelper
{
public:
    struct GPSConfig {
        enum class OutputMode : uint8_t {
            PositionOnly = 0,
            PositionAndCorrections = 1,
            CorrectionsOnly = 2,
        };
        OutputMode outputMode = OutputMode::PositionOnly;
        // 0 keeps the receiver's own selection.
        uint32_t gnssSystems = 0;
        uint32_t interfaceProtocols = 0;
    };

    // Monotonic microseconds; tests move it by hand.
    using Clock = std::function<uint64_t()>;

    GPSHelper(GPSCallbackPtr callback, void* callbackUser);
    virtual ~GPSHelper() = default;

    // baudRate: the rate asked for (0: detect) in, the rate in use out.
    // 0 when the receiver is configured, negative otherwise.
    virtual int configure(unsigned& baudRate, const GPSConfig& config) = 0;
    // Negative on a read error or time-out, 0 when nothing completed, else
    // bit 0: position updated, bit 1: satellites updated.
    virtual int receive(unsigned timeoutMs) = 0;
    // 1 hot, 2 warm, 3 cold.
    virtual int reset(int restartType) = 0;
    virtual bool acceptsInjectedCorrections() const { return true; }

    void setClock(Clock clock);

    static constexpr int positionUpdated = 0x01;
    static constexpr int satellitesUpdated = 0x02;

    static constexpr uint64_t usecPerSec = 1000000;
    static constexpr double degreesPerRadian = 57.29577951308232;
    // Earlier receiver times are the receiver's own start-up guesses.
    static constexpr int64_t earliestValidTime = 1234567891;

protected:
    int _read(uint8_t* buffer, int length, int timeoutMs);
    int _write(const void* data, int length);
    int _setBaudRate(unsigned baudRate);
    void _gotRTCMMessage(uint8_t* frame, int length);
    // Readies the corrections parser for a new frame. With position output
    // only, corrections in the receiver's stream are not looked for.
    void _resetRtcmParser(GPSConfig::OutputMode outputMode);
    // Whether a corrections preamble in the stream starts a frame.
    bool _lookingForRtcm() const { return _rtcmParser != nullptr && _byteStartsFrames; }
    // Feeds one byte of a corrections frame; a whole frame goes on to the
    // owner. A preamble that started no frame gives the bytes behind it back
    // to _nextByte(): they may hold the receiver's own messages.
    RTCM3FrameParser::Result _addRtcmByte(uint8_t byte);
    // The next byte to decode: what a corrections frame gave back, then the
    // bytes read. False when both are used up.
    bool _nextByte(uint8_t& byte);
    // Reads up to _readChunk bytes for _nextByte() once it has none left;
    // the count, 0 when none came, negative on a read error.
    int _readInput(int timeoutMs);
    // Forgets every byte read and not yet decoded.
    void _dropInput();
    void _surveyInStatus(SurveyInStatusRecord& status);
    void _setClock(int64_t seconds, int32_t nanoseconds);

    // Monotonic, for waits and durations.
    uint64_t _now() const { return _clock(); }
    // Wall clock, for the records' timestamps.
    static uint64_t _systemTimeUsec();

    uint8_t _positionUpdates = 0;
    uint8_t _velocityUpdates = 0;

    static constexpr int _readChunk = 1024;

private:
    std::unique_ptr<RTCM3FrameParser> _rtcmParser;
    // Bytes read but not yet decoded, in stream order: the bytes a
    // corrections frame gave back come before the rest of the input. A wait
    // for an acknowledgement that starts while decoding goes on with them.
    std::vector<uint8_t> _input;
    size_t _inputPosition = 0;
    std::vector<uint8_t> _givenBack;
    size_t _givenBackPosition = 0;
    // The bytes of a frame whose checksum failed are decoded again for the
    // receiver's messages but start no corrections frame: each byte is then
    // decoded at most three times, however many preambles the stream holds.
    bool _givenBackStartsFrames = true;
    bool _byteStartsFrames = true;
    GPSCallbackPtr _callback;
    void* _callbackUser;
    Clock _clock;
};
