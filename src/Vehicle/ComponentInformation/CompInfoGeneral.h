#pragma once

#include "CompInfo.h"

#include <QMap>

class QJsonObject;

// The general metadata of a component: which other metadata types it
// offers, and where their files lie.
class CompInfoGeneral : public CompInfo
{
    Q_OBJECT

public:
    CompInfoGeneral(int type, uint8_t compId, Vehicle* vehicle, VehicleAccess vehicleAccess, QObject* parent);

    // A file that cannot be used leaves the supported types as they were.
    void setJson(const QString& metadataJsonFileName) override;

    // Metadata type to its files; only types with a uri and a CRC.
    const QMap<int, MetaDataUris>& supportedTypes() const { return _supportedTypes; }

private:
    static MetaDataUris _urisFromJson(const QJsonObject& entry);

    QMap<int, MetaDataUris> _supportedTypes;
};
