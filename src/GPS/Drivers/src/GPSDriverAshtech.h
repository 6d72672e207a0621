#pragma once

#include "GPSBaseStationSupport.h"

#include <QByteArray>
#include <QList>

#include <vector>

struct GPSPositionRecord;
struct GPSSatelliteRecord;

// Trimble receivers speaking the Ashtech command set ($PASHS set commands,
// $PASHQ queries, $PASHR replies) beside NMEA 0183. An MB-Two becomes an RTK
// base station (survey-in or fixed position) sending RTCM3; other models
// only report their position.
class GPSDriverAshtech : public GPSBaseStationSupport
{
public:
    GPSDriverAshtech(GPSCallbackPtr callback, void* callbackUser, GPSPositionRecord* position,
                     GPSSatelliteRecord* satellites, float headingOffset = 0.0f);
    ~GPSDriverAshtech() override;

    int configure(unsigned& baudRate, const GPSConfig& config) override;
    int receive(unsigned timeoutMs) override;
    int reset(int restartType) override;

    static constexpr unsigned baudRate = 115200;

private:
    enum class Reply { Acknowledge, Port, ReceiverId, Receipt };
    enum class ReplyState { Idle, Waiting, Rejected, Received };
    enum class DecodeState { Idle, Sentence, ChecksumFirst, ChecksumSecond, Rtcm };

    static constexpr int _sentenceBufferSize = 512;
    // Room for the checksum and line end of the longest sentence kept.
    static constexpr int _longestSentence = _sentenceBufferSize - 5;

    void _decodeReset();
    int _decodeByte(uint8_t byte);
    void _decodeRtcmByte(uint8_t byte);
    int _handleSentence(const QByteArray& sentence);
    int _handleGGA(const QList<QByteArray>& fields);
    int _handleGSV(const QList<QByteArray>& fields);
    int _handlePOS(const QList<QByteArray>& fields);
    void _handleZDA(const QList<QByteArray>& fields);
    void _handleReceipt(const QByteArray& sentence);
    void _reportSurveyDuration();

    int _waitForReply(Reply reply);
    // Formats the port letter into the command; waits for its acknowledgement
    // when it was written whole.
    void _sendAndAcknowledge(const QByteArray& command);
    bool _sendCommand(const QByteArray& command);
    void _activateCorrectionOutput();
    void _activateBaseStation();
    void _reportStatus(double latitude, double longitude, float altitude, uint32_t duration, uint8_t flags);
    void _positionUpdated();
    bool _isMB2() const { return !_notMB2; }
    bool _correctionsOnly() const { return _outputMode == GPSConfig::OutputMode::CorrectionsOnly; }

    bool _baseSetupDone = false;
    bool _configured = false;
    bool _positionMessageSeen = false;
    char _port = 'A';
    uint8_t _sentence[_sentenceBufferSize] = {};
    uint16_t _sentenceLength = 0;
    uint64_t _lastTimeMessage = 0;
    float _headingOffset;
    uint64_t _surveyInStart = 0;
    uint32_t _lastSurveyDuration = 0;
    GPSPositionRecord* _position;
    GPSSatelliteRecord* _satellites;
    bool _notMB2 = true;
    Reply _awaitedReply = Reply::Acknowledge;
    ReplyState _replyState = ReplyState::Idle;
    DecodeState _decodeState = DecodeState::Idle;
    GPSConfig::OutputMode _outputMode = GPSConfig::OutputMode::PositionOnly;
};
