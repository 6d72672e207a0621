/*
 * Runs a camera's settings code with no link behind it: a definition goes straight to the loader,
 * and hand-built PARAM_EXT messages take the place of the camera's answers. The subclass opens up
 * inherited members, and counts or refuses calls on their way to the base class. The message
 * builders leave the value bytes to TavCameraParamIO::encodeValue, so they hold no second copy of
 * the wire format.
 */
#pragma once

#include "Fact.h"
#include "MAVLinkLib.h"
#include "TavCameraControl.h"
#include "TavCameraIO.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstring>

// A camera with settings but without a vehicle: its definition is handed to
// the loader, and the camera's answers to the handlers, as the camera manager
// would hand them on. What it would send only shows in its log.
class ParameterCamera : public TavCameraControl
{
public:
    ParameterCamera()
        : TavCameraControl(nullptr, nullptr, MAV_COMP_ID_CAMERA)
    {
    }

    bool load(const QString& parameters)
    {
        // The parameters go in unescaped, so they must be finished XML elements.
        QByteArray bytes = QStringLiteral(
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mavlinkcamera>"
                               "<definition version=\"1\"><model>Param Cam</model><vendor>Lumo</vendor></definition>"
                               "<parameters>%1</parameters></mavlinkcamera>\n")
                               .arg(parameters)
                               .toUtf8();
        return _loadCameraDefinitionFile(bytes);
    }

    void requestAllParameters() { _requestAllParameters(); }
    // Null for a name the definition did not declare.
    TavCameraParamIO* io(const QString& name) const { return _parameterIO.value(name, nullptr); }
    QStringList pendingUpdates() const { return _pendingUpdates; }

    void applySettingChange(Fact* setting) override
    {
        ++settingChanges;
        TavCameraControl::applySettingChange(setting);
    }

    bool acceptRestoredValue(Fact* setting, const QVariant& value) override
    {
        // A refusal returns before the base class is asked, so nothing it does on accepting takes
        // place.
        return refuseRestores ? false : TavCameraControl::acceptRestoredValue(setting, value);
    }

    int settingChanges = 0;
    bool refuseRestores = false;
};

// Messages as the camera sends them.
namespace CameraParameterMessages {

inline void copyId(char* field, const QString& name)
{
    // Cut after the conversion to UTF-8, because the field counts bytes. An id that fills it has
    // no closing zero, as MAVLink allows.
    const QByteArray id = name.toUtf8().left(MAVLINK_MSG_PARAM_EXT_VALUE_FIELD_PARAM_ID_LEN);
    std::memset(field, 0, MAVLINK_MSG_PARAM_EXT_VALUE_FIELD_PARAM_ID_LEN);
    std::memcpy(field, id.constData(), static_cast<size_t>(id.size()));
}

inline mavlink_param_ext_value_t value(const QString& name, uint8_t wireType, const QVariant& value)
{
    mavlink_param_ext_value_t message{};
    copyId(message.param_id, name);
    message.param_type = wireType;
    const QByteArray bytes = TavCameraParamIO::encodeValue(value, wireType);
    // Copies the whole field, so encodeValue has to return at least that many bytes even for a
    // one-byte type.
    std::memcpy(message.param_value, bytes.constData(), sizeof(message.param_value));
    return message;
}

inline mavlink_param_ext_ack_t ack(const QString& name, uint8_t wireType, const QVariant& value, uint8_t result)
{
    mavlink_param_ext_ack_t message{};
    copyId(message.param_id, name);
    message.param_type = wireType;
    message.param_result = result;
    const QByteArray bytes = TavCameraParamIO::encodeValue(value, wireType);
    std::memcpy(message.param_value, bytes.constData(), sizeof(message.param_value));
    return message;
}

} // namespace CameraParameterMessages
