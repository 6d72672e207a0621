#pragma once

#include <QCoreApplication>
#include <QGeoCoordinate>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class QJsonDocument;

// Checks and helpers shared by every reader and writer of JSON files. Each
// check writes its error string only on failure, so several checks can share
// one string that the caller tests once.
class JsonHelper
{
    Q_DECLARE_TR_FUNCTIONS(JsonHelper)

public:
    // One row of a key table.
    struct KeyValidateInfo {
        QString key;
        QJsonValue::Type type;
        bool required;
    };

    static constexpr const char* jsonFileTypeKey = "fileType";
    static constexpr const char* jsonVersionKey = "version";
    // The program that wrote a mission or plan file.
    static constexpr const char* jsonGroundStationKey = "groundStation";

    static bool validateRequiredKeys(const QJsonObject& object, const QStringList& keys, QString& errorString);
    // A null passes where a Double is expected: it stands for NaN.
    static bool validateKeyTypes(const QJsonObject& object, const QStringList& keys,
                                 const QList<QJsonValue::Type>& types, QString& errorString);
    static bool validateKeys(const QJsonObject& object, const QList<KeyValidateInfo>& keyInfo, QString& errorString);
    // The number under key, present and of type Double, lies in [min, max]
    // (above min when minExclusive); NaN does not.
    static bool validateRange(const QJsonObject& object, const QString& key, double min, double max,
                              bool minExclusive, QString& errorString);
    // The number under key is a whole number in [min, max]: an enum value or a count.
    static bool validateWholeNumber(const QJsonObject& object, const QString& key, int min, int max,
                                    QString& errorString);

    static bool isJsonFile(const QByteArray& bytes, QJsonDocument& document, QString& errorString);
    static bool openJsonFile(const QString& fileName, QJsonDocument& document, QString& errorString);

    // Checks the "fileType"/"version" envelope of a file the user saved.
    static bool validateExternalJsonFile(const QJsonObject& object, const QString& expectedFileType,
                                         int maxSupportedVersion, int& version, QString& errorString);
    // Opens a JSON file shipped with the program (version 1 only) and
    // localises its texts; empty on failure.
    static QJsonObject openInternalJsonFile(const QString& fileName, const QString& expectedFileType, int& version,
                                            QString& errorString);

    // Coordinates are arrays [latitude, longitude(, altitude)]; null is NaN.
    static bool loadGeoCoordinate(const QJsonValue& value, bool altitudeRequired, QGeoCoordinate& coordinate,
                                  QString& errorString);
    static void saveGeoCoordinate(const QGeoCoordinate& coordinate, bool writeAltitude, QJsonValue& value);
    static bool loadGeoCoordinateArray(const QJsonValue& value, bool altitudeRequired, QVariantList& coordinates,
                                       QString& errorString);
    static bool loadGeoCoordinateList(const QJsonValue& value, QList<QGeoCoordinate>& coordinates,
                                      QString& errorString);
    static void saveGeoCoordinateArray(const QVariantList& coordinates, QJsonValue& value);

    static double doubleOrNaN(const QJsonValue& value);

private:
    static QStringList _localizationKeys(QJsonObject& object);
    static QJsonObject _localizeObject(const QJsonObject& object, const QString& context, const QStringList& keys);
    static QString _valueTypeName(QJsonValue::Type type);
};
