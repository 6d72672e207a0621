/*
 * Reads a compiled-in parameter set line by line, and merges replacement values into such a list.
 * load() is all or nothing: one malformed line discards what was read before it. withValues()
 * works on its own copy and leaves the caller's list as it was.
 */
#include "SitlParameters.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace SitlParameters {

namespace {

constexpr int fieldCount = 5;
constexpr int nameField = 2;
constexpr int valueField = 3;
constexpr int typeField = 4;
// A MAVLink parameter name has room for 16 characters.
constexpr int maxNameLength = 16;

} // namespace

QList<SimulatedParameter> load(const QString& kind)
{
    QFile file(QStringLiteral(":/FirmwarePlugin/APM/%1.OfflineEditing.params").arg(kind));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QList<SimulatedParameter> parameters;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QStringList fields = line.split(QLatin1Char('\t'));
        bool valueOk = false;
        bool typeOk = false;
        // value() gives an empty string past the end of the list, which does not parse as a
        // number, so a short line is rejected below instead of being read out of bounds.
        const double value = fields.value(valueField).toDouble(&valueOk);
        const int type = fields.value(typeField).toInt(&typeOk);
        const QString name = fields.value(nameField);
        if (fields.size() != fieldCount || !valueOk || !typeOk || type < MAV_PARAM_TYPE_UINT8 ||
            type > MAV_PARAM_TYPE_REAL64 || name.isEmpty() || name.size() > maxNameLength) {
            return {};
        }
        parameters.append({name, static_cast<MAV_PARAM_TYPE>(type), value});
    }
    return parameters;
}

QList<SimulatedParameter> withValues(QList<SimulatedParameter> parameters, const QList<SimulatedParameter>& values)
{
    for (const SimulatedParameter& value : values) {
        auto existing = std::find_if(parameters.begin(), parameters.end(),
                                     [&value](const SimulatedParameter& parameter) { return parameter.name == value.name; });
        if (existing != parameters.end()) {
            // The type already in the set is kept; only an added parameter brings its own. If a
            // name occurs twice in values, the later one wins.
            existing->value = value.value;
        } else {
            parameters.append(value);
        }
    }
    return parameters;
}

} // namespace SitlParameters
