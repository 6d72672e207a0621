#pragma once

#include "SimulatedMessageHandler.h"
#include "SimulatedPacketLoss.h"
#include "SimulatedParameter.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <optional>

class QTimer;
class SimulatedMavlinkEndpoint;

// The parameter protocol: PARAM_REQUEST_LIST, PARAM_REQUEST_READ and
// PARAM_SET answered with PARAM_VALUE. Values travel as ArduPilot sends them
// (the number as a float) or, for every other autopilot, in the byte-wise
// form (an integer's own bytes in the float field). Like PX4 it may announce
// the hash of its set first and skip the list when the hash is acknowledged.
// As ArduPilot, it stores a requested data-stream rate in the link's
// stream-rate parameter ("MAV1_" and the stream) without a PARAM_VALUE.
class SimulatedParameterHandler : public QObject, public SimulatedMessageHandler
{
    Q_OBJECT

public:
    SimulatedParameterHandler(SimulatedMavlinkEndpoint& endpoint, QObject* parent = nullptr);

    void setAutopilot(MAV_AUTOPILOT autopilot);
    void setParameters(const QList<SimulatedParameter>& parameters);
    // A parameter that appears while running (a feature switched on),
    // announced unrequested with the new count.
    void addParameter(const SimulatedParameter& parameter);
    std::optional<double> value(const QString& name) const;

    // PARAM_VALUE messages lost on the way out.
    void setValueLoss(const SimulatedPacketLoss& loss);
    // Never sends the value of this parameter, as if every copy were lost.
    void setWithheld(const QString& name);
    // Answers no parameter request at all; switched off, it answers again
    // without limit.
    void setSilent(bool silent);
    // Sends this many more PARAM_VALUEs, lost ones included, then falls
    // silent as setSilent(true), as a vehicle whose link drops part way.
    void setSilentAfterValues(int count);
    // The next count PARAM_SETs are neither applied nor answered (-1: all).
    void setIgnoredSets(int count);
    // A PARAM_SET of the parameter stores and answers this value instead of
    // the one sent, as firmware that rounds or limits a value does.
    void setStoredValue(const QString& name, double value);
    // A PARAM_SET of the parameter changes nothing and is answered with the
    // value it keeps, as an autopilot answers a write it denies.
    void setReadOnly(const QString& name, bool readOnly);
    // The parameter changes onboard and is announced unrequested, as an
    // autopilot announces a value changed on its own.
    void announceChange(const QString& name, double value);
    // Answers to PARAM_SETs are held back, in order, until released: the
    // vehicle answers late.
    void holdSetAnswers(bool held) { _setAnswersHeld = held; }
    // Sends the oldest answers held back, all when count is negative.
    void releaseSetAnswers(int count = -1);
    // With a hash, a list request is answered by "_HASH_CHECK" first; the
    // list follows after a pause unless a PARAM_SET acknowledges that hash.
    void setHashCheck(std::optional<quint32> hash);
    // PARAM_VALUE messages sent, lost ones included.
    int valuesSent() const { return _valuesSent; }
    // Whether the answer to a PARAM_REQUEST_LIST is still going out.
    bool listing() const;

    void handleMessage(const mavlink_message_t& message) override;

private slots:
    void _sendListBatch();

private:
    void _handleRequestRead(const mavlink_message_t& message);
    void _handleSet(const mavlink_message_t& message);
    void _handleDataStreamRequest(const mavlink_message_t& message);
    int _indexOf(const char* paramId) const;
    void _sendValue(int index, bool requested = true);
    mavlink_param_value_t _valueMessage(int index, bool requested) const;
    void _transmit(const mavlink_param_value_t& value);
    void _sendHashCheck();
    void _startList();
    float _encode(const SimulatedParameter& parameter) const;
    double _decode(float value, uint8_t type) const;

    SimulatedMavlinkEndpoint& _endpoint;
    bool _byteWise = true;
    bool _arduPilot = false;
    QList<SimulatedParameter> _parameters;
    // The next index of a running PARAM_REQUEST_LIST answer.
    int _nextListIndex = 0;
    QTimer* _listTimer;
    QTimer* _hashGraceTimer;
    SimulatedPacketLoss _valueLoss = SimulatedPacketLoss::none();
    bool _silent = false;
    // PARAM_VALUEs still sent before falling silent; -1 for no limit.
    int _valuesUntilSilence = -1;
    QString _withheld;
    int _ignoredSets = 0;
    QHash<QString, double> _storedValues;
    QSet<QString> _readOnly;
    bool _setAnswersHeld = false;
    QList<mavlink_param_value_t> _heldSetAnswers;
    std::optional<quint32> _hash;
    int _valuesSent = 0;
};
