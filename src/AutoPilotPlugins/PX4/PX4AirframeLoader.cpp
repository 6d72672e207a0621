/*
 * Fills the shared airframe catalogue from an XML file, either a cached one or the one built in.
 * loadAirframeMetaData() picks the file, load() parses it, and the catalogue's loaded flag stops
 * further reads once one has succeeded. The parser walks the tokens in order and keeps a Position,
 * which says which elements may come next; a structural start tag in the wrong place ends the read
 * with false. The group's name and image are remembered and passed along with each airframe inside
 * it.
 */
#include "PX4AirframeLoader.h"

#include "AirframeCatalogue.h"
#include "TavLoggingCategory.h"

#include <QFile>
#include <QXmlStreamReader>

TAV_LOGGING_CATEGORY(PX4AirframeLoaderLog, "PX4AirframeLoaderLog")

namespace {

const QString builtInFile = QStringLiteral(":/AutoPilotPlugins/PX4/AirframeFactMetaData.xml");
// The oldest version stamp this reader understands.
constexpr int minimumVersion = 1;

// How deep the reader stands in the document. Start tags move it forward, None to InRoot to
// VersionFound to InGroup to InAirframe, and end tags move it back, so that a second airframe or
// group may follow the first.
enum class Position { None, InRoot, VersionFound, InGroup, InAirframe };

bool badlyFormed()
{
    qCWarning(PX4AirframeLoaderLog) << "Badly formed XML";
    return false;
}

} // namespace

QString PX4AirframeLoader::metaDataFile(const QString& cachedFile)
{
    return !cachedFile.isEmpty() && QFile::exists(cachedFile) ? cachedFile : builtInFile;
}

void PX4AirframeLoader::loadAirframeMetaData(const QString& cachedFile)
{
    AirframeCatalogue& catalogue = AirframeCatalogue::instance();
    // Each PX4AutoPilotPlugin calls this when constructed, so a second vehicle finds the catalogue
    // loaded and returns here.
    if (catalogue.loaded()) {
        return;
    }
    qCDebug(PX4AirframeLoaderLog) << "Loading PX4 airframe fact meta data";
    if (!catalogue.isEmpty()) {
        qCWarning(PX4AirframeLoaderLog) << "Internal error";
        return;
    }
    const QString path = metaDataFile(cachedFile);
    qCDebug(PX4AirframeLoaderLog) << "Loading meta data file:" << path;
    if (path != builtInFile) {
        // A cached file that a full disk cut short is not used in part: the
        // built-in file serves until a whole one is cached again.
        AirframeCatalogue cached;
        if (load(path, cached)) {
            catalogue = cached;
            // Has to follow the assignment, which copies the flag as well and so sets it to false.
            catalogue.setLoaded();
            return;
        }
        qCWarning(PX4AirframeLoaderLog) << "Cached airframe meta data refused, using the built-in file:" << path;
    }
    if (load(builtInFile, catalogue)) {
        catalogue.setLoaded();
    }
}

bool PX4AirframeLoader::load(const QString& path, AirframeCatalogue& catalogue)
{
    QFile file(path);
    if (!file.exists()) {
        qCWarning(PX4AirframeLoaderLog) << "Internal error";
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(PX4AirframeLoaderLog) << "Failed opening airframe XML";
        return false;
    }
    QXmlStreamReader xml(file.readAll());
    Position position = Position::None;
    QString groupName;
    QString groupImage;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // Elements read by readElementText() or skipCurrentElement() do not get here, as those
            // calls consume the end tag.
            const QStringRef name = xml.name();
            if (name == QLatin1String("airframe")) {
                position = Position::InGroup;
            } else if (name == QLatin1String("airframe_group")) {
                position = Position::VersionFound;
            } else if (name == QLatin1String("airframes")) {
                position = Position::InRoot;
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement) {
            continue;
        }
        const QStringRef name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (name == QLatin1String("airframes")) {
            if (position != Position::None) {
                return badlyFormed();
            }
            position = Position::InRoot;
        } else if (name == QLatin1String("version")) {
            if (position != Position::InRoot) {
                return badlyFormed();
            }
            bool isNumber = false;
            // The text must be a whole number: "abc" is badly formed, 0 is too old and 1 passes.
            const int version = xml.readElementText().toInt(&isNumber);
            if (!isNumber) {
                return badlyFormed();
            }
            if (version < minimumVersion) {
                qCWarning(PX4AirframeLoaderLog) << "Airframe version stamp too old, skipping load. Found:" << version
                                                << "Want: 3 File:" << path;
                return false;
            }
            position = Position::VersionFound;
        } else if (name == QLatin1String("airframe_version_major") ||
                   name == QLatin1String("airframe_version_minor")) {
            xml.skipCurrentElement();
        } else if (name == QLatin1String("airframe_group")) {
            // A group is accepted only after a version or after another group has closed, so a
            // file without a version is refused.
            if (position != Position::VersionFound) {
                qCDebug(PX4AirframeLoaderLog) << "Parameter version stamp not found, skipping load" << path;
                return false;
            }
            if (!attributes.hasAttribute(QLatin1String("name")) || !attributes.hasAttribute(QLatin1String("image"))) {
                return badlyFormed();
            }
            groupName = attributes.value(QLatin1String("name")).toString();
            groupImage = attributes.value(QLatin1String("image")).toString();
            qCDebug(PX4AirframeLoaderLog) << "Found group: " << groupName;
            position = Position::InGroup;
        } else if (name == QLatin1String("airframe")) {
            if (position != Position::InGroup || !attributes.hasAttribute(QLatin1String("name")) ||
                !attributes.hasAttribute(QLatin1String("id"))) {
                return badlyFormed();
            }
            const QString airframeName = attributes.value(QLatin1String("name")).toString();
            bool isNumber = false;
            const int id = attributes.value(QLatin1String("id")).toInt(&isNumber, 10);
            if (!isNumber) {
                return badlyFormed();
            }
            qCDebug(PX4AirframeLoaderLog) << "Found airframe name:" << airframeName << " type:" << groupName
                                          << " id:" << id;
            // Added at once, so a failure further on leaves this airframe in the catalogue;
            // loadAirframeMetaData() therefore reads a cached file into a catalogue of its own.
            catalogue.addAirframe(groupName, groupImage, airframeName, id);
            position = Position::InAirframe;
        } else if (position == Position::InAirframe) {
            // Details inside an airframe are passed over with all they contain, and the position
            // stays InAirframe until the airframe's own end tag.
            xml.skipCurrentElement();
        } else {
            return badlyFormed();
        }
    }
    // atEnd() is also true after a parse error, so a file cut short leaves the loop just as a
    // complete one does, and only this test tells them apart.
    if (xml.hasError()) {
        return badlyFormed();
    }
    return true;
}
