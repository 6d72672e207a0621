/*
 * Turns an ArduPilot parameter XML file into raw text records grouped by category, and builds a
 * FactMetaData from them for one parameter at a time. The loader walks the XML token by token, and
 * a stack of states decides which element may come next. Text is converted only in
 * getMetaDataForFact, since the parameter's type comes from the caller and not from the file. A
 * parsed catalog is shared between instances through a table keyed by file path. Loading has to
 * come first: a lookup before it finds no record and gives generic metadata.
 */
#include "APMParameterMetaData.h"

#include "APMFactMetaDataRaw.h"
#include "TavLoggingCategory.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStack>
#include <QXmlStreamReader>

TAV_LOGGING_CATEGORY(APMParameterMetaDataLog, "APMParameterMetaDataLog")
TAV_LOGGING_CATEGORY(APMParameterMetaDataVerboseLog, "APMParameterMetaDataVerboseLog")

namespace {

// The elements the loader keeps track of. The accepted nesting is ParamFile, then Vehicles or
// Libraries, then Parameters, then Param; None marks the bottom of the stack.
enum class ApmXmlState { None, ParamFile, Vehicles, Libraries, Parameters, Param };

// Both the key under which library parameters are stored and the category _findRawMetaData falls
// back to when the vehicle's own has no entry.
const QString librariesCategory = QStringLiteral("libraries");
// The vehicle sections of every ArduPilot generation.
const QRegularExpression vehicleSectionNames(
    QStringLiteral("ArduCopter|ArduPlane|APMrover2|Rover|ArduSub|AntennaTracker"));

bool isTrueText(const QString& text)
{
    return text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Ranges are written "1 255", "0 to 10" or "5-10"; negative limits rule out
// the "-" form, so the separators are tried in this order.
void readRange(const QString& text, APMFactMetaDataRaw* rawMetaData)
{
    const QString range = text.trimmed();
    // A separator fits only if it gives exactly two pieces. "1 255" passes here, while "0 to 10"
    // gives three pieces and "5-10" gives one, so both go on to the next separator.
    QStringList limits = range.split(QLatin1Char(' '));
    if (limits.count() != 2) {
        qCDebug(APMParameterMetaDataVerboseLog) << "space seperator didn't work',trying 'to' separator";
        limits = range.split(QLatin1String("to"));
        if (limits.count() != 2) {
            qCDebug(APMParameterMetaDataVerboseLog) << " 'to' seperaator didn't work', trying '-' as seperator";
            // "5-10" gives two pieces here. "-5-10" gives three, the first one empty, so it is
            // refused and min and max keep what they held.
            limits = range.split(QLatin1Char('-'));
            if (limits.count() != 2) {
                qCDebug(APMParameterMetaDataLog)
                    << "something wrong with range, all three separators have failed" << range;
                return;
            }
        }
    }
    // Splitting "0 to 10" at "to" leaves "0 " and " 10", hence the trimming. Keeping only the
    // first word then drops a trailing unit: "0 to 10 m" gives "10" as the maximum.
    rawMetaData->min = limits[0].trimmed().section(QLatin1Char(' '), 0, 0);
    rawMetaData->max = limits[1].trimmed().section(QLatin1Char(' '), 0, 0);
    qCDebug(APMParameterMetaDataVerboseLog)
        << "read field parameter " << "min: " << rawMetaData->min << "max: " << rawMetaData->max;
}

// "0:Roll,1:Pitch": one malformed entry leaves the parameter without a
// bitmask rather than with a partial one.
void readBitmask(const QString& text, APMFactMetaDataRaw* rawMetaData)
{
    qCDebug(APMParameterMetaDataVerboseLog) << "read Bitmask: " << text;
    // The record may already hold bits from an earlier definition of the same parameter. Clearing
    // first and storing the local list only at the end means a malformed text leaves no bits at
    // all, neither old nor new.
    rawMetaData->bitmask.clear();
    APMFactMetaDataRaw::ValueList bitmask;
    const QStringList entries = text.split(QLatin1Char(','));
    for (const QString& entry : entries) {
        const QStringList pair = entry.split(QLatin1Char(':'));
        // A trailing comma makes an empty last entry with one part, and a colon inside a
        // description makes three parts; either one discards the whole list.
        if (pair.count() != 2) {
            qCDebug(APMParameterMetaDataLog) << "parse error: bitmask:" << text << "pair count:" << pair.count();
            return;
        }
        bitmask.append(qMakePair(pair[0], pair[1]));
    }
    rawMetaData->bitmask = bitmask;
}

// Reads a field element of a kind the metadata uses; the reader then stands
// on the field's end tag. Other kinds are passed over.
void readField(QXmlStreamReader& xml, APMFactMetaDataRaw* rawMetaData)
{
    // Copied into a QString before any text is read, because readElementText moves the reader off
    // the start tag that carries the attributes.
    const QString kind = xml.attributes().value(QLatin1String("name")).toString();
    if (kind == QLatin1String("Range")) {
        readRange(xml.readElementText(), rawMetaData);
    } else if (kind == QLatin1String("Increment")) {
        rawMetaData->incrementSize = xml.readElementText();
        qCDebug(APMParameterMetaDataVerboseLog) << "read Increment: " << rawMetaData->incrementSize;
    } else if (kind == QLatin1String("Units")) {
        rawMetaData->units = xml.readElementText();
        qCDebug(APMParameterMetaDataVerboseLog) << "read Units: " << rawMetaData->units;
    } else if (kind == QLatin1String("ReadOnly")) {
        // The flag is set but not cleared here, so when a parameter is defined twice, one "true"
        // is enough. The same goes for rebootRequired below.
        if (isTrueText(xml.readElementText())) {
            rawMetaData->readOnly = true;
        }
        qCDebug(APMParameterMetaDataVerboseLog) << "read ReadOnly: " << rawMetaData->readOnly;
    } else if (kind == QLatin1String("Bitmask")) {
        readBitmask(xml.readElementText(), rawMetaData);
    } else if (kind == QLatin1String("RebootRequired")) {
        if (isTrueText(xml.readElementText())) {
            rawMetaData->rebootRequired = true;
        }
    }
}

// Handles the two limits separately: text that does not convert is logged and leaves that limit
// unset, while the other can still be applied. Empty text means that no limit was read.
void setLimits(FactMetaData* metaData, const QString& name, const APMFactMetaDataRaw& rawMetaData)
{
    QVariant typedValue;
    QString errorString;
    if (!rawMetaData.min.isEmpty()) {
        if (metaData->convertAndValidateRaw(rawMetaData.min, false, typedValue, errorString)) {
            metaData->setRawMin(typedValue);
        } else {
            qCDebug(APMParameterMetaDataLog) << "Invalid min value, name:" << name << " type:"
                                             << static_cast<int>(metaData->type()) << " min:" << rawMetaData.min
                                             << " error:" << errorString;
        }
    }
    // Validated against the new minimum, so a maximum below it is refused.
    if (!rawMetaData.max.isEmpty()) {
        if (metaData->convertAndValidateRaw(rawMetaData.max, false, typedValue, errorString)) {
            metaData->setRawMax(typedValue);
        } else {
            qCDebug(APMParameterMetaDataLog) << "Invalid max value, name:" << name << " type:"
                                             << static_cast<int>(metaData->type()) << " max:" << rawMetaData.max
                                             << " error:" << errorString;
        }
    }
}

// Builds two parallel lists in which strings[i] describes values[i]. They are handed over only if
// every code converts, so a single bad code leaves the parameter without an enumeration.
void setEnumeration(FactMetaData* metaData, const QString& name, const APMFactMetaDataRaw& rawMetaData)
{
    QStringList strings;
    QVariantList values;
    for (const auto& [code, description] : rawMetaData.values) {
        QVariant typedValue;
        QString errorString;
        if (!metaData->convertAndValidateRaw(code, false, typedValue, errorString)) {
            qCDebug(APMParameterMetaDataLog) << "Invalid enum value, name:" << name << " type:"
                                             << static_cast<int>(metaData->type()) << " value:" << code
                                             << " error:" << errorString;
            return;
        }
        strings.append(description);
        values.append(typedValue);
    }
    if (!strings.isEmpty()) {
        metaData->setEnumInfo(strings, values);
    }
}

// The value of one bit in the parameter's own integer width; no value for
// types that hold no bits.
QVariant bitValueForType(FactMetaData::ValueType_t type, quint32 bitValue)
{
    using Type = FactMetaData::ValueType_t;
    switch (type) {
    case Type::Int8:
        // The narrowing keeps the bit pattern, so the top bit turns negative: bit 7 is 128, which
        // an Int8 cannot hold, and becomes -128. In the same way bit 15 of an Int16 becomes
        // -32768.
        return static_cast<qint8>(bitValue);
    case Type::Int16:
        return static_cast<qint16>(bitValue);
    case Type::Int32:
    case Type::Int64:
        return static_cast<qint32>(bitValue);
    case Type::Uint8:
    case Type::Uint16:
    case Type::Uint32:
    case Type::Uint64:
        return bitValue;
    default:
        // An invalid QVariant, which setBitmask tests for; a Float parameter with a bitmask ends
        // up here.
        return {};
    }
}

// Turns bit positions into mask values, so the entry "3:Yaw" becomes the value 8 with the
// description "Yaw". As with enumerations, the first entry that fails drops the whole bitmask.
void setBitmask(FactMetaData* metaData, const QString& name, const APMFactMetaDataRaw& rawMetaData)
{
    constexpr quint32 bitsInValue = 32;
    const int type = static_cast<int>(metaData->type());
    QStringList strings;
    QVariantList values;
    for (const auto& [bitText, description] : rawMetaData.bitmask) {
        bool ok = false;
        // The remainder keeps the shift below 32, because shifting a 32-bit value by its full
        // width or more is undefined. For unreadable text toUInt returns 0, which makes bitValue
        // 1, so the value means nothing until ok has been checked.
        const quint32 bitValue = 1u << (bitText.toUInt(&ok) % bitsInValue);
        if (!ok) {
            qCDebug(APMParameterMetaDataLog) << "Invalid bitmask value, name:" << name << " type:" << type
                                             << " value:" << bitValue << " error: toUInt failed";
            return;
        }
        const QVariant bitVariant = bitValueForType(metaData->type(), bitValue);
        if (!bitVariant.isValid()) {
            qCDebug(APMParameterMetaDataLog) << "Invalid type for bitmask, name:" << name << " type:" << type;
            return;
        }
        QVariant typedValue;
        QString errorString;
        if (!metaData->convertAndValidateRaw(bitVariant, false, typedValue, errorString)) {
            qCDebug(APMParameterMetaDataLog) << "Invalid bitmask value, name:" << name << " type:" << type
                                             << " value:" << bitVariant << " error:" << errorString;
            return;
        }
        strings.append(description);
        values.append(typedValue);
    }
    if (!strings.isEmpty()) {
        metaData->setBitmaskInfo(strings, values);
    }
}

void setIncrement(FactMetaData* metaData, const QString& name, const APMFactMetaDataRaw& rawMetaData)
{
    if (rawMetaData.incrementSize.isEmpty()) {
        return;
    }
    bool ok = false;
    // Parsed as a double whatever the parameter's type, and not passed through
    // convertAndValidateRaw as limits and codes are. Unreadable text is logged and the increment
    // is left alone.
    const double increment = rawMetaData.incrementSize.toDouble(&ok);
    if (ok) {
        metaData->setRawIncrement(increment);
    } else {
        qCDebug(APMParameterMetaDataLog) << "Invalid value for increment, name:" << name
                                         << " increment:" << rawMetaData.incrementSize;
    }
}

// Gains of the PID controllers need more places than the type default.
bool isPidGain(const QString& name, FactMetaData::ValueType_t type)
{
    using Type = FactMetaData::ValueType_t;
    // "ATC_RAT_RLL_P" matches as a Float but not as an Int32. The underscore is part of the test,
    // so a name that merely ends in the letter P does not match.
    return (type == Type::Float || type == Type::Double)
        && (name.endsWith(QLatin1String("_P")) || name.endsWith(QLatin1String("_I"))
            || name.endsWith(QLatin1String("_D")));
}

} // namespace

// Everything read from one metadata file. The map holds plain pointers, while the QObject named
// records owns what they point to, so a record pointer is valid only as long as some shared_ptr
// keeps the catalog alive.
struct APMParameterMetaData::Catalog {
    // The parent of every record.
    QObject records;
    // Category ("ArduCopter", "libraries", ...) to its parameters.
    QMap<QString, NameToRawMap> vehicleCategoryToNameMap;
};

// One table for the whole process, created on first use. It holds a reference to each catalog, so
// records outlive the instance that loaded them and stay available to later ones.
QHash<QString, std::shared_ptr<const APMParameterMetaData::Catalog>>& APMParameterMetaData::_loadedCatalogs()
{
    static QHash<QString, std::shared_ptr<const Catalog>> catalogs;
    return catalogs;
}

// Working data of a single load. It is dropped when the load ends, except for the catalog, which
// passes to the instance and the shared table.
struct APMParameterMetaData::LoadState {
    // With None at the bottom, top() always has something to return: _loadEndElement pops only
    // Param, Parameters and Vehicles, each after checking that it is on top.
    LoadState() { xmlState.push(ApmXmlState::None); }

    std::shared_ptr<Catalog> catalog = std::make_shared<Catalog>();
    QStack<ApmXmlState> xmlState;
    QString currentCategory;
    // The record of the param element now open, owned by the catalog. It is null between
    // parameters, so a non-null value after the loop means that a parameter was left unfinished.
    APMFactMetaDataRaw* rawMetaData = nullptr;
    // The parameters first seen in the current parameters element, by group.
    GroupMembers groupMembers;
};

APMParameterMetaData::APMParameterMetaData(QObject* parent)
    : QObject(parent)
{
}

// Loads at most once per instance. Later calls return at once, even when they name a different
// file.
void APMParameterMetaData::loadParameterFactMetaDataFile(const QString& metaDataFile)
{
    if (_parameterMetaDataLoaded) {
        return;
    }
    // Set before the file is opened, so an instance whose file could not be read does not try
    // again.
    _parameterMetaDataLoaded = true;
    // For a path not loaded so far, value() returns an empty pointer and the file is parsed.
    if (const std::shared_ptr<const Catalog> loaded = _loadedCatalogs().value(metaDataFile)) {
        _catalog = loaded;
        return;
    }
    qCDebug(APMParameterMetaDataLog) << "Loading parameter meta data:" << metaDataFile;

    // A file that cannot be read counts as an empty document: nothing to add.
    QFile xmlFile(metaDataFile);
    // Leaving here, or below for an empty file, stores nothing in the shared table, so another
    // instance asking for the same path opens the file again.
    if (!xmlFile.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray bytes = xmlFile.readAll();
    xmlFile.close();
    if (bytes.isEmpty()) {
        return;
    }

    QXmlStreamReader xml(bytes);
    LoadState state;
    // Each pass handles the current token and then moves on. atEnd() is also true after a parse
    // error, so malformed XML ends the loop as well, and hasError() tells the two apart
    // afterwards.
    while (!xml.atEnd()) {
        LoadStep step = LoadStep::Advance;
        if (xml.isStartElement()) {
            step = _loadStartElement(xml, state);
        } else if (xml.isEndElement()) {
            _loadEndElement(xml, state);
        }
        if (step == LoadStep::EndLoad) {
            break;
        }
        // After StayOnToken the reader already stands on the param's end tag. Reading on would
        // skip it, so _loadEndElement would not pop Param and the next param element would end the
        // load.
        if (step == LoadStep::Advance) {
            xml.readNext();
        }
    }
    // The records read before a fault stay and serve lookups, but not the
    // one the fault cut short.
    if (state.rawMetaData) {
        // The map entry goes first, since its key is read from the record and the map would
        // otherwise keep a dangling pointer. Deleting a QObject child also removes it from its
        // parent, so the catalog does not delete it twice.
        state.catalog->vehicleCategoryToNameMap[state.currentCategory].remove(state.rawMetaData->name);
        delete state.rawMetaData;
    }
    if (xml.hasError()) {
        qCWarning(APMParameterMetaDataLog) << "Badly formed XML, reading failed: " << xml.errorString();
    }
    _catalog = state.catalog;
    // A catalog cut short by a fault is stored too, so the same malformed file is not parsed again
    // by the next instance.
    _loadedCatalogs().insert(metaDataFile, _catalog);
}

// Checks a start tag against the state on top of the stack and says how the loop goes on. Tags
// that match none of the structural names are taken as the content of a param, which is why they
// are handled last.
APMParameterMetaData::LoadStep APMParameterMetaData::_loadStartElement(QXmlStreamReader& xml, LoadState& state)
{
    const QStringRef elementName = xml.name();
    const ApmXmlState top = state.xmlState.top();
    if (elementName == QLatin1String("paramfile")) {
        if (top != ApmXmlState::None) {
            qCWarning(APMParameterMetaDataLog) << "Badly formed XML, paramfile matched";
        }
        state.xmlState.push(ApmXmlState::ParamFile);
        return LoadStep::Advance;
    }
    if (elementName == QLatin1String("vehicles")) {
        // Libraries is not popped at its end tag, so a vehicles section is accepted only ahead of
        // libraries; after it, the top is no longer ParamFile and the load ends.
        if (top != ApmXmlState::ParamFile) {
            qCWarning(APMParameterMetaDataLog) << "Badly formed XML, vehicles matched";
            return LoadStep::EndLoad;
        }
        state.xmlState.push(ApmXmlState::Vehicles);
        return LoadStep::Advance;
    }
    if (elementName == QLatin1String("libraries")) {
        if (top != ApmXmlState::ParamFile) {
            qCWarning(APMParameterMetaDataLog) << "Badly formed XML, libraries matched";
            return LoadStep::EndLoad;
        }
        // Set here because library sections usually do not match a vehicle name; _startParameters
        // then leaves the category as it is, and their parameters gather under this one key.
        state.currentCategory = librariesCategory;
        state.xmlState.push(ApmXmlState::Libraries);
        return LoadStep::Advance;
    }
    if (elementName == QLatin1String("parameters")) {
        return _startParameters(xml, state);
    }
    if (elementName == QLatin1String("param")) {
        return _startParam(xml, state);
    }
    if (top != ApmXmlState::Param) {
        qCWarning(APMParameterMetaDataLog) << "Badly formed XML, while reading parameter fields wrong state";
        return LoadStep::EndLoad;
    }
    // Called on the first child of a param, and it consumes all the others too. A param without
    // children does not come here; its end tag goes straight to _loadEndElement.
    if (!parseParameterAttributes(xml, state.rawMetaData)) {
        qCDebug(APMParameterMetaDataLog) << "Badly formed XML, failed to read parameter attributes";
        return LoadStep::EndLoad;
    }
    // The reader stands on the param's end tag, which closes the parameter.
    return LoadStep::StayOnToken;
}

APMParameterMetaData::LoadStep APMParameterMetaData::_startParameters(QXmlStreamReader& xml, LoadState& state)
{
    const ApmXmlState top = state.xmlState.top();
    if (top != ApmXmlState::Vehicles && top != ApmXmlState::Libraries) {
        qCWarning(APMParameterMetaDataLog)
            << "Badly formed XML, parameters matched" << "but we don't have proper vehicle or libraries yet";
        return LoadStep::EndLoad;
    }
    const QXmlStreamAttributes attributes = xml.attributes();
    if (!attributes.hasAttribute(QLatin1String("name"))) {
        // No state is pushed for a section without a name, so a param inside it fails the check in
        // _startParam and ends the load.
        return LoadStep::Advance;
    }
    const QString sectionName = attributes.value(QLatin1String("name")).toString();
    // This is a search within the name, not a comparison, and the full section name becomes the
    // category. Lookups compare exactly, so only a section named just "ArduCopter" serves copters.
    if (sectionName.contains(vehicleSectionNames)) {
        state.xmlState.push(ApmXmlState::Parameters);
        state.currentCategory = sectionName;
        return LoadStep::Advance;
    }
    if (top == ApmXmlState::Libraries) {
        state.xmlState.push(ApmXmlState::Parameters);
        return LoadStep::Advance;
    }
    // The section of a vehicle kind this loader does not serve.
    qCDebug(APMParameterMetaDataVerboseLog) << "not interested in this block of parameters, skipping:" << sectionName;
    // Leaves the reader on the section's own end tag, and the loop then steps past it.
    // _loadEndElement does not see that tag, and the stack still has Vehicles on top for the next
    // section.
    xml.skipCurrentElement();
    if (xml.hasError()) {
        qCWarning(APMParameterMetaDataLog) << "something wrong with the xml, skip of the xml failed";
        return LoadStep::EndLoad;
    }
    return LoadStep::Advance;
}

APMParameterMetaData::LoadStep APMParameterMetaData::_startParam(QXmlStreamReader& xml, LoadState& state)
{
    if (state.xmlState.top() != ApmXmlState::Parameters) {
        qCWarning(APMParameterMetaDataLog)
            << "Badly formed XML, element param matched" << "while we are not yet in parameters";
        return LoadStep::EndLoad;
    }
    // Popped again at the param's end tag. The error return below leaves it in place, which does
    // no harm because the load ends there.
    state.xmlState.push(ApmXmlState::Param);

    const QXmlStreamAttributes attributes = xml.attributes();
    if (!attributes.hasAttribute(QLatin1String("name"))) {
        qCWarning(APMParameterMetaDataLog) << "Badly formed XML, parameter attribute name missing";
        return LoadStep::EndLoad;
    }
    // Vehicle sections write "ArduCopter:SYSID_THISMAV", libraries the bare name.
    const QString name = attributes.value(QLatin1String("name")).toString().section(QLatin1Char(':'), -1);
    const QString group = _parameterGroupFromName(name);
    const QString category = attributes.value(QLatin1String("user")).toString();
    const QString shortDescription = attributes.value(QLatin1String("humanName")).toString();
    const QString longDescription = attributes.value(QLatin1String("documentation")).toString();
    qCDebug(APMParameterMetaDataVerboseLog) << "Found parameter name:" << name << "short Desc:" << shortDescription
                                            << "longDescription:" << longDescription << "category: " << category
                                            << "group: " << group;

    // The reference matters: operator[] creates the category's map on first use, and the insert
    // below has to reach the catalog and not a copy.
    NameToRawMap& nameToRaw = state.catalog->vehicleCategoryToNameMap[state.currentCategory];
    APMFactMetaDataRaw* rawMetaData = nameToRaw.value(name);
    if (rawMetaData) {
        // A repeated definition refines the earlier record.
        qCDebug(APMParameterMetaDataLog) << "Duplicate parameter found:" << name;
    } else {
        rawMetaData = new APMFactMetaDataRaw(&state.catalog->records);
        nameToRaw.insert(name, rawMetaData);
        // Only a new name is counted. If a repeated one were added as well, a group with a single
        // parameter would seem to have two and would not be collapsed.
        state.groupMembers[group].append(name);
    }
    state.rawMetaData = rawMetaData;
    qCDebug(APMParameterMetaDataVerboseLog) << "inserting metadata for field" << name;

    rawMetaData->name = name;
    rawMetaData->group = group;
    rawMetaData->shortDescription = shortDescription;
    rawMetaData->longDescription = longDescription;
    // Unlike the descriptions, which are overwritten even with empty text, the category of an
    // earlier definition survives a repetition that has no "user" attribute.
    if (!category.isEmpty()) {
        rawMetaData->category = category;
    }
    return LoadStep::Advance;
}

void APMParameterMetaData::_loadEndElement(QXmlStreamReader& xml, LoadState& state)
{
    const QStringRef elementName = xml.name();
    // An end tag only closes the state its own start tag opened, so a
    // section the loader did not take cannot unwind the states around it.
    if (elementName == QLatin1String("param") && state.xmlState.top() == ApmXmlState::Param) {
        qCDebug(APMParameterMetaDataVerboseLog) << "done loading parameter";
        state.xmlState.pop();
        state.rawMetaData = nullptr;
    } else if (elementName == QLatin1String("parameters")) {
        qCDebug(APMParameterMetaDataVerboseLog) << "end of parameters for category: " << state.currentCategory;
        // value() returns a copy of the map, but its pointers lead to the same records, so the new
        // group names do reach the catalog. This must run before groupMembers is cleared, which
        // makes the count start afresh for each section.
        _collapseSingleMemberGroups(state.catalog->vehicleCategoryToNameMap.value(state.currentCategory),
                                    state.groupMembers);
        state.groupMembers.clear();
        if (state.xmlState.top() == ApmXmlState::Parameters) {
            state.xmlState.pop();
        }
    } else if (elementName == QLatin1String("vehicles") && state.xmlState.top() == ApmXmlState::Vehicles) {
        qCDebug(APMParameterMetaDataVerboseLog) << "vehicles end here, libraries will follow";
        state.xmlState.pop();
    }
}

// Expects the reader on the param's first child and returns true once it stands on the param's end
// tag. False means that the document ended or broke before that tag.
bool APMParameterMetaData::parseParameterAttributes(QXmlStreamReader& xml, APMFactMetaDataRaw* rawMetaData)
{
    // Collected locally, so the values of a repeated definition replace the earlier ones and are
    // not appended to them. If the repetition lists no values, the earlier ones stay.
    APMFactMetaDataRaw::ValueList values;
    while (!(xml.isEndElement() && xml.name() == QLatin1String("param"))) {
        // Without this test the loop would not end on a truncated file, since readNext cannot
        // produce the awaited end tag any more.
        if (xml.atEnd()) {
            return false;
        }
        if (xml.isStartElement()) {
            const QStringRef elementName = xml.name();
            if (elementName == QLatin1String("field")) {
                readField(xml, rawMetaData);
            } else if (elementName == QLatin1String("value")) {
                // The code has to be taken before readElementText, which leaves the start tag and
                // its attributes behind.
                const QString code = xml.attributes().value(QLatin1String("code")).toString();
                const QString description = xml.readElementText();
                qCDebug(APMParameterMetaDataVerboseLog)
                    << "read value parameter " << "value desc: " << description << "code: " << code;
                values.append(qMakePair(code, description));
                rawMetaData->values = values;
            } else if (elementName != QLatin1String("values") && elementName != QLatin1String("bitmask")
                       && elementName != QLatin1String("bit")) {
                // Newer files repeat the Bitmask field as bitmask/bit elements,
                // which add nothing to it.
                qCWarning(APMParameterMetaDataLog) << "Unknown parameter element in XML: " << elementName;
            }
        }
        // Steps into wrapper elements such as "values", whose children then come up as start tags
        // of their own. After a field or value whose text was read, it steps past the end tag.
        xml.readNext();
    }
    return true;
}

// Returns a new object on each call, owned by this instance, and does not return null: a parameter
// without a record gets the category "Advanced" and a group derived from its name.
FactMetaData* APMParameterMetaData::getMetaDataForFact(const QString& name, MAV_TYPE vehicleType,
                                                       FactMetaData::ValueType_t type)
{
    const QString category = _vehicleCategoryForMavType(vehicleType);
    const APMFactMetaDataRaw* rawMetaData = _findRawMetaData(name, category);
    // Older Rover files name their vehicle section "APMrover2".
    if (!rawMetaData && category == QLatin1String("Rover")) {
        rawMetaData = _findRawMetaData(name, QStringLiteral("APMrover2"));
    }

    auto* metaData = new FactMetaData(type, this);
    if (!rawMetaData) {
        metaData->setCategory(QStringLiteral("Advanced"));
        metaData->setGroup(_parameterGroupFromName(name));
        qCDebug(APMParameterMetaDataLog) << "No metaData for " << name << "using generic metadata";
        return metaData;
    }

    metaData->setName(rawMetaData->name);
    if (!rawMetaData->category.isEmpty()) {
        metaData->setCategory(rawMetaData->category);
    }
    metaData->setGroup(rawMetaData->group);
    metaData->setVehicleRebootRequired(rawMetaData->rebootRequired);
    metaData->setReadOnly(rawMetaData->readOnly);
    if (!rawMetaData->shortDescription.isEmpty()) {
        metaData->setShortDescription(rawMetaData->shortDescription);
    }
    if (!rawMetaData->longDescription.isEmpty()) {
        metaData->setLongDescription(rawMetaData->longDescription);
    }
    if (!rawMetaData->units.isEmpty()) {
        metaData->setRawUnits(rawMetaData->units);
    }
    // Limits come first because the codes and bits that follow go through the same validating
    // call. With a minimum of 0, a code of -1 is refused and takes the whole enumeration with it.
    setLimits(metaData, name, *rawMetaData);
    setEnumeration(metaData, name, *rawMetaData);
    setBitmask(metaData, name, *rawMetaData);
    setIncrement(metaData, name, *rawMetaData);
    if (isPidGain(name, type)) {
        constexpr int pidGainDecimalPlaces = 6;
        metaData->setDecimalPlaces(pidGainDecimalPlaces);
    }
    return metaData;
}

APMFactMetaDataRaw* APMParameterMetaData::_findRawMetaData(const QString& name, const QString& category) const
{
    // There is no catalog before the first load, or when the file was unreadable or empty.
    if (!_catalog) {
        return nullptr;
    }
    const QMap<QString, NameToRawMap>& categories = _catalog->vehicleCategoryToNameMap;
    // value() gives null for an unknown category or name and adds nothing to the shared maps. A
    // vehicle's own record takes precedence over a library record of the same name.
    APMFactMetaDataRaw* rawMetaData = categories.value(category).value(name);
    if (!rawMetaData) {
        rawMetaData = categories.value(librariesCategory).value(name);
    }
    return rawMetaData;
}

void APMParameterMetaData::getParameterMetaDataVersionInfo(const QString& metaDataFile, int& majorVersion,
                                                           int& minorVersion)
{
    // The whole name must match, and each number is a single digit: "Params.3.5.xml" gives 3 and
    // 5, while "Params.3.10.xml" does not match and leaves both at -1.
    static const QRegularExpression versionInName(
        QRegularExpression::anchoredPattern(QStringLiteral(".*\\.([0-9])\\.([0-9])\\.xml")));
    majorVersion = -1;
    minorVersion = -1;
    const QRegularExpressionMatch match = versionInName.match(metaDataFile);
    if (!match.hasMatch()) {
        qWarning().noquote() << QStringLiteral("Unable to parse version from parameter meta data file name: '%1'")
                          .arg(metaDataFile);
        return;
    }
    majorVersion = match.captured(1).toInt();
    minorVersion = match.captured(2).toInt();
}

// The strings returned are lookup keys, so they have to equal the section names in the XML letter
// for letter.
QString APMParameterMetaData::_vehicleCategoryForMavType(MAV_TYPE vehicleType)
{
    switch (vehicleType) {
    case MAV_TYPE_FIXED_WING:
    case MAV_TYPE_VTOL_TAILSITTER_DUOROTOR:
    case MAV_TYPE_VTOL_TAILSITTER_QUADROTOR:
    case MAV_TYPE_VTOL_TILTROTOR:
    case MAV_TYPE_VTOL_FIXEDROTOR:
    case MAV_TYPE_VTOL_TAILSITTER:
    case MAV_TYPE_VTOL_TILTWING:
    case MAV_TYPE_VTOL_RESERVED5:
        return QStringLiteral("ArduPlane");
    case MAV_TYPE_QUADROTOR:
    case MAV_TYPE_COAXIAL:
    case MAV_TYPE_HELICOPTER:
    case MAV_TYPE_HEXAROTOR:
    case MAV_TYPE_OCTOROTOR:
    case MAV_TYPE_TRICOPTER:
        return QStringLiteral("ArduCopter");
    case MAV_TYPE_ANTENNA_TRACKER:
        return QStringLiteral("AntennaTracker");
    case MAV_TYPE_GROUND_ROVER:
    case MAV_TYPE_SURFACE_BOAT:
        return QStringLiteral("Rover");
    case MAV_TYPE_SUBMARINE:
        return QStringLiteral("ArduSub");
    default:
        // No section is stored under an empty category, so other vehicle types get library
        // parameters only.
        return {};
    }
}

QString APMParameterMetaData::_parameterGroupFromName(const QString& name)
{
    static const QRegularExpression trailingDigits(QStringLiteral("[0-9]+$"));
    // Numbered instances share one group: "SERVO1_MIN" and "SERVO12_MAX" both give "SERVO". A name
    // without an underscore is used whole, less any digits at its end.
    return name.section(QLatin1Char('_'), 0, 0).remove(trailingDigits);
}

// Moves a parameter that is alone in its group to the default group. If "SYSID_THISMAV" is the
// only SYSID name new in its section, the group "SYSID" disappears.
void APMParameterMetaData::_collapseSingleMemberGroups(const NameToRawMap& nameToRaw,
                                                       const GroupMembers& groupMembers)
{
    for (const QStringList& members : groupMembers) {
        if (members.count() == 1) {
            if (APMFactMetaDataRaw* rawMetaData = nameToRaw.value(members.first())) {
                rawMetaData->group = QLatin1String(FactMetaData::defaultGroup);
            }
        }
    }
}
