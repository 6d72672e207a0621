/*
 * Writes a vehicle's parameters as tab-separated text and fills the parameter set from a file with
 * the same fields when no vehicle supplies them. Writing walks the facts by component, turns each
 * value into text and leaves out names that would break the line format; a separate check tells
 * whether the values held are fit to save. Loading splits each line, converts the value by its
 * MAVLink type and updates or adds the fact, then marks the parameters ready. A further helper
 * translates newer parameter names into the ones the connected firmware knows. The readers and
 * writers here share the facts by component.
 */
#include "ParameterManager.h"

#include "FirmwarePlugin.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QFile>
#include <QTextStream>

#include <cmath>

namespace {

constexpr int valueDecimalPlaces = 18;
// Fields of a parameter file line: vehicle id, component id, name, value, type.
constexpr int paramFileFieldCount = 5;

QString firmwareStackName(int firmwareType)
{
    switch (firmwareType) {
    case MAV_AUTOPILOT_PX4:
        return QStringLiteral("PX4 Pro");
    case MAV_AUTOPILOT_ARDUPILOTMEGA:
        return QStringLiteral("ArduPilot");
    default:
        return ParameterManager::tr("MAVLink Generic");
    }
}

// A type without a name here gives an empty string, so the version line in the file header then
// ends after the number and a space.
QString versionTypeName(int versionType)
{
    switch (versionType) {
    case FIRMWARE_VERSION_TYPE_DEV:
        return QStringLiteral("dev");
    case FIRMWARE_VERSION_TYPE_ALPHA:
        return QStringLiteral("alpha");
    case FIRMWARE_VERSION_TYPE_BETA:
        return QStringLiteral("beta");
    case FIRMWARE_VERSION_TYPE_RC:
        return QStringLiteral("rc");
    default:
        return QString();
    }
}

// Floats as their exact value with 18 decimals, as the fact system shows them.
QString fileValueText(const Fact* fact)
{
    const QVariant value = fact->rawValue();
    switch (fact->type()) {
    case FactMetaData::ValueType_t::Float: {
        const float number = value.toFloat();
        // Widening to double loses nothing, so the digits are those of the float itself: 0.1
        // stored as a float is written as 0.100000001490116119. NaN has no digits and gets a fixed
        // placeholder.
        return std::isnan(number) ? QStringLiteral("--.--")
                                  : QString::number(static_cast<double>(number), 'f', valueDecimalPlaces);
    }
    case FactMetaData::ValueType_t::Double: {
        const double number = value.toDouble();
        return std::isnan(number) ? QStringLiteral("--.--") : QString::number(number, 'f', valueDecimalPlaces);
    }
    default:
        return value.toString();
    }
}

bool hasControlCharacter(const QString& name)
{
    for (const QChar character : name) {
        if (character.category() == QChar::Other_Control) {
            return true;
        }
    }
    return false;
}

// A name fit for a message: control characters shown as their code.
QString printableName(const QString& name)
{
    // Builds a new string character by character; a tab, code 9, comes out as \x09, padded to two
    // hex digits, so a name cannot break up the message or log line it appears in.
    QString printable;
    for (const QChar character : name) {
        printable += character.category() == QChar::Other_Control
                         ? QStringLiteral("\\x%1").arg(character.unicode(), 2, 16, QLatin1Char('0'))
                         : QString(character);
    }
    return printable;
}

// Converts by MAVLink type and cuts small integers to their width before storing them as int or
// uint: 300 read as UINT8 becomes 44, and 200 read as INT8 becomes -56. Text that is not a number
// gives 0, with no error passed back.
QVariant offlineValue(const QString& text, uint type)
{
    switch (type) {
    case MAV_PARAM_TYPE_UINT8:
        return QVariant(static_cast<uint>(static_cast<quint8>(text.toUInt())));
    case MAV_PARAM_TYPE_INT8:
        return QVariant(static_cast<int>(static_cast<qint8>(text.toInt())));
    case MAV_PARAM_TYPE_UINT16:
        return QVariant(static_cast<uint>(static_cast<quint16>(text.toUInt())));
    case MAV_PARAM_TYPE_INT16:
        return QVariant(static_cast<int>(static_cast<qint16>(text.toInt())));
    case MAV_PARAM_TYPE_UINT32:
        return QVariant(text.toUInt());
    case MAV_PARAM_TYPE_INT32:
        return QVariant(text.toInt());
    case MAV_PARAM_TYPE_REAL32:
        return QVariant(text.toFloat());
    default:
        qCCritical(ParameterManagerLog) << "Unknown type" << type;
        return QVariant(text.toInt());
    }
}

} // namespace

// Returns false if any name was refused, yet the header and all other facts are in the stream by
// then, so false means an incomplete file and not an empty one. A null fact is only logged and
// does not change the result. errorString is left alone on success.
bool ParameterManager::writeParametersToStream(QTextStream& stream, QString& errorString) const
{
    stream << "# Onboard parameters for Vehicle " << _vehicle->id() << "\n";
    stream << "#\n";
    stream << "# Stack: " << firmwareStackName(_vehicle->firmwareType()) << "\n";
    stream << "# Vehicle: " << _vehicle->vehicleTypeString() << "\n";
    stream << "# Version: " << _vehicle->firmwareMajorVersion() << "." << _vehicle->firmwareMinorVersion() << "."
           << _vehicle->firmwarePatchVersion() << " " << versionTypeName(_vehicle->firmwareVersionType()) << "\n";
    stream << "# Git Revision: " << _vehicle->gitHash() << "\n";
    stream << "#\n";
    stream << "# Vehicle-Id Component-Id Name Value Type\n";

    QStringList refused;
    for (auto component = _factsByComponent.cbegin(); component != _factsByComponent.cend(); ++component) {
        for (auto entry = component->cbegin(); entry != component->cend(); ++entry) {
            const Fact* fact = entry.value();
            if (!fact) {
                qCWarning(ParameterManagerLog) << "Internal error: missing fact";
                continue;
            }
            // A tab or line end in a name would shift fields or start a line
            // of the vehicle's choosing.
            if (hasControlCharacter(entry.key())) {
                refused << printableName(entry.key());
                continue;
            }
            // The field order must match what _loadOfflineEditingLine picks by index: component at
            // 1, name at 2, value at 3, type at 4. The vehicle id at 0 is not read back.
            stream << _vehicle->id() << "\t" << component.key() << "\t" << entry.key() << "\t" << fileValueText(fact)
                   << "\t" << factTypeToMavType(fact->type()) << "\n";
        }
    }
    // Pushes buffered text on to the device before the result is returned.
    stream.flush();

    if (refused.isEmpty()) {
        return true;
    }
    errorString = tr("Parameters with control characters in their names were not written: %1")
                      .arg(refused.join(QStringLiteral(", ")));
    qCWarning(ParameterManagerLog).noquote() << _logPrefix() << errorString;
    return false;
}

// writeParametersToStream does not make this check itself, so a caller that needs consistent
// values has to ask here first. errorString is set only when the answer is false.
bool ParameterManager::valuesFitForFile(QString& errorString) const
{
    if (_refreshRunning) {
        errorString = tr("The parameters are being refreshed: a file saved now would mix new values with earlier "
                         "ones. Save again once the refresh has ended.");
        return false;
    }
    QStringList notReRead;
    for (const QMap<QString, Fact*>& facts : _factsByComponent) {
        for (auto entry = facts.cbegin(); entry != facts.cend(); ++entry) {
            if (entry.value() && entry.value()->notReRead()) {
                notReRead << entry.key();
            }
        }
    }
    if (notReRead.isEmpty()) {
        return true;
    }
    // mid() stops at the end of a shorter list, so few names are all shown. With a limit of 10,
    // for example, 13 names would give the first ten followed by "and 3 more".
    QString named = notReRead.mid(0, _maxNotReReadNamesTold).join(QStringLiteral(", "));
    if (notReRead.size() > _maxNotReReadNamesTold) {
        named = tr("%1 and %2 more").arg(named).arg(notReRead.size() - _maxNotReReadNamesTold);
    }
    errorString = tr("%1 parameters were not re-read when they were last refreshed and hold earlier values: %2. "
                     "Refresh the parameters before saving them.")
                      .arg(notReRead.size())
                      .arg(named);
    return false;
}

void ParameterManager::_loadOfflineEditingParams()
{
    const QString fileName = _vehicle->firmwarePlugin()->offlineEditingParamFile(_vehicle);
    if (fileName.isEmpty()) {
        return;
    }

    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        QTextStream stream(&file);
        while (!stream.atEnd()) {
            const QString line = stream.readLine();
            // Header lines are passed over before parsing; a rejected line is logged and loading
            // goes on with the next.
            if (!line.startsWith(QLatin1Char('#')) && !_loadOfflineEditingLine(line)) {
                qCWarning(ParameterManagerLog) << "Skipping offline editing params line" << line << "of" << fileName;
            }
        }
    } else {
        qCWarning(ParameterManagerLog) << "Unable to open offline editing params file" << fileName
                                       << file.errorString();
    }

    // Reached even when the file could not be opened, so the parameters then count as ready
    // without any values from it. Only an empty file name returns earlier and leaves these flags
    // as they were.
    _parametersReady = true;
    _initialLoadDone = true;
    _cacheDebugCrcFailed.clear();
}

bool ParameterManager::_loadOfflineEditingLine(const QString& line)
{
    // Empty fields are kept by split(), so a line with an empty value still has its type at index
    // 4.
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() < paramFileFieldCount) {
        // A blank line counts as handled and causes no warning; any other line with too few fields
        // is rejected. Fields beyond the fifth are ignored.
        return line.trimmed().isEmpty();
    }
    bool componentOk = false;
    bool typeOk = false;
    const int componentId = fields.at(1).toInt(&componentOk);
    const QString& name = fields.at(2);
    const uint mavType = fields.at(4).toUInt(&typeOk);
    // Everything is checked before the vehicle or the facts are touched, so a rejected line
    // changes nothing.
    if (!componentOk || !typeOk || name.isEmpty()) {
        return false;
    }

    _vehicle->setOfflineEditingDefaultComponentId(componentId);
    const QVariant value = offlineValue(fields.at(3), mavType);
    // value() returns an empty map for an unknown component without inserting one, so the lookup
    // itself leaves the facts unchanged.
    Fact* fact = _factsByComponent.value(componentId).value(name, nullptr);
    if (!fact) {
        fact = _addFact(componentId, name, mavTypeToFactType(static_cast<MAV_PARAM_TYPE>(mavType)), false);
    }
    // Runs for new and existing facts alike, so when a component and name occur twice, the later
    // line's value is set last. An existing fact is reused, whatever type the line gives.
    fact->_containerSetRawValue(value);
    return true;
}

// Only names starting with "r." are translated; others come back untouched. The prefix is always
// removed, and the bare name is the result when the major version is -1 or has no mapping.
QString ParameterManager::_remapParamNameToVersion(const QString& name) const
{
    if (!name.startsWith(QStringLiteral("r."))) {
        return name;
    }
    const int majorVersion = _vehicle->firmwareMajorVersion();
    const int minorVersion = _vehicle->firmwareMinorVersion();
    qCDebug(ParameterManagerLog) << "_remapParamNameToVersion" << name << majorVersion << minorVersion;

    QString mappedName = name.mid(2);
    if (majorVersion == -1) {
        return mappedName;
    }
    const FirmwarePlugin* plugin = _vehicle->firmwarePlugin();
    const FirmwarePlugin::RemapParamNameMajorVersionMap& majorVersionRemap = plugin->paramNameRemapMajorVersionMap();
    const auto minorVersionRemaps = majorVersionRemap.constFind(majorVersion);
    if (minorVersionRemaps == majorVersionRemap.constEnd()) {
        qCDebug(ParameterManagerLog) << "_remapParamNameToVersion: no major version mapping";
        return mappedName;
    }
    // Renames of several minor versions chain, newest first.
    for (int minor = plugin->remapParamNameHighestMinorVersion(majorVersion); minor > minorVersion; --minor) {
        // A minor version without renames gives an empty map, and the name passes through
        // unchanged. The local copy keeps the iterator found below valid.
        const FirmwarePlugin::FirmwarePlugin_ParamNameRemap remap = minorVersionRemaps->value(minor);
        const auto renamed = remap.constFind(mappedName);
        if (renamed != remap.constEnd()) {
            qCDebug(ParameterManagerLog) << "_remapParamNameToVersion: remapped currentMinor:from:to" << minor
                                         << mappedName << renamed.value();
            mappedName = renamed.value();
        }
    }
    return mappedName;
}
