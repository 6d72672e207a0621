// Actuators: reading the actuator metadata document.
#include "Actuators.h"

#include "ActuatorJson.h"
#include "ActuatorOutput.h"
#include "ActuatorOutputChannel.h"
#include "ActuatorOutputSubgroup.h"
#include "ActuatorOutputsChannelConfig.h"
#include "ActuatorOutputsChannelConfigInstance.h"
#include "ActuatorOutputsConfigParameter.h"
#include "ActuatorTypeRanges.h"
#include "QmlObjectListModel.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

using namespace ActuatorOutputs;

namespace {

// One row of a table that maps a metadata keyword to its enum value; lookUp searches such tables.
template<typename Enum>
struct Named {
    const char* name;
    Enum value;
};

// Keywords of a group's or subgroup's own parameters. Text not listed is logged and the parameter
// kept with Function::None.
const Named<ConfigParameter::Function> configParameterFunctions[] = {
    {"", ConfigParameter::Function::None},
    {"enable", ConfigParameter::Function::Enable},
    {"primary", ConfigParameter::Function::Primary},
};

// Keywords telling what a per-channel parameter sets. The one marked "function" holds the number
// of the output function that drives the channel.
const Named<ChannelConfig::Function> channelConfigFunctions[] = {
    {"", ChannelConfig::Function::None},
    {"function", ChannelConfig::Function::OutputFunction},
    {"disarmed", ChannelConfig::Function::Disarmed},
    {"min", ChannelConfig::Function::Minimum},
    {"max", ChannelConfig::Function::Maximum},
    {"failsafe", ChannelConfig::Function::Failsafe},
};

// Keys of "supported-actions". Unlike an unknown parameter function, an unknown action is left
// out, as there is no neutral action type to fall back on.
const Named<ActuatorActions::ActionType> actionTypes[] = {
    {"beep", ActuatorActions::ActionType::Beep},
    {"3d-mode-on", ActuatorActions::ActionType::ThreeDModeOn},
    {"3d-mode-off", ActuatorActions::ActionType::ThreeDModeOff},
    {"set-spin-direction1", ActuatorActions::ActionType::SetSpinDirection1},
    {"set-spin-direction2", ActuatorActions::ActionType::SetSpinDirection2},
};

// Keywords for what a mixer parameter describes about an actuator, such as its position, axis or
// spin direction.
const Named<Mixer::Function> mixerFunctions[] = {
    {"", Mixer::Function::None},
    {"posx", Mixer::Function::PositionX},
    {"posy", Mixer::Function::PositionY},
    {"posz", Mixer::Function::PositionZ},
    {"spin-dir", Mixer::Function::SpinDirection},
    {"axisx", Mixer::Function::AxisX},
    {"axisy", Mixer::Function::AxisY},
    {"axisz", Mixer::Function::AxisZ},
    {"type", Mixer::Function::Type},
};

// Compares exactly, case included, and returns nullopt for unknown text so that each caller can
// choose between a fallback and skipping the entry. The table's size is deduced from the array, so
// rows can be added without touching a count.
template<typename Enum, size_t size>
std::optional<Enum> lookUp(const Named<Enum> (&table)[size], const QString& text)
{
    for (const Named<Enum>& entry : table) {
        if (text == QLatin1String(entry.name)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// A missing key and a value of another type both read as an empty string: a label given as the
// number 5 is no label.
QString stringOf(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

// Yields an empty array for a missing key or another type, so callers can loop over the result
// without a check.
QJsonArray arrayOf(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toArray();
}

// Yields an empty object for a missing key or another type; reads from that give empty values in
// turn, so nested lookups need no checks.
QJsonObject objectOf(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toObject();
}

// Only a JSON true counts; the number 1 or the text "true" reads as false.
bool boolOf(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toBool(false);
}

// A number of the metadata in single precision; one a float cannot hold
// reads as the fallback.
float floatOf(const QJsonValue& value, float fallback = 0.0f)
{
    // A value that is no number gives the fallback directly. A number such as 1e39, above the
    // largest float of about 3.4e38, turns infinite in the conversion and is caught by the next
    // line.
    const float number = static_cast<float>(value.toDouble(fallback));
    return std::isfinite(number) ? number : fallback;
}

// Keeps one entry per array element, in the array's order.
QList<Parameter> parametersOf(const QJsonArray& json)
{
    QList<Parameter> parameters;
    for (const QJsonValue& value : json) {
        Parameter parameter;
        parameter.parse(value);
        parameters.append(parameter);
    }
    return parameters;
}

} // namespace

// Reads the sections in the order they depend on each other and hands the results to the mixer in
// one reset. The old groups are deleted up front, so a refused document leaves the output list
// empty. A section of the wrong type is not refused but reads as empty.
bool Actuators::parseJson(const QJsonDocument& json)
{
    _actuatorOutputs->deleteAllAndClear();

    const QJsonObject root = json.object();
    const QJsonValue outputs = root.value(QStringLiteral("outputs_v1"));
    const QJsonValue functions = root.value(QStringLiteral("functions_v1"));
    const QJsonValue mixer = root.value(QStringLiteral("mixer_v1"));
    const auto missing = [](const QJsonValue& value) { return value.isUndefined() || value.isNull(); };
    // Checked before anything is parsed, so a refused document subscribes no parameter and leaves
    // the mixer as it was.
    if (missing(outputs) || missing(functions) || missing(mixer)) {
        qCWarning(ActuatorsConfigLog) << "Missing json section:" << outputs << "\n" << functions << "\n" << mixer;
        return false;
    }

    _parseOutputs(outputs.toArray());
    // Built without a subscription: showUi evaluates it anew on each call.
    _showUi = Condition(stringOf(root, "show-ui-if"), _vehicle->parameterManager());

    Mixer::OutputFunctions outputFunctions = _parseFunctions(functions.toObject());
    const QJsonObject mixerJson = mixer.toObject();
    const Mixer::ActuatorTypes actuatorTypes = _parseActuatorTypes(objectOf(mixerJson, "actuator-types"));
    // Overlapping ranges are resolved once, not per function they hold.
    const Mixer::ActuatorTypeRanges typeRanges(actuatorTypes);
    // The functions are parsed before the types are known, so their type is filled in here. Where
    // ranges overlap, the name that sorts last wins: a function within both "motor" and "servo"
    // becomes a servo, although testing takes the first name. The default type is not assigned; a
    // function in no other range keeps an empty type.
    for (auto function = outputFunctions.begin(); function != outputFunctions.end(); ++function) {
        function->actuatorType = typeRanges.typeOf(function.key());
    }
    const QList<Mixer::GeometryOption> geometryOptions = _parseGeometryOptions(arrayOf(mixerJson, "config"));
    const QList<Mixer::ParamRule> rules = _parseRules(arrayOf(mixerJson, "rules"));

    _mixer.reset(actuatorTypes, geometryOptions, outputFunctions, rules);
    // Set last, so that init treats the model as ready only after each part is in place.
    _initialized = true;
    return true;
}

// Used for conditions whose result is shown by parts the refresh rebuilds or signals. Watching the
// condition's parameter is what brings a change of it to parametersChanged; a plain Condition
// would be right when evaluated, but nothing would prompt a new evaluation.
Condition Actuators::_watchedCondition(const QString& condition)
{
    Condition result(condition, _vehicle->parameterManager());
    watchParameterFact(result.fact());
    return result;
}

void Actuators::_parseOutputs(const QJsonArray& outputs)
{
    // One budget for the whole document: it is passed by reference through the subgroups, so
    // splitting channels over many groups does not raise the bound.
    int cellsLeft = ActuatorJson::maxChannelCells;
    for (const QJsonValue& value : outputs) {
        const QJsonObject json = value.toObject();
        const QString label = stringOf(json, "label");
        qCDebug(ActuatorsConfigLog) << "Actuator group:" << label;
        const Condition groupVisibility = _watchedCondition(stringOf(json, "show-subgroups-if"));
        auto* group = new ActuatorOutput(this, label, groupVisibility);
        // The general refresh does not signal a group's visibility, so the condition's fact is
        // connected to the group directly. A condition may have no fact, and then there is nothing
        // to follow.
        if (Fact* fact = groupVisibility.fact()) {
            connect(fact, &Fact::rawValueChanged, group, &ActuatorOutput::groupsVisibleChanged);
        }
        _actuatorOutputs->append(group);
        // The group is passed twice: as the group its parameters belong to and as the holder that
        // stores them. For a subgroup's parameters the two differ.
        _parseConfigParameters(group, group, arrayOf(json, "parameters"));
        for (const QJsonValue& subgroup : arrayOf(json, "subgroups")) {
            _parseSubgroup(group, subgroup.toObject(), cellsLeft);
        }
    }
}

// Holder is the output group or one of its subgroups; the template needs only an addConfigParam
// from it. The fact comes from getFact, so the parameter is watched too, and it is null when the
// vehicle lacks the parameter; the entry is added all the same.
template<typename Holder>
void Actuators::_parseConfigParameters(ActuatorOutput* group, Holder* holder, const QJsonArray& json)
{
    for (const QJsonValue& value : json) {
        Parameter parameter;
        parameter.parse(value);
        const QString functionText = stringOf(value.toObject(), "function");
        const std::optional<ConfigParameter::Function> function = lookUp(configParameterFunctions, functionText);
        // Only the special role is lost for an unknown keyword; the parameter can still be shown
        // and edited under its label.
        if (!function) {
            qCWarning(ActuatorsConfigLog) << "Unknown function " << functionText << "for param" << parameter.name;
        }
        qCDebug(ActuatorsConfigLog) << "param:" << parameter.name << "label:" << parameter.label
                                    << "function:" << functionText;
        holder->addConfigParam(new ConfigParameter(group, getFact(parameter.name), parameter.label,
                                                   function.value_or(ConfigParameter::Function::None)));
    }
}

// The per-channel parameters have to be parsed before the channels: _parseChannels counts them for
// the budget and gives them to each channel, so in the reverse order the channels would have none.
// The subgroup joins its group once it is complete.
void Actuators::_parseSubgroup(ActuatorOutput* group, const QJsonObject& json, int& cellsLeft)
{
    auto* subgroup = new ActuatorOutputSubgroup(this, stringOf(json, "label"));
    _parseSupportedActions(subgroup, objectOf(json, "supported-actions"));
    _parseConfigParameters(group, subgroup, arrayOf(json, "parameters"));
    _parseChannelConfigs(subgroup, arrayOf(json, "per-channel-parameters"));
    _parseChannels(subgroup, arrayOf(json, "channels"), cellsLeft);
    group->addSubgroup(subgroup);
}

void Actuators::_parseSupportedActions(ActuatorOutputSubgroup* subgroup, const QJsonObject& json)
{
    for (auto entry = json.constBegin(); entry != json.constEnd(); ++entry) {
        const std::optional<ActuatorActions::ActionType> type = lookUp(actionTypes, entry.key());
        if (!type) {
            qCWarning(ActuatorsConfigLog) << "Unknown 'supported-actions':" << entry.key();
            continue;
        }
        const QJsonObject action = entry.value().toObject();
        ActuatorActions::ActionSpec spec;
        spec.type = *type;
        // The condition's parameter is watched, so the action buttons appear or go when it
        // changes.
        spec.condition = _watchedCondition(stringOf(action, "supported-if"));
        // With no types listed the set stays empty, which _rebuildActuatorActions takes as fitting
        // any actuator type.
        for (const QJsonValue& actuatorType : arrayOf(action, "actuator-types")) {
            spec.actuatorTypes.insert(actuatorType.toString());
        }
        subgroup->addAction(spec);
    }
}

// Each entry is a column shared by the subgroup's channels. An unknown function keyword leaves the
// column in place with Function::None, so the number of columns matches the number of entries in
// the metadata.
void Actuators::_parseChannelConfigs(ActuatorOutputSubgroup* subgroup, const QJsonArray& json)
{
    for (const QJsonValue& value : json) {
        const QJsonObject object = value.toObject();
        Parameter parameter;
        parameter.parse(value);
        const QString functionText = stringOf(object, "function");
        const std::optional<ChannelConfig::Function> function = lookUp(channelConfigFunctions, functionText);
        if (!function) {
            qCWarning(ActuatorsConfigLog) << "Unknown 'function':" << functionText;
        }
        qCDebug(ActuatorsConfigLog) << "per-channel-param:" << parameter.label << "param:" << parameter.name;
        subgroup->addChannelConfig(new ChannelConfig(this, parameter, function.value_or(ChannelConfig::Function::None),
                                                     _watchedCondition(stringOf(object, "show-if"))));
    }
}

// Each channel takes a cell of every per-channel parameter of its subgroup:
// the cells grow with the product of two counts of the metadata, so all
// subgroups together get no more than a bound of them.
void Actuators::_parseChannels(ActuatorOutputSubgroup* subgroup, const QJsonArray& json, int& cellsLeft)
{
    // Lets a channel have parameter facts watched without knowing this class. Going through
    // watchParameterFact keeps a fact from being connected twice.
    const ActuatorOutputChannel::SubscribeFunction subscribe = [this](Fact* fact) { watchParameterFact(fact); };
    const int cells = subgroup->channelConfigs()->count();
    for (const QJsonValue& value : json) {
        // Tested before subtracting, so the budget does not drop below zero. With 10 cells left
        // and 4 per channel, two channels leave 2 and the third ends this subgroup. A later
        // subgroup with at most 2 parameters per channel can still use the rest.
        if (cells > cellsLeft) {
            qCWarning(ActuatorsConfigLog) << "Channels beyond" << ActuatorJson::maxChannelCells
                                          << "channel parameters left out of:" << subgroup->label();
            return;
        }
        cellsLeft -= cells;
        const QJsonObject object = value.toObject();
        const QString label = stringOf(object, "label");
        const int paramIndex =
            ActuatorJson::readInt(object, QStringLiteral("param-index"), 0, 0, ActuatorJson::maxIndex);
        qCDebug(ActuatorsConfigLog) << "channel label:" << label << "param-index" << paramIndex;
        subgroup->addChannel(new ActuatorOutputChannel(this, label, paramIndex, *subgroup->channelConfigs(),
                                                       _vehicle->parameterManager(), subscribe));
    }
}

// The object's keys are function numbers written as text. Keys that are no number, negative or
// above the index limit are passed over, as are functions without a label, which could not be
// shown as a choice.
Mixer::OutputFunctions Actuators::_parseFunctions(const QJsonObject& json)
{
    Mixer::OutputFunctions functions;
    for (auto entry = json.constBegin(); entry != json.constEnd(); ++entry) {
        bool isNumber = false;
        // Different keys can give the same number, such as "012" and "12", both 12; the entry read
        // later then replaces the earlier one.
        const int number = entry.key().toInt(&isNumber);
        if (!isNumber || number < 0 || number > ActuatorJson::maxIndex) {
            continue;
        }
        const QJsonObject object = entry.value().toObject();
        Mixer::OutputFunctionInfo info;
        info.label = stringOf(object, "label");
        if (info.label.isEmpty()) {
            continue;
        }
        // A function without a note reads from an empty object and gets an empty text, which
        // _updateNotes takes as no note.
        const QJsonObject note = objectOf(object, "note");
        info.note = stringOf(note, "text");
        info.noteCondition = _watchedCondition(stringOf(note, "condition"));
        info.excludeFromActuatorTesting = boolOf(object, "exclude-from-actuator-testing");
        functions.insert(number, info);
    }
    // The labels are copied into a map only for the log, so the work is skipped while debug output
    // is off.
    if (ActuatorsConfigLog().isDebugEnabled()) {
        QMap<int, QString> labels;
        for (auto function = functions.cbegin(); function != functions.cend(); ++function) {
            labels.insert(function.key(), function->label);
        }
        qCDebug(ActuatorsConfigLog) << "functions:" << labels;
    }
    return functions;
}

// Builds the types from which the ranges, test values and labels are derived. An entry with an
// unusable name, function range or value range is logged and left out as a whole, and the other
// types still load.
Mixer::ActuatorTypes Actuators::_parseActuatorTypes(const QJsonObject& json)
{
    using ActuatorJson::maxIndex;
    using ActuatorJson::readInt;
    Mixer::ActuatorTypes types;
    for (auto entry = json.constBegin(); entry != json.constEnd(); ++entry) {
        const QJsonObject object = entry.value().toObject();
        // A group names its type, and a group without one names none.
        if (entry.key().isEmpty()) {
            qCWarning(ActuatorsConfigLog) << "Actuator type without a name";
            continue;
        }
        Mixer::ActuatorTypeInfo info;
        // Missing bounds read as 0. A type other than the default one is then refused by the check
        // below, while the default type is kept with the range 0 to 0; functions outside it still
        // reach its values through the fallback in _updateTestActuators.
        info.functionMin = readInt(object, QStringLiteral("function-min"), 0, 0, maxIndex);
        info.functionMax = readInt(object, QStringLiteral("function-max"), 0, 0, maxIndex);
        // Function 0 is "Disabled": a range holding it would take that choice
        // from every output once the functions in use narrow the choices.
        // The ranges are held as intervals, which an inverted one is not.
        if ((entry.key() != Mixer::defaultActuatorType && info.functionMin < 1) ||
            info.functionMin > info.functionMax) {
            qCWarning(ActuatorsConfigLog) << "Invalid function range of actuator type:" << entry.key()
                                          << info.functionMin << info.functionMax;
            continue;
        }
        // May be negative, unlike the function numbers, as it is an offset and not an index.
        info.labelIndexOffset = readInt(object, QStringLiteral("label-index-offset"), 0, -maxIndex, maxIndex);
        const QJsonObject values = objectOf(object, "values");
        // Missing limits read as 0, so a type with only a positive "min" fails the check below:
        // 0.5 is above 0.
        info.values.min = floatOf(values.value(QStringLiteral("min")));
        info.values.max = floatOf(values.value(QStringLiteral("max")));
        // The test sliders run from min to max.
        if (info.values.min > info.values.max) {
            qCWarning(ActuatorsConfigLog) << "Invalid value range of actuator type:" << entry.key()
                                          << info.values.min << info.values.max;
            continue;
        }
        // JSON has no way to write NaN and floatOf lets none through, so a separate flag asks for
        // it. The flag wins over a "default" given beside it.
        info.values.defaultValue = boolOf(values, "default-is-nan") ? std::numeric_limits<float>::quiet_NaN()
                                                                     : floatOf(values.value(QStringLiteral("default")));
        info.values.reversible = boolOf(values, "reversible");
        info.perItemParameters = parametersOf(arrayOf(object, "per-item-parameters"));
        types.insert(entry.key(), info);
    }
    return types;
}

// Options keep the order of the metadata, and entries with missing texts are kept too.
QList<Mixer::GeometryOption> Actuators::_parseGeometryOptions(const QJsonArray& json)
{
    QList<Mixer::GeometryOption> options;
    for (const QJsonValue& value : json) {
        const QJsonObject object = value.toObject();
        Mixer::GeometryOption option;
        option.option = stringOf(object, "option");
        option.type = stringOf(object, "type");
        option.title = stringOf(object, "title");
        option.helpUrl = stringOf(object, "help-url");
        for (const QJsonValue& group : arrayOf(object, "actuators")) {
            option.actuatorGroups.append(_parseActuatorGroup(group.toObject()));
        }
        // The selected geometry is an index into this list, as isMultirotor uses it; leaving an
        // entry out would shift the options after it.
        options.append(option);
    }
    return options;
}

// Reads one group of actuators of a geometry, such as its motors. The count is read first, because
// the per-item values and the label prefixes are checked against it.
Mixer::ActuatorGroupSpec Actuators::_parseActuatorGroup(const QJsonObject& json)
{
    Mixer::ActuatorGroupSpec spec;
    spec.groupLabel = stringOf(json, "group-label");
    const QJsonValue count = json.value(QStringLiteral("count"));
    // Text names the parameter that holds the count, so the number of actuators can change with
    // the vehicle's settings. Otherwise the count is fixed by the metadata and bounded by the
    // mixer's limit per group.
    if (count.isString()) {
        spec.countParam = count.toString();
    } else {
        spec.fixedCount = ActuatorJson::readInt(json, QStringLiteral("count"), 0, 0, Mixer::Mixers::maxActuatorsPerGroup);
    }
    spec.actuatorType = stringOf(json, "actuator-type");
    spec.required = boolOf(json, "required");
    spec.parameters = parametersOf(arrayOf(json, "parameters"));

    for (const QJsonValue& value : arrayOf(json, "per-item-parameters")) {
        const QJsonObject object = value.toObject();
        Mixer::PerItemParam param;
        param.parse(value);
        param.identifier = stringOf(object, "identifier");
        const QString functionText = stringOf(object, "function");
        const std::optional<Mixer::Function> function = lookUp(mixerFunctions, functionText);
        if (!function) {
            qCWarning(ActuatorsConfigLog) << "Unknown param function:" << functionText;
        }
        param.function = function.value_or(Mixer::Function::None);
        // An entry with a name refers to vehicle parameters and needs no values. One without a
        // name has to bring fixed values, which are read below.
        if (!param.name.isEmpty()) {
            spec.perItemParameters.append(param);
            continue;
        }
        const QJsonArray values = arrayOf(object, "value");
        // Either one value per actuator or a single one. For a fixed count of 4, lists of 4 or 1
        // are taken and a list of 2 is dropped, as it does not tell which actuators its values
        // belong to.
        if (values.size() != spec.fixedCount && values.size() != 1) {
            qCWarning(ActuatorsConfigLog) << "Invalid mixer param config:" << spec.fixedCount << "," << values.size();
            continue;
        }
        for (const QJsonValue& number : values) {
            // An element that is no number becomes 0 instead of being skipped, so the values after
            // it keep their places.
            param.values.append(floatOf(number));
        }
        spec.perItemParameters.append(param);
    }

    // The prefix is either one text or a list of texts; both end up in the same list, a single
    // text as its only entry.
    const QJsonValue prefix = json.value(QStringLiteral("item-label-prefix"));
    if (prefix.isString()) {
        spec.itemLabelPrefix.append(prefix.toString());
    } else {
        const QJsonArray prefixes = prefix.toArray();
        for (const QJsonValue& entry : prefixes) {
            spec.itemLabelPrefix.append(entry.toString());
        }
        // Only logged: the prefixes stay as read. An empty list or a single prefix is accepted for
        // any count.
        if (prefixes.size() != spec.fixedCount && prefixes.size() > 1) {
            qCWarning(ActuatorsConfigLog) << "Invalid mixer config (item-label-prefix):" << spec.fixedCount << ","
                                          << prefixes.size();
        }
    }
    return spec;
}

// A rule ties the value of one parameter, the selecting one, to limits and states of others. Its
// items map each selecting value to a list of settings, in which the setting at position i belongs
// to the identifier at position i.
QList<Mixer::ParamRule> Actuators::_parseRules(const QJsonArray& json)
{
    QList<Mixer::ParamRule> rules;
    for (const QJsonValue& value : json) {
        const QJsonObject object = value.toObject();
        Mixer::ParamRule rule;
        rule.selectIdentifier = stringOf(object, "select-identifier");
        // Read before the items, since the number of identifiers decides which lists of settings
        // are accepted.
        for (const QJsonValue& identifier : arrayOf(object, "apply-identifiers")) {
            rule.applyIdentifiers.append(identifier.toString());
        }
        const QJsonObject items = objectOf(object, "items");
        for (auto item = items.constBegin(); item != items.constEnd(); ++item) {
            bool isNumber = false;
            const int selectValue = item.key().toInt(&isNumber);
            // Keys are selecting values written as text. A negative one is accepted here, unlike a
            // function number, as it is compared with a parameter's value and is no index.
            if (!isNumber) {
                continue;
            }
            const QJsonArray settings = item.value().toArray();
            // Settings are matched by position, so a list of another length cannot be assigned:
            // with two identifiers, a list of three is dropped, while the rule's other items stay.
            if (settings.size() != rule.applyIdentifiers.size()) {
                qCWarning(ActuatorsConfigLog) << "Rules: unexpected num items in " << settings
                                              << "expected:" << rule.applyIdentifiers.size();
                continue;
            }
            QList<Mixer::RuleSetting> ruleSettings;
            for (const QJsonValue& settingValue : settings) {
                const QJsonObject setting = settingValue.toObject();
                Mixer::RuleSetting ruleSetting;
                // The flags tell a limit of 0 from one not given, as floatOf returns 0 for both. A
                // setting with only "max": 0 thus has hasMax true and hasMin false, though min and
                // max both read 0.
                ruleSetting.hasMin = setting.value(QStringLiteral("min")).isDouble();
                ruleSetting.min = floatOf(setting.value(QStringLiteral("min")));
                ruleSetting.hasMax = setting.value(QStringLiteral("max")).isDouble();
                ruleSetting.max = floatOf(setting.value(QStringLiteral("max")));
                ruleSetting.hasDefault = setting.value(QStringLiteral("default")).isDouble();
                ruleSetting.defaultValue = floatOf(setting.value(QStringLiteral("default")));
                ruleSetting.hidden = boolOf(setting, "hidden");
                ruleSetting.disabled = boolOf(setting, "disabled");
                ruleSettings.append(ruleSetting);
            }
            rule.items.insert(selectValue, ruleSettings);
        }
        rules.append(rule);
    }
    return rules;
}
