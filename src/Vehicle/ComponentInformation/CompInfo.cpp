#include "CompInfo.h"

#include <QByteArray>
#include <QFile>

#include <utility>

CompInfo::CompInfo(int type, uint8_t compId, Vehicle* vehicle, VehicleAccess vehicleAccess, QObject* parent)
    : QObject(parent)
    , _vehicleAccess(std::move(vehicleAccess))
    , _type(type)
    , _vehicle(vehicle)
    , _compId(compId)
{
}

bool CompInfo::_readMetaDataFile(const QString& fileName, QByteArray& bytes, QString& errorString)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errorString = tr("File open failed: file:error %1 %2").arg(fileName, file.errorString());
        return false;
    }
    // One byte more than allowed tells a file at the limit from a larger one,
    // whatever size the file system reports.
    bytes = file.read(maxMetaDataFileBytes + 1);
    if (bytes.size() > maxMetaDataFileBytes) {
        bytes.clear();
        errorString = tr("File %1 is larger than %2 bytes").arg(fileName).arg(maxMetaDataFileBytes);
        return false;
    }
    return true;
}
