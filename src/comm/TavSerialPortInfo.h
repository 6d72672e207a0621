#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>

class QSerialPortInfo;
class USBBoardCatalog;

// A serial port as the ground station sees it: what the system reports about
// the port, and which known USB board is behind it.
//
// The port's details are held here rather than inherited from
// QSerialPortInfo: Qt can only describe the ports it enumerates itself, and
// pseudo-terminals are not among them.
class TavSerialPortInfo
{
public:
    enum class BoardType_t {
        Pixhawk = 0,
        SiKRadio = 1,
        PX4Flow = 2,
        OpenPilot = 3,
        RTKGPS = 4,
        Unknown = 5,
    };

    // What the system reports about one port.
    struct Fields {
        QString portName;
        QString systemLocation;
        QString description;
        QString manufacturer;
        QString serialNumber;
        std::optional<quint16> vendorIdentifier;
        std::optional<quint16> productIdentifier;
    };

    // Lists the ports the system offers, in the system's order.
    using PortLister = std::function<QList<TavSerialPortInfo>()>;

    // A null port, as Qt's default-constructed port info.
    TavSerialPortInfo() = default;
    explicit TavSerialPortInfo(const Fields& fields);
    // Implicit, so Qt's port list converts freely.
    TavSerialPortInfo(const QSerialPortInfo& info);

    QString portName() const { return _fields.portName; }
    QString systemLocation() const { return _fields.systemLocation; }
    QString description() const { return _fields.description; }
    QString manufacturer() const { return _fields.manufacturer; }
    QString serialNumber() const { return _fields.serialNumber; }
    bool hasVendorIdentifier() const { return _fields.vendorIdentifier.has_value(); }
    bool hasProductIdentifier() const { return _fields.productIdentifier.has_value(); }
    // 0 when the port reports no id, as with Qt.
    quint16 vendorIdentifier() const { return _fields.vendorIdentifier.value_or(0); }
    quint16 productIdentifier() const { return _fields.productIdentifier.value_or(0); }
    bool isNull() const { return _isNull; }

    // Replaces the system's port list, for ports Qt cannot see; an empty
    // lister restores Qt's list.
    static void setPortLister(PortLister lister);

    // The ports worth offering: no operating-system ports, and only the
    // first port of a composite USB device.
    static QList<TavSerialPortInfo> availablePorts();

    // True with class and name when the port is a known board; otherwise
    // false with the class unknown and the name untouched.
    bool getBoardInfo(BoardType_t& boardType, QString& name) const;
    bool isBootloader() const;

private:
    // The recognition data, read from the resource on the first call.
    static const USBBoardCatalog& _loadJsonData();

    Fields _fields;
    bool _isNull = true;
};

Q_DECLARE_METATYPE(TavSerialPortInfo)
