/*
 * Turns the parsed mixer metadata and the vehicle's current parameters into groups of columns and
 * channels. reset() stores new metadata and calls update(), which drops all groups, picks the
 * first geometry option whose condition holds and builds its groups anew. Facts used on the way
 * are watched in two sets, one for geometry and one for the rest, each leading to its own slot.
 * The label and function queries read the groups built last.
 */
#include "Mixers.h"

#include "Fact.h"
#include "MixerChannel.h"
#include "MixerChannelConfigVirtualAxis.h"
#include "MixerConfigGroup.h"
#include "MixerConfigParameter.h"
#include "ParameterManager.h"
#include "QmlObjectListModel.h"
#include "Tav.h"
#include "TavLoggingCategory.h"

#include <QHash>

namespace Mixer {

namespace {

constexpr int defaultComponentId = -1;
// Placeholder in an item label prefix, replaced by the item's number counted from 1.
const QString indexTemplate = QStringLiteral("${i}");

} // namespace

Mixers::Mixers(ParameterManager* parameterManager, QObject* parent)
    : QObject(parent)
    , _parameterManager(parameterManager)
    , _groups(new QmlObjectListModel(this))
{
}

// Empty while no geometry option is selected.
QString Mixers::title() const
{
    return _selectedGeometryOption >= 0 ? _geometryOptions.at(_selectedGeometryOption).title : QString();
}

QString Mixers::helpUrl() const
{
    return _selectedGeometryOption >= 0 ? _geometryOptions.at(_selectedGeometryOption).helpUrl : QString();
}

void Mixers::reset(const ActuatorTypes& actuatorTypes, const QList<GeometryOption>& geometryOptions,
                   const OutputFunctions& functions, const QList<ParamRule>& rules)
{
    _groups->deleteAllAndClear();
    // The index refers to the old option list, so it is cleared before that list is replaced.
    _selectedGeometryOption = -1;
    _actuatorTypes = actuatorTypes;
    _actuatorTypeRanges = ActuatorTypeRanges(actuatorTypes);
    _geometryOptions = geometryOptions;
    _functions = functions;
    _rules = rules;
    _ruleBySelectIdentifier.clear();
    for (int r = 0; r < rules.size(); ++r) {
        // When two rules share a select identifier, the later one is used.
        _ruleBySelectIdentifier.insert(rules.at(r).selectIdentifier, r);
    }
    _functionSpecificLabels.clear();
    _geometryConditions.clear();
    for (const GeometryOption& option : geometryOptions) {
        // Kept in the same order as _geometryOptions, so that one index serves both lists.
        _geometryConditions.append(Condition(option.option, _parameterManager));
    }
    update();
}

// Rebuilds everything, so pointers to earlier groups, channels or columns must not be kept across
// a call.
void Mixers::update()
{
    _groups->deleteAllAndClear();
    _functionSpecificLabels.clear();
    // Facts of the previous selection would otherwise go on triggering changes after their groups
    // are gone.
    _clearWatchedFacts();

    _selectedGeometryOption = -1;
    // Options are tried in metadata order and the first match wins, even if later ones match too.
    for (int i = 0; i < _geometryConditions.size(); ++i) {
        if (_geometryConditions.at(i).evaluate()) {
            _selectedGeometryOption = i;
            break;
        }
    }
    if (_selectedGeometryOption >= 0) {
        watchFact(_geometryConditions.at(_selectedGeometryOption).fact(), false);
        qCDebug(ActuatorsConfigLog) << "selected mixer index:" << _selectedGeometryOption;
        QMap<QString, int> typeCounts;
        for (const ActuatorGroupSpec& spec : _geometryOptions.at(_selectedGeometryOption).actuatorGroups) {
            const int count = _actuatorCount(spec);
            // Numbering goes on across groups of the same type: after a group of 4, the next group
            // of that type starts at type index 4.
            int typeIndex = typeCounts.value(spec.actuatorType, 0);
            auto* group = new MixerConfigGroup(this, spec);
            // Columns come before channels, because each channel makes its cells from the finished
            // column list and takes the rule found here.
            _addColumns(group, spec);
            if (!spec.countParam.isEmpty()) {
                group->setCountParam(new ConfigParameter(group, getFact(spec.countParam), QString(), false));
            }
            _addChannels(group, spec, count, typeIndex);
            for (const Parameter& parameter : spec.parameters) {
                group->addConfigParam(
                    new ConfigParameter(group, getFact(parameter.name), parameter.label, parameter.advanced));
            }
            _groups->append(group);
            typeCounts[spec.actuatorType] = typeIndex;
        }
    }
    // Also sent when no option matches, so that views drop the old groups.
    emit groupsChanged();
}

// The disconnects need the facts still listed in the sets, so the sets are cleared last.
void Mixers::_clearWatchedFacts()
{
    for (Fact* fact : _paramFacts.facts()) {
        disconnect(fact, &Fact::rawValueChanged, this, &Mixers::paramChanged);
    }
    for (Fact* fact : _geometryFacts.facts()) {
        disconnect(fact, &Fact::rawValueChanged, this, &Mixers::geometryParamChanged);
    }
    _paramFacts.clear();
    _geometryFacts.clear();
}

// Reading the count through getFact() also watches it. A missing parameter falls back to the fixed
// count, while a value outside 0 to maxActuatorsPerGroup gives a group without channels.
int Mixers::_actuatorCount(const ActuatorGroupSpec& spec)
{
    if (spec.countParam.isEmpty()) {
        return spec.fixedCount;
    }
    const Fact* fact = getFact(spec.countParam);
    if (!fact) {
        return spec.fixedCount;
    }
    const std::optional<int> count =
        Tav::checkedIntegral<int>(fact->rawValue().toDouble(), 0, maxActuatorsPerGroup);
    if (!count) {
        qCWarning(ActuatorsConfigLog) << "Mixers: Actuator count out of range:" << spec.countParam
                                      << fact->rawValue().toDouble();
        return 0;
    }
    return *count;
}

// Columns of the actuator type come first, then those of the group. If the group has all three
// axis columns, a direction column is put in front of the X axis.
void Mixers::_addColumns(MixerConfigGroup* group, const ActuatorGroupSpec& spec)
{
    const auto type = _actuatorTypes.constFind(spec.actuatorType);
    if (type != _actuatorTypes.constEnd()) {
        for (const Parameter& parameter : type->perItemParameters) {
            PerItemParam param;
            // Copies just the shared base part, so a type column has no function, no identifier
            // and no fixed values.
            static_cast<Parameter&>(param) = parameter;
            group->addChannelConfig(new ChannelConfig(group, param, true));
        }
    }
    int axisColumns[3] = {-1, -1, -1};
    for (const PerItemParam& param : spec.perItemParameters) {
        if (param.function >= Function::AxisX && param.function <= Function::AxisZ) {
            // Taken before the append, so the count is the index the new column will get.
            axisColumns[static_cast<int>(param.function) - static_cast<int>(Function::AxisX)] =
                group->channelConfigs()->count();
        }
        group->addChannelConfig(new ChannelConfig(group, param, false));
        const auto rule = _ruleBySelectIdentifier.constFind(param.identifier);
        // Unnamed columns must not select a rule. If several columns match one, the last sets the
        // group's rule.
        if (!param.identifier.isEmpty() && rule != _ruleBySelectIdentifier.cend()) {
            group->setRule(_rules.at(*rule));
        }
    }
    if (axisColumns[0] >= 0 && axisColumns[1] >= 0 && axisColumns[2] >= 0) {
        const PerItemParam& axisX = group->channelConfigs()->value<ChannelConfig>(axisColumns[0])->param();
        // Inserted after all columns are in place, so the recorded indexes still hold. With one
        // type column and three position columns before it, X sits at 4; the direction takes 4 and
        // the axes move to 5, 6 and 7.
        group->insertChannelConfig(axisColumns[0], new ChannelConfigVirtualAxis(group, axisX));
    }
}

// Advances typeIndex once per channel, and update() carries the result over to the next group of
// the same type.
void Mixers::_addChannels(MixerConfigGroup* group, const ActuatorGroupSpec& spec, int count, int& typeIndex)
{
    const auto type = _actuatorTypes.constFind(spec.actuatorType);
    // A change to a Type cell goes to paramChanged(), a change to any other cell's parameter to
    // geometryParamChanged().
    const FactAddedCallback factAdded = [this](Function function, Fact* fact) {
        watchFact(fact, function != Function::Type);
    };
    for (int k = 0; k < count; ++k) {
        int function = 0;
        QString label;
        if (type != _actuatorTypes.constEnd()) {
            // With functionMin 101 and a type index of 4, the channel drives function 105. An
            // unknown actuator type leaves function 0 and an empty label.
            function = type->functionMin + typeIndex;
            label = _channelLabel(spec, k, function);
        }
        group->addChannel(new MixerChannel(group, label, function, k, typeIndex, *group->channelConfigs(),
                                           _parameterManager, group->rule(), factAdded));
        ++typeIndex;
    }
}

// Combines the item's own name with the function's label: the prefix "Front ${i}" for item 1 with
// function label "Motor 2" gives "Front 2 (Motor 2)".
QString Mixers::_channelLabel(const ActuatorGroupSpec& spec, int itemIndex, int function)
{
    const QString functionLabel = _functions.value(function).label;
    if (functionLabel.isEmpty()) {
        qCWarning(ActuatorsConfigLog) << "No label for output function" << function;
    }
    QString specificLabel;
    const QStringList& prefixes = spec.itemLabelPrefix;
    // A single prefix is a template for all items. Several are taken by position and used as they
    // stand, and items past the end show the function label alone.
    if (prefixes.size() == 1) {
        specificLabel = prefixes.first();
        specificLabel.replace(indexTemplate, QString::number(itemIndex + 1));
    } else if (itemIndex < prefixes.size()) {
        specificLabel = prefixes.at(itemIndex);
    }
    if (specificLabel.isEmpty()) {
        return functionLabel;
    }
    // Kept without the function label for functionLabels().
    _functionSpecificLabels[function] = specificLabel;
    return specificLabel + QStringLiteral(" (") + functionLabel + QStringLiteral(")");
}

QSet<int> Mixers::getFunctions(bool requiredOnly) const
{
    QSet<int> functions;
    for (int g = 0; g < _groups->count(); ++g) {
        const MixerConfigGroup* group = _groups->value<MixerConfigGroup>(g);
        if (requiredOnly && !group->spec().required) {
            continue;
        }
        for (int c = 0; c < group->channels()->count(); ++c) {
            const int function = group->channels()->value<MixerChannel>(c)->actuatorFunction();
            // Zero marks a channel whose actuator type is unknown.
            if (function != 0) {
                functions.insert(function);
            }
        }
    }
    return functions;
}

// One pass over the channels for all the functions: a vehicle's metadata
// can hold thousands of each. A function whose channel has a type parameter
// is named by its type, and by its own label too when a channel of another
// function shows the same type.
QMap<int, QString> Mixers::functionLabels(const QList<int>& functions) const
{
    // Per type value, the first function shown with it and whether another
    // one is.
    struct TypeUse {
        int function = 0;
        // Set once a second function shows the same type value; repeats by the same function do
        // not count.
        bool shared = false;
    };
    QHash<int, Fact*> typeFacts;
    QHash<QString, TypeUse> typeUses;
    for (int g = 0; g < _groups->count(); ++g) {
        const QmlObjectListModel* channels = _groups->value<MixerConfigGroup>(g)->channels();
        for (int c = 0; c < channels->count(); ++c) {
            ++_labelSteps;
            const MixerChannel* channel = channels->value<MixerChannel>(c);
            Fact* typeFact = channel->typeFact();
            if (!typeFact) {
                continue;
            }
            const int function = channel->actuatorFunction();
            // If several channels have the same function, the first one with a type parameter
            // names it.
            if (!typeFacts.contains(function)) {
                typeFacts.insert(function, typeFact);
            }
            const QString value = typeFact->rawValue().toString();
            const auto use = typeUses.find(value);
            if (use == typeUses.end()) {
                typeUses.insert(value, {function, false});
            } else if (use->function != function) {
                use->shared = true;
            }
        }
    }

    QMap<int, QString> labels;
    for (const int function : functions) {
        // One step per channel and one per requested function, so the work grows with their sum,
        // not their product.
        ++_labelSteps;
        Fact* typeFact = typeFacts.value(function);
        if (!typeFact) {
            // Without a type parameter, the item's own name is preferred to the general function
            // label.
            labels.insert(function, _functionSpecificLabels.value(function, _functions.value(function).label));
            continue;
        }
        const TypeUse use = typeUses.value(typeFact->rawValue().toString());
        const QString typeText = typeFact->enumOrValueString();
        // If functions 201 and 202 both show the type "Elevator", they become "Elevator (Servo 1)"
        // and "Elevator (Servo 2)"; a type used by one function stands alone.
        labels.insert(function, use.shared || use.function != function
                                    ? typeText + QStringLiteral(" (") + _functions.value(function).label +
                                          QStringLiteral(")")
                                    : typeText);
    }
    return labels;
}

// Walks all channels for a single label, so ask functionLabels() when several are needed.
QString Mixers::functionLabel(int function) const
{
    return functionLabels({function}).value(function);
}

// Looking a parameter up also watches it, so a later change reaches paramChanged(). Returns null
// for a parameter the vehicle does not have, and callers pass that on to the view.
Fact* Mixers::getFact(const QString& name)
{
    if (!_parameterManager->parameterExists(defaultComponentId, name)) {
        qCDebug(ActuatorsConfigLog) << "Mixers: Param does not exist:" << name;
        return nullptr;
    }
    Fact* fact = _parameterManager->getParameter(defaultComponentId, name);
    watchFact(fact, false);
    return fact;
}

// Connects only if the set accepts the fact, which keeps the connections in step with what
// _clearWatchedFacts() will undo.
void Mixers::watchFact(Fact* fact, bool geometry)
{
    if (!(geometry ? _geometryFacts : _paramFacts).add(fact)) {
        return;
    }
    connect(fact, &Fact::rawValueChanged, this, geometry ? &Mixers::geometryParamChanged : &Mixers::paramChanged);
}

} // namespace Mixer
