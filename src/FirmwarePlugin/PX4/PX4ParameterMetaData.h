#pragma once

#include "FactMetaData.h"
#include "MAVLinkMessages.h"

#include <QMap>
#include <QObject>
#include <QString>

class QXmlStreamReader;

// The parameter metadata of PX4 firmware, read from one PX4 parameter XML
// file into one finished FactMetaData per parameter name. Every caller asking
// for a name shares that object; all of them are children of this object.
// Lives on the GUI thread.
class PX4ParameterMetaData : public QObject
{
    Q_OBJECT

public:
    explicit PX4ParameterMetaData(QObject* parent = nullptr);

    // Reads one file; a second call only warns.
    void loadParameterFactMetaDataFile(const QString& metaDataFile);
    // Never null: a name the file lacks gets generic metadata of the asked
    // type, kept for later calls. The vehicle type is not needed for PX4.
    FactMetaData* getMetaDataForFact(const QString& name, MAV_TYPE vehicleType, FactMetaData::ValueType_t type);
    // The parameter-set version stamped in a file; -1 for what is missing,
    // and for both when the file is not a whole XML document.
    static void getParameterMetaDataVersionInfo(const QString& metaDataFile, int& majorVersion, int& minorVersion);

private:
    // The working state of one load, defined with the loader.
    struct LoadState;

    bool _loadStartElement(QXmlStreamReader& xml, LoadState& state, const QString& metaDataFile);
    void _loadEndElement(QXmlStreamReader& xml, LoadState& state);
    bool _startVersion(QXmlStreamReader& xml, LoadState& state, const QString& metaDataFile);
    bool _startParameter(QXmlStreamReader& xml, LoadState& state);
    void _readParameterChild(QXmlStreamReader& xml, FactMetaData* metaData);

    static void _outputFileWarning(const QString& metaDataFile, const QString& error1, const QString& error2);

    bool _parameterMetaDataLoaded = false;
    QMap<QString, FactMetaData*> _mapParameterName2FactMetaData;
};
