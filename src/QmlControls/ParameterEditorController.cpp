/*
 * Arranges a vehicle's parameters as categories, groups and facts, searches them, and moves them
 * to and from parameter files. The tree is filled at construction, and facts that arrive later are
 * sorted into it. Selection runs as a chain of signals: a new category selects its first group,
 * and a new group makes its facts the shown list, while a search puts its own result list in that
 * place. Comparing a file collects differences in a list that a later send step walks, writing the
 * entries marked for loading. Operations get the parameter manager through one accessor and return
 * early when it gives null.
 */
#include "ParameterEditorController.h"

#include "Fact.h"
#include "ParameterEditorCategory.h"
#include "ParameterEditorDiff.h"
#include "ParameterEditorGroup.h"
#include "ParameterManager.h"
#include "TavApplication.h"
#include "TavFileWriter.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>
#include <functional>

TAV_LOGGING_CATEGORY(ParameterEditorControllerLog, "ParameterEditorControllerLog")

namespace {

// Passed to ParameterManager where no particular component is meant. It is unrelated to the -1 in
// buildDiffFromFile, which means that no component id has been read yet.
constexpr int defaultComponentId = -1;
const QString standardCategory = QStringLiteral("Standard");
const QString autoConfigParameter = QStringLiteral("SYS_AUTOCONFIG");
const QString parameterFileExtension = QStringLiteral(".params");
// MAV_CMD_PREFLIGHT_STORAGE: parameters back to their defaults, mission
// storage left alone.
constexpr float storageResetParametersToDefaults = 2.0f;
constexpr float storageLeaveMissions = -1.0f;
constexpr int resetToVehicleConfiguration = 2;

// A parameter file line: vehicle id, component id, name, value, MAVLink type.
enum ParameterFileField { VehicleIdField, ComponentIdField, NameField, ValueField, TypeField, FieldCount };

using TextMatcher = std::function<bool(const QString&)>;

// A search word is a case-insensitive regular expression, or plain text
// when it is not a valid one.
TextMatcher wordMatcher(const QString& word)
{
    // The expression is captured by value because the matcher outlives this call. "RATE_.*P" is
    // valid and works as a pattern, while "[" is not valid and is looked for as a literal bracket.
    const QRegularExpression expression(word, QRegularExpression::CaseInsensitiveOption);
    if (expression.isValid()) {
        return [expression](const QString& text) { return text.contains(expression); };
    }
    return [word](const QString& text) { return text.contains(word, Qt::CaseInsensitive); };
}

// Every word must match, but each may match in a different text: one in the name, another in a
// description. An empty word list matches every fact, which the modified-only filter relies on.
bool factMatches(const Fact* fact, const QList<TextMatcher>& words)
{
    for (const TextMatcher& matches : words) {
        if (!matches(fact->name()) && !matches(fact->shortDescription()) && !matches(fact->longDescription())) {
            return false;
        }
    }
    return true;
}

// Types not listed, floating-point ones among them, give false, so convertFileValue hands their
// text on unchanged.
bool isIntegerType(FactMetaData::ValueType_t type)
{
    using ValueType = FactMetaData::ValueType_t;
    switch (type) {
    case ValueType::Uint8:
    case ValueType::Int8:
    case ValueType::Uint16:
    case ValueType::Int16:
    case ValueType::Uint32:
    case ValueType::Int32:
    case ValueType::Uint64:
    case ValueType::Int64:
        return true;
    default:
        return false;
    }
}

// The value text of a parameter file converted to the metadata's type.
// Integer parameters also take a whole number written with decimals
// ("1.0"), as files of floating-point autopilots have them.
bool convertFileValue(const FactMetaData& metaData, const QString& text, QVariant& rawValue)
{
    QVariant value = text;
    if (isIntegerType(metaData.type())) {
        bool isInteger = false;
        text.toLongLong(&isInteger);
        bool isNumber = false;
        const double number = text.toDouble(&isNumber);
        // Text that already reads as an integer stays text, so large 64-bit values do not lose
        // digits by passing through a double. "1.0" fails toLongLong, but its double 1.0 equals
        // its truncation, so the number 1.0 is used. "1.5" truncates to 1, differs, and is left as
        // text for the metadata's conversion to judge.
        if (!isInteger && isNumber && std::trunc(number) == number) {
            value = number;
        }
    }
    QString errorString;
    return metaData.convertAndValidateRaw(value, true, rawValue, errorString);
}

// Gives the index of the first entry whose name is greater, or the count if there is none, so a
// new entry goes behind entries of the same name. With "A", "C", "D" the name "B" gets index 1.
// The result is a sorted position only while the list itself is in ascending order; the comparison
// is case-sensitive.
template<typename Entry>
int sortedIndex(const QmlObjectListModel* list, const QString& name)
{
    for (int index = 0; index < list->count(); ++index) {
        if (list->value<Entry>(index)->name() > name) {
            return index;
        }
    }
    return list->count();
}

} // namespace

ParameterEditorController::ParameterEditorController()
    : _categories(new QmlObjectListModel(this))
    , _diffList(new QmlObjectListModel(this))
    , _searchParameters(new QmlObjectListModel(this))
{
    _buildLists();

    connect(this, &ParameterEditorController::currentCategoryChanged, this,
            &ParameterEditorController::_currentCategoryChanged);
    connect(this, &ParameterEditorController::currentGroupChanged, this,
            &ParameterEditorController::_currentGroupChanged);
    connect(this, &ParameterEditorController::searchTextChanged, this,
            &ParameterEditorController::_searchTextChanged);
    connect(this, &ParameterEditorController::showModifiedOnlyChanged, this,
            &ParameterEditorController::_searchTextChanged);
    if (ParameterManager* parameterManager = _parameterManager()) {
        connect(parameterManager, &ParameterManager::factAdded, this, &ParameterEditorController::_factAdded);
        // The facts die with the vehicle, right after it says so.
        connect(_vehicle, &QObject::destroyed, this, &ParameterEditorController::_forgetFacts);
    }

    // Has to follow the connections above: the signal makes _currentCategoryChanged pick the first
    // group, and _currentGroupChanged then points _parameters at that group's facts.
    setCurrentCategory(_categories->value<ParameterEditorCategory>(0));
}

ParameterManager* ParameterEditorController::_parameterManager() const
{
    return _vehicle ? _vehicle->parameterManager() : nullptr;
}

// Empties only the lists that hold facts. Categories and groups belong to this controller and
// stay, so _currentCategory and _currentGroup remain valid, and a _parameters pointer to one of
// these lists simply sees it empty.
void ParameterEditorController::_forgetFacts()
{
    for (const ParameterEditorCategory* category : qAsConst(_categoryMap)) {
        const QmlObjectListModel* groups = category->groups();
        for (int index = 0; index < groups->count(); ++index) {
            groups->value<ParameterEditorGroup>(index)->facts()->clear();
        }
    }
    _searchParameters->clear();
}

QObject* ParameterEditorController::currentCategory() const
{
    return _currentCategory;
}

QObject* ParameterEditorController::currentGroup() const
{
    return _currentGroup;
}

void ParameterEditorController::setSearchText(const QString& searchText)
{
    if (searchText == _searchText) {
        return;
    }
    // Stored before the signal, because _searchTextChanged is connected to it and reads the
    // member, not the argument.
    _searchText = searchText;
    emit searchTextChanged(searchText);
}

// The early return matters to the search: while results are shown the current category is null, so
// choosing any category counts as a change and brings its group's facts back into _parameters.
void ParameterEditorController::setCurrentCategory(QObject* category)
{
    auto* newCategory = qobject_cast<ParameterEditorCategory*>(category);
    if (newCategory == _currentCategory) {
        return;
    }
    _currentCategory = newCategory;
    emit currentCategoryChanged();
}

void ParameterEditorController::setCurrentGroup(QObject* group)
{
    auto* newGroup = qobject_cast<ParameterEditorGroup*>(group);
    if (newGroup == _currentGroup) {
        return;
    }
    _currentGroup = newGroup;
    emit currentGroupChanged();
}

void ParameterEditorController::setParameters(QmlObjectListModel* parameters)
{
    if (parameters == _parameters) {
        return;
    }
    // Replaces only the shown list; the current category and group stay as they are. The next
    // group change or search overrides it.
    _parameters = parameters;
    emit parametersChanged();
}

void ParameterEditorController::setShowModifiedOnly(bool showModifiedOnly)
{
    if (showModifiedOnly == _showModifiedOnly) {
        return;
    }
    _showModifiedOnly = showModifiedOnly;
    emit showModifiedOnlyChanged();
}

void ParameterEditorController::setDiffOtherVehicle(bool diffOtherVehicle)
{
    if (diffOtherVehicle == _diffOtherVehicle) {
        return;
    }
    _diffOtherVehicle = diffOtherVehicle;
    emit diffOtherVehicleChanged(diffOtherVehicle);
}

void ParameterEditorController::setDiffMultipleComponents(bool diffMultipleComponents)
{
    if (diffMultipleComponents == _diffMultipleComponents) {
        return;
    }
    _diffMultipleComponents = diffMultipleComponents;
    emit diffMultipleComponentsChanged(diffMultipleComponents);
}

// Finds the category or creates it, keeping _categoryMap and _categories in step. Unsorted
// creation appends, so the initial build keeps the order in which facts arrive; sorted creation is
// for facts that come later.
ParameterEditorCategory* ParameterEditorController::_category(const QString& name, bool sorted)
{
    ParameterEditorCategory* category = _categoryMap.value(name, nullptr);
    if (category) {
        return category;
    }
    category = new ParameterEditorCategory(name, this);
    _categoryMap.insert(name, category);
    _categories->insert(sorted ? sortedIndex<ParameterEditorCategory>(_categories, name) : _categories->count(),
                        category);
    return category;
}

ParameterEditorGroup* ParameterEditorController::_group(ParameterEditorCategory* category, const QString& name,
                                                        bool sorted)
{
    ParameterEditorGroup* group = category->group(name);
    if (group) {
        return group;
    }
    // The controller, not the category, is the parent of the group. insertGroup then enters it in
    // both the category's name map and its list, so the lookup above finds it next time.
    group = new ParameterEditorGroup(name, this);
    QmlObjectListModel* groups = category->groups();
    category->insertGroup(sorted ? sortedIndex<ParameterEditorGroup>(groups, name) : groups->count(), group);
    return group;
}

// Facts of different components that share category and group names end up in the same group.
// Facts are appended without a check for duplicates, so a second run for the same component would
// list them twice.
void ParameterEditorController::_buildListsForComponent(int componentId)
{
    ParameterManager* parameterManager = _parameterManager();
    if (!parameterManager) {
        return;
    }
    const QStringList names = parameterManager->parameterNames(componentId);
    for (const QString& name : names) {
        Fact* fact = parameterManager->getParameter(componentId, name);
        ParameterEditorGroup* group = _group(_category(fact->category(), false), fact->group(), false);
        group->facts()->append(fact);
    }
}

void ParameterEditorController::_moveCategory(const QString& name, int index)
{
    ParameterEditorCategory* category = _categoryMap.value(name, nullptr);
    const int currentIndex = _categories->indexOf(category);
    if (!category || currentIndex == index) {
        return;
    }
    // The index is the position after the removal. With four categories, moving the one at 1 to 3
    // leaves three entries and inserts behind them, so it becomes the last.
    _categories->removeAt(currentIndex);
    _categories->insert(index, category);
}

void ParameterEditorController::_buildLists()
{
    ParameterManager* parameterManager = _parameterManager();
    if (!parameterManager) {
        return;
    }
    // The autopilot goes first so that its categories lead the list and can be put in order. Other
    // components then add to these categories or append new ones behind them.
    _buildListsForComponent(MAV_COMP_ID_AUTOPILOT1);
    _moveCategory(standardCategory, 0);
    _moveCategory(QLatin1String(FactMetaData::defaultCategory), _categories->count() - 1);

    const QList<int> componentIds = parameterManager->componentIds();
    for (const int componentId : componentIds) {
        if (componentId != MAV_COMP_ID_AUTOPILOT1) {
            _buildListsForComponent(componentId);
        }
    }

    // Runs after all components are in, since any of them can add groups behind the default one.
    // Only the list order changes; the category's name map is not affected by the move.
    for (const ParameterEditorCategory* category : qAsConst(_categoryMap)) {
        QmlObjectListModel* groups = category->groups();
        ParameterEditorGroup* misc = category->group(QLatin1String(FactMetaData::defaultGroup));
        const int miscIndex = groups->indexOf(misc);
        if (misc && miscIndex != groups->count() - 1) {
            groups->removeAt(miscIndex);
            groups->append(misc);
        }
    }
}

// Inserts into the live fact list of the group, so if that group is the one shown, _parameters
// already points to the changed list. The search results are left alone until the search runs
// again.
void ParameterEditorController::_factAdded(int componentId, Fact* fact)
{
    Q_UNUSED(componentId)
    ParameterEditorGroup* group = _group(_category(fact->category(), true), fact->group(), true);
    QmlObjectListModel* facts = group->facts();
    facts->insert(sortedIndex<Fact>(facts, fact->name()), fact);
}

void ParameterEditorController::_currentCategoryChanged()
{
    setCurrentGroup(_currentCategory ? _currentCategory->groups()->value<ParameterEditorGroup>(0) : nullptr);
}

void ParameterEditorController::_currentGroupChanged()
{
    // Assigned even if a search list was shown before, which is how choosing a group leaves the
    // search view.
    _parameters = _currentGroup ? _currentGroup->facts() : nullptr;
    emit parametersChanged();
}

// Serves both the search text and the modified-only switch, so either one alone starts a search,
// and the search ends only when there are no words and the switch is off.
void ParameterEditorController::_searchTextChanged()
{
    ParameterManager* parameterManager = _parameterManager();
    if (!parameterManager) {
        return;
    }
    const QStringList words = _searchText.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    if (words.isEmpty() && !_showModifiedOnly) {
        // Selecting comes before clearing: after a search the current category is null, so this
        // moves _parameters back to a group's facts before the result list is emptied.
        setCurrentCategory(_categories->value<ParameterEditorCategory>(0));
        _searchParameters->clear();
        return;
    }

    QList<TextMatcher> matchers;
    for (const QString& word : words) {
        matchers << wordMatcher(word);
    }

    // beginReset and endReset bracket the whole refill and must stay paired, so nothing between
    // them may return early.
    _searchParameters->beginReset();
    _searchParameters->clear();
    // The search covers the default component only, while the tree holds the facts of all
    // components.
    const QStringList names = parameterManager->parameterNames(defaultComponentId);
    for (const QString& name : names) {
        Fact* fact = parameterManager->getParameter(defaultComponentId, name);
        // A fact with no known default cannot be told to be modified, so it is left out as well.
        if (_showModifiedOnly && (!fact->defaultValueAvailable() || fact->valueEqualsDefault())) {
            continue;
        }
        if (factMatches(fact, matchers)) {
            _searchParameters->append(fact);
        }
    }
    _searchParameters->endReset();

    // Later searches refill the same model, so the change of list is announced only when the view
    // moves from a group to the results.
    if (_parameters != _searchParameters) {
        _parameters = _searchParameters;
        emit parametersChanged();
        // The search shows no category or group; clearing them says nothing,
        // so that ending the search selects the first category again.
        _currentCategory = nullptr;
        // If the group were kept, setCurrentGroup could return early at the end of the search, and
        // _parameters would stay on the emptied result list.
        _currentGroup = nullptr;
    }
}

QStringList ParameterEditorController::searchParameters(const QString& searchText, bool searchInName,
                                                        bool searchInDescriptions)
{
    QStringList found;
    ParameterManager* parameterManager = _parameterManager();
    if (!parameterManager) {
        return found;
    }
    const QStringList names = parameterManager->parameterNames(defaultComponentId);
    for (const QString& name : names) {
        const Fact* fact = parameterManager->getParameter(defaultComponentId, name);
        // An empty text lists every name, even with both search flags off. Otherwise the whole
        // text, spaces included, is one literal substring, unlike the words and patterns of
        // _searchTextChanged.
        if (searchText.isEmpty()) {
            found << name;
        } else if (searchInName && name.contains(searchText, Qt::CaseInsensitive)) {
            found << name;
        } else if (searchInDescriptions && (fact->shortDescription().contains(searchText, Qt::CaseInsensitive) ||
                                            fact->longDescription().contains(searchText, Qt::CaseInsensitive))) {
            found << name;
        }
    }
    found.sort(Qt::CaseSensitive);
    return found;
}

void ParameterEditorController::saveToFile(const QString& filename)
{
    ParameterManager* parameterManager = _parameterManager();
    if (filename.isEmpty() || !parameterManager) {
        return;
    }
    QString parameterFilename = filename;
    // Only the last path part is examined: "logs.d/tune" becomes "logs.d/tune.params", while
    // "tune.txt" is kept.
    if (!QFileInfo(filename).fileName().contains(QLatin1Char('.'))) {
        parameterFilename += parameterFileExtension;
    }

    // A file is loaded back as the vehicle's values: one that is not must
    // not replace the earlier file.
    QString unfitError;
    if (!parameterManager->valuesFitForFile(unfitError)) {
        tavApp()->showAppMessage(
            tr("Parameters not saved to %1 (a file already there is kept): %2").arg(parameterFilename, unfitError));
        return;
    }
    // Both variables are captured by reference and filled while TavFileWriter::write runs the
    // callback, so they must outlive that call and are read only after it. The callback returns
    // nothing, so missing parameters are reported apart from a failure to write the file.
    QString missingError;
    bool complete = true;
    const auto write = [parameterManager, &missingError, &complete](QIODevice& file) {
        QTextStream stream(&file);
        complete = parameterManager->writeParametersToStream(stream, missingError);
    };
    QString errorString;
    if (!TavFileWriter::write(parameterFilename, write, errorString)) {
        tavApp()->showAppMessage(tr("Unable to create file: %1 : %2").arg(parameterFilename, errorString));
        return;
    }
    if (!complete) {
        // The file lacks the parameters named: the user must not take it for complete.
        tavApp()->showAppMessage(missingError);
    }
}

bool ParameterEditorController::buildDiffFromFile(const QString& filename)
{
    ParameterManager* parameterManager = _parameterManager();
    if (!parameterManager) {
        return false;
    }
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        tavApp()->showAppMessage(tr("Unable to open file: %1").arg(filename));
        return false;
    }

    // Done only after the file has opened, so a failed open leaves the earlier differences in
    // place.
    clearDiff();
    // Shared by all lines through a reference: -1 until the first usable line sets it, then the id
    // that later lines are compared with.
    int firstComponentId = -1;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        _addDiffLine(*parameterManager, stream.readLine(), firstComponentId);
    }
    file.close();

    // _addDiffLine sets the two flags without a signal, and clearDiff has announced them as false,
    // so their final state is announced once here.
    emit diffOtherVehicleChanged(_diffOtherVehicle);
    emit diffMultipleComponentsChanged(_diffMultipleComponents);
    return true;
}

// Turns one line into at most one entry of _diffList. Lines that are malformed, read-only on the
// vehicle, not convertible or equal to the vehicle's value add nothing, and reading goes on with
// the next line.
void ParameterEditorController::_addDiffLine(ParameterManager& parameterManager, const QString& line,
                                             int& firstComponentId)
{
    if (line.startsWith(QLatin1Char('#'))) {
        return;
    }
    const QStringList fields = line.split(QLatin1Char('\t'));
    // Splitting keeps empty parts, so an empty value still counts as a field. Exactly five fields
    // are needed; a trailing tab makes six and the line is skipped.
    if (fields.count() != FieldCount) {
        return;
    }
    bool vehicleIdOk = false;
    bool componentIdOk = false;
    bool typeOk = false;
    const int vehicleId = fields.at(VehicleIdField).toInt(&vehicleIdOk);
    const int componentId = fields.at(ComponentIdField).toInt(&componentIdOk);
    const uint mavType = fields.at(TypeField).toUInt(&typeOk);
    if (!vehicleIdOk || !componentIdOk || !typeOk) {
        return;
    }
    const QString& name = fields.at(NameField);
    const QString& valueText = fields.at(ValueField);

    // The flags are set before the values are compared, so they describe the file and not the
    // differences: a file from another vehicle with equal values leaves the list empty but still
    // sets _diffOtherVehicle.
    if (vehicleId != _vehicle->id()) {
        _diffOtherVehicle = true;
    }
    if (firstComponentId == -1) {
        firstComponentId = componentId;
    } else if (componentId != firstComponentId) {
        _diffMultipleComponents = true;
    }

    ParameterEditorDiff::Record record;
    record.componentId = componentId;
    record.name = name;
    // Taken from the file's type field. It matters for a parameter the vehicle lacks, where
    // sendDiff passes it on; an existing parameter is converted by its own metadata instead.
    record.valueType = ParameterManager::mavTypeToFactType(static_cast<MAV_PARAM_TYPE>(mavType));

    if (parameterManager.parameterExists(componentId, name)) {
        Fact* vehicleFact = parameterManager.getParameter(componentId, name);
        FactMetaData* metaData = vehicleFact->metaData();
        if (vehicleFact->readOnly()) {
            return;
        }
        // A value that does not convert must not stand in as some other
        // value that sendDiff would then write.
        QVariant fileRawValue;
        if (!convertFileValue(*metaData, valueText, fileRawValue)) {
            qCWarning(ParameterEditorControllerLog) << "Parameter file value does not convert to the parameter's type:"
                                                    << componentId << name << valueText;
            return;
        }
        // Both sides are raw values, and the file's has been converted with the parameter's
        // metadata. An integer parameter holding 1 therefore equals a file text of "1.0" and gives
        // no entry.
        if (vehicleFact->rawValue() == fileRawValue) {
            return;
        }
        // A temporary fact with the same metadata formats the file value just as the vehicle's
        // value is formatted, enum names included, without touching the vehicle's fact. Only its
        // text is kept.
        Fact fileFact(vehicleFact->componentId(), vehicleFact->name(), vehicleFact->type(), nullptr);
        fileFact.setMetaData(metaData);
        fileFact.setRawValue(fileRawValue);

        record.fileValue = fileFact.enumOrValueString();
        record.fileRawValue = fileRawValue;
        record.vehicleValue = vehicleFact->enumOrValueString();
        record.units = vehicleFact->cookedUnits();
    } else {
        // There is no vehicle metadata to use here, so plain metadata of the file's own type does
        // the conversion, and the text is shown as it stands in the file.
        const FactMetaData fileMetaData(record.valueType, nullptr);
        if (!convertFileValue(fileMetaData, valueText, record.fileRawValue)) {
            qCWarning(ParameterEditorControllerLog) << "Parameter file value does not convert to the parameter's type:"
                                                    << componentId << name << valueText;
            return;
        }
        // Tells sendDiff that there is no fact to set for this entry.
        record.noVehicleValue = true;
        record.fileValue = valueText;
    }

    _diffList->append(new ParameterEditorDiff(record, this));
}

void ParameterEditorController::clearDiff()
{
    // Deletes the entries as well as removing them, so no pointer to a ParameterEditorDiff may be
    // used after this call.
    _diffList->deleteAllAndClear();
    _diffOtherVehicle = false;
    _diffMultipleComponents = false;
    emit diffOtherVehicleChanged(false);
    emit diffMultipleComponentsChanged(false);
}

void ParameterEditorController::sendDiff()
{
    ParameterManager* parameterManager = _parameterManager();
    if (!parameterManager) {
        return;
    }
    // Entries stay in the list after being sent, so another call writes the marked ones again.
    for (int index = 0; index < _diffList->count(); ++index) {
        const ParameterEditorDiff* diff = _diffList->value<ParameterEditorDiff>(index);
        if (!diff->load()) {
            continue;
        }
        const ParameterEditorDiff::Record& record = diff->record();
        if (record.noVehicleValue) {
            // Without a fact to set, the component, name, type and value from the record go
            // straight to the parameter manager.
            parameterManager->_factRawValueUpdateWorker(record.componentId, record.name, record.valueType,
                                                        record.fileRawValue);
        } else {
            // The fact is looked up again by component and name, as the record holds no pointer to
            // it.
            parameterManager->getParameter(record.componentId, record.name)->setRawValue(record.fileRawValue);
        }
    }
}

void ParameterEditorController::refresh()
{
    if (ParameterManager* parameterManager = _parameterManager()) {
        parameterManager->refreshAllParameters();
    }
}

void ParameterEditorController::resetAllToDefaults()
{
    if (!_vehicle) {
        return;
    }
    constexpr bool showError = true;
    _vehicle->sendMavCommand(MAV_COMP_ID_AUTOPILOT1, MAV_CMD_PREFLIGHT_STORAGE, showError,
                             storageResetParametersToDefaults, storageLeaveMissions);
    // Comes after the command, so that the parameters are requested again once the reset has been
    // asked for.
    refresh();
}

void ParameterEditorController::resetAllToVehicleConfiguration()
{
    ParameterManager* parameterManager = _parameterManager();
    if (!parameterManager) {
        return;
    }
    // This reset works by writing a parameter, not by a command. Where the vehicle does not have
    // that parameter, only the reload below takes place.
    if (parameterManager->parameterExists(defaultComponentId, autoConfigParameter)) {
        parameterManager->getParameter(defaultComponentId, autoConfigParameter)
            ->setRawValue(resetToVehicleConfiguration);
    }
    refresh();
}
