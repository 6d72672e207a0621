/*
 * Reads the PX4 parameter description XML into a map from parameter name to FactMetaData and
 * answers lookups from it. The loader walks the document once as a token stream: start elements
 * move a small state machine forward and fill the current parameter, and end elements move it
 * back. The map lasts as long as the object, while the parsing state lasts for one load. Load
 * before the first lookup, because a lookup of an unknown name stores a generic entry that the
 * loader would then take for a duplicate. Reading the version numbers is a separate pass that
 * touches neither the map nor the loaded flag.
 */
#include "PX4ParameterMetaData.h"

#include "TavLoggingCategory.h"

#include <QFile>
#include <QXmlStreamReader>

TAV_LOGGING_CATEGORY(PX4ParameterMetaDataLog, "PX4ParameterMetaDataLog")

namespace {

// How deep the loader is in the document. Version means that the format stamp was read and no
// group is open, so it is also the state between two groups. Parameter covers everything nested
// inside a parameter, including its value lists.
enum class Px4XmlState { None, Parameters, Version, Group, Parameter };

// Files stamped with an older format lack what the loader relies on.
constexpr int minimumFileFormatVersion = 3;
// Bit 31 would not fit the signed 32-bit values PX4 bitmasks are written in.
constexpr unsigned firstInvalidBitIndex = 31;

// Ends the load.
bool badlyFormedXml()
{
    qWarning() << "Badly formed XML";
    return false;
}

// Each newline becomes one space, so indentation in the file survives as repeated spaces. Like any
// readElementText call, this leaves the reader on the element's end tag.
QString oneLineText(QXmlStreamReader& xml)
{
    return xml.readElementText().replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

// Lives on the stack of one load. metaData is set only between the start and the end of a
// parameter, which is how the load recognises one that was cut short.
struct PX4ParameterMetaData::LoadState {
    Px4XmlState xmlState = Px4XmlState::None;
    QString factGroup;
    // The parameter being read.
    QString parameterName;
    FactMetaData* metaData = nullptr;
    // Set for a repeated name, whose child elements are not read.
    bool skipParameter = false;
};

PX4ParameterMetaData::PX4ParameterMetaData(QObject* parent)
    : QObject(parent)
{
}

void PX4ParameterMetaData::loadParameterFactMetaDataFile(const QString& metaDataFile)
{
    qCDebug(ParameterManagerLog) << "PX4ParameterMetaData::loadParameterFactMetaDataFile" << metaDataFile;
    if (_parameterMetaDataLoaded) {
        qWarning() << "Internal error: parameter meta data loaded more than once";
        return;
    }
    // Set before the file is opened, so a load that fails on a missing or unreadable file cannot
    // be retried on this object.
    _parameterMetaDataLoaded = true;
    qCDebug(PX4ParameterMetaDataLog) << "Loading parameter meta data:" << metaDataFile;

    QFile xmlFile(metaDataFile);
    if (!xmlFile.exists()) {
        qWarning() << "Internal error: metaDataFile mission" << metaDataFile;
        return;
    }
    if (!xmlFile.open(QIODevice::ReadOnly)) {
        qWarning() << "Internal error: Unable to open parameter file:" << metaDataFile << xmlFile.errorString();
        return;
    }
    const QByteArray bytes = xmlFile.readAll();
    xmlFile.close();

    QXmlStreamReader xml(bytes);
    LoadState state;
    while (!xml.atEnd()) {
        if (xml.isStartElement()) {
            // False stops the load for a structural fault, an unsuitable format version or an
            // unknown type. The XML may still be well formed then, so the hasError check after the
            // loop covers only what the parser itself rejects.
            if (!_loadStartElement(xml, state, metaDataFile)) {
                break;
            }
        } else if (xml.isEndElement()) {
            _loadEndElement(xml, state);
        }
        // Elements read as text leave the reader on their own end tag, and this step moves past
        // it. _loadEndElement therefore sees the end tags only of elements that were not read that
        // way, such as parameter and group.
        xml.readNext();
    }
    // The metadata stored before a fault stays and serves lookups, but not
    // the parameter the fault cut short.
    if (state.metaData) {
        // For a repeated name this drops the entry altogether; the earlier definition was already
        // replaced in the map and does not come back.
        _mapParameterName2FactMetaData.remove(state.parameterName);
        delete state.metaData;
    }
    if (xml.hasError()) {
        qWarning() << "Badly formed XML" << xml.errorString();
    }
}

// Returns true to go on and false to end the load. The known structural elements are matched
// first, each with the state it requires.
bool PX4ParameterMetaData::_loadStartElement(QXmlStreamReader& xml, LoadState& state, const QString& metaDataFile)
{
    const QString elementName = xml.name().toString();
    if (elementName == QLatin1String("parameters")) {
        if (state.xmlState != Px4XmlState::None) {
            return badlyFormedXml();
        }
        state.xmlState = Px4XmlState::Parameters;
        return true;
    }
    if (elementName == QLatin1String("version")) {
        return _startVersion(xml, state, metaDataFile);
    }
    if (elementName == QLatin1String("parameter_version_major")
        || elementName == QLatin1String("parameter_version_minor")) {
        // Only the version operation reads these.
        return true;
    }
    if (elementName == QLatin1String("group")) {
        // A group is accepted only after the version stamp or after the end of another group. In a
        // file without a stamp the state is still Parameters here, and nothing is loaded.
        if (state.xmlState != Px4XmlState::Version) {
            qDebug() << "Parameter version stamp not found, skipping load" << metaDataFile;
            return false;
        }
        state.xmlState = Px4XmlState::Group;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (!attributes.hasAttribute(QLatin1String("name"))) {
            return badlyFormedXml();
        }
        state.factGroup = attributes.value(QLatin1String("name")).toString();
        qCDebug(PX4ParameterMetaDataLog) << "Found group: " << state.factGroup;
        return true;
    }
    if (elementName == QLatin1String("parameter")) {
        return _startParameter(xml, state);
    }
    // Whatever was not matched above must sit inside a parameter. An unknown element there is
    // merely logged by _readParameterChild, while the same element outside a parameter ends the
    // load.
    if (state.xmlState != Px4XmlState::Parameter) {
        return badlyFormedXml();
    }
    if (!state.skipParameter) {
        _readParameterChild(xml, state.metaData);
    }
    return true;
}

// Accepts the stamp directly below the root and only once, because the state has moved on when a
// second one arrives. Format 3 passes and 2 is refused.
bool PX4ParameterMetaData::_startVersion(QXmlStreamReader& xml, LoadState& state, const QString& metaDataFile)
{
    if (state.xmlState != Px4XmlState::Parameters) {
        return badlyFormedXml();
    }
    state.xmlState = Px4XmlState::Version;
    bool ok = false;
    const int fileFormatVersion = xml.readElementText().toInt(&ok);
    if (!ok) {
        return badlyFormedXml();
    }
    if (fileFormatVersion < minimumFileFormatVersion) {
        qDebug() << "Parameter version stamp too old, skipping load. Found:" << fileFormatVersion
                 << "Want: 3 File:" << metaDataFile;
        return false;
    }
    return true;
}

// Creates the metadata from the element's attributes; the child elements complete it later. Name
// and type are required, and the other attributes have fallbacks.
bool PX4ParameterMetaData::_startParameter(QXmlStreamReader& xml, LoadState& state)
{
    if (state.xmlState != Px4XmlState::Group) {
        return badlyFormedXml();
    }
    state.xmlState = Px4XmlState::Parameter;

    const QXmlStreamAttributes attributes = xml.attributes();
    if (!attributes.hasAttribute(QLatin1String("name")) || !attributes.hasAttribute(QLatin1String("type"))) {
        return badlyFormedXml();
    }
    const QString name = attributes.value(QLatin1String("name")).toString();
    const QString typeName = attributes.value(QLatin1String("type")).toString();
    const QString defaultValue = attributes.value(QLatin1String("default")).toString();
    QString category = attributes.value(QLatin1String("category")).toString();
    if (category.isEmpty()) {
        category = QStringLiteral("Standard");
    }
    const bool volatileValue = attributes.value(QLatin1String("volatile")) == QLatin1String("true");
    // A volatile parameter is read-only even if the file says readonly="false". Both attributes
    // must be exactly "true" in lower case to count.
    const bool readOnly = volatileValue || attributes.value(QLatin1String("readonly")) == QLatin1String("true");
    qCDebug(PX4ParameterMetaDataLog) << "Found parameter name:" << name << " type:" << typeName
                                     << " default:" << defaultValue;

    bool unknownType = false;
    const FactMetaData::ValueType_t type = FactMetaData::stringToType(typeName, unknownType);
    // One unknown type ends the whole load, not just this parameter. Parameters further down the
    // file then get generic metadata from getMetaDataForFact.
    if (unknownType) {
        qWarning() << "Parameter meta data with bad type:" << typeName << " name:" << name;
        return false;
    }

    // Parented to this object, because the map holds plain pointers and frees nothing.
    auto* metaData = new FactMetaData(type, this);
    state.parameterName = name;
    state.metaData = metaData;
    if (_mapParameterName2FactMetaData.contains(name)) {
        // The later definition wins, but only with its type.
        qCWarning(PX4ParameterMetaDataLog) << "Duplicate parameter found:" << name;
        // The replaced object is no longer found by lookups but remains a child of this one, so
        // pointers handed out earlier stay valid.
        _mapParameterName2FactMetaData[name] = metaData;
        // The new entry has only its type: the name, group, category and default below are not
        // set, and the children are skipped.
        state.skipParameter = true;
        return true;
    }
    _mapParameterName2FactMetaData.insert(name, metaData);
    metaData->setName(name);
    metaData->setCategory(category);
    metaData->setGroup(state.factGroup);
    metaData->setReadOnly(readOnly);
    metaData->setVolatileValue(volatileValue);

    // An absent attribute reads as an empty string and leaves the parameter without a default,
    // whereas "0" is a real default.
    if (!defaultValue.isEmpty()) {
        QVariant typedValue;
        QString errorString;
        if (metaData->convertAndValidateRaw(defaultValue, false, typedValue, errorString)) {
            metaData->setRawDefaultValue(typedValue);
        } else {
            qCWarning(PX4ParameterMetaDataLog) << "Invalid default value, name:" << name << " type:" << typeName
                                               << " default:" << defaultValue << " error:" << errorString;
        }
    }
    return true;
}

// Called for each element inside a parameter, including nested value and bit elements. A number
// that does not convert is logged and its property left as it was, so one bad child costs neither
// the parameter nor the rest of the file.
void PX4ParameterMetaData::_readParameterChild(QXmlStreamReader& xml, FactMetaData* metaData)
{
    const QString elementName = xml.name().toString();
    const QString name = metaData->name();
    const int type = static_cast<int>(metaData->type());
    QVariant typedValue;
    QString errorString;

    if (elementName == QLatin1String("short_desc")) {
        const QString text = oneLineText(xml);
        qCDebug(PX4ParameterMetaDataLog) << "Short description:" << text;
        metaData->setShortDescription(text);
    } else if (elementName == QLatin1String("long_desc")) {
        const QString text = oneLineText(xml);
        qCDebug(PX4ParameterMetaDataLog) << "Long description:" << text;
        metaData->setLongDescription(text);
    } else if (elementName == QLatin1String("min")) {
        const QString text = xml.readElementText();
        qCDebug(PX4ParameterMetaDataLog) << "Min:" << text;
        // The text is converted to the parameter's own type, so the limit is stored in the same
        // type as the values it bounds.
        if (metaData->convertAndValidateRaw(text, false, typedValue, errorString)) {
            metaData->setRawMin(typedValue);
        } else {
            qCWarning(PX4ParameterMetaDataLog) << "Invalid min value, name:" << name << " type:" << type
                                               << " min:" << text << " error:" << errorString;
        }
    } else if (elementName == QLatin1String("max")) {
        const QString text = xml.readElementText();
        qCDebug(PX4ParameterMetaDataLog) << "Max:" << text;
        if (metaData->convertAndValidateRaw(text, false, typedValue, errorString)) {
            metaData->setRawMax(typedValue);
        } else {
            qCWarning(PX4ParameterMetaDataLog) << "Invalid max value, name:" << name << " type:" << type
                                               << " max:" << text << " error:" << errorString;
        }
    } else if (elementName == QLatin1String("unit")) {
        const QString text = xml.readElementText();
        qCDebug(PX4ParameterMetaDataLog) << "Unit:" << text;
        metaData->setRawUnits(text);
    } else if (elementName == QLatin1String("decimal")) {
        const QString text = xml.readElementText();
        qCDebug(PX4ParameterMetaDataLog) << "Decimal:" << text;
        bool ok = false;
        // Parsing as unsigned refuses "-1" and "2.5" alike, and the decimal places then stay as
        // they were.
        const uint decimalPlaces = text.toUInt(&ok);
        if (ok) {
            metaData->setDecimalPlaces(static_cast<int>(decimalPlaces));
        } else {
            qCWarning(PX4ParameterMetaDataLog) << "Invalid decimals value, name:" << name << " type:" << type
                                               << " decimals:" << text << " error: invalid number";
        }
    } else if (elementName == QLatin1String("reboot_required")) {
        const QString text = xml.readElementText();
        qCDebug(PX4ParameterMetaDataLog) << "RebootRequired:" << text;
        // Unlike the volatile and readonly attributes, this text matches in any letter case. Other
        // text leaves the flag untouched.
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            metaData->setVehicleRebootRequired(true);
        }
    } else if (elementName == QLatin1String("values") || elementName == QLatin1String("bitmask")) {
        // Their value and bit children follow.
    } else if (elementName == QLatin1String("value")) {
        // The attribute must be read before the text, because readElementText moves the reader to
        // the end tag, where the attributes are gone.
        const QString code = xml.attributes().value(QLatin1String("code")).toString();
        const QString description = xml.readElementText();
        qCDebug(PX4ParameterMetaDataLog) << "parameter value:" << "value desc:" << description << "code:" << code;
        if (metaData->convertAndValidateRaw(code, false, typedValue, errorString)) {
            metaData->addEnumInfo(description, typedValue);
        } else {
            qCDebug(PX4ParameterMetaDataLog) << "Invalid enum value, name:" << name << " type:" << type
                                             << " value:" << code << " error:" << errorString;
        }
    } else if (elementName == QLatin1String("increment")) {
        const QString text = xml.readElementText();
        bool ok = false;
        const double increment = text.toDouble(&ok);
        if (ok) {
            metaData->setRawIncrement(increment);
        } else {
            qCWarning(PX4ParameterMetaDataLog) << "Invalid value for increment, name:" << name
                                               << " increment:" << text;
        }
    } else if (elementName == QLatin1String("boolean")) {
        // The entries go in even when 1 or 0 do not convert; the fact then
        // shows the labels over whatever the vehicle reports.
        metaData->convertAndValidateRaw(1, true, typedValue, errorString);
        metaData->addEnumInfo(tr("Enabled"), typedValue);
        metaData->convertAndValidateRaw(0, true, typedValue, errorString);
        metaData->addEnumInfo(tr("Disabled"), typedValue);
    } else if (elementName == QLatin1String("bit")) {
        bool ok = false;
        // A missing or non-numeric index skips the bit without a log message. As with value, the
        // index is taken before the text is read.
        const uint indexValue = xml.attributes().value(QLatin1String("index")).toUInt(&ok);
        if (!ok) {
            return;
        }
        const quint8 index = static_cast<quint8>(indexValue);
        const QString description = xml.readElementText();
        qCDebug(PX4ParameterMetaDataLog) << "parameter value:" << "index:" << index << "description:" << description;
        if (index >= firstInvalidBitIndex) {
            qCWarning(PX4ParameterMetaDataLog) << "Invalid value for bitmask, bit:" << index;
            return;
        }
        // The fact stores the mask, not the position: index 3 gives 8, and the highest accepted
        // index, 30, gives 1073741824.
        const qint32 bitValue = qint32(1) << index;
        if (metaData->convertAndValidateRaw(bitValue, true, typedValue, errorString)) {
            metaData->addBitmaskInfo(description, typedValue);
        } else {
            qCDebug(PX4ParameterMetaDataLog) << "Invalid bitmask value, name:" << name << " type:" << type
                                             << " value:" << bitValue << " error:" << errorString;
        }
    } else {
        qCDebug(PX4ParameterMetaDataLog) << "Unknown element in XML: " << elementName;
    }
}

// Steps the state back out one level. End tags of other elements, such as values or bitmask,
// change nothing.
void PX4ParameterMetaData::_loadEndElement(QXmlStreamReader& xml, LoadState& state)
{
    const QStringRef elementName = xml.name();
    if (elementName == QLatin1String("parameter")) {
        // The default was checked against the type's range when the element
        // started; now the file's own range is known.
        FactMetaData* metaData = state.metaData;
        // A repeated parameter never had its default set, so it passes by this check.
        if (metaData && metaData->defaultValueAvailable()) {
            QVariant typedValue;
            QString errorString;
            // A default of 10 with a max of 5 passes the first check and is caught here. The
            // mismatch is only logged; the default stays in place.
            if (!metaData->convertAndValidateRaw(metaData->rawDefaultValue(), false, typedValue, errorString)) {
                qCWarning(PX4ParameterMetaDataLog)
                    << "Invalid default value, name:" << metaData->name() << " type:"
                    << static_cast<int>(metaData->type()) << " default:" << metaData->rawDefaultValue()
                    << " error:" << errorString;
            }
        }
        // From here on a fault no longer removes this parameter, since the load loop deletes only
        // what metaData still points to.
        state.metaData = nullptr;
        state.skipParameter = false;
        state.xmlState = Px4XmlState::Group;
    } else if (elementName == QLatin1String("group")) {
        // Back to Version, so another group may follow, while a parameter placed between groups
        // ends the load.
        state.xmlState = Px4XmlState::Version;
    } else if (elementName == QLatin1String("parameters")) {
        state.xmlState = Px4XmlState::Parameters;
    }
}

// The type argument matters only for a name that is not in the map; a known entry is returned with
// the type it already has. The result stays owned by this object.
FactMetaData* PX4ParameterMetaData::getMetaDataForFact(const QString& name, MAV_TYPE /*vehicleType*/,
                                                       FactMetaData::ValueType_t type)
{
    FactMetaData* metaData = _mapParameterName2FactMetaData.value(name);
    if (!metaData) {
        qCDebug(PX4ParameterMetaDataLog) << "No metaData for " << name << "using generic metadata";
        metaData = new FactMetaData(type, this);
        // Stored so that later lookups of the same name share one object instead of creating
        // another each time.
        _mapParameterName2FactMetaData.insert(name, metaData);
    }
    return metaData;
}

// Reports the two version numbers without loading any parameter, so it may be called before or
// after the load and for any file. A file that cannot be opened or parsed yields -1 for both.
void PX4ParameterMetaData::getParameterMetaDataVersionInfo(const QString& metaDataFile, int& majorVersion,
                                                           int& minorVersion)
{
    majorVersion = -1;
    minorVersion = -1;

    QFile xmlFile(metaDataFile);
    if (!xmlFile.exists()) {
        _outputFileWarning(metaDataFile, QStringLiteral("Does not exist"), QString());
        return;
    }
    if (!xmlFile.open(QIODevice::ReadOnly)) {
        _outputFileWarning(metaDataFile, QStringLiteral("Unable to open file"), xmlFile.errorString());
        return;
    }
    const QByteArray bytes = xmlFile.readAll();
    xmlFile.close();

    // Both numbers stand near the top of the file, but the whole document is
    // read: a file that a full disk cut short keeps its stamp, and must not
    // pass for one that describes every parameter.
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.isStartElement()) {
            bool ok = true;
            // The test for -1 makes the first occurrence count, and later elements of the same
            // name are passed over.
            if (majorVersion == -1 && xml.name() == QLatin1String("parameter_version_major")) {
                majorVersion = xml.readElementText().toInt(&ok);
                if (!ok) {
                    _outputFileWarning(metaDataFile,
                                       QStringLiteral("Unable to convert parameter_version_major value to int"),
                                       QString());
                    return;
                }
            } else if (minorVersion == -1 && xml.name() == QLatin1String("parameter_version_minor")) {
                minorVersion = xml.readElementText().toInt(&ok);
                if (!ok) {
                    _outputFileWarning(metaDataFile,
                                       QStringLiteral("Unable to convert parameter_version_minor value to int"),
                                       QString());
                    return;
                }
            }
        }
        xml.readNext();
    }
    if (xml.hasError()) {
        // Discards numbers already read, so a truncated file looks the same to the caller as one
        // without a version.
        majorVersion = -1;
        minorVersion = -1;
        _outputFileWarning(metaDataFile, QStringLiteral("Badly formed XML"), xml.errorString());
        return;
    }
    // The two are checked separately: a file with only a major version returns that number
    // together with -1 for the minor one, and logs one warning.
    if (majorVersion == -1) {
        _outputFileWarning(metaDataFile, QStringLiteral("parameter_version_major is missing"), QString());
    }
    if (minorVersion == -1) {
        _outputFileWarning(metaDataFile, QStringLiteral("parameter_version_minor tag is missing"), QString());
    }
}

// error2 holds the detail from the file or the parser and is empty when there is none. The three
// texts go through a single arg call, so a percent sign followed by a digit in the path is not
// taken for a placeholder.
void PX4ParameterMetaData::_outputFileWarning(const QString& metaDataFile, const QString& error1,
                                              const QString& error2)
{
    qWarning().noquote() << QStringLiteral("Internal Error: Parameter meta data file '%1'. %2. error: %3")
                                .arg(metaDataFile, error1, error2);
}
