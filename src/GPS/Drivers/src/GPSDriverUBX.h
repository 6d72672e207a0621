#pragma once

#include "GPSBaseStationSupport.h"

#include <initializer_list>
#include <vector>

struct GPSPositionRecord;
struct GPSSatelliteRecord;

// u-blox receivers over UBX: decodes position, satellites and survey-in
// status, finds the receiver's baud rate and configuration dialect (the
// key-value CFG-VALSET of protocol 27 and later, or the older per-message
// CFG messages) and sets it up as an RTK base station sending RTCM3.
class GPSDriverUBX : public GPSBaseStationSupport
{
public:
    // From MON-VER; Unknown until the receiver has answered.
    enum class Board : uint8_t {
        Unknown = 0,
        UBlox5 = 5,
        UBlox6 = 6,
        UBlox7 = 7,
        UBloxM8 = 8,
        UBloxF9 = 9,
        UBloxF9P = 10,
        UBloxM10 = 11,
        UBloxF9PL1L5 = 12,
    };

    GPSDriverUBX(GPSCallbackPtr callback, void* callbackUser, GPSPositionRecord* position,
                 GPSSatelliteRecord* satellites, uint8_t dynamicModel = 7);
    ~GPSDriverUBX() override;

    int configure(unsigned& baudRate, const GPSConfig& config) override;
    int receive(unsigned timeoutMs) override;
    int reset(int restartType) override;

    Board board() const { return _board; }
    bool usesKeyValueConfiguration() const { return _useKeyValue; }

    // Class in the low byte, id in the high byte.
    static constexpr uint16_t messageId(uint8_t messageClass, uint8_t id)
    {
        return static_cast<uint16_t>(messageClass | (id << 8));
    }

    static constexpr int bufferSize = 92;

private:
    enum class AckState { Idle, Waiting, Acknowledged, Rejected };
    enum class DecodeState {
        Idle,
        Sync2,
        Class,
        Id,
        LengthLow,
        LengthHigh,
        Payload,
        ChecksumA,
        ChecksumB,
        Rtcm,
    };
    enum class Verdict { Ignore, Handle, SwitchOff, BadLength };

    static constexpr int _satelliteHeader = 8;
    static constexpr int _satelliteBlock = 12;
    static constexpr int _monVerHeader = 40;
    static constexpr int _monVerExtension = 30;

    // Wire layer.
    bool _sendUbxMessage(uint16_t message, const uint8_t* payload, uint16_t length);
    int _waitForAcknowledge(uint16_t message, int timeoutMs);
    bool _configureMessageRate(uint16_t message, uint8_t rate);
    bool _cfgValset(uint32_t key, uint64_t value, int& length);
    // UART1 always, USB except on receivers that have only UART1 keys.
    bool _cfgValsetPorts(uint32_t uart1Key, uint32_t usbKey, uint64_t value, int& length);
    void _cfgValsetBegin(int& length);
    bool _sendValset(int length);
    bool _sendValsetAcknowledged(int length);
    void _resetDecoder();

    // Decoding.
    int _decodeByte(uint8_t byte);
    int _decodeRtcmByte(uint8_t byte);
    Verdict _payloadRxInit();
    Verdict _admit(bool lengthOk, Verdict configured, Verdict unconfigured = Verdict::Ignore) const;
    void _switchOff();
    void _payloadRxAddSatellite(uint8_t byte);
    void _payloadRxAddMonVer(uint8_t byte);
    void _detectBoard();
    void _readExtension(const char* extension);
    int _payloadRxDone();
    int _handleNavPvt();
    int _handleNavHpPosLlh();
    void _handleNavPosLlh();
    void _handleNavVelNed();
    void _setUtcTime(int year, int month, int day, int hour, int minute, int second, int32_t nano);
    int _handleNavSvin();
    void _handleMonHw();

    // Configuration.
    bool _detectBaudRate(unsigned& baudRate, bool detect);
    void _switchBaudRate(unsigned baudRate);
    bool _sendLegacyPorts(unsigned baudRate);
    int _configureKeyValue();
    int _configureLegacy();
    int _restartSurveyIn();
    int _restartSurveyInPreV27();
    // Switches the corrections on. Awaiting the acknowledgement reads the
    // port, which the decoder must not do: from there the message is only sent.
    int _activateCorrectionOutput(bool reduceRate, bool awaitAcknowledgement);

    bool _boardIs(std::initializer_list<Board> boards) const;

    GPSPositionRecord* _position;
    GPSSatelliteRecord* _satellites;
    uint64_t _lastSwitchOff = 0;
    AckState _ackState = AckState::Idle;
    uint16_t _awaitedAck = 0;
    uint8_t _rxBuffer[bufferSize] = {};
    uint8_t _txBuffer[bufferSize] = {};
    DecodeState _decodeState = DecodeState::Idle;
    Verdict _verdict = Verdict::Ignore;
    bool _configured = false;
    bool _positionReceived = false;
    bool _velocityReceived = false;
    bool _useKeyValue = false;
    bool _usePvt = false;
    // Set while the correction output is being switched on, so that a
    // survey-in report read meanwhile does not start it again.
    bool _activatingCorrections = false;
    // A read failed: the port is gone or the owner is stopping, and no wait
    // may go on.
    bool _portFailed = false;
    uint8_t _checksumA = 0;
    uint8_t _checksumB = 0;
    uint8_t _dynamicModel;
    uint16_t _rxMessage = 0;
    uint16_t _rxIndex = 0;
    uint16_t _rxLength = 0;
    uint64_t _lastTimeMessage = 0;
    Board _board = Board::Unknown;
    GPSConfig::OutputMode _outputMode = GPSConfig::OutputMode::PositionOnly;
    uint32_t _interfaceProtocols = 0;
};
