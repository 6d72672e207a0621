#pragma once

#include "FactMetaData.h"
#include "MAVLinkLib.h"
#include "UnansweredSends.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>
#include <QVariant>

class Fact;
class MAVLinkProtocol;
class TavCameraControl;
class Vehicle;

Q_DECLARE_LOGGING_CATEGORY(CameraIOLog)
Q_DECLARE_LOGGING_CATEGORY(CameraIOLogVerbose)

// Carries one camera setting between the station and the camera over the
// extended-parameter protocol. Settled once the setting has its first value,
// its read was given up, or it is never read (write-only); the camera's
// parameters are complete when every setting has settled. Only changes from
// the user's side are written, so the camera's own values are never echoed.
class TavCameraParamIO : public QObject
{
public:
    TavCameraParamIO(TavCameraControl* camera, Fact* setting, Vehicle* vehicle);
    ~TavCameraParamIO() override;

    // The 128-byte value field of the extended-parameter messages.
    static constexpr int valueFieldSize = MAVLINK_MSG_PARAM_EXT_SET_FIELD_PARAM_VALUE_LEN;
    // A write given up after this many failures, and re-sent until this many time-outs.
    static constexpr int maxWriteTries = 3;
    // A read re-sent until this many time-outs.
    static constexpr int maxReadTries = 3;

    // The wire type a setting of this value type goes out as.
    static uint8_t wireTypeOf(FactMetaData::ValueType_t type);
    // The value encoded by wire type, little-endian, zero-padded to the field.
    static QByteArray encodeValue(const QVariant& value, uint8_t wireType);
    // The value a field holds by its wire type; an unknown type gives 0.
    // Invalid when the camera sent a number that is not finite.
    static QVariant _valueFromMessage(const char* field, uint8_t paramType);

    void awaitValue();
    void paramRequest(bool reset = true);
    void handleParamAck(const mavlink_param_ext_ack_t& ack);
    void handleParamValue(const mavlink_param_ext_value_t& value);
    bool isSettled() const { return _settled; }

private:
    void _factChanged(const QVariant& value);
    void _containerRawValueChanged(const QVariant& value);
    void _sendParameter();
    void _paramWriteTimeout();
    void _paramRequestTimeout();
    void _writeGivenUp();
    void _endWrite();
    void _copyParamId(char* paramId) const;

    TavCameraControl* _camera;
    Fact* _setting;
    Vehicle* _hostVehicle;
    int _writeTries = 0;
    // The latest write; a send of an earlier one answers nothing the user
    // still waits for.
    quint64 _write = 0;
    // The latest write waits for its first final answer, with re-sends.
    bool _writePending = false;
    // The values sent as they went out, without their final answer. Only
    // an acceptance carries a value.
    UnansweredSends _unansweredSends{UnansweredSends::Carried::Taken};
    int _readTries = 0;
    // Children named "writeTimer" and "readTimer", so a test can expire them.
    QTimer* _writeTimer;
    QTimer* _readTimer;
    bool _settled = false;
    uint8_t _wireType = MAV_PARAM_EXT_TYPE_INT32;
    MAVLinkProtocol* _protocol = nullptr;
    bool _refreshPending = false;
};
