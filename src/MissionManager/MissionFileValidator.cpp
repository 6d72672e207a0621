/*
 * Checks numbers read from mission files before they are used as ints, parameters or coordinates.
 * The enum and item number checks differ in name and range and all end in _checkWholeNumber(),
 * while parameters are tested against a float's range and a jump target goes through
 * MissionItem::integerParam(). Results are written on success only, so after a refusal the
 * caller's variable keeps its old value and errorString says why. readTextLine() and checkItem()
 * chain these checks with && and so report the first value refused.
 */
#include "MissionFileValidator.h"

#include "Fact.h"
#include "FactMetaData.h"
#include "MAVLinkLib.h"
#include "MissionItem.h"
#include "Tav.h"

#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Sequence number, current flag, frame and command, then seven parameters, then auto-continue: 4 +
// 7 + 1.
constexpr int textFieldCount = 12;
constexpr int maxCommand = std::numeric_limits<quint16>::max();
constexpr int jumpTargetParam = 0;

const char* const commandName = "command";
const char* const frameName = "frame";
const char* const firmwareTypeName = "firmwareType";
const char* const vehicleTypeName = "vehicleType";
const char* const itemAltitudeModeName = "AltitudeMode";
const char* const planAltitudeModeName = "globalPlanAltitudeMode";
const char* const jumpTargetName = "jump target";

} // namespace

// The limit itself is allowed: 65535 items pass, 65536 do not. Item numbers start at 0, which is
// why maxSequenceNumber is one less.
bool MissionFileValidator::checkItemCount(qint64 itemCount, QString& errorString)
{
    if (itemCount <= maxItemCount) {
        return true;
    }
    errorString = tr("The file holds %1 mission items; a mission holds at most %2.").arg(itemCount).arg(maxItemCount);
    return false;
}

bool MissionFileValidator::checkCommand(double value, int& command, QString& errorString)
{
    return _checkWholeNumber(QLatin1String(commandName), value, 0, maxCommand, command, errorString);
}

// MAVLink's ENUM_END is one past the largest value, so subtracting 1 gives the inclusive bound
// _checkWholeNumber() expects.
bool MissionFileValidator::checkFrame(double value, int& frame, QString& errorString)
{
    return _checkWholeNumber(QLatin1String(frameName), value, 0, MAV_FRAME_ENUM_END - 1, frame, errorString);
}

bool MissionFileValidator::checkSequenceNumber(const QString& name, double value, int& sequenceNumber,
                                               QString& errorString)
{
    return _checkWholeNumber(name, value, 0, maxSequenceNumber, sequenceNumber, errorString);
}

bool MissionFileValidator::checkFirmwareType(double value, int& firmwareType, QString& errorString)
{
    return _checkWholeNumber(QLatin1String(firmwareTypeName), value, 0, MAV_AUTOPILOT_ENUM_END - 1, firmwareType,
                             errorString);
}

bool MissionFileValidator::checkVehicleType(double value, int& vehicleType, QString& errorString)
{
    return _checkWholeNumber(QLatin1String(vehicleTypeName), value, 0, MAV_TYPE_ENUM_END - 1, vehicleType,
                             errorString);
}

// Accepts 1 to 4. Mixed (0) and none (5) are refused here but pass checkPlanAltitudeMode().
bool MissionFileValidator::checkItemAltitudeMode(double value, int& mode, QString& errorString)
{
    return _checkWholeNumber(QLatin1String(itemAltitudeModeName), value, altitudeModeRelative,
                             altitudeModeTerrainFrame, mode, errorString);
}

bool MissionFileValidator::checkPlanAltitudeMode(double value, int& mode, QString& errorString)
{
    return _checkWholeNumber(QLatin1String(planAltitudeModeName), value, altitudeModeMixed, altitudeModeNone, mode,
                             errorString);
}

// NaN passes because isinf() is false for it and so is its comparison with the float limit; 1e39
// is finite as a double but is refused.
bool MissionFileValidator::checkParams(int command, const Params& params, QString& errorString)
{
    for (int index = 0; index < paramCount; ++index) {
        // Beyond a float's range a value would go out as infinity.
        if (std::isinf(params[index]) || std::fabs(params[index]) > std::numeric_limits<float>::max()) {
            errorString = _invalidValue(QStringLiteral("param%1").arg(index + 1), params[index]);
            return false;
        }
    }
    // For a jump the first parameter is tested again, more strictly: a NaN that passed the loop is
    // refused here.
    return command != MAV_CMD_DO_JUMP || checkJumpTarget(params[jumpTargetParam], errorString);
}

// integerParam() drops the fraction first, so 3.7 counts as item 3, unlike the whole-number
// checks, which refuse fractions. 65534 is the last target accepted.
bool MissionFileValidator::checkJumpTarget(double target, QString& errorString)
{
    // The target is sent as the item number to jump to; NaN or a huge number has none.
    const std::optional<int> number = MissionItem::integerParam(target);
    if (!number || *number < 0 || *number > maxSequenceNumber) {
        errorString = _invalidValue(QLatin1String(jumpTargetName), target);
        return false;
    }
    return true;
}

bool MissionFileValidator::checkItem(const MissionItem& item, QString& errorString)
{
    const Params params = {item.param1(), item.param2(), item.param3(), item.param4(),
                           item.param5(), item.param6(), item.param7()};
    // The checks need somewhere to put their results; the item already holds both values, so these
    // are dropped.
    int command = 0;
    int frame = 0;
    return checkCommand(item.command(), command, errorString) && checkFrame(item.frame(), frame, errorString) &&
           checkParams(item.command(), params, errorString);
}

bool MissionFileValidator::readTextLine(const QString& line, qint64 lineNumber, TextLine& textLine,
                                        QString& errorString)
{
    // Empty fields are kept by split(), so a trailing tab makes a thirteenth field and the line is
    // refused.
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.count() != textFieldCount) {
        errorString = tr("The mission file is corrupted.");
        return false;
    }
    // Filled in locally and copied to textLine at the end, so a refused line leaves the caller's
    // structure untouched.
    TextLine read;
    read.sequenceNumber = fields.at(0).toInt();
    read.isCurrentItem = fields.at(1).toInt() == 1;
    read.autoContinue = fields.at(11).toInt() == 1;
    for (int index = 0; index < paramCount; ++index) {
        read.params[index] = fields.at(4 + index).toDouble();
    }
    // Kept apart from errorString so that the line number can be put in front of it.
    QString valueError;
    if (!checkFrame(fields.at(2).toInt(), read.frame, valueError) ||
        !checkCommand(fields.at(3).toInt(), read.command, valueError) ||
        !checkParams(read.command, read.params, valueError)) {
        errorString = tr("Line %1: %2").arg(lineNumber).arg(valueError);
        return false;
    }
    textLine = read;
    return true;
}

bool MissionFileValidator::checkSettingValue(const QString& key, const QJsonValue& value, const Fact& setting,
                                             QString& errorString)
{
    const double number = value.toDouble();
    if (!value.isDouble() || !std::isfinite(number)) {
        errorString = tr("%1 is not a number").arg(key);
        return false;
    }
    // The converted value is needed for the call only; the setting itself is not changed here.
    QVariant typedValue;
    QString rangeError;
    if (!setting.metaData()->convertAndValidateRaw(number, false /* convertOnly */, typedValue, rangeError)) {
        errorString = tr("%1 has the invalid value %2: %3").arg(key, QString::number(number, 'g', 17), rangeError);
        return false;
    }
    return true;
}

// Both must be 0 to mean "none": latitude 0 with longitude 10 is still a home. An invalid
// QGeoCoordinate stands for no home.
QGeoCoordinate MissionFileValidator::plannedHome(double latitude, double longitude, double altitude)
{
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || (latitude == 0 && longitude == 0)) {
        return QGeoCoordinate();
    }
    return QGeoCoordinate(latitude, longitude, altitude);
}

// min and max are both inclusive. NaN never equals itself, so the trunc() comparison already
// refuses it, while infinity equals its own trunc() and is left to the range check.
bool MissionFileValidator::_checkWholeNumber(const QString& name, double value, int min, int max, int& result,
                                             QString& errorString)
{
    // A fraction in an enum or an item number is a broken file, not a value to round.
    const std::optional<int> number =
        std::trunc(value) == value ? Tav::checkedIntegral<int>(value, min, max) : std::nullopt;
    if (!number) {
        errorString = _invalidValue(name, value);
        return false;
    }
    result = *number;
    return true;
}

// 17 digits keep a value just off a whole number from being shown as that whole number. Passing
// both strings to one arg() call keeps a % sequence in the name from being replaced.
QString MissionFileValidator::_invalidValue(const QString& name, double value)
{
    return tr("%1 has the invalid value %2").arg(name, QString::number(value, 'g', 17));
}
