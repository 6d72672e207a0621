#include "TavSerialPortInfo.h"

#include "TavLoggingCategory.h"
#include "USBBoardCatalog.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QSerialPortInfo>
#include <QStringList>
#include <QtDebug>

TAV_LOGGING_CATEGORY(TavSerialPortInfoLog, "TavSerialPortInfoLog")

namespace {

const char* const boardInfoResource = ":/json/USBBoardInfo.json";

// macOS lists each USB serial device twice, as a dial-in "tty." and a
// call-out "cu." node; only the call-out node can be opened without a
// carrier. The others are built-in Apple ports that never lead to a vehicle.
const char* const systemPortMarkers[] = {
    "tty.MALS", "tty.SOC", "tty.Bluetooth-Incoming-Port", "tty.usbserial", "tty.usbmodem",
};

// Some adapters report "0" for every unit, so it says nothing about which
// device a port belongs to.
const char* const meaninglessSerialNumber = "0";

// A port carrying a GPS's NMEA sentences beside the device's main port.
const char* const nmeaMarker = "NMEA";

using UsbIds = QPair<quint16, quint16>;
using SerialNumbersByIds = QHash<UsbIds, QStringList>;

struct PortListerSlot {
    QMutex mutex;
    TavSerialPortInfo::PortLister lister;
};

PortListerSlot& portListerSlot()
{
    static PortListerSlot slot;
    return slot;
}

QList<TavSerialPortInfo> qtPorts()
{
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    return QList<TavSerialPortInfo>(ports.cbegin(), ports.cend());
}

QList<TavSerialPortInfo> listedPorts()
{
    TavSerialPortInfo::PortLister lister;
    {
        QMutexLocker locker(&portListerSlot().mutex);
        lister = portListerSlot().lister;
    }
    return lister ? lister() : qtPorts();
}

bool isSystemPort(const TavSerialPortInfo& port)
{
    for (const char* marker : systemPortMarkers) {
        if (port.systemLocation().contains(QLatin1String(marker))) {
            return true;
        }
    }
    return false;
}

// A composite USB device shows one port per interface, all with the
// device's ids and serial number, and only its first port talks MAVLink. An
// NMEA port is kept, and does not claim the device either: otherwise the
// main port would vanish whenever the system lists the NMEA port first.
bool isSecondaryPort(const TavSerialPortInfo& port, SerialNumbersByIds& seen)
{
    const QString serialNumber = port.serialNumber();
    if (!port.hasVendorIdentifier() || !port.hasProductIdentifier() || serialNumber.isEmpty() ||
        serialNumber == QLatin1String(meaninglessSerialNumber) || port.description().contains(QLatin1String(nmeaMarker))) {
        return false;
    }
    QStringList& serialNumbers = seen[UsbIds(port.vendorIdentifier(), port.productIdentifier())];
    if (serialNumbers.contains(serialNumber)) {
        return true;
    }
    serialNumbers.append(serialNumber);
    return false;
}

} // namespace

TavSerialPortInfo::TavSerialPortInfo(const Fields& fields)
    : _fields(fields)
    , _isNull(false)
{
}

TavSerialPortInfo::TavSerialPortInfo(const QSerialPortInfo& info)
    : _isNull(info.isNull())
{
    _fields.portName = info.portName();
    _fields.systemLocation = info.systemLocation();
    _fields.description = info.description();
    _fields.manufacturer = info.manufacturer();
    _fields.serialNumber = info.serialNumber();
    if (info.hasVendorIdentifier()) {
        _fields.vendorIdentifier = info.vendorIdentifier();
    }
    if (info.hasProductIdentifier()) {
        _fields.productIdentifier = info.productIdentifier();
    }
}

void TavSerialPortInfo::setPortLister(PortLister lister)
{
    QMutexLocker locker(&portListerSlot().mutex);
    portListerSlot().lister = std::move(lister);
}

QList<TavSerialPortInfo> TavSerialPortInfo::availablePorts()
{
    QList<TavSerialPortInfo> ports;
    SerialNumbersByIds seen;
    for (const TavSerialPortInfo& port : listedPorts()) {
        if (isSystemPort(port)) {
            continue;
        }
        if (isSecondaryPort(port, seen)) {
            qCDebug(TavSerialPortInfoLog) << "Skipping secondary port on same device" << port.portName()
                                          << port.vendorIdentifier() << port.productIdentifier()
                                          << port.serialNumber();
            continue;
        }
        ports.append(port);
    }
    return ports;
}

bool TavSerialPortInfo::getBoardInfo(BoardType_t& boardType, QString& name) const
{
    boardType = BoardType_t::Unknown;
    const USBBoardCatalog& catalog = _loadJsonData();
    if (isNull()) {
        return false;
    }
    return catalog.recognise(*this, boardType, name);
}

bool TavSerialPortInfo::isBootloader() const
{
    BoardType_t boardType = BoardType_t::Unknown;
    QString name;
    return getBoardInfo(boardType, name) && boardType == BoardType_t::Pixhawk &&
           description().contains(QLatin1String("BL"));
}

const USBBoardCatalog& TavSerialPortInfo::_loadJsonData()
{
    // Read once per run, also when two threads ask first at the same time; a
    // broken file is not read again.
    static const USBBoardCatalog catalog = [] {
        USBBoardCatalog loaded;
        QString errorString;
        if (!loaded.load(QString::fromLatin1(boardInfoResource), errorString)) {
            qWarning().noquote() << errorString;
        }
        return loaded;
    }();
    return catalog;
}
