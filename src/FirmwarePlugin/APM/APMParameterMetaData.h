#pragma once

#include "FactMetaData.h"
#include "MAVLinkMessages.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class APMFactMetaDataRaw;
class QXmlStreamReader;

// The parameter metadata of ArduPilot firmware, read from one of ArduPilot's
// generated parameter-definition XML files. The file's texts are kept raw and
// turned into a fresh FactMetaData, a child of this object, on every lookup.
// A file is read once per run: every later object that loads it shares the
// raw records, so a vehicle that connects again does not parse it again.
// Lives on the GUI thread.
class APMParameterMetaData : public QObject
{
    Q_OBJECT

public:
    explicit APMParameterMetaData(QObject* parent = nullptr);

    // Reads one file; an object that has loaded before ignores every later call.
    void loadParameterFactMetaDataFile(const QString& metaDataFile);
    // Never null: names the file lacks get generic metadata.
    FactMetaData* getMetaDataForFact(const QString& name, MAV_TYPE vehicleType, FactMetaData::ValueType_t type);
    // The version carried in a file name ending in ".<major>.<minor>.xml"
    // with one digit each; -1 for both when the name has none.
    static void getParameterMetaDataVersionInfo(const QString& metaDataFile, int& majorVersion, int& minorVersion);
    // Reads the children of one param element into the record, leaving the
    // reader on the param's end tag; false when the document ends first.
    static bool parseParameterAttributes(QXmlStreamReader& xml, APMFactMetaDataRaw* rawMetaData);

private:
    using NameToRawMap = QMap<QString, APMFactMetaDataRaw*>;
    using GroupMembers = QMap<QString, QStringList>;
    // The raw records of one file, defined with the loader.
    struct Catalog;

    // The working state of one load, defined with the loader.
    struct LoadState;
    enum class LoadStep { Advance, StayOnToken, EndLoad };

    LoadStep _loadStartElement(QXmlStreamReader& xml, LoadState& state);
    void _loadEndElement(QXmlStreamReader& xml, LoadState& state);
    LoadStep _startParameters(QXmlStreamReader& xml, LoadState& state);
    LoadStep _startParam(QXmlStreamReader& xml, LoadState& state);
    APMFactMetaDataRaw* _findRawMetaData(const QString& name, const QString& category) const;

    // The catalogs of the files read so far, by path: the files ship with
    // the program and do not change while it runs.
    static QHash<QString, std::shared_ptr<const Catalog>>& _loadedCatalogs();
    static QString _vehicleCategoryForMavType(MAV_TYPE vehicleType);
    static QString _parameterGroupFromName(const QString& name);
    static void _collapseSingleMemberGroups(const NameToRawMap& nameToRaw, const GroupMembers& groupMembers);

    bool _parameterMetaDataLoaded = false;
    // Null until a file is loaded; shared with every object that loaded the
    // same file, and never changed once loaded.
    std::shared_ptr<const Catalog> _catalog;
};
