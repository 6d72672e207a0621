// The camera-definition document: its translations, its header and the
// settings it describes, each a fact with its metadata, options and rules.

#include "TavCameraControl.h"

#include "Fact.h"
#include "FactMetaData.h"
#include "Tav.h"
#include "TavCameraIO.h"
#include "TavCameraOptionExclusion.h"
#include "TavCameraOptionRange.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QHash>
#include <QLocale>
#include <QQmlEngine>

#include <cmath>

namespace {

// More decimal places than a double carries mean nothing.
constexpr int maxDecimalPlaces = 15;

// One value for the whole process, shared by all camera controls. While it is empty the system
// locale decides.
QString localeNameOverride;

// "control", "readonly" and "writeonly": only the exact text "0" is false.
bool flagAttribute(const QDomElement& element, const QString& name, bool absent)
{
    // The absent argument stands in for a missing attribute. The callers pass true for "control"
    // and false for "readonly" and "writeonly", so a parameter that carries none of the three gets
    // a control and can be both read and written.
    return element.hasAttribute(name) ? element.attribute(name) != QLatin1String("0") : absent;
}

// The first element of that name anywhere below the node.
QDomElement firstBelow(const QDomNode& node, const QString& name)
{
    // Without a match, item(0) is a null node and the result a null element. Searching below a
    // null element gives an empty list, so callers chain a further search or loop over it without
    // testing first.
    return node.toElement().elementsByTagName(name).item(0).toElement();
}

// The non-empty texts of the named elements below the first container.
QStringList textsBelow(const QDomNode& node, const QString& container, const QString& name)
{
    // A missing container needs no branch of its own, since its null element yields no matches.
    // For exclusions holding <exclude>A</exclude>, <exclude/> and <exclude>B</exclude> the result
    // is A, B: the empty element is dropped and document order is kept.
    QStringList texts;
    const QDomNodeList elements = firstBelow(node, container).elementsByTagName(name);
    for (int index = 0; index < elements.count(); ++index) {
        const QString text = elements.item(index).toElement().text();
        if (!text.isEmpty()) {
            texts.append(text);
        }
    }
    return texts;
}

// Picks out the types whose values can be NaN or infinite, which _convertValue has to refuse
// separately.
bool isFloatingPoint(FactMetaData::ValueType_t type)
{
    return type == FactMetaData::ValueType_t::Float || type == FactMetaData::ValueType_t::Double
           || type == FactMetaData::ValueType_t::ElapsedSeconds;
}

bool parseDocument(const QByteArray& bytes, QDomDocument& document)
{
    QString errorText;
    int errorLine = 0;
    // The false turns namespace processing off, so elements are matched by their tag name exactly
    // as written. On failure the parser fills in the message and the line, which are all the log
    // has for finding the fault in the document.
    if (!document.setContent(bytes, false, &errorText, &errorLine)) {
        qCCritical(CameraControlLog) << "Unable to parse camera definition file on line:" << errorLine;
        qCCritical(CameraControlLog) << errorText;
        return false;
    }
    return true;
}

QString attributeOf(const QDomNode& node, const QString& name)
{
    // A missing attribute and an empty one both read as an empty string here. A caller that must
    // tell them apart has to test the attribute map first, as _applyLocaleStrings does.
    return node.attributes().namedItem(name).nodeValue();
}

// The node after this one in a depth-first walk; null after the last.
QDomNode nextInDocumentOrder(const QDomNode& node)
{
    if (!node.firstChild().isNull()) {
        return node.firstChild();
    }
    // With no child to enter, the walk climbs until some ancestor, or the node itself, has a next
    // sibling. For <a><b>t</b><c/></a> the order is a, b, t, c: from t the climb goes to b, whose
    // sibling is c, and from c it runs past the top and ends with a null node.
    for (QDomNode up = node; !up.isNull(); up = up.parentNode()) {
        if (!up.nextSibling().isNull()) {
            return up.nextSibling();
        }
    }
    return QDomNode();
}

} // namespace

QString TavCameraControl::localeName()
{
    return localeNameOverride.isEmpty() ? QLocale::system().name() : localeNameOverride;
}

// Stores the name and nothing more. A definition that is already loaded keeps its texts, because
// the locale is read while a document is being loaded. An empty name hands the choice back to the
// system locale.
void TavCameraControl::setLocaleName(const QString& name)
{
    localeNameOverride = name;
}

// Runs the load in a fixed order: parse, translate, header, settings, cache. The first step that
// fails ends it with false, and a document without a parameters element counts as a failure too,
// though it is logged only as a debug message.
bool TavCameraControl::_loadCameraDefinitionFile(QByteArray& bytes)
{
    // The cache keeps the document as received; translations apply anew on
    // every load, to the parsed document.
    QDomDocument document;
    if (!parseDocument(bytes, document)) {
        return false;
    }
    // Must come before anything is read from the document. The header and the settings copy their
    // texts out of it, so a translation applied later would not reach the facts and options
    // already built.
    _handleLocalization(document);
    const QDomNodeList definitions = document.elementsByTagName(QStringLiteral("definition"));
    if (definitions.isEmpty() || !_loadDefinitionHeader(definitions)) {
        qCWarning(CameraControlLog) << "Unable to load camera constants from camera definition";
        return false;
    }
    const QDomNodeList parameters = document.elementsByTagName(QStringLiteral("parameters"));
    if (parameters.isEmpty()) {
        qCDebug(CameraControlLog) << "No parameters to load from camera";
        return false;
    }
    if (!_loadSettings(parameters)) {
        qCWarning(CameraControlLog) << "Unable to load camera parameters from camera definition";
        return false;
    }
    // Comes last so that a document which fails in any step above is not written to the cache.
    _saveDefinitionCache(bytes);
    return true;
}

// Reads the first definition element and ignores further ones. The version attribute and the model
// and vendor elements must be present, but their content is not checked, so an empty model element
// is accepted as an empty name.
bool TavCameraControl::_loadDefinitionHeader(const QDomNodeList& definitions)
{
    const QDomElement definition = definitions.item(0).toElement();
    if (!definition.hasAttribute(QStringLiteral("version"))) {
        return false;
    }
    // Text that is not a number reads as 0.
    _version = definition.attribute(QStringLiteral("version")).toInt();
    // Looks at direct children only, unlike the searches by tag name elsewhere, so a model element
    // nested deeper does not count.
    const QDomElement model = definition.firstChildElement(QStringLiteral("model"));
    if (model.isNull()) {
        return false;
    }
    _modelName = model.text();
    const QDomElement vendor = definition.firstChildElement(QStringLiteral("vendor"));
    if (vendor.isNull()) {
        return false;
    }
    _vendor = vendor.text();
    return true;
}

// Works in two passes over the same list. The first rejects a nameless parameter before any fact
// exists and collects the names of the settings that have a control, in document order. The second
// builds the facts and can therefore rely on the name being there.
bool TavCameraControl::_loadSettings(const QDomNodeList& parameters)
{
    const QDomNodeList elements = parameters.item(0).toElement().elementsByTagName(QStringLiteral("parameter"));
    for (int index = 0; index < elements.count(); ++index) {
        const QDomElement parameter = elements.item(index).toElement();
        if (!parameter.hasAttribute(QStringLiteral("name"))) {
            qCritical() << "Parameter entry missing parameter name";
            return false;
        }
        if (flagAttribute(parameter, QStringLiteral("control"), true)) {
            _settingNames.append(parameter.attribute(QStringLiteral("name")));
        }
    }
    for (int index = 0; index < elements.count(); ++index) {
        if (!_loadSetting(elements.item(index).toElement())) {
            return false;
        }
    }
    // A parameters element without a single usable parameter counts as a failed load, not as a
    // camera with no settings.
    if (_nameToFactMetaDataMap.isEmpty()) {
        return false;
    }
    // The group is added once its facts are in place, as _loadSetting has put them there one by
    // one.
    _addFactGroup(this, QStringLiteral("camera"));
    // Has to wait until every parameter is loaded: a rule may limit a setting that stands later in
    // the document, and its option values can be converted only with that setting's metadata.
    _processRanges();
    // Every setting with a control starts out active. The signal follows the assignment, so a
    // listener reads the new list.
    _activeSettings = _settingNames;
    emit activeSettingsChanged();
    return true;
}

// Builds the metadata first, with options, rules and default, and then the fact that uses it.
// Returning false gives up the whole document, not just this parameter, so it is kept for missing
// or unknown essentials; a bad default or limit costs only that attribute.
bool TavCameraControl::_loadSetting(const QDomElement& parameter)
{
    const QString name = parameter.attribute(QStringLiteral("name"));
    if (!parameter.hasAttribute(QStringLiteral("type"))) {
        qCritical() << QStringLiteral("Parameter %1 missing parameter type").arg(name);
        return false;
    }
    const bool control = flagAttribute(parameter, QStringLiteral("control"), true);
    const bool readOnly = flagAttribute(parameter, QStringLiteral("readonly"), false);
    const bool writeOnly = flagAttribute(parameter, QStringLiteral("writeonly"), false);
    if (readOnly && writeOnly) {
        qCritical() << QStringLiteral("Parameter %1 cannot be both read only and write only").arg(name);
    }
    bool unknownType = false;
    const FactMetaData::ValueType_t type =
        FactMetaData::stringToType(parameter.attribute(QStringLiteral("type")), unknownType);
    if (unknownType) {
        qCritical() << QStringLiteral("Unknown type for parameter %1").arg(name);
        return false;
    }
    const QDomElement description = parameter.firstChildElement(QStringLiteral("description"));
    if (description.isNull()) {
        qCritical() << QStringLiteral("Parameter %1 missing parameter description").arg(name);
        return false;
    }
    // Names of other parameters, taken from the updates element and stored under this parameter's
    // name. A parameter that lists none gets no entry in the map.
    const QStringList updates = _readUpdates(parameter);
    if (!updates.isEmpty()) {
        qCDebug(CameraControlVerboseLog) << "Parameter" << name << "requires updates for:" << updates;
        _updatesByParameter.insert(name, updates);
    }

    // The camera control is the parent and frees the metadata in the end. Until it is entered in
    // the map below, each early exit has to delete it, or an unused object would stay until the
    // control itself goes.
    auto* metaData = new FactMetaData(type, name, this);
    // Marks the object as belonging to C++, so that the QML engine does not delete it once a
    // script that was handed it lets go. The rules and the fact below are marked for the same
    // reason.
    QQmlEngine::setObjectOwnership(metaData, QQmlEngine::CppOwnership);
    metaData->setShortDescription(description.text());
    metaData->setLongDescription(description.text());
    // A setting of the custom type gets no control, even where the document asks for one.
    metaData->setHasControl(type != FactMetaData::ValueType_t::Custom && control);
    metaData->setReadOnly(readOnly);
    metaData->setWriteOnly(writeOnly);

    const QDomNodeList options = firstBelow(parameter, QStringLiteral("options")).elementsByTagName(QStringLiteral("option"));
    for (int index = 0; index < options.count(); ++index) {
        const QDomNode option = options.item(index);
        QString optionName;
        QString optionValue;
        QVariant optionVariant;
        if (!_loadNameValue(option, name, metaData, optionName, optionValue, optionVariant)) {
            delete metaData;
            return false;
        }
        metaData->addEnumInfo(optionName, optionVariant);
        // Both lists grow together, so one index means the same option in each. They hold every
        // option the document gives for the setting, next to the enum entries in the metadata.
        _fullOptionNames[name].append(optionName);
        _fullOptionValues[name].append(optionVariant);
        const QStringList exclusions = _readExclusions(option);
        // The rule is tied to the option's value as text, as written in the document, not to the
        // converted variant.
        if (!exclusions.isEmpty()) {
            qCDebug(CameraControlVerboseLog) << "New exclusions:" << name << optionValue << exclusions;
            auto* exclusion = new TavCameraOptionExclusion(this, name, optionValue, exclusions);
            QQmlEngine::setObjectOwnership(exclusion, QQmlEngine::CppOwnership);
            _optionExclusions.append(exclusion);
        }
        if (!_loadRanges(option, name, optionValue)) {
            delete metaData;
            return false;
        }
    }

    // Converted after the options have been added and before the min and max attributes are
    // applied, so those two have no part in this conversion.
    if (parameter.hasAttribute(QStringLiteral("default"))) {
        const QString text = parameter.attribute(QStringLiteral("default"));
        QVariant value;
        QString errorString;
        if (_convertValue(metaData, text, false, value, errorString)) {
            metaData->setRawDefaultValue(value);
        } else {
            qWarning() << "Invalid default value for" << name << " type:" << int(type) << " value:" << text
                       << " error:" << errorString;
        }
    }
    // The first parameter of a name keeps its fact and metadata. The result is true, so a repeated
    // name does not stop the rest of the document from loading.
    if (_nameToFactMetaDataMap.contains(name)) {
        qWarning() << "Duplicate fact name:" << name;
        delete metaData;
        return true;
    }
    _applyOptionalAttributes(parameter, metaData);
    qCDebug(CameraControlLog) << "New parameter:" << name << (readOnly ? "ReadOnly" : "Writable")
                              << (writeOnly ? "WriteOnly" : "Readable");
    _nameToFactMetaDataMap.insert(name, metaData);

    // Fact, metadata and parameter access are all registered under the same name, which is the key
    // for finding any of them later.
    auto* fact = new Fact(_compID, name, type, this);
    QQmlEngine::setObjectOwnership(fact, QQmlEngine::CppOwnership);
    fact->setMetaData(metaData);
    // The fact starts out with the default from its metadata, so the metadata has to be complete
    // by now.
    fact->_containerSetRawValue(metaData->rawDefaultValue());
    _parameterIO.insert(name, new TavCameraParamIO(this, fact, _vehicle));
    _addFact(fact, name);
    return true;
}

// Fills in limits, step, decimal places and unit. None of them is required: what is absent or does
// not convert leaves the metadata as it was, with a warning in the second case.
void TavCameraControl::_applyOptionalAttributes(const QDomElement& parameter, FactMetaData* metaData)
{
    const QString name = metaData->name();
    // Each attribute converts through the setting's own type; one that does
    // not is left out with its reason.
    const auto converted = [&](const QString& attribute, const char* failure, QVariant& value) {
        if (!parameter.hasAttribute(attribute)) {
            return false;
        }
        const QString text = parameter.attribute(attribute);
        QString errorString;
        // Asks for conversion alone, unlike the default and option values. A step or a number of
        // decimal places is not itself a value of the setting.
        if (_convertValue(metaData, text, true, value, errorString)) {
            return true;
        }
        qWarning() << failure << name << " type:" << int(metaData->type()) << " value:" << text
                   << " error:" << errorString;
        return false;
    };
    // Shared by the four conversions below. Each overwrites it, so it may be read only inside the
    // branch where its own conversion returned true.
    QVariant value;
    if (converted(QStringLiteral("min"), "Invalid min value for", value)) {
        metaData->setRawMin(value);
    }
    if (converted(QStringLiteral("max"), "Invalid max value for", value)) {
        metaData->setRawMax(value);
    }
    if (converted(QStringLiteral("step"), "Invalid step value for", value)) {
        metaData->setRawIncrement(value.toDouble());
    }
    if (converted(QStringLiteral("decimalPlaces"), "Invalid decimal places value for", value)) {
        // The number has passed through the setting's own type first and is then checked against
        // the range from 0 to 15. A text of 3 sets three places; 20 converts without trouble but
        // lies outside the range, so it is reported and not set.
        if (const auto places = Tav::checkedIntegral<int>(value.toDouble(), 0, maxDecimalPlaces)) {
            metaData->setDecimalPlaces(*places);
        } else {
            qWarning() << "Invalid decimal places value for" << name << " type:" << int(metaData->type())
                       << " value:" << value.toString() << " error:"
                       << tr("Value must be within %1 and %2").arg(0).arg(maxDecimalPlaces);
        }
    }
    // Plain text, so it is taken as it stands, with no conversion through the setting's type.
    if (parameter.hasAttribute(QStringLiteral("unit"))) {
        metaData->setRawUnits(parameter.attribute(QStringLiteral("unit")));
    }
}

// The single way from document text to a typed value, used for defaults, options, limits and range
// rules alike. When it returns false, errorString holds the reason that the callers put in their
// warnings.
bool TavCameraControl::_convertValue(const FactMetaData* metaData, const QString& text, bool convertOnly,
                                     QVariant& value, QString& errorString) const
{
    if (!metaData->convertAndValidateRaw(text, convertOnly, value, errorString)) {
        return false;
    }
    // "nan" and "inf" read as numbers, but no camera setting holds one.
    if (isFloatingPoint(metaData->type()) && !std::isfinite(value.toDouble())) {
        errorString = tr("Invalid number");
        return false;
    }
    return true;
}

// Fills the three outputs from one option element. A missing name or value attribute is an error
// that ends the load, while a value that does not convert is reported and the result is still
// true.
bool TavCameraControl::_loadNameValue(const QDomNode& option, const QString& name, const FactMetaData* metaData,
                                      QString& optionName, QString& optionValue, QVariant& optionVariant)
{
    const QDomElement element = option.toElement();
    if (!element.hasAttribute(QStringLiteral("name"))) {
        qCritical() << QStringLiteral("Malformed option for parameter %1").arg(name);
        return false;
    }
    if (!element.hasAttribute(QStringLiteral("value"))) {
        qCritical() << QStringLiteral("Malformed value for parameter %1").arg(name);
        return false;
    }
    optionName = element.attribute(QStringLiteral("name"));
    optionValue = element.attribute(QStringLiteral("value"));
    QString errorString;
    if (!_convertValue(metaData, optionValue, false, optionVariant, errorString)) {
        qWarning() << "Invalid option value, name:" << name << " type:" << int(metaData->type())
                   << " value:" << optionValue << " error:" << errorString;
    }
    return true;
}

QStringList TavCameraControl::_readExclusions(const QDomNode& option)
{
    return textsBelow(option, QStringLiteral("exclusions"), QStringLiteral("exclude"));
}

QStringList TavCameraControl::_readUpdates(const QDomNode& parameter)
{
    return textsBelow(parameter, QStringLiteral("updates"), QStringLiteral("update"));
}

// Makes one rule for each parameterrange element below the option. The rule joins this setting and
// value to the parameter it limits, the condition and the permitted options. The values stay text
// here because the limited parameter may not have been loaded yet; _processRanges converts them.
bool TavCameraControl::_loadRanges(const QDomNode& option, const QString& name, const QString& value)
{
    const QDomElement ranges = firstBelow(option, QStringLiteral("parameterranges"));
    const QDomNodeList rangeElements = ranges.elementsByTagName(QStringLiteral("parameterrange"));
    for (int index = 0; index < rangeElements.count(); ++index) {
        const QDomElement range = rangeElements.item(index).toElement();
        if (!range.hasAttribute(QStringLiteral("parameter"))) {
            qCritical() << QStringLiteral("Malformed option range for parameter %1").arg(name);
            return false;
        }
        const QString rangedParameter = range.attribute(QStringLiteral("parameter"));
        // Optional: without the attribute the rule carries an empty condition.
        const QString condition = range.attribute(QStringLiteral("condition"));
        QStringList names;
        QStringList values;
        const QDomNodeList roptions = range.elementsByTagName(QStringLiteral("roption"));
        for (int optionIndex = 0; optionIndex < roptions.count(); ++optionIndex) {
            const QDomElement roption = roptions.item(optionIndex).toElement();
            if (!roption.hasAttribute(QStringLiteral("name"))) {
                qCritical() << QStringLiteral("Malformed roption for parameter %1").arg(name);
                return false;
            }
            if (!roption.hasAttribute(QStringLiteral("value"))) {
                qCritical() << QStringLiteral("Malformed rvalue for parameter %1").arg(name);
                return false;
            }
            // Appended in pairs, after both attributes are known to exist, so a name and its value
            // share an index.
            names.append(roption.attribute(QStringLiteral("name")));
            values.append(roption.attribute(QStringLiteral("value")));
        }
        // A range element that lists no options makes no rule.
        if (!names.isEmpty()) {
            auto* rule = new TavCameraOptionRange(this, name, value, rangedParameter, condition, names, values);
            QQmlEngine::setObjectOwnership(rule, QQmlEngine::CppOwnership);
            _parameterRanges.append(rule);
            qCDebug(CameraControlVerboseLog) << "New range limit:" << name << value << rangedParameter << condition
                                             << names << values;
        }
    }
    return true;
}

void TavCameraControl::_processRanges()
{
    // The const view keeps the loop from detaching the list. The rules themselves are reached
    // through pointers and can still be filled in.
    for (TavCameraOptionRange* rule : qAsConst(_parameterRanges)) {
        const Fact* ranged = getFact(rule->rangedParameter);
        // A rule may name a parameter that this document does not define. It stays in the list
        // without converted values.
        if (!ranged) {
            continue;
        }
        for (const QString& text : rule->rangeOptionValues) {
            QVariant value;
            QString errorString;
            // The type is that of the limited setting, not of the one that carries the rule. For
            // an integer setting the text "200" becomes the number 200, which can then be compared
            // with that setting's own values.
            if (_convertValue(ranged->metaData(), text, false, value, errorString)) {
                rule->rangeOptionVariants.append(value);
            } else {
                qWarning() << "Invalid roption value, name:" << rule->rangedParameter
                           << " type:" << int(ranged->metaData()->type()) << " value:" << text
                           << " error:" << errorString;
            }
        }
    }
}

// Picks at most one locale element and applies it. The exact name is tried against all entries
// before the language alone, so a regional translation wins even when another region of the same
// language stands first. Without a match the document keeps its own texts and still loads.
void TavCameraControl::_handleLocalization(QDomDocument& document)
{
    // Case and separator are levelled out, so "de-AT" and "de_AT" both become "de_at".
    const QString key = localeName().toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
    qCDebug(CameraControlLog) << "Current locale:" << key;
    // The document's own texts serve as the US English ones, so there is nothing to replace.
    if (key == QLatin1String("en_us")) {
        return;
    }
    const QDomNodeList localizations = document.elementsByTagName(QStringLiteral("localization"));
    if (localizations.isEmpty()) {
        return;
    }
    const QDomNodeList locales = localizations.item(0).toElement().elementsByTagName(QStringLiteral("locale"));
    for (int index = 0; index < locales.count(); ++index) {
        const QDomElement locale = locales.item(index).toElement();
        if (!locale.hasAttribute(QStringLiteral("name"))) {
            qWarning() << "Localization entry is missing its name attribute";
            continue;
        }
        if (locale.attribute(QStringLiteral("name")).toLower().replace(QLatin1Char('-'), QLatin1Char('_')) == key) {
            _applyLocaleStrings(locale, document);
            return;
        }
    }
    // The language alone: de_at takes de_DE, the underscore included.
    const QString prefix = key.left(3);
    // The first entry of the language in document order is taken.
    for (int index = 0; index < locales.count(); ++index) {
        const QDomElement locale = locales.item(index).toElement();
        if (locale.attribute(QStringLiteral("name")).toLower().startsWith(prefix)) {
            _applyLocaleStrings(locale, document);
            return;
        }
    }
    qWarning() << "No match for" << localeName() << "in camera definition file";
}

// Each attribute value and each text that equals an original whole is
// replaced once, in one walk over the document: a translation that contains
// its original cannot make the document grow with every entry.
void TavCameraControl::_applyLocaleStrings(const QDomElement& locale, QDomDocument& document)
{
    // The table is complete before the walk begins. The walk also passes through the localization
    // section and may change the entries there, which no longer matters because the document is
    // not consulted for translations again.
    QHash<QString, QString> translations;
    const QDomNodeList strings = locale.elementsByTagName(QStringLiteral("strings"));
    for (int index = 0; index < strings.count(); ++index) {
        const QDomNode entry = strings.item(index);
        const QDomNamedNodeMap attributes = entry.attributes();
        if (!attributes.contains(QStringLiteral("original")) || !attributes.contains(QStringLiteral("translated"))) {
            continue;
        }
        const QString original = attributeOf(entry, QStringLiteral("original"));
        // An empty original would stand for every empty text.
        if (!original.isEmpty() && !translations.contains(original)) {
            translations.insert(original, attributeOf(entry, QStringLiteral("translated")));
        }
    }
    if (translations.isEmpty()) {
        return;
    }
    // Iterative: a deeply nested document cannot exhaust the stack.
    QDomNode node = document.documentElement();
    while (!node.isNull()) {
        if (node.isElement()) {
            const QDomNamedNodeMap attributes = node.attributes();
            for (int index = 0; index < attributes.count(); ++index) {
                QDomAttr attribute = attributes.item(index).toAttr();
                // The whole value has to match. With "Auto" as the original, a name of "Auto" is
                // replaced and one of "Auto ISO" stays.
                const auto translation = translations.constFind(attribute.value());
                if (translation != translations.constEnd()) {
                    // The QDomAttr is a handle to the node in the document, so setting its value
                    // changes the document and not a copy.
                    attribute.setValue(*translation);
                }
            }
        } else if (node.isText() && !node.isCDATASection()) {
            // A CDATA section also counts as text in QDom, which is why it is excluded by name.
            // The comparison takes the text with its surrounding blanks and line breaks, so those
            // have to match as well.
            QDomText text = node.toText();
            const auto translation = translations.constFind(text.data());
            if (translation != translations.constEnd()) {
                text.setData(*translation);
            }
        }
        // Replacing values leaves the tree's structure alone, so stepping on from the changed node
        // is still valid.
        node = nextInDocumentOrder(node);
    }
}
