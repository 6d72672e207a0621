#pragma once

#include "SimulatedMessageHandler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>

#include <cstdint>

class SimulatedMavlinkEndpoint;
class QTimer;

// One log on the simulated vehicle's storage.
struct SimulatedLog {
    uint32_t timeUtc = 0;
    QByteArray data;
};

// The onboard-log protocol as the autopilots run it. PX4 numbers its logs
// from 0, ArduPilot from 1 (and answers an empty storage with one entry of
// id 0). A data request is answered by a stream of 90-byte LOG_DATA, a few
// per turn of the event loop as a flight controller paces them; a new
// request replaces the stream being sent. Tests choose answers to drop,
// repeat or hold back once.
class SimulatedLogHandler : public QObject, public SimulatedMessageHandler
{
    Q_OBJECT

public:
    SimulatedLogHandler(SimulatedMavlinkEndpoint& endpoint, QObject* parent = nullptr);

    void setArduPilotNumbering(bool ardupilot) { _ardupilot = ardupilot; }
    // Replaces the storage and ends the stream being sent.
    void setLogs(const QList<SimulatedLog>& logs);
    QList<SimulatedLog> logs() const { return _logs; }

    // Only the next count listing or data requests are answered; -1
    // answers all of them.
    void answerListRequests(int count) { _listAnswersLeft = count; }
    void answerDataRequests(int count) { _dataAnswersLeft = count; }
    // The LOG_ENTRY of these ids is left out of the next answer that holds it.
    void dropEntriesOnce(const QSet<uint16_t>& ids) { _entriesToDrop = ids; }
    // The LOG_DATA at these offsets is left out once, sent twice once, or
    // held back once and sent after the rest of its stream.
    void dropDataOnce(const QSet<uint32_t>& offsets) { _dataToDrop = offsets; }
    void repeatDataOnce(const QSet<uint32_t>& offsets) { _dataToRepeat = offsets; }
    void holdBackDataOnce(const QSet<uint32_t>& offsets) { _dataToHold = offsets; }

    void handleMessage(const mavlink_message_t& message) override;

private slots:
    void _sendSomeData();

private:
    void _answerList(const mavlink_log_request_list_t& request);
    void _sendEntry(uint16_t id, uint32_t timeUtc, uint32_t size);
    void _startData(const mavlink_log_request_data_t& request);
    void _sendBlock(uint32_t offset);
    void _stopData();
    uint16_t _firstId() const { return _ardupilot ? 1 : 0; }
    static bool _takeAnswer(int& answersLeft);

    SimulatedMavlinkEndpoint& _endpoint;
    QTimer* _dataTimer;
    QList<SimulatedLog> _logs;
    bool _ardupilot = false;
    int _listAnswersLeft = -1;
    int _dataAnswersLeft = -1;
    QSet<uint16_t> _entriesToDrop;
    QSet<uint32_t> _dataToDrop;
    QSet<uint32_t> _dataToRepeat;
    QSet<uint32_t> _dataToHold;
    QList<uint32_t> _heldOffsets;

    // The stream being sent: which log, the next offset and the end.
    int _streamLog = -1;
    uint32_t _nextOffset = 0;
    uint32_t _endOffset = 0;
};
