/*
 * Reads a JSON file that lists metadata types and keeps, per type number, the places and CRCs of
 * its files. setJson refuses the whole file when reading, parsing, key validation or the version
 * check fails; after that it judges the entries one at a time, so an unusable entry costs only
 * itself. Each entry with a type goes through _urisFromJson, and the accepted ones land in the map
 * that supportedTypes exposes.
 */
#include "CompInfoGeneral.h"

#include "JsonHelper.h"
#include "TavLoggingCategory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>
#include <utility>

TAV_LOGGING_CATEGORY(CompInfoGeneralLog, "CompInfoGeneralLog")

namespace {

constexpr const char* metadataTypesKey = "metadataTypes";
constexpr const char* typeKey = "type";
constexpr const char* uriKey = "uri";
constexpr const char* fileCrcKey = "fileCrc";
constexpr const char* uriFallbackKey = "uriFallback";
constexpr const char* fileCrcFallbackKey = "fileCrcFallback";
constexpr const char* translationUriKey = "translationUri";
constexpr const char* translationUriFallbackKey = "translationUriFallback";

constexpr int supportedGeneralVersion = 1;
// Also the fallback for a type that is missing or no integer, so an entry whose type is literally
// -1 is skipped as well.
constexpr int noType = -1;

// A CRC is written as a number or as a string of decimal digits; its low 32
// bits count. A value that is no 64-bit integer reads as 0.
uint32_t crcFromJson(const QJsonValue& value)
{
    qint64 crc = 0;
    if (value.isString()) {
        bool ok = false;
        crc = value.toString().toLongLong(&ok);
        if (!ok) {
            crc = 0;
        }
    } else {
        const double number = value.toDouble();
        // The bounds are powers of two, exact as doubles; outside them the
        // conversion would be undefined.
        constexpr double lowest = static_cast<double>(std::numeric_limits<qint64>::min());
        // The upper bound is exclusive because -lowest is 2^63, one more than the largest qint64.
        if (std::isfinite(number) && number >= lowest && number < -lowest) {
            crc = static_cast<qint64>(number);
        }
    }
    // The conversion wraps modulo 2^32, so a CRC written as -1 and one written as 4294967295 both
    // give 0xFFFFFFFF.
    return static_cast<uint32_t>(crc);
}

} // namespace

CompInfoGeneral::CompInfoGeneral(int type, uint8_t compId, Vehicle* vehicle, VehicleAccess vehicleAccess,
                                 QObject* parent)
    : CompInfo(type, compId, vehicle, std::move(vehicleAccess), parent)
{
}

void CompInfoGeneral::setJson(const QString& metadataJsonFileName)
{
    if (metadataJsonFileName.isEmpty()) {
        return;
    }

    QString errorString;
    QByteArray bytes;
    QJsonDocument document;
    if (!_readMetaDataFile(metadataJsonFileName, bytes, errorString) ||
        !JsonHelper::isJsonFile(bytes, document, errorString)) {
        qCWarning(CompInfoGeneralLog).noquote()
            << "Metadata json file open failed: compid:" << static_cast<int>(compId()) << errorString;
        return;
    }

    const QJsonObject root = document.object();
    const QList<JsonHelper::KeyValidateInfo> keyInfo = {
        {JsonHelper::jsonVersionKey, QJsonValue::Double, true},
        {metadataTypesKey, QJsonValue::Array, true},
    };
    if (!JsonHelper::validateKeys(root, keyInfo, errorString)) {
        qCWarning(CompInfoGeneralLog).noquote()
            << "Metadata json validation failed: compid:" << static_cast<int>(compId()) << errorString;
        return;
    }

    // A fractional version such as 1.5 passes the Double check above, but toInt turns it into 0,
    // so it is refused here.
    const int version = root.value(JsonHelper::jsonVersionKey).toInt();
    if (version != supportedGeneralVersion) {
        qCWarning(CompInfoGeneralLog) << "Metadata json unsupported version" << version;
        return;
    }

    const QJsonArray metadataTypes = root.value(metadataTypesKey).toArray();
    for (const QJsonValue& value : metadataTypes) {
        // An element that is no object becomes an empty one, which is then skipped for want of a
        // type.
        const QJsonObject entry = value.toObject();
        const int type = entry.value(typeKey).toInt(noType);
        if (type == noType) {
            continue;
        }
        const MetaDataUris uris = _urisFromJson(entry);
        // Only the main uri and CRC decide; the fallback and translation fields of a stored entry
        // may be empty.
        if (!uris.uri.isEmpty() && uris.fileCrcValid) {
            // A later entry of the same type replaces an earlier one.
            _supportedTypes[type] = uris;
            qCDebug(CompInfoGeneralLog).noquote() << "Metadata type : uri : crc" << type << uris.uri << uris.fileCrc;
        } else {
            qCDebug(CompInfoGeneralLog).noquote()
                << "Metadata missing fields: type:uri:crcValid" << type << uris.uri << uris.fileCrcValid;
        }
    }
}

CompInfo::MetaDataUris CompInfoGeneral::_urisFromJson(const QJsonObject& entry)
{
    MetaDataUris uris;
    uris.uri = entry.value(uriKey).toString();
    // Valid means that the key is present: a CRC text that cannot be parsed still counts, with the
    // value 0.
    uris.fileCrcValid = entry.contains(fileCrcKey);
    uris.fileCrc = crcFromJson(entry.value(fileCrcKey));
    uris.uriFallback = entry.value(uriFallbackKey).toString();
    uris.fileCrcFallbackValid = entry.contains(fileCrcFallbackKey);
    uris.fileCrcFallback = crcFromJson(entry.value(fileCrcFallbackKey));
    uris.translationUri = entry.value(translationUriKey).toString();
    uris.translationUriFallback = entry.value(translationUriFallbackKey).toString();
    return uris;
}
