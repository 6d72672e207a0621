/*
 * Holds the settings of a serial link and moves them between objects and stored settings. Loading
 * overwrites only the fields whose keys are present, so the member initialisers serve as defaults.
 * The display name is derived when the port name is set, but it is saved, loaded and copied as a
 * value of its own. The direct-USB flag is copied between objects yet has no stored key.
 */
#include "SerialConfiguration.h"

#include <QSettings>
#include <QtDebug>

namespace {

// These strings are the keys in stored settings, so changing one makes loadSettings() miss the
// values saved under the old key.
const QString baudKey = QStringLiteral("baud");
const QString dataBitsKey = QStringLiteral("dataBits");
const QString flowControlKey = QStringLiteral("flowControl");
const QString stopBitsKey = QStringLiteral("stopBits");
const QString parityKey = QStringLiteral("parity");
const QString portNameKey = QStringLiteral("portName");
const QString portDisplayNameKey = QStringLiteral("portDisplayName");

// Windows names ports beyond COM9 through its device namespace.
const QString deviceNamespacePrefix = QStringLiteral("\\\\.\\");

// A missing key leaves field as it was, which on a second load into the same object is the earlier
// value and not the default.
void readInt(const QSettings& settings, const QString& key, int& field)
{
    if (settings.contains(key)) {
        field = settings.value(key).toInt();
    }
}

void readString(const QSettings& settings, const QString& key, QString& field)
{
    if (settings.contains(key)) {
        field = settings.value(key).toString();
    }
}

} // namespace

SerialConfiguration::SerialConfiguration(const QString& name)
    : LinkConfiguration(name)
{
}

SerialConfiguration::SerialConfiguration(const SerialConfiguration& source)
    : LinkConfiguration(source)
    , _baud(source._baud)
    , _dataBits(source._dataBits)
    , _flowControl(source._flowControl)
    , _stopBits(source._stopBits)
    , _parity(source._parity)
    , _portName(source._portName)
    , _portDisplayName(source._portDisplayName)
    , _usbDirect(source._usbDirect)
{
}

void SerialConfiguration::setPortName(const QString& name)
{
    // Trimming comes before the comparison, so "COM12" with blanks around it counts as the same
    // port as "COM12".
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == _portName) {
        return;
    }
    _portName = trimmed;
    _portDisplayName = displayNameForPort(trimmed);
}

void SerialConfiguration::setUsbDirect(bool usbDirect)
{
    if (usbDirect == _usbDirect) {
        return;
    }
    _usbDirect = usbDirect;
    emit usbDirectChanged(usbDirect);
}

// Turns \\.\COM12 into COM12 and leaves names without the prefix, such as /dev/ttyUSB0, unchanged
// apart from outer blanks.
QString SerialConfiguration::displayNameForPort(const QString& name)
{
    QString displayName = name.trimmed();
    return displayName.remove(deviceNamespacePrefix);
}

// The rates are text in ascending order; setBaud() takes any number and is not limited to them.
QStringList SerialConfiguration::standardBaudRates()
{
    static const QStringList rates{
        QStringLiteral("2400"),   QStringLiteral("4800"),   QStringLiteral("9600"),   QStringLiteral("14400"),
        QStringLiteral("19200"),  QStringLiteral("38400"),  QStringLiteral("56000"),  QStringLiteral("57600"),
        QStringLiteral("115200"), QStringLiteral("128000"), QStringLiteral("230400"), QStringLiteral("256000"),
        QStringLiteral("460800"), QStringLiteral("500000"), QStringLiteral("921600"),
    };
    return rates;
}

void SerialConfiguration::loadSettings(QSettings& settings, const QString& root)
{
    settings.beginGroup(root);
    readInt(settings, baudKey, _baud);
    readInt(settings, dataBitsKey, _dataBits);
    readInt(settings, flowControlKey, _flowControl);
    readInt(settings, stopBitsKey, _stopBits);
    readInt(settings, parityKey, _parity);
    readString(settings, portNameKey, _portName);
    readString(settings, portDisplayNameKey, _portDisplayName);
    settings.endGroup();
}

void SerialConfiguration::saveSettings(QSettings& settings, const QString& root) const
{
    settings.beginGroup(root);
    settings.setValue(baudKey, _baud);
    settings.setValue(dataBitsKey, _dataBits);
    settings.setValue(flowControlKey, _flowControl);
    settings.setValue(stopBitsKey, _stopBits);
    settings.setValue(parityKey, _parity);
    settings.setValue(portNameKey, _portName);
    settings.setValue(portDisplayNameKey, _portDisplayName);
    settings.endGroup();
}

void SerialConfiguration::copyFrom(const LinkConfiguration* source)
{
    LinkConfiguration::copyFrom(source);
    // The cast gives null for a source of another class, and the serial fields then keep their
    // values.
    const auto* serialSource = qobject_cast<const SerialConfiguration*>(source);
    if (!serialSource) {
        qWarning() << "Internal error";
        return;
    }
    _baud = serialSource->_baud;
    _flowControl = serialSource->_flowControl;
    _parity = serialSource->_parity;
    _dataBits = serialSource->_dataBits;
    _stopBits = serialSource->_stopBits;
    _portName = serialSource->_portName;
    _portDisplayName = serialSource->_portDisplayName;
    // Goes through the setter so that usbDirectChanged is emitted if the flag differs; the fields
    // above are copied without a signal.
    setUsbDirect(serialSource->_usbDirect);
}
