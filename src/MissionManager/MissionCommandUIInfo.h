#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

class MissionCmdParamInfo;
class QJsonObject;

// What the editor knows of one mission command: its names, picker category,
// behaviour flags and parameter descriptions, read from one MavCmdInfo
// command object. Firmware- and vehicle-specific files override parts of
// the generic description; the command tree merges them with _applyOverride.
class MissionCommandUIInfo : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QString category READ category CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(bool friendlyEdit READ friendlyEdit CONSTANT)
    Q_PROPERTY(QString friendlyName READ friendlyName CONSTANT)
    Q_PROPERTY(QString rawName READ rawName CONSTANT)
    Q_PROPERTY(bool isStandaloneCoordinate READ isStandaloneCoordinate CONSTANT)
    Q_PROPERTY(bool specifiesCoordinate READ specifiesCoordinate CONSTANT)
    Q_PROPERTY(bool specifiesAltitudeOnly READ specifiesAltitudeOnly CONSTANT)
    Q_PROPERTY(bool isLandCommand READ isLandCommand CONSTANT)
    Q_PROPERTY(bool isTakeoffCommand READ isTakeoffCommand CONSTANT)
    Q_PROPERTY(bool isLoiterCommand READ isLoiterCommand CONSTANT)
    Q_PROPERTY(int command READ intCommand CONSTANT)

public:
    explicit MissionCommandUIInfo(QObject* parent = nullptr);

    // Deep copy: the parameter infos are copied as children of this info.
    MissionCommandUIInfo& operator=(const MissionCommandUIInfo& other);

    QString category() const;
    QString description() const;
    bool friendlyEdit() const;
    QString friendlyName() const;
    QString rawName() const;
    bool isStandaloneCoordinate() const;
    bool specifiesCoordinate() const;
    bool specifiesAltitudeOnly() const;
    bool isLandCommand() const;
    bool isTakeoffCommand() const;
    bool isLoiterCommand() const;
    int intCommand() const { return _command; }

    // Fills an empty info from one command object. A full object (base file)
    // must name the command; an override object must not.
    bool loadJsonInfo(const QJsonObject& jsonObject, bool requireFullObject, QString& errorString);

    // The description of parameter 1 to 7, or null; showUI is false for a
    // missing parameter and for one the merged files removed.
    const MissionCmdParamInfo* getParamInfo(int param, bool& showUI) const;

    // Merges an override into this info. The other info's parameter infos
    // are shared, not copied, so it must live as long as this one.
    void _applyOverride(const MissionCommandUIInfo& uiInfo);

    static constexpr const char* categoryJsonKey = "category";
    static constexpr const char* descriptionJsonKey = "description";
    static constexpr const char* friendlyEditJsonKey = "friendlyEdit";
    static constexpr const char* friendlyNameJsonKey = "friendlyName";
    static constexpr const char* rawNameJsonKey = "rawName";
    static constexpr const char* standaloneCoordinateJsonKey = "standaloneCoordinate";
    static constexpr const char* specifiesCoordinateJsonKey = "specifiesCoordinate";
    static constexpr const char* specifiesAltitudeOnlyJsonKey = "specifiesAltitudeOnly";
    static constexpr const char* isLandCommandJsonKey = "isLandCommand";
    static constexpr const char* isTakeoffCommandJsonKey = "isTakeoffCommand";
    static constexpr const char* isLoiterCommandJsonKey = "isLoiterCommand";

private:
    bool _loadParamInfo(const QJsonObject& jsonObject, int param, QString& errorString);
    QString _withCommandPrefix(const QString& message) const;
    QString _stringValue(const char* key, const QString& fallback = QString()) const;
    // Takes the key made once by the caller: items ask for these flags on
    // every pass over the route.
    bool _boolValue(const QString& key) const;

    int _command = 0;
    QMap<QString, QVariant> _infoMap;
    QMap<int, MissionCmdParamInfo*> _paramInfoMap;
    QList<int> _paramRemoveList;
};
