#include "CompInfoActuators.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QtDebug>

#include <utility>

CompInfoActuators::CompInfoActuators(int type, uint8_t compId, Vehicle* vehicle, VehicleAccess vehicleAccess,
                                     QObject* parent)
    : CompInfo(type, compId, vehicle, std::move(vehicleAccess), parent)
{
}

void CompInfoActuators::setJson(const QString& metadataJsonFileName)
{
    if (metadataJsonFileName.isEmpty() || !_vehicleAccess.setActuatorsMetaData) {
        return;
    }

    // Text that is no JSON is the actuator model's to judge, so only a file
    // that cannot be read at all is worth a word here.
    QByteArray bytes;
    QString errorString;
    if (!_readMetaDataFile(metadataJsonFileName, bytes, errorString)) {
        qWarning().noquote() << "Actuators metadata not read:" << errorString;
    }
    _vehicleAccess.setActuatorsMetaData(QJsonDocument::fromJson(bytes));
}
