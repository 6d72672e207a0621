/*
 * Reads the user's JSON file of MAVLink commands and sends a chosen one to a vehicle. load()
 * checks the file from the outside in: JSON syntax, version, the command array, then each entry,
 * which becomes a command only when its id, name, flag and parameters all pass. A fault in the
 * file's frame gives an empty list, while a fault inside one entry costs only that entry. send()
 * then passes the stored values on unchanged.
 */
#include "JoystickMavCommand.h"

#include "Tav.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cmath>
#include <limits>
#include <optional>

TAV_LOGGING_CATEGORY(JoystickMavCommandLog, "JoystickMavCommandLog");

namespace {

const QString fileBaseName = QStringLiteral("JoystickMavCommands.json");
constexpr int supportedCommandsVersion = 1;
// MAV_CMD is carried in a 16-bit field.
constexpr int maxCommandId = 65535;

// A whole number within the command range; nothing otherwise.
std::optional<int> commandId(const QJsonValue& value)
{
    // A number in quotes is refused here, as is null.
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // Refuses fractions instead of rounding them: 400.5 truncates to 400, differs and gives
    // nothing, while 400.0 passes as 400.
    if (number != std::trunc(number)) {
        return std::nullopt;
    }
    return Tav::checkedIntegral<int>(number, 0, maxCommandId);
}

// A number that single precision holds; nothing otherwise.
std::optional<float> commandParam(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // Checked before the cast, because converting a double beyond the float range is undefined.
    // 1e39 is refused, since a float ends near 3.4e38.
    if (!std::isfinite(number) || std::fabs(number) > double(std::numeric_limits<float>::max())) {
        return std::nullopt;
    }
    return static_cast<float>(number);
}

} // namespace

QString JoystickMavCommand::defaultFilePath()
{
    return QFileInfo(QSettings().fileName()).absolutePath() + QLatin1Char('/') + fileBaseName;
}

QList<JoystickMavCommand> JoystickMavCommand::load(const QString& fileName)
{
    qCDebug(JoystickMavCommandLog) << "Loading" << fileName;
    QList<JoystickMavCommand> commands;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCDebug(JoystickMavCommandLog) << "Could not open" << fileName;
        return commands;
    }

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning() << fileName << "Unable to open json document" << error.errorString();
        return commands;
    }
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    // An empty optional is unequal to any number, so a missing, fractional or non-numeric version
    // is refused here too.
    if (commandId(version) != supportedCommandsVersion) {
        qWarning() << fileName << ": invalid version" << version.toVariant();
        return commands;
    }
    const QJsonValue list = root.value(QStringLiteral("commands"));
    if (!list.isArray()) {
        qWarning() << fileName << ": 'commands' is not an array";
        return commands;
    }

    for (const QJsonValue& element : list.toArray()) {
        if (!element.isObject()) {
            qWarning() << fileName << ": 'commands' should contain objects";
            // An element that is no object ends the reading, but the commands gathered so far are
            // still returned. The faults checked below skip just their own entry.
            break;
        }
        const QJsonObject object = element.toObject();
        if (!object.contains(QStringLiteral("id"))) {
            qWarning() << fileName << ": 'id' is required";
            continue;
        }
        const std::optional<int> id = commandId(object.value(QStringLiteral("id")));
        if (!id) {
            qWarning() << fileName << ": 'id' must be an integer from 0 to" << maxCommandId << object;
            continue;
        }
        if (!object.contains(QStringLiteral("name"))) {
            qWarning() << fileName << ": 'name' is required";
            continue;
        }
        const QJsonValue name = object.value(QStringLiteral("name"));
        const QJsonValue showError = object.value(QStringLiteral("showError"));
        // A missing 'showError' is allowed and means false; one that is present must be a bool, so
        // 0 or "true" drops the entry.
        if (!name.isString() || !(showError.isUndefined() || showError.isBool())) {
            qWarning() << fileName << ": 'name' must be a string and 'showError' a bool" << object;
            continue;
        }

        JoystickMavCommand command;
        command._id = *id;
        command._name = name.toString();
        command._showError = showError.toBool(false);
        bool paramsValid = true;
        for (int index = 0; index < paramCount; ++index) {
            // File keys count from 1 and the array from 0: "param1" goes to index 0 and "param7"
            // to index 6.
            const QJsonValue value = object.value(QStringLiteral("param%1").arg(index + 1));
            // A parameter left out keeps its 0. An explicit null is not undefined, so it goes on
            // to fail the number check.
            if (value.isUndefined()) {
                continue;
            }
            const std::optional<float> param = commandParam(value);
            // The loop goes on after a bad parameter; the whole entry is dropped afterwards, so no
            // command is sent with a 0 in place of a bad value.
            paramsValid &= param.has_value();
            command._params.at(static_cast<size_t>(index)) = param.value_or(0.0F);
        }
        if (!paramsValid) {
            qWarning() << fileName << ": parameters must be numbers a float holds" << object;
            continue;
        }
        qCDebug(JoystickMavCommandLog) << object;
        commands.append(command);
    }
    return commands;
}

// The vehicle must not be null. All seven parameters are passed, with 0 for those the file left
// out.
void JoystickMavCommand::send(Vehicle* vehicle) const
{
    vehicle->sendMavCommand(vehicle->defaultComponentId(), static_cast<MAV_CMD>(_id), _showError, _params[0],
                            _params[1], _params[2], _params[3], _params[4], _params[5], _params[6]);
}
