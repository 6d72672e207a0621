/*
 * Checks how a SerialConfiguration starts out, takes a port name, survives a save and load, and is
 * copied. Settings go through a QSettings object on an INI file in a temporary directory, which
 * init() makes anew before each test function and data row, so no stored value leaks from one to
 * the next. Most tests set values that differ from the defaults, so that a setting lost on the way
 * shows up as a default.
 */
#include "SerialConfiguration.h"
#include "TCPConfiguration.h"
#include "TavTestRegistry.h"

#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The settings group that the tests save to and load from; a single key is this plus "/baud", for
// example.
const QString root = QStringLiteral("LinkConfigurations/Link0");

} // namespace

class SerialConfigurationTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void newConfigurationHasStandardLineSettings();
    void setPortName_data();
    void setPortName();
    void savedSettingsLoadBack();
    void loadingKeepsWhatTheGroupLacks();
    void copiesCarryEverySetting();
    void copyFromAnotherKindKeepsSerialSettings();
    void usbDirectSignalsOnlyOnChange();

private:
    std::unique_ptr<QTemporaryDir> _dir;
    std::unique_ptr<QSettings> _settings;
};

void SerialConfigurationTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    // If this fails, Qt Test skips the test function, so no test runs without a place for its
    // settings.
    QVERIFY(_dir->isValid());
    _settings = std::make_unique<QSettings>(_dir->filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
}

void SerialConfigurationTest::newConfigurationHasStandardLineSettings()
{
    const SerialConfiguration config(QStringLiteral("serial"));
    QCOMPARE(config.type(), LinkConfiguration::LinkType::TypeSerial);
    QCOMPARE(config.baud(), 57600);
    // The getters return int, and QCOMPARE wants the same type on both sides, hence the casts of
    // the enum values here and below.
    QCOMPARE(config.dataBits(), static_cast<int>(QSerialPort::Data8));
    QCOMPARE(config.parity(), static_cast<int>(QSerialPort::NoParity));
    QCOMPARE(config.stopBits(), static_cast<int>(QSerialPort::OneStop));
    QCOMPARE(config.flowControl(), static_cast<int>(QSerialPort::NoFlowControl));
    QVERIFY(config.portName().isEmpty());
    QVERIFY(!config.usbDirect());
    QCOMPARE(config.settingsURL(), QStringLiteral("SerialSettings.qml"));
    QCOMPARE(config.settingsTitle(), QStringLiteral("Serial Link Settings"));
}

void SerialConfigurationTest::setPortName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("portName");
    QTest::addColumn<QString>("displayName");

    QTest::newRow("plain") << "/dev/ttyACM0"
                           << "/dev/ttyACM0"
                           << "/dev/ttyACM0";
    // Blanks and tabs at both ends are trimmed before the name is stored.
    QTest::newRow("blanks around") << "  /dev/ttyUSB1 \t"
                                   << "/dev/ttyUSB1"
                                   << "/dev/ttyUSB1";
    // Unescaped, the name is \\.\COM12, the Windows device form that ports above COM9 need for
    // opening. The port name keeps the prefix; only the display name drops it.
    QTest::newRow("device namespace") << "\\\\.\\COM12"
                                      << "\\\\.\\COM12"
                                      << "COM12";
    // In this row and the next, the expected port is the one that setPortName() sets before it
    // applies the row's name.
    QTest::newRow("empty keeps the port") << ""
                                          << "/dev/ttyS0"
                                          << "/dev/ttyS0";
    QTest::newRow("blank keeps the port") << "   "
                                          << "/dev/ttyS0"
                                          << "/dev/ttyS0";
}

void SerialConfigurationTest::setPortName()
{
    QFETCH(QString, name);
    QFETCH(QString, portName);
    QFETCH(QString, displayName);
    SerialConfiguration config(QStringLiteral("serial"));
    // Gives the configuration a port to keep, so that a name that is ignored can be told from one
    // that clears the port.
    config.setPortName(QStringLiteral("/dev/ttyS0"));

    config.setPortName(name);

    QCOMPARE(config.portName(), portName);
    QCOMPARE(config.portDisplayName(), displayName);
}

// Every line setting is moved off its default, such as 921600 for 57600 baud and 7 data bits for
// 8, so a value that is not stored or not read back fails its check.
void SerialConfigurationTest::savedSettingsLoadBack()
{
    SerialConfiguration saved(QStringLiteral("saved"));
    saved.setBaud(921600);
    saved.setDataBits(QSerialPort::Data7);
    saved.setFlowControl(QSerialPort::HardwareControl);
    saved.setStopBits(QSerialPort::TwoStop);
    saved.setParity(QSerialPort::EvenParity);
    saved.setPortName(QStringLiteral("\\\\.\\COM12"));
    saved.setUsbDirect(true);
    saved.saveSettings(*_settings, root);

    SerialConfiguration loaded(QStringLiteral("loaded"));
    loaded.loadSettings(*_settings, root);

    QCOMPARE(loaded.baud(), 921600);
    QCOMPARE(loaded.dataBits(), static_cast<int>(QSerialPort::Data7));
    QCOMPARE(loaded.flowControl(), static_cast<int>(QSerialPort::HardwareControl));
    QCOMPARE(loaded.stopBits(), static_cast<int>(QSerialPort::TwoStop));
    QCOMPARE(loaded.parity(), static_cast<int>(QSerialPort::EvenParity));
    QCOMPARE(loaded.portName(), QStringLiteral("\\\\.\\COM12"));
    QCOMPARE(loaded.portDisplayName(), QStringLiteral("COM12"));
    // Set by automatic connection at run time only.
    QVERIFY(!loaded.usbDirect());
    // Reads the key directly. Had saving and loading both changed to another key, the checks above
    // would still pass, but files already stored would no longer be understood.
    QCOMPARE(_settings->value(root + QStringLiteral("/baud")).toInt(), 921600);
}

// Only the baud rate is in the group. Parity and port name are set beforehand to something other
// than their defaults, so the test can tell a value that was kept from one that was reset.
void SerialConfigurationTest::loadingKeepsWhatTheGroupLacks()
{
    _settings->setValue(root + QStringLiteral("/baud"), 115200);
    SerialConfiguration config(QStringLiteral("serial"));
    config.setParity(QSerialPort::OddParity);
    config.setPortName(QStringLiteral("/dev/ttyACM3"));

    config.loadSettings(*_settings, root);

    QCOMPARE(config.baud(), 115200);
    QCOMPARE(config.parity(), static_cast<int>(QSerialPort::OddParity));
    QCOMPARE(config.portName(), QStringLiteral("/dev/ttyACM3"));
}

// Covers both ways to copy: duplicateSettings(), which makes a new object, and copyFrom(), which
// overwrites an existing one. The loop then holds both results to the same checks.
void SerialConfigurationTest::copiesCarryEverySetting()
{
    SerialConfiguration source(QStringLiteral("source"));
    source.setAutoConnect(true);
    source.setBaud(115200);
    source.setDataBits(QSerialPort::Data6);
    source.setFlowControl(QSerialPort::SoftwareControl);
    source.setStopBits(QSerialPort::TwoStop);
    source.setParity(QSerialPort::MarkParity);
    source.setPortName(QStringLiteral("\\\\.\\COM4"));
    source.setUsbDirect(true);

    // The duplicate belongs to the caller, so the unique_ptr takes it over at once.
    const std::unique_ptr<LinkConfiguration> duplicate(LinkConfiguration::duplicateSettings(&source));
    SerialConfiguration copied(QStringLiteral("other"));
    // Attached before the copy, since a spy records only what is emitted after it was made.
    QSignalSpy usbDirectSpy(&copied, &SerialConfiguration::usbDirectChanged);
    copied.copyFrom(&source);

    // The duplicate comes back as the base type; the cast gives null if it is not a serial
    // configuration, and the next check then ends the test.
    const auto* duplicated = qobject_cast<const SerialConfiguration*>(duplicate.get());
    QVERIFY(duplicated);
    // The static_cast only adds const: both entries need the same type for the braced list to
    // compile.
    for (const SerialConfiguration* copy : {duplicated, static_cast<const SerialConfiguration*>(&copied)}) {
        QCOMPARE(copy->name(), QStringLiteral("source"));
        QVERIFY(copy->isAutoConnect());
        QCOMPARE(copy->baud(), 115200);
        QCOMPARE(copy->dataBits(), static_cast<int>(QSerialPort::Data6));
        QCOMPARE(copy->flowControl(), static_cast<int>(QSerialPort::SoftwareControl));
        QCOMPARE(copy->stopBits(), static_cast<int>(QSerialPort::TwoStop));
        QCOMPARE(copy->parity(), static_cast<int>(QSerialPort::MarkParity));
        QCOMPARE(copy->portName(), QStringLiteral("\\\\.\\COM4"));
        QCOMPARE(copy->portDisplayName(), QStringLiteral("COM4"));
        QVERIFY(copy->usbDirect());
    }
    // The copy went from false to true once, so copyFrom() has to announce the change, and only
    // one time.
    QCOMPARE(usbDirectSpy.count(), 1);
}

// What the two kinds have in common, here the name and the high latency flag, is still taken over,
// while the serial values stay as they were.
void SerialConfigurationTest::copyFromAnotherKindKeepsSerialSettings()
{
    TCPConfiguration tcp(QStringLiteral("tcp"));
    tcp.setHighLatency(true);
    SerialConfiguration serial(QStringLiteral("serial"));
    serial.setBaud(115200);
    serial.setPortName(QStringLiteral("/dev/ttyACM0"));

    // Has to stand before the call that warns. It also makes the warning a requirement: the test
    // fails if the message does not come.
    QTest::ignoreMessage(QtWarningMsg, "Internal error");
    serial.copyFrom(&tcp);

    QCOMPARE(serial.name(), QStringLiteral("tcp"));
    QVERIFY(serial.isHighLatency());
    QCOMPARE(serial.baud(), 115200);
    QCOMPARE(serial.portName(), QStringLiteral("/dev/ttyACM0"));
}

// Three calls but two changes: false to true, a repeat that must stay silent, then true to false.
// Each signal carries the new value as its first argument.
void SerialConfigurationTest::usbDirectSignalsOnlyOnChange()
{
    SerialConfiguration config(QStringLiteral("serial"));
    QSignalSpy spy(&config, &SerialConfiguration::usbDirectChanged);

    config.setUsbDirect(true);
    config.setUsbDirect(true);
    config.setUsbDirect(false);

    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QCOMPARE(spy.at(1).at(0).toBool(), false);
}

TAV_REGISTER_TEST(SerialConfigurationTest)
#include "SerialConfigurationTest.moc"
