/*
 * Keeps one mission item, its command, frame, auto-continue flag and seven parameters held in
 * facts, and converts it to and from JSON and tab-separated text. Both load() functions run
 * everything through MissionFileValidator before they touch a member, so a failed load leaves the
 * item as it was. Older JSON is first brought to the current form by two upgrade steps that must
 * run in order. The command is set before the parameters throughout, because the handlers
 * connected to parameters 1 to 3 look at the command to decide whether a speed or gimbal signal is
 * due.
 */
#include "MissionItem.h"

#include "JsonHelper.h"
#include "MAVLinkLib.h"
#include "MissionFileValidator.h"
#include "Tav.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QTextStream>

#include <cmath>
#include <limits>

namespace {

const char* const jsonTypeKey = "type";
const char* const jsonFrameKey = "frame";
const char* const jsonCommandKey = "command";
const char* const jsonAutoContinueKey = "autoContinue";
const char* const jsonDoJumpIdKey = "doJumpId";
const char* const jsonParamsKey = "params";
const char* const jsonCoordinateKey = "coordinate";
const char* const jsonTypeSimpleItemValue = "SimpleItem";
// Version 1 named the item type differently and kept four loose parameters.
const char* const jsonV1TypeMissionItemValue = "missionItem";
// In parameter order: the upgrade appends them to "params" in this order, and position there
// decides which parameter a value becomes.
const char* const jsonV1ParamKeys[] = {"param1", "param2", "param3", "param4"};

// What a new item starts as until a constructor argument, an assignment or a load replaces it.
constexpr int defaultCommand = MAV_CMD_NAV_WAYPOINT;
constexpr int defaultFrame = MAV_FRAME_GLOBAL_RELATIVE_ALT;
constexpr int paramCount = MissionFileValidator::paramCount;
// Only the first four entries of "params" are type-checked; 5 to 7 were
// written by versions that stored anything there.
constexpr int checkedParamCount = 4;
// Enough digits that a double reads back unchanged.
constexpr int textParamPrecision = 17;
constexpr int mountModeMavlinkTargeting = MAV_MOUNT_MODE_MAVLINK_TARGETING;

constexpr FactMetaData::ValueType_t uint32Type = FactMetaData::ValueType_t::Uint32;
constexpr FactMetaData::ValueType_t doubleType = FactMetaData::ValueType_t::Double;
// The type of a fact made without one.
constexpr FactMetaData::ValueType_t defaultFactType = FactMetaData::ValueType_t::Int32;

} // namespace

MissionItem::MissionItem(QObject* parent)
    : MissionItem(FactNaming::Labelled, parent)
{
}

// Takes the values as given, with no range check. The delegated constructor has already connected
// the parameter handlers, so the command has to be set before the parameters.
MissionItem::MissionItem(int sequenceNumber, int command, int frame, double param1, double param2, double param3,
                         double param4, double param5, double param6, double param7, bool autoContinue,
                         bool isCurrentItem, QObject* parent)
    : MissionItem(FactNaming::Plain, parent)
{
    setCommand(command);
    setFrame(frame);
    setAutoContinue(autoContinue);
    _param1Fact.setRawValue(param1);
    _param2Fact.setRawValue(param2);
    _param3Fact.setRawValue(param3);
    _param4Fact.setRawValue(param4);
    _param5Fact.setRawValue(param5);
    _param6Fact.setRawValue(param6);
    _param7Fact.setRawValue(param7);
    // Assigned directly, not through the setters: nothing outside can be connected to this object
    // yet, so a signal would reach nobody.
    _sequenceNumber = sequenceNumber;
    _isCurrentItem = isCurrentItem;
}

// A QObject cannot be copied, so this builds a fresh item with its own facts and the given parent,
// then copies the values by assignment.
MissionItem::MissionItem(const MissionItem& other, QObject* parent)
    : MissionItem(FactNaming::Plain, parent)
{
    *this = other;
}

// Only the editor's own items name their facts; the others keep the
// auto-continue flag in a fact of the default type.
MissionItem::MissionItem(FactNaming naming, QObject* parent)
    : QObject(parent)
    , _autoContinueFact(0, naming == FactNaming::Labelled ? QStringLiteral("AutoContinue") : QString(),
                        naming == FactNaming::Labelled ? uint32Type : defaultFactType, this)
    , _commandFact(0, QString(), uint32Type, this)
    , _frameFact(0, QString(), uint32Type, this)
    , _param1Fact(0, QStringLiteral("Param1:"), doubleType, this)
    , _param2Fact(0, QStringLiteral("Param2:"), doubleType, this)
    , _param3Fact(0, QStringLiteral("Param3:"), doubleType, this)
    , _param4Fact(0, QStringLiteral("Param4:"), doubleType, this)
    , _param5Fact(0, naming == FactNaming::Labelled ? QStringLiteral("Latitude:") : QStringLiteral("Lat/X:"), doubleType,
                  this)
    , _param6Fact(0, naming == FactNaming::Labelled ? QStringLiteral("Longitude:") : QStringLiteral("Lon/Y:"),
                  doubleType, this)
    , _param7Fact(0, naming == FactNaming::Labelled ? QStringLiteral("Altitude:") : QStringLiteral("Alt/Z:"), doubleType,
                  this)
{
    // Replaces the 0 the facts were constructed with, so that a new item continues automatically
    // and is a waypoint at relative altitude.
    _autoContinueFact.setRawValue(true);
    _commandFact.setRawValue(defaultCommand);
    _frameFact.setRawValue(defaultFrame);
    // These three can carry a gimbal pitch, a flight speed and a gimbal yaw, in that order. The
    // handlers read the item rather than the signal's argument.
    connect(&_param1Fact, &Fact::rawValueChanged, this, &MissionItem::_param1Changed);
    connect(&_param2Fact, &Fact::rawValueChanged, this, &MissionItem::_param2Changed);
    connect(&_param3Fact, &Fact::rawValueChanged, this, &MissionItem::_param3Changed);
}

// Copies values, not identity: the parent, the fact names and the connections of this item stay
// its own. Parameters are written straight to the facts, without the fuzzy comparison of
// setParam1() to setParam7(), so even a tiny difference is copied.
MissionItem& MissionItem::operator=(const MissionItem& other)
{
    _doJumpId = other._doJumpId;
    setCommand(other.command());
    setFrame(other.frame());
    setSequenceNumber(other._sequenceNumber);
    setAutoContinue(other.autoContinue());
    setIsCurrentItem(other._isCurrentItem);
    _param1Fact.setRawValue(other.param1());
    _param2Fact.setRawValue(other.param2());
    _param3Fact.setRawValue(other.param3());
    _param4Fact.setRawValue(other.param4());
    _param5Fact.setRawValue(other.param5());
    _param6Fact.setRawValue(other.param6());
    _param7Fact.setRawValue(other.param7());
    return *this;
}

// Writes the fact only on a real change, so setting the same command again has no effect.
void MissionItem::setCommand(int command)
{
    if (command != this->command()) {
        _commandFact.setRawValue(command);
    }
}

void MissionItem::setFrame(int frame)
{
    if (frame != this->frame()) {
        _frameFact.setRawValue(frame);
    }
}

void MissionItem::setAutoContinue(bool autoContinue)
{
    if (autoContinue != this->autoContinue()) {
        _autoContinueFact.setRawValue(autoContinue);
    }
}

// NaN compares unequal to everything, itself included, so a NaN on either side is handled first
// and the new value is written. Without that test the result would hang on what fuzzyCompare()
// makes of NaN. Otherwise a value that compares as equal is dropped and the old one stays; callers
// that need the exact value write the fact directly, as _setParams() does.
void MissionItem::_setParam(Fact& fact, double param)
{
    const double current = fact.rawValue().toDouble();
    if (std::isnan(param) || std::isnan(current) || !Tav::fuzzyCompare(param, current)) {
        fact.setRawValue(param);
    }
}

void MissionItem::setParam1(double param)
{
    _setParam(_param1Fact, param);
}

void MissionItem::setParam2(double param)
{
    _setParam(_param2Fact, param);
}

void MissionItem::setParam3(double param)
{
    _setParam(_param3Fact, param);
}

void MissionItem::setParam4(double param)
{
    _setParam(_param4Fact, param);
}

void MissionItem::setParam5(double param)
{
    _setParam(_param5Fact, param);
}

void MissionItem::setParam6(double param)
{
    _setParam(_param6Fact, param);
}

void MissionItem::setParam7(double param)
{
    _setParam(_param7Fact, param);
}

void MissionItem::setSequenceNumber(int sequenceNumber)
{
    if (sequenceNumber == _sequenceNumber) {
        return;
    }
    // Stored before the signal goes out, so a slot that reads the item sees the new number.
    _sequenceNumber = sequenceNumber;
    emit sequenceNumberChanged(_sequenceNumber);
}

void MissionItem::setIsCurrentItem(bool isCurrentItem)
{
    if (isCurrentItem == _isCurrentItem) {
        return;
    }
    _isCurrentItem = isCurrentItem;
    emit isCurrentItemChanged(_isCurrentItem);
}

// Reads parameters 5, 6 and 7 as latitude, longitude and altitude whatever the command or frame,
// so the caller has to know that the item has a position. A NaN altitude is let through and gives
// a coordinate without one.
QGeoCoordinate MissionItem::coordinate() const
{
    if (!std::isfinite(param5()) || !std::isfinite(param6())) {
        return QGeoCoordinate();
    }
    return QGeoCoordinate(param5(), param6(), param7());
}

// True for this one frame only; the terrain frames and the INT variant of the relative frame give
// false.
bool MissionItem::relativeAltitude() const
{
    return frame() == MAV_FRAME_GLOBAL_RELATIVE_ALT;
}

// The speed in parameter 2 counts only when positive: 5 gives 5, while 0, -1 and NaN, for which
// the comparison is false, give NaN, meaning this item sets no speed.
double MissionItem::specifiedFlightSpeed() const
{
    if (command() == MAV_CMD_DO_CHANGE_SPEED && param2() > 0) {
        return param2();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Drops the fraction towards zero, so 2.9 becomes 2 and -0.5 becomes 0. The range check then
// leaves the optional empty when no int fits, so a caller must test it or compare the optional
// itself.
std::optional<int> MissionItem::integerParam(double param)
{
    return Tav::checkedIntegral<int>(std::trunc(param));
}

// Parameter 7 holds the mount mode and parameter 3 the yaw. An empty optional is unequal to any
// number, so a NaN mode gives NaN here without a separate test.
double MissionItem::specifiedGimbalYaw() const
{
    if (command() == MAV_CMD_DO_MOUNT_CONTROL && integerParam(param7()) == mountModeMavlinkTargeting) {
        return param3();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Same conditions as the yaw, with the angle in parameter 1.
double MissionItem::specifiedGimbalPitch() const
{
    if (command() == MAV_CMD_DO_MOUNT_CONTROL && integerParam(param7()) == mountModeMavlinkTargeting) {
        return param1();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Parameter 1 means something else for other commands; asking specifiedGimbalPitch() keeps the
// signal to items that really set a pitch. NaN is its "does not apply" and is not sent on.
void MissionItem::_param1Changed(QVariant /*value*/)
{
    const double gimbalPitch = specifiedGimbalPitch();
    if (!std::isnan(gimbalPitch)) {
        emit specifiedGimbalPitchChanged(gimbalPitch);
    }
}

// Changing the speed to 0 or below emits nothing, because specifiedFlightSpeed() then gives NaN.
void MissionItem::_param2Changed(QVariant /*value*/)
{
    const double flightSpeed = specifiedFlightSpeed();
    if (!std::isnan(flightSpeed)) {
        emit specifiedFlightSpeedChanged(flightSpeed);
    }
}

void MissionItem::_param3Changed(QVariant /*value*/)
{
    const double gimbalYaw = specifiedGimbalYaw();
    if (!std::isnan(gimbalYaw)) {
        emit specifiedGimbalYawChanged(gimbalYaw);
    }
}

void MissionItem::save(QJsonObject& json) const
{
    json[jsonTypeKey] = jsonTypeSimpleItemValue;
    json[jsonFrameKey] = frame();
    json[jsonCommandKey] = command();
    json[jsonAutoContinueKey] = autoContinue();
    // The id written is the current sequence number, not the _doJumpId an earlier load left, so it
    // fits the order in which the items now stand.
    json[jsonDoJumpIdKey] = _sequenceNumber;

    QJsonArray params;
    for (double param : {param1(), param2(), param3(), param4(), param5(), param6(), param7()}) {
        // JSON has no NaN.
        params.append(std::isnan(param) ? QJsonValue(QJsonValue::Null) : QJsonValue(param));
    }
    json[jsonParamsKey] = params;
}

// An item that already has "params" is left alone. Otherwise all four loose parameters must be
// present as numbers, and nothing is changed until that is established. The result has four
// entries; the position is added by _upgradeJsonForm2().
bool MissionItem::_upgradeJsonForm1(QJsonObject& json, QString& errorString)
{
    if (json.contains(jsonParamsKey)) {
        return true;
    }
    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {jsonTypeKey, QJsonValue::String, true},        {jsonV1ParamKeys[0], QJsonValue::Double, true},
        {jsonV1ParamKeys[1], QJsonValue::Double, true}, {jsonV1ParamKeys[2], QJsonValue::Double, true},
        {jsonV1ParamKeys[3], QJsonValue::Double, true},
    };
    if (!JsonHelper::validateKeys(json, keyInfo, errorString)) {
        return false;
    }
    // Other type names are kept as they are, for load() to refuse.
    if (json.value(jsonTypeKey).toString() == QLatin1String(jsonV1TypeMissionItemValue)) {
        json[jsonTypeKey] = jsonTypeSimpleItemValue;
    }
    QJsonArray params;
    for (const char* key : jsonV1ParamKeys) {
        params.append(json.value(key).toDouble());
        json.remove(key);
    }
    json[jsonParamsKey] = params;
    return true;
}

// Moves a separate coordinate to the end of "params". Four parameters of 0 with latitude 47,
// longitude 8 and altitude 50 become 0, 0, 0, 0, 47, 8, 50. It has to follow _upgradeJsonForm1(),
// which creates the array it appends to.
bool MissionItem::_upgradeJsonForm2(QJsonObject& json, QString& errorString)
{
    if (!json.contains(jsonCoordinateKey)) {
        return true;
    }
    const QList<JsonHelper::KeyValidateInfo> keyInfo = {{jsonCoordinateKey, QJsonValue::Array, true}};
    QGeoCoordinate coordinate;
    if (!JsonHelper::validateKeys(json, keyInfo, errorString) ||
        !JsonHelper::loadGeoCoordinate(json.value(jsonCoordinateKey), true /* altitudeRequired */, coordinate,
                                       errorString)) {
        return false;
    }
    // The length is not tested here: seven entries plus a coordinate would make ten, which load()
    // refuses by its count.
    QJsonArray params = json.value(jsonParamsKey).toArray();
    params.append(coordinate.latitude());
    params.append(coordinate.longitude());
    params.append(coordinate.altitude());
    json[jsonParamsKey] = params;
    json.remove(jsonCoordinateKey);
    return true;
}

// The sequence number comes from the caller; the id in the file is kept separately in _doJumpId.
// Everything up to the first setter can fail, and nothing after it can.
bool MissionItem::load(const QJsonObject& json, int sequenceNumber, QString& errorString)
{
    // The upgrades work on a copy: the caller's object stays as it was.
    QJsonObject convertedJson = json;
    if (!_upgradeJsonForm1(convertedJson, errorString) || !_upgradeJsonForm2(convertedJson, errorString)) {
        return false;
    }

    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {jsonTypeKey, QJsonValue::String, true},          {jsonFrameKey, QJsonValue::Double, true},
        {jsonCommandKey, QJsonValue::Double, true},       {jsonParamsKey, QJsonValue::Array, true},
        {jsonAutoContinueKey, QJsonValue::Bool, true},    {jsonDoJumpIdKey, QJsonValue::Double, false},
    };
    // Runs after the upgrades, so one set of keys covers old and new files. Only doJumpId may be
    // absent.
    if (!JsonHelper::validateKeys(convertedJson, keyInfo, errorString)) {
        return false;
    }

    const QString type = convertedJson.value(jsonTypeKey).toString();
    if (type != QLatin1String(jsonTypeSimpleItemValue)) {
        errorString = tr("Type found: %1 must be: %2").arg(type, jsonTypeSimpleItemValue);
        return false;
    }

    const QJsonArray params = convertedJson.value(jsonParamsKey).toArray();
    if (params.count() != paramCount) {
        errorString = tr("%1 key must contains 7 values").arg(jsonParamsKey);
        return false;
    }
    // Null is accepted beside a number because save() writes NaN that way.
    for (int i = 0; i < checkedParamCount; ++i) {
        const QJsonValue param = params.at(i);
        if (param.type() != QJsonValue::Double && param.type() != QJsonValue::Null) {
            errorString = tr("Param %1 incorrect type %2, must be double or null")
                              .arg(i + 1)
                              .arg(static_cast<int>(param.type()));
            return false;
        }
    }

    int command = 0;
    int frame = 0;
    // Stays -1 when the file gives no id; no accepted id is negative, so the two cannot be
    // confused.
    int doJumpId = -1;
    if (!MissionFileValidator::checkCommand(convertedJson.value(jsonCommandKey).toDouble(), command, errorString) ||
        !MissionFileValidator::checkFrame(convertedJson.value(jsonFrameKey).toDouble(), frame, errorString)) {
        return false;
    }
    // Without the contains() test a missing key would read as 0, which is a valid item number.
    if (convertedJson.contains(jsonDoJumpIdKey) &&
        !MissionFileValidator::checkSequenceNumber(jsonDoJumpIdKey, convertedJson.value(jsonDoJumpIdKey).toDouble(),
                                                   doJumpId, errorString)) {
        return false;
    }
    MissionFileValidator::Params values;
    for (int i = 0; i < paramCount; ++i) {
        values[i] = JsonHelper::doubleOrNaN(params.at(i));
    }
    // Needs the command checked above, since a jump has a stricter rule for its first parameter.
    if (!MissionFileValidator::checkParams(command, values, errorString)) {
        return false;
    }

    // The command goes in before the parameters, whose change handlers would otherwise judge the
    // new values by the old command.
    setCommand(command);
    setFrame(frame);
    _doJumpId = doJumpId;
    // The JSON form has no current-item flag, so one left from earlier use of this object must be
    // cleared.
    setIsCurrentItem(false);
    setSequenceNumber(sequenceNumber);
    setAutoContinue(convertedJson.value(jsonAutoContinueKey).toBool());
    _setParams(values);
    return true;
}

// Takes one line from the stream, even when that line is refused. Unlike the JSON form, the
// sequence number and the current flag come from the file. At the end of the stream the line is
// empty, has too few fields and gives false.
bool MissionItem::load(QTextStream& loadStream)
{
    MissionFileValidator::TextLine line;
    // Only success or failure is returned, so the text, and the line number 1 that goes into it,
    // are not passed on.
    QString errorString;
    if (!MissionFileValidator::readTextLine(loadStream.readLine(), 1, line, errorString)) {
        return false;
    }
    setCommand(line.command);
    setSequenceNumber(line.sequenceNumber);
    setIsCurrentItem(line.isCurrentItem);
    setFrame(line.frame);
    _setParams(line.params);
    setAutoContinue(line.autoContinue);
    return true;
}

// Entry 0 is parameter 1. The facts are written without the fuzzy comparison of _setParam(), so
// the item holds exactly what was loaded, and in order, so parameter 7 changes last.
void MissionItem::_setParams(const std::array<double, paramCount>& params)
{
    Fact* const paramFacts[paramCount] = {&_param1Fact, &_param2Fact, &_param3Fact, &_param4Fact,
                                          &_param5Fact, &_param6Fact, &_param7Fact};
    for (int i = 0; i < paramCount; ++i) {
        paramFacts[i]->setRawValue(params[i]);
    }
}

void MissionItem::save(QTextStream& saveStream) const
{
    const auto number = [](double value) { return QString::number(value, 'g', textParamPrecision); };
    // The order is the file format: readTextLine() finds each field by its position, with the
    // parameters at 4 to 10 and auto-continue at 11, and insists on exactly twelve.
    const QStringList fields = {
        QString::number(sequenceNumber()), QString::number(isCurrentItem() ? 1 : 0), QString::number(frame()),
        QString::number(command()),        number(param1()),                        number(param2()),
        number(param3()),                  number(param4()),                        number(param5()),
        number(param6()),                  number(param7()),                        QString::number(autoContinue() ? 1 : 0),
    };
    saveStream << fields.join(QLatin1Char('\t')) << '\n';
}
