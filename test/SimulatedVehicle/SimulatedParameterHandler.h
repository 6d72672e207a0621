#pragma once

#include "SimulatedMessageHandler.h"
#include "SimulatedParameter.h"

#include <QList>
#include <QObject>

#include <optional>

class QTimer;
class SimulatedMavlinkEndpoint;

// The parameter protocol: PARAM_REQUEST_LIST, PARAM_REQUEST_READ and
// PARAM_SET answered with PARAM_VALUE. Values travel as ArduPilot sends them
// (the number as a float) or, for every other autopilot, in the byte-wise
// form (an integer's own bytes in the float field).
class SimulatedParameterHandler : public QObject, public SimulatedMessageHandler
{
    Q_OBJECT

public:
    SimulatedParameterHandler(SimulatedMavlinkEndpoint& endpoint, QObject* parent = nullptr);

    void setAutopilot(MAV_AUTOPILOT autopilot);
    void setParameters(const QList<SimulatedParameter>& parameters);
    std::optional<double> value(const QString& name) const;

    void handleMessage(const mavlink_message_t& message) override;

private slots:
    void _sendListBatch();

private:
    void _handleRequestRead(const mavlink_message_t& message);
    void _handleSet(const mavlink_message_t& message);
    int _indexOf(const char* paramId) const;
    void _sendValue(int index);
    float _encode(const SimulatedParameter& parameter) const;
    double _decode(float value, uint8_t type) const;

    SimulatedMavlinkEndpoint& _endpoint;
    bool _byteWise = true;
    QList<SimulatedParameter> _parameters;
    // The next index of a running PARAM_REQUEST_LIST answer.
    int _nextListIndex = 0;
    QTimer* _listTimer;
};
