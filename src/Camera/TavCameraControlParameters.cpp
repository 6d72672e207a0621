/*
 * Requests the camera's settings, hands each answer to the I/O object stored under the setting's
 * name, and re-evaluates the rules between settings when one changes. A change enters through
 * applySettingChange, which first rebuilds the list of active settings and then narrows or
 * restores the options of related ones. Settings made stale by the change are collected in
 * _pendingUpdates and read again after a delay. Values that answer such a re-read must come
 * through _applyRefreshedSetting, whose flag stops them from triggering further re-reads.
 */
#include "TavCameraControl.h"

#include "Fact.h"
#include "MAVLinkProtocol.h"
#include "TavCameraIO.h"
#include "TavCameraOptionExclusion.h"
#include "TavCameraOptionRange.h"
#include "TavToolbox.h"
#include "Vehicle.h"

#include <cmath>
#include <optional>

// The camera's settings at run time: reading them, routing the camera's
// answers to them, and the rules that tie settings together (exclusions,
// option ranges with their conditions, re-reads of stale settings).

namespace {

// Operators of a condition test, in the order they are looked for.
const char* const conditionOperators[] = {"!=", "=", ">", "<"};

// The id field of an extended-parameter message need not end in a NUL.
QString paramIdOf(const char (&field)[MAVLINK_MSG_PARAM_EXT_VALUE_FIELD_PARAM_ID_LEN])
{
    return QString::fromUtf8(field, static_cast<int>(qstrnlen(field, sizeof(field))));
}

std::optional<double> numberOf(const QString& text)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// The text exclusions, ranges and conditions compare: the raw value, not
// the one converted for display, with the setting's decimal places.
QString valueText(const Fact& setting)
{
    return setting._variantToString(setting.rawValue(), setting.decimalPlaces());
}

} // namespace

void TavCameraControl::_requestAllParameters()
{
    // Every object is set waiting before the request goes out, so that no answer can arrive ahead
    // of that.
    for (TavCameraParamIO* io : qAsConst(_parameterIO)) {
        io->awaitValue();
    }
    MAVLinkProtocol* protocol = _vehicle && _vehicle->toolbox() ? _vehicle->toolbox()->mavlinkProtocol() : nullptr;
    if (protocol) {
        mavlink_param_ext_request_list_t request{};
        request.target_system = static_cast<uint8_t>(_vehicle->id());
        request.target_component = static_cast<uint8_t>(_compID);
        const int gcsSystemId = protocol->gcsSystemId();
        // The message is encoded in the callback because the channel is known only there.
        _vehicle->sendMessageOnPrimaryLinkThreadSafe(
            [&](uint8_t channel, mavlink_message_t& message) {
                mavlink_msg_param_ext_request_list_encode_chan(static_cast<uint8_t>(gcsSystemId),
                                                               MAVLinkProtocol::gcsComponentId, channel, &message,
                                                               &request);
            },
            "TavCameraControl");
    }
    qCDebug(CameraControlVerboseLog) << "Request all parameters";
}

void TavCameraControl::handleParamAck(const mavlink_param_ext_ack_t& ack)
{
    const QString name = paramIdOf(ack.param_id);
    // value() returns null for an unknown name without adding an entry to the map, as operator[]
    // would. Such an acknowledgement is logged and dropped.
    TavCameraParamIO* io = _parameterIO.value(name, nullptr);
    if (!io) {
        qCWarning(CameraControlLog) << "Received PARAM_EXT_ACK for unknown param:" << name;
        return;
    }
    io->handleParamAck(ack);
}

void TavCameraControl::handleParamValue(const mavlink_param_ext_value_t& value)
{
    const QString name = paramIdOf(value.param_id);
    TavCameraParamIO* io = _parameterIO.value(name, nullptr);
    if (!io) {
        qCWarning(CameraControlLog) << "Received PARAM_EXT_VALUE for unknown param:" << name;
        return;
    }
    io->handleParamValue(value);
}

// Exclusions are worked out anew for all settings, option ranges only for those tied to this one.
void TavCameraControl::applySettingChange(Fact* setting)
{
    _updateActiveList();
    _updateRanges(setting);
}

bool TavCameraControl::acceptIncomingValue(Fact* /*setting*/, const QVariant& /*value*/)
{
    // Both arguments are ignored: no value is turned away here.
    return true;
}

bool TavCameraControl::acceptRestoredValue(Fact* /*setting*/, const QVariant& /*value*/)
{
    return true;
}

void TavCameraControl::_updateActiveList()
{
    // Built from scratch each time, so a setting returns as soon as no exclusion names it any
    // more. Duplicates do no harm, as the list is only searched.
    QStringList excluded;
    for (const TavCameraOptionExclusion* exclusion : qAsConst(_optionExclusions)) {
        const Fact* setting = getFact(exclusion->parameterName);
        if (setting && valueText(*setting) == exclusion->optionValue) {
            excluded += exclusion->excludedSettings;
        }
    }
    QStringList active;
    for (const QString& name : qAsConst(_settingNames)) {
        if (!excluded.contains(name)) {
            active.append(name);
        }
    }
    // The active list keeps the order of _settingNames, so equal content always compares equal and
    // no signal is sent without a change.
    if (active == _activeSettings) {
        return;
    }
    qCDebug(CameraControlVerboseLog) << "Excluding" << excluded;
    _activeSettings = active;
    emit activeSettingsChanged();
    // While the settings are still being loaded this signal is left to _paramDone.
    if (_paramComplete) {
        emit parametersReady();
    }
}

// Tests and connecting words alternate, separated by spaces, so a test must not contain a space
// itself. Evaluation runs strictly from left to right without precedence: "A=1 OR B=2 AND C=3"
// means (A=1 OR B=2) AND C=3. An empty condition is true.
bool TavCameraControl::_processCondition(const QString& condition)
{
    qCDebug(CameraControlVerboseLog) << "_processCondition(" << condition << ")";
    const QStringList tokens = condition.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool result = true;
    bool conjunction = true;
    for (int index = 0; index < tokens.size(); index += 2) {
        // Each side is left unevaluated once the result is known.
        if (conjunction) {
            result = result && _processConditionTest(tokens[index]);
        } else {
            result = result || _processConditionTest(tokens[index]);
        }
        if (index + 1 < tokens.size()) {
            // Any connecting word other than AND, in either case, counts as OR.
            conjunction = tokens[index + 1].compare(QLatin1String("AND"), Qt::CaseInsensitive) == 0;
        }
    }
    return result;
}

bool TavCameraControl::_processConditionTest(const QString& test)
{
    qCDebug(CameraControlVerboseLog) << "_processConditionTest(" << test << ")";
    QString op;
    // The order matters: "A!=1" also contains "=", and splitting there would look for a setting
    // called "A!".
    for (const char* candidate : conditionOperators) {
        if (test.contains(QLatin1String(candidate))) {
            op = QLatin1String(candidate);
            break;
        }
    }
    const QStringList pieces = op.isEmpty() ? QStringList() : test.split(op, Qt::SkipEmptyParts);
    // Exactly one name and one value are required; "A=" yields a single piece. A test that cannot
    // be evaluated counts as false, so within an OR the other side decides.
    if (pieces.size() != 2) {
        qCWarning(CameraControlLog) << "Invalid condition" << test;
        return false;
    }
    const Fact* setting = getFact(pieces[0]);
    if (!setting) {
        qCWarning(CameraControlLog) << "Invalid condition parameter:" << pieces[0] << "in" << test;
        return false;
    }
    return _compareValueTexts(valueText(*setting), op, pieces[1]);
}

// Equality stays exact on the text, with the setting's decimal places, as
// exclusions compare. Order compares numbers as numbers, so that 1600 > 9.
bool TavCameraControl::_compareValueTexts(const QString& valueText, const QString& op, const QString& value)
{
    if (op == QLatin1String("=")) {
        return valueText == value;
    }
    if (op == QLatin1String("!=")) {
        return valueText != value;
    }
    const std::optional<double> left = numberOf(valueText);
    const std::optional<double> right = numberOf(value);
    // Numbers are compared only if both sides are numbers; "Auto" against "9" is compared as text.
    const int order = left && right ? (*left < *right ? -1 : (*left > *right ? 1 : 0))
                                    : QString::compare(valueText, value, Qt::CaseSensitive);
    // Equality has been dealt with above, so an operator other than ">" is "<" here.
    return op == QLatin1String(">") ? order > 0 : order < 0;
}

bool TavCameraControl::_isRelated(const TavCameraOptionRange& range, const QString& name)
{
    // The condition is searched as plain text, so "ISO" also finds a condition on "ISOMODE". That
    // only brings the range up for evaluation; whether it applies is decided by its option value
    // and the full condition.
    return range.parameterName == name || range.condition.contains(name, Qt::CaseSensitive);
}

void TavCameraControl::_updateRanges(Fact* setting)
{
    const QString name = setting->name();
    QStringList handled;
    // New limits and restores are only collected in the two loops and applied afterwards, so all
    // ranges are tested against the same state.
    QMap<Fact*, const TavCameraOptionRange*> limits;
    for (const TavCameraOptionRange* range : qAsConst(_parameterRanges)) {
        if (handled.contains(range->rangedParameter) || !_isRelated(*range, name)
            || !factExists(range->parameterName) || !factExists(range->rangedParameter)) {
            continue;
        }
        const Fact* own = getFact(range->parameterName);
        Fact* ranged = getFact(range->rangedParameter);
        // The first matching range wins for each ranged setting; marking it as handled makes both
        // loops pass over further ranges for it.
        if (valueText(*own) == range->optionValue && _processCondition(range->condition)) {
            if (ranged->enumStrings() != range->rangeOptionNames) {
                limits.insert(ranged, range);
            }
            // Also marked when its options are already the limited ones, or the next loop would
            // take it for unmatched and restore the full set.
            handled.append(range->rangedParameter);
        }
    }
    QStringList seen;
    QList<Fact*> restores;
    for (const TavCameraOptionRange* range : qAsConst(_parameterRanges)) {
        if (handled.contains(range->rangedParameter) || !_isRelated(*range, name)
            || !factExists(range->rangedParameter) || seen.contains(range->rangedParameter)) {
            continue;
        }
        Fact* ranged = getFact(range->rangedParameter);
        // No related range matches any more. If mode 1 had limited a setting to two of its five
        // options, changing to mode 0 brings back all five.
        if (ranged->enumStrings() != _fullOptionNames.value(range->rangedParameter)) {
            restores.append(ranged);
        }
        seen.append(range->rangedParameter);
    }
    for (auto limit = limits.cbegin(); limit != limits.cend(); ++limit) {
        limit.key()->setEnumInfo(limit.value()->rangeOptionNames, limit.value()->rangeOptionVariants);
        qCDebug(CameraControlVerboseLog) << "Limited set of options for:" << limit.key()->name()
                                         << limit.value()->rangeOptionNames;
    }
    for (Fact* ranged : qAsConst(restores)) {
        ranged->setEnumInfo(_fullOptionNames.value(ranged->name()), _fullOptionValues.value(ranged->name()));
        qCDebug(CameraControlVerboseLog) << "Restore full set of options for:" << ranged->name()
                                         << _fullOptionNames.value(ranged->name());
    }
    // A value that only answers a re-read changed nothing on the camera:
    // reading its stale settings again would let two settings that update
    // each other be read for ever.
    if (_applyingRefresh) {
        return;
    }
    for (const QString& stale : _updatesByParameter.value(name)) {
        // Changes that follow each other quickly may share stale settings; each is listed once.
        if (!_pendingUpdates.contains(stale)) {
            _pendingUpdates.append(stale);
        }
    }
    if (!_pendingUpdates.isEmpty()) {
        // Each change may start its own timer. The first to fire requests everything collected so
        // far, and later ones find only what was added since.
        QTimer::singleShot(timing().paramUpdateMs, this, &TavCameraControl::_requestParamUpdates);
    }
}

void TavCameraControl::_applyRefreshedSetting(Fact* setting)
{
    // The flag has to enclose the whole call, since _updateRanges reads it after updating the
    // options. Suppose A makes B stale and B makes A stale: a change of A re-reads B, but B's
    // answer does not re-read A.
    _applyingRefresh = true;
    applySettingChange(setting);
    _applyingRefresh = false;
}

void TavCameraControl::_requestParamUpdates()
{
    for (const QString& name : qAsConst(_pendingUpdates)) {
        if (TavCameraParamIO* io = _parameterIO.value(name, nullptr)) {
            io->paramRequest(true);
        }
    }
    // Emptied once all requests are made, so that timers still pending do not repeat them.
    _pendingUpdates.clear();
}
