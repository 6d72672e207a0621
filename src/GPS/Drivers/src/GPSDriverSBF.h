#pragma once

#include "GPSBaseStationSupport.h"

#include <QByteArray>

struct GPSPositionRecord;
struct GPSSatelliteRecord;

// Septentrio receivers: set up through their text command interface (each
// command answered by a reply holding "$R: ") as a static RTK base sending
// RTCM3 on the port the driver is attached to, and their SBF blocks decoded.
class GPSDriverSBF : public GPSBaseStationSupport
{
public:
    GPSDriverSBF(GPSCallbackPtr callback, void* callbackUser, GPSPositionRecord* position,
                 GPSSatelliteRecord* satellites);
    ~GPSDriverSBF() override;

    int configure(unsigned& baudRate, const GPSConfig& config) override;
    int receive(unsigned timeoutMs) override;
    int reset(int restartType) override;

    // Writes the command and collects replies for the reply window; true
    // when one of them acknowledged it.
    bool sendMessageAndWaitForAck(const QByteArray& command);

    static constexpr unsigned baudRate = 115200;
    static constexpr int blockBufferSize = 111;

private:
    enum class DecodeState { Idle, Sync2, Block, Rtcm };

    static constexpr int _replyBufferSize = 1024;
    static constexpr int _portNameLength = 4;
    static constexpr int _lastCommandAttempts = 5;

    bool _detectPort();
    int _decodeByte(uint8_t byte);
    int _decodeRtcmByte(uint8_t byte);
    int _decodeBlock();
    int _handlePvtGeodetic();
    void _resetDecoder();

    GPSPositionRecord* _position;
    GPSSatelliteRecord* _satellites;
    uint64_t _lastPvtTime = 0;
    bool _configured = false;
    // Bit 0 PVTGeodetic, bit 1 VelCovGeodetic, bit 2 DOP decoded.
    uint8_t _blockStatus = 0;
    DecodeState _decodeState = DecodeState::Idle;
    uint16_t _blockIndex = 0;
    uint8_t _block[blockBufferSize] = {};
    GPSConfig::OutputMode _outputMode = GPSConfig::OutputMode::PositionOnly;
    // The receiver's name for the port the driver is attached to.
    QByteArray _port;
};
