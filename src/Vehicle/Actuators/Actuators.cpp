/*
 * Keeps the actuator page's models in step with the vehicle's metadata and parameters. load stores
 * the document, init parses it once and drops output groups that cannot be configured, and
 * parametersChanged then rebuilds what depends on parameter values, again on each change of a
 * watched fact or mixer parameter. Its steps share _actuatorOutputs, whose function facts hold the
 * numbers looked up in the mixer's tables, so the mixer is updated first. The geometry image's
 * actuator list also carries the highlight flags that link image clicks to the motor assignment.
 */
#include "Actuators.h"

#include "ActuatorAction.h"
#include "ActuatorActionGroup.h"
#include "ActuatorOutput.h"
#include "ActuatorOutputSubgroup.h"
#include "ActuatorOutputsChannelConfig.h"
#include "ActuatorTestingActuator.h"
#include "CompInfo.h"
#include "Fact.h"
#include "MixerChannel.h"
#include "MixerConfigGroup.h"
#include "ParameterManager.h"
#include "QmlObjectListModel.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QFile>

#include <algorithm>

namespace {

constexpr int defaultComponentId = -1;
// The key of the motor type among the metadata's actuator types. It decides which test actuators
// are flagged as motors, which mixer groups the assignment counts and where its function numbers
// start.
const QString motorActuatorType = QStringLiteral("motor");

} // namespace

// Needs a vehicle whose parameter manager exists already, as the mixer is built from it. Members
// are initialised in the order the class declares them, so _actuatorOutputs has to stay declared
// before _motorAssignment, which is handed the pointer.
Actuators::Actuators(QObject* parent, Vehicle* vehicle)
    : QObject(parent)
    , _vehicle(vehicle)
    , _actuatorOutputs(new QmlObjectListModel(this))
    , _actuatorActions(new QmlObjectListModel(this))
    , _actuatorTest(vehicle, nullptr)
    , _mixer(vehicle->parameterManager(), nullptr)
    , _motorAssignment(nullptr, vehicle, _actuatorOutputs)
{
    // A mixer parameter takes the same full refresh as a watched fact; a geometry parameter,
    // connected next, only rebuilds the image.
    connect(&_mixer, &Mixer::Mixers::paramChanged, this, &Actuators::parametersChanged);
    connect(&_mixer, &Mixer::Mixers::geometryParamChanged, this, &Actuators::updateGeometryImage);
    connect(&_motorAssignment, &MotorAssignment::activeChanged, this, &Actuators::motorAssignmentActiveChanged);
    connect(&_motorAssignment, &MotorAssignment::messageChanged, this, &Actuators::motorAssignmentMessageChanged);
    // Motors not clicked yet are still highlighted when an assignment aborts, so the flags are
    // cleared here.
    connect(&_motorAssignment, &MotorAssignment::onAbort, this, [this] { setMotorsHighlighted(false); });
    qRegisterMetaType<Actuators*>("Actuators*");
}

// The model is made with the vehicle as its parent and thus lives no longer than the vehicle. A
// second call for the same vehicle reuses the model and replaces only the stored document; once
// init has succeeded, init no longer looks at it.
void Actuators::loadForVehicle(Vehicle* vehicle, const QString& jsonFile)
{
    if (!vehicle->actuators()) {
        vehicle->setActuators(new Actuators(vehicle, vehicle));
    }
    vehicle->actuators()->load(jsonFile);
}

// Replaces the stored document in each case: a file that cannot be opened or is too large leaves
// bytes empty, which fails the JSON parse and gives a null document, so nothing of an earlier load
// stays behind.
void Actuators::load(const QString& jsonFile)
{
    QFile file(jsonFile);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        // One byte more than allowed tells a file at the limit from a larger one.
        bytes = file.read(CompInfo::maxMetaDataFileBytes + 1);
        // The read stops one byte past the limit, so a size above it means the content is cut off.
        // Clearing drops the fragment instead of parsing it.
        if (bytes.size() > CompInfo::maxMetaDataFileBytes) {
            qCWarning(ActuatorsConfigLog) << "Actuator metadata larger than" << CompInfo::maxMetaDataFileBytes
                                          << "bytes:" << jsonFile;
            bytes.clear();
        }
    } else {
        qCWarning(ActuatorsConfigLog) << "Actuator metadata not read:" << jsonFile << file.errorString();
    }
    // The metadata is UTF-8 JSON; anything else leaves a null document,
    // which the parse refuses.
    QJsonParseError error;
    // Decoding and encoding again puts the replacement character in place of byte sequences that
    // are not valid UTF-8, before the parser sees them.
    _jsonMetadata = QJsonDocument::fromJson(QString::fromUtf8(bytes).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCWarning(ActuatorsConfigLog) << "Actuator metadata is no JSON:" << jsonFile << error.errorString();
    }
}

// Call it when the parameters are ready, since the parse resolves parameter names to facts there
// and then. After a failed parse _initialized stays false and the document is kept, so a later
// call tries again, with a newer document if load ran in between.
void Actuators::init()
{
    if (_initialized) {
        return;
    }
    if (!_vehicle->parameterManager()->parametersReady()) {
        qCWarning(ActuatorsConfigLog) << "Incorrect calling order, parameters not yet ready";
    }
    if (!parseJson(_jsonMetadata)) {
        return;
    }
    // The model now holds what it needs, so the document's memory is released.
    _jsonMetadata = QJsonDocument();

    // A group whose outputs have no function parameter on this vehicle
    // cannot be configured, unless it can be switched on first.
    for (int i = 0; i < _actuatorOutputs->count();) {
        // The index moves on only past a group that stays. With groups A, B and C and B removed at
        // index 1, C slides to index 1 and is examined next; advancing there would skip it.
        auto* group = _actuatorOutputs->value<ActuatorOutputs::ActuatorOutput>(i);
        bool hasFunction = false;
        group->forEachOutputFunction([&hasFunction](auto*, auto*, Fact*) { hasFunction = true; });
        if (group->enableParam() || hasFunction) {
            ++i;
            continue;
        }
        qCDebug(ActuatorsConfigLog) << "Removing actuator group w/o function parameters at" << i;
        // removeAt only takes the group out of the list and returns it, so it is deleted here.
        delete _actuatorOutputs->removeAt(i);
    }
    emit actuatorOutputsChanged();
    // The first refresh is run by hand: without it, notes, test actuators, actions and image would
    // stay empty until some parameter changed.
    parametersChanged();
}

// One refresh serves every change, whichever parameter caused it. The mixer has to be updated
// first, because the later steps read its functions, labels and channels. The used functions are
// gathered once and shared by the test actuators and the check for required functions.
void Actuators::parametersChanged()
{
    qCDebug(ActuatorsConfigLog) << "Param update";
    _mixer.update();
    _updateNotes();

    const QList<int> usedFunctions = _usedFunctions();
    _updateTestActuators(usedFunctions);

    const QSet<int> required = _mixer.getFunctions(true);
    // The binary search relies on the ascending order _usedFunctions returns. With 101 and 102 in
    // use and 101 and 103 required, 103 is not found and the flag becomes true; with nothing
    // required it is false.
    _hasUnsetRequiredFunctions = std::any_of(required.cbegin(), required.cend(), [&usedFunctions](int function) {
        return !std::binary_search(usedFunctions.cbegin(), usedFunctions.cend(), function);
    });
    emit hasUnsetRequiredFunctionsChanged();

    _refreshFunctionEnums();
    _rebuildActuatorActions();
    updateGeometryImage();
}

// Function 0 means a disabled output and is left out. The sort has to come before unique, which
// drops only neighbouring duplicates: 102, 0, 101, 102 is collected as 102, 101, 102, sorted to
// 101, 102, 102 and cut to 101, 102.
QList<int> Actuators::_usedFunctions()
{
    QList<int> functions;
    for (int i = 0; i < _actuatorOutputs->count(); ++i) {
        _actuatorOutputs->value<ActuatorOutputs::ActuatorOutput>(i)->forEachOutputFunction(
            [&functions](auto*, auto*, Fact* fact) {
                const int function = fact->rawValue().toInt();
                if (function != 0) {
                    functions.append(function);
                }
            });
    }
    std::sort(functions.begin(), functions.end());
    functions.erase(std::unique(functions.begin(), functions.end()), functions.end());
    return functions;
}

void Actuators::_updateNotes()
{
    const Mixer::OutputFunctions& functions = _mixer.functions();
    for (int i = 0; i < _actuatorOutputs->count(); ++i) {
        auto* group = _actuatorOutputs->value<ActuatorOutputs::ActuatorOutput>(i);
        // Notes are rebuilt from nothing, and the signal after clearing matters for a group that
        // gets no new note: its old ones would stay on display otherwise.
        group->clearNotes();
        emit group->notesChanged();
        // Each channel on a function with a note lists it again.
        group->forEachOutputFunction([group, &functions](auto*, auto*, Fact* fact) {
            const auto info = functions.constFind(fact->rawValue().toInt());
            if (info == functions.cend() || info->note.isEmpty() || !info->noteCondition.evaluate()) {
                return;
            }
            qCDebug(ActuatorsConfigLog) << "Showing Note:" << info->note;
            group->addNote(info->note);
            emit group->notesChanged();
        });
        QmlObjectListModel* subgroups = group->subgroups();
        for (int s = 0; s < subgroups->count(); ++s) {
            QmlObjectListModel* configs = subgroups->value<ActuatorOutputs::ActuatorOutputSubgroup>(s)->channelConfigs();
            for (int c = 0; c < configs->count(); ++c) {
                // A column's visibility hangs on its "show-if" condition, whose parameter is
                // watched and so leads here. The signal goes out without comparing old and new
                // state, and makes the page read the visibility again.
                emit configs->value<ActuatorOutputs::ChannelConfig>(c)->visibleChanged();
            }
        }
    }
}

// Builds a fresh actuator for each used function that may be tested, in ascending order of
// function number, and hands the list to the test model. A function the metadata does not describe
// counts as not excluded.
void Actuators::_updateTestActuators(const QList<int>& usedFunctions)
{
    const Mixer::ActuatorTypes& types = _mixer.actuatorTypes();
    const Mixer::ActuatorTypeRanges& ranges = _mixer.actuatorTypeRanges();
    const Mixer::OutputFunctions& functionInfos = _mixer.functions();
    const QMap<int, QString> labels = _mixer.functionLabels(usedFunctions);
    QList<ActuatorTesting::Actuator*> actuators;
    for (const int function : usedFunctions) {
        const auto info = functionInfos.constFind(function);
        if (info != functionInfos.cend() && info->excludeFromActuatorTesting) {
            continue;
        }
        // A function outside every range is tested with the default values,
        // and is no motor then.
        const QString testedType = ranges.testedTypeOf(function);
        // Where ranges overlap, the type name that sorts first supplies the values: a function
        // within both "motor" and "servo" is tested as a motor. If the metadata has no default
        // type either, a function outside the ranges gets no test actuator.
        const auto type = types.constFind(testedType.isEmpty() ? Mixer::defaultActuatorType : testedType);
        if (type == types.cend()) {
            continue;
        }
        const Mixer::ActuatorTypeValues& values = type->values;
        actuators.append(new ActuatorTesting::Actuator(&_actuatorTest, labels.value(function), values.min,
                                                       values.max, values.defaultValue, function,
                                                       type.key() == motorActuatorType));
    }
    _actuatorTest.updateFunctions(actuators);
}

void Actuators::_refreshFunctionEnums()
{
    // Compared with the labels written last, so that a parameter change that alters no label
    // leaves the choice lists alone. Before the first write the stored labels are empty, so a
    // mixer without labelled functions leaves the vehicle's own choices untouched.
    const QSet<int> used = _mixer.getFunctions(false);
    const QMap<int, QString> labels = _mixer.functionLabels(used.values());
    if (labels == _usedFunctionLabels) {
        return;
    }
    _usedFunctionLabels = labels;

    for (int i = 0; i < _actuatorOutputs->count(); ++i) {
        _actuatorOutputs->value<ActuatorOutputs::ActuatorOutput>(i)->forEachOutputFunction(
            [this, &labels, &used](auto*, auto*, Fact* fact) { _mergeFunctionLabels(fact, labels, used); });
    }
}

// The vehicle sends every output function's choices, and an output bank has
// many function parameters: each choice list is read in one pass, never once
// per function label, so a refresh stays linear in what the vehicle sent.
// A choice inside an actuator type's range that no output uses goes; the
// ranges are looked up per choice, never walked, as one may span every
// function number.
void Actuators::_mergeFunctionLabels(Fact* fact, const QMap<int, QString>& labels, const QSet<int>& used)
{
    // The strings and values are parallel lists: index v is one choice in both. They are the
    // result of the previous merge, not the vehicle's first list, so choices dropped earlier have
    // to be able to come back through the labels.
    QStringList strings = fact->enumStrings();
    if (strings.isEmpty()) {
        return;
    }
    const QVariantList values = fact->enumValues();

    // A label names the first choice of its function; a function the
    // vehicle does not offer goes before its first choice of a greater
    // number, after the labels already placed there.
    QHash<int, int> firstChoice;
    firstChoice.reserve(values.size());
    // Running backwards lets the first of several equal values win, as insert replaces an entry:
    // for values 0, 101, 101 the hash gets 101 at index 2, then at index 1.
    for (int v = values.count() - 1; v >= 0; --v) {
        ++_functionEnumSteps;
        firstChoice.insert(values.at(v).toInt(), v);
    }
    // Labels whose function is not among the choices, in ascending order because the map is walked
    // in key order; the merge below relies on that. If motors grow from 101-104 to 101-106,
    // functions 105 and 106 were dropped before and are added again here. The iterators stay valid
    // as labels is not changed meanwhile.
    QList<QMap<int, QString>::const_iterator> added;
    for (auto label = labels.cbegin(); label != labels.cend(); ++label) {
        ++_functionEnumSteps;
        const auto choice = firstChoice.constFind(label.key());
        if (choice != firstChoice.cend()) {
            strings[*choice] = label.value();
        } else {
            added.append(label);
        }
    }

    const Mixer::ActuatorTypeRanges& ranges = _mixer.actuatorTypeRanges();
    QStringList mergedStrings;
    QVariantList mergedValues;
    const auto append = [&](const QVariant& value, const QString& string) {
        ++_functionEnumSteps;
        const int function = value.toInt();
        // typeOf passes over the "DEFAULT" type, so a default range spanning every number does not
        // empty the list. What goes is, for example, an unused motor function; function 0 stays,
        // as the other types' ranges start at 1 or above.
        if (used.contains(function) || ranges.typeOf(function).isEmpty()) {
            mergedValues.append(value);
            mergedStrings.append(string);
        }
    };
    int v = 0;
    // A merge of two lists in which v keeps its place from label to label. With choices 0, 101,
    // 201 and label 102 added, 0 and 101 are copied, 102 follows, and the loop after this one
    // copies 201.
    for (const auto& label : qAsConst(added)) {
        for (; v < values.count() && values.at(v).toInt() <= label.key(); ++v) {
            append(values.at(v), strings.at(v));
        }
        append(label.key(), label.value());
    }
    for (; v < values.count(); ++v) {
        append(values.at(v), strings.at(v));
    }
    fact->setEnumInfo(mergedStrings, mergedValues);
}

void Actuators::_rebuildActuatorActions()
{
    _actuatorActions->deleteAllAndClear();
    const Mixer::OutputFunctions& functions = _mixer.functions();
    // A function set on several outputs gets its buttons once, from the first subgroup that offers
    // a matching action. Without a match it is not marked, so a later output may still supply
    // some.
    QSet<int> handled;
    for (int i = 0; i < _actuatorOutputs->count(); ++i) {
        _actuatorOutputs->value<ActuatorOutputs::ActuatorOutput>(i)->forEachOutputFunction(
            [this, &functions, &handled](ActuatorOutputs::ActuatorOutputSubgroup* subgroup, auto*, Fact* fact) {
                const int function = fact->rawValue().toInt();
                const auto info = functions.constFind(function);
                if (function == 0 || handled.contains(function) || info == functions.cend()) {
                    return;
                }
                for (const ActuatorActions::ActionSpec& spec : subgroup->actions()) {
                    // An action that names no actuator types suits every function; otherwise the
                    // function's type, assigned in parseJson, has to be listed.
                    if (!spec.condition.evaluate() ||
                        (!spec.actuatorTypes.isEmpty() && !spec.actuatorTypes.contains(info->actuatorType))) {
                        continue;
                    }
                    ActuatorActions::ActionGroup* group = nullptr;
                    for (int g = 0; g < _actuatorActions->count() && !group; ++g) {
                        auto* candidate = _actuatorActions->value<ActuatorActions::ActionGroup>(g);
                        if (candidate->type() == spec.type) {
                            group = candidate;
                        }
                    }
                    if (!group) {
                        group = new ActuatorActions::ActionGroup(this, spec.type);
                        _actuatorActions->append(group);
                    }
                    group->addAction(
                        new ActuatorActions::Action(nullptr, info->label, function, spec.type, _vehicle));
                    // Marked inside the loop but tested only before it, so a function still gets
                    // each of the subgroup's matching actions, not just the first.
                    handled.insert(function);
                }
            });
    }
    emit actuatorActionsChanged();
}

void Actuators::updateGeometryImage()
{
    QList<ActuatorGeometry>& actuators = _geometryImage.actuators();
    // The list is edited in place through the reference, so the old state, with its highlight
    // flags, has to be copied before the clear.
    const QList<ActuatorGeometry> previous = actuators;
    actuators.clear();
    QmlObjectListModel* groups = _mixer.groups();
    for (int g = 0; g < groups->count(); ++g) {
        auto* group = groups->value<Mixer::MixerConfigGroup>(g);
        QmlObjectListModel* channels = group->channels();
        for (int c = 0; c < channels->count(); ++c) {
            ActuatorGeometry geometry;
            if (channels->value<Mixer::MixerChannel>(c)->getGeometry(_mixer.actuatorTypes(), group->spec(),
                                                                      geometry)) {
                qCDebug(ActuatorsConfigLog) << "Airframe actuator:" << geometry.index << "pos:" << geometry.position;
                actuators.append(geometry);
            }
        }
    }
    // The same drawing again keeps what the user was shown highlighted.
    if (!actuators.isEmpty() && actuators.count() == previous.count()) {
        for (int i = 0; i < actuators.count(); ++i) {
            if (actuators[i].type == previous[i].type && actuators[i].index == previous[i].index) {
                actuators[i].highlighted = previous[i].highlighted;
            }
        }
    }
    // The value itself means nothing; flipping it gives the page a change to react to, so that it
    // fetches the image again.
    _imageRefreshFlag = !_imageRefreshFlag;
    emit imageRefreshFlagChanged();
    _motorAssignmentEnabled = std::any_of(actuators.cbegin(), actuators.cend(), [](const ActuatorGeometry& geometry) {
        return geometry.type == ActuatorGeometry::Type::Motor;
    });
    emit motorAssignmentEnabledChanged();
}

// The flags are set in the current list, and the rebuild that follows carries them over, as it
// compares that list with the new one.
void Actuators::setMotorsHighlighted(bool highlighted)
{
    for (ActuatorGeometry& geometry : _geometryImage.actuators()) {
        if (geometry.type == ActuatorGeometry::Type::Motor) {
            geometry.highlighted = highlighted;
        }
    }
    updateGeometryImage();
}

void Actuators::imageClicked(float x, float y)
{
    const int motorIndex = _geometryImage.getHighlightedMotorIndexAtPos(QPointF(x, y));
    qCDebug(ActuatorsConfigLog) << "Image clicked:" << x << "," << y << "motor index:" << motorIndex;
    if (!_motorAssignment.active()) {
        return;
    }
    // A motor chosen already stays clickable until the image is drawn again;
    // choosing it twice would give two outputs its function and none the
    // function of the motor left over.
    bool found = false;
    // Only a motor still highlighted is accepted. Its flag is cleared and the image redrawn before
    // the assignment hears of the choice, so a second click on it finds nothing.
    for (ActuatorGeometry& geometry : _geometryImage.actuators()) {
        if (geometry.type == ActuatorGeometry::Type::Motor && geometry.index == motorIndex && geometry.highlighted) {
            geometry.highlighted = false;
            found = true;
        }
    }
    updateGeometryImage();
    if (found) {
        _motorAssignment.selectMotor(motorIndex);
    }
}

bool Actuators::isMultirotor() const
{
    const int selected = _mixer.selectedGeometryOption();
    const QList<Mixer::GeometryOption>& options = _mixer.geometryOptions();
    // The range check covers a mixer without a selected option, where indexing the list would
    // fail.
    return selected >= 0 && selected < options.count() && options[selected].type == QLatin1String("multirotor");
}

ActuatorOutputs::ActuatorOutput* Actuators::selectedActuatorOutput() const
{
    return _actuatorOutputs->value<ActuatorOutputs::ActuatorOutput>(_selectedActuatorOutput);
}

void Actuators::selectActuatorOutput(int index)
{
    // An index outside the list falls back to the first group: with three groups, 3 and -1 both
    // select 0.
    _selectedActuatorOutput = index < 0 || index >= _actuatorOutputs->count() ? 0 : index;
    emit selectedActuatorOutputChanged();
}

// Hands the assignment the selected output group, the motor range's first function number, the
// number of motors and those drawn. Returns false without touching the assignment when the
// metadata has no motor type.
bool Actuators::initMotorAssignment()
{
    const auto motorType = _mixer.actuatorTypes().constFind(motorActuatorType);
    if (motorType == _mixer.actuatorTypes().cend()) {
        qCWarning(ActuatorsConfigLog) << "Actuator type 'motor' not found";
        return false;
    }
    return _motorAssignment.initAssignment(_selectedActuatorOutput, motorType->functionMin, _geometryMotorCount(),
                                           _geometryImage.drawnMotors());
}

// Every motor channel of the mixer, drawn or not: a motor without a position
// is still one the assignment has to spin.
int Actuators::_geometryMotorCount()
{
    int count = 0;
    QmlObjectListModel* groups = _mixer.groups();
    for (int g = 0; g < groups->count(); ++g) {
        auto* group = groups->value<Mixer::MixerConfigGroup>(g);
        if (group->spec().actuatorType == motorActuatorType) {
            count += group->channels()->count();
        }
    }
    return count;
}

void Actuators::startMotorAssignment()
{
    // imageClicked takes only highlighted motors, so without this no click could choose one.
    setMotorsHighlighted(true);
    _motorAssignment.start();
}

void Actuators::spinCurrentMotor()
{
    _motorAssignment.spinTimeout();
}

void Actuators::abortMotorAssignment()
{
    _motorAssignment.cancel();
}

// Asking for a parameter also watches it, so from then on its changes run the full refresh.
// Existence is checked first, and callers have to cope with null.
Fact* Actuators::getFact(const QString& name)
{
    ParameterManager* parameters = _vehicle->parameterManager();
    if (!parameters->parameterExists(defaultComponentId, name)) {
        qCDebug(ActuatorsConfigLog) << "Mixer: Param does not exist:" << name;
        return nullptr;
    }
    Fact* fact = parameters->getParameter(defaultComponentId, name);
    watchParameterFact(fact);
    return fact;
}

void Actuators::watchParameterFact(Fact* fact)
{
    // A parameter may be named in several places of the metadata. Connecting its fact twice would
    // run the whole refresh twice per change, so only a fact new to the set is connected.
    if (!_subscribedFacts.add(fact)) {
        return;
    }
    connect(fact, &Fact::rawValueChanged, this, &Actuators::parametersChanged);
}
