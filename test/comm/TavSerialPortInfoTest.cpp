/*
 * Checks how TavSerialPortInfo recognises boards and which ports it offers. Some tests hand single
 * made-up ports to getBoardInfo and isBootloader; the others install a fake lister with
 * setPortLister and compare what availablePorts lets through. The lister and the logging rules
 * belong to the whole process, so cleanup resets both after every row. Expected names and classes
 * come from the board catalogue, so a change to its ids, patterns or their order shows up here.
 */
#include "TavSerialPortInfo.h"
#include "TavTestRegistry.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QStringList>
#include <QTest>
#include <QTranslator>

using BoardType = TavSerialPortInfo::BoardType_t;

// Lets the enum be a column type of a test table. The macro has to stand at global scope, ahead of
// the addColumn and QFETCH that use the type.
Q_DECLARE_METATYPE(TavSerialPortInfo::BoardType_t)

namespace {

// Outside the range of quint16, so it cannot clash with a real id. 0 stays free to be passed as an
// id that is present.
constexpr int noId = -1;

// Builds a port from made-up fields. The location is derived from the name, which therefore also
// decides whether the port counts as a system port: "ttyACM0" becomes /dev/ttyACM0 and is kept,
// "tty.usbmodem1" becomes /dev/tty.usbmodem1 and is left out.
TavSerialPortInfo usbPort(const QString& portName, int vendorId, int productId, const QString& serialNumber = {},
                          const QString& description = {}, const QString& manufacturer = {})
{
    TavSerialPortInfo::Fields fields;
    fields.portName = portName;
    fields.systemLocation = QStringLiteral("/dev/") + portName;
    fields.description = description;
    fields.manufacturer = manufacturer;
    fields.serialNumber = serialNumber;
    // Without this test the cast would turn -1 into 65535, and the port would carry an id instead
    // of none.
    if (vendorId != noId) {
        fields.vendorIdentifier = static_cast<quint16>(vendorId);
    }
    if (productId != noId) {
        fields.productIdentifier = static_cast<quint16>(productId);
    }
    return TavSerialPortInfo(fields);
}

// A port without USB ids, so that only its description or manufacturer can identify it.
TavSerialPortInfo textPort(const QString& description, const QString& manufacturer = {})
{
    return usbPort(QStringLiteral("ttyUSB0"), noId, noId, {}, description, manufacturer);
}

// Keeps the order of the ports, so comparing the result checks both which ports were kept and how
// they are sorted.
QStringList portNames(const QList<TavSerialPortInfo>& ports)
{
    QStringList names;
    for (const TavSerialPortInfo& port : ports) {
        names.append(port.portName());
    }
    return names;
}

// Stands in for a translation file that translates one board class.
class BoardClassTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        // Both context and source text must fit. If the catalogue used another context for its
        // class names, the translation would not be found and fallbackNameIsTranslated would fail.
        if (qstrcmp(context, "USBBoardCatalog") == 0 && qstrcmp(sourceText, "Pixhawk") == 0) {
            return QStringLiteral("Autopilote");
        }
        // A null string tells Qt that this translator has no answer, so it goes on to the next one
        // or to the source text.
        return QString();
    }
    // No file is loaded, so the base class would report itself empty and installTranslator would
    // return false, which the test checks.
    bool isEmpty() const override { return false; }
};

} // namespace

class TavSerialPortInfoTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void boardInfo_data();
    void boardInfo();
    void nullPortIsNoBoard();
    void fallbackNameIsTranslated();
    void isBootloader_data();
    void isBootloader();

    void systemPortsAreLeftOut_data();
    void systemPortsAreLeftOut();
    void secondaryPortsAreLeftOut_data();
    void secondaryPortsAreLeftOut();
    void skippedPortIsLogged();
    void emptyListerRestoresSystemList();
};

void TavSerialPortInfoTest::cleanup()
{
    // An empty function brings back the system's own list. Qt Test runs cleanup after a failed row
    // as well, so a fake lister does not reach the next one.
    TavSerialPortInfo::setPortLister({});
    // Drops the debug rule set by skippedPortIsLogged.
    QLoggingCategory::setFilterRules(QString());
}

void TavSerialPortInfoTest::boardInfo_data()
{
    QTest::addColumn<TavSerialPortInfo>("port");
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<BoardType>("boardType");
    QTest::addColumn<QString>("name");

    // The same text that boardInfo puts into the name before the call. A row expecting it states
    // that an unrecognised port leaves the caller's name alone.
    const QString untouched = QStringLiteral("untouched");
    const QString port = QStringLiteral("ttyACM0");

    // By USB ids: the first matching entry of the vendor wins.
    QTest::newRow("PX4 FMU V2 before Crazyflie 2")
        << usbPort(port, 9900, 22) << true << BoardType::Pixhawk << "PX4 FMU V2";
    QTest::newRow("first entry of the file") << usbPort(port, 9900, 16) << true << BoardType::Pixhawk << "PX4 FMU V1";
    QTest::newRow("last entry of the file")
        << usbPort(port, 8352, 16848) << true << BoardType::OpenPilot << "Taulabs Sparky2";
    // The class comes from the matching entry, not from the vendor: 9900 gives Pixhawk for product
    // 22 but PX4Flow for 21.
    QTest::newRow("flow sensor of a Pixhawk vendor")
        << usbPort(port, 9900, 21) << true << BoardType::PX4Flow << "PX4 Flow";
    // Vendor 12642 has an entry for product 75 and one for any product. 75 must get its own name,
    // while 1234 in the next row falls through to "Holybro".
    QTest::newRow("product before vendor-wide entry")
        << usbPort(port, 12642, 75) << true << BoardType::Pixhawk << "PX4 DurandalV1";
    QTest::newRow("vendor-wide entry") << usbPort(port, 12642, 1234) << true << BoardType::Pixhawk << "Holybro";
    QTest::newRow("vendor-wide only entry")
        << usbPort(port, 11694, 4113) << true << BoardType::Pixhawk << "CubePilot";
    QTest::newRow("same product at two vendors")
        << usbPort(port, 4617, 22337) << true << BoardType::Pixhawk << "ArduPilot ChibiOS";
    QTest::newRow("radio") << usbPort(port, 4292, 60000) << true << BoardType::SiKRadio << "SiK Radio";
    QTest::newRow("RTK receiver")
        << usbPort(port, 5418, 34240) << true << BoardType::RTKGPS << "Septentrio RTK GPS";
    // The description alone would give Pixhawk, as the description rows below show. The ids are
    // looked at first and make it a radio.
    QTest::newRow("ids before description")
        << usbPort(port, 1027, 24597, {}, QStringLiteral("PX4 FMU v5.x")) << true << BoardType::SiKRadio
        << "SiK Radio";
    // Vendor 9900 has no vendor-wide entry, so knowing the vendor is not enough.
    QTest::newRow("known vendor, unknown product") << usbPort(port, 9900, 999) << false << BoardType::Unknown
                                                   << untouched;
    // Product 0 is an id that is present, not a wildcard, and must not match some entry of the
    // vendor by accident.
    QTest::newRow("product 0 without vendor-wide entry")
        << usbPort(port, 9900, 0) << false << BoardType::Unknown << untouched;

    // By description, when the ids are unknown; the name is the class text.
    QTest::newRow("description") << textPort(QStringLiteral("PX4 FMU v5.x")) << true << BoardType::Pixhawk
                                 << "Pixhawk";
    // Ids that are present but not in the catalogue do not end the search; the description is
    // still tried.
    QTest::newRow("description of unknown ids")
        << usbPort(port, 4660, 22136, {}, QStringLiteral("PX4 FMU v5.x")) << true << BoardType::Pixhawk << "Pixhawk";
    QTest::newRow("description ignores case") << textPort(QStringLiteral("px4 fmu V5.X")) << true
                                              << BoardType::Pixhawk << "Pixhawk";
    QTest::newRow("pattern dot is any character")
        << textPort(QStringLiteral("ARK BL FMU v6X-x")) << true << BoardType::Pixhawk << "Pixhawk";
    QTest::newRow("character class") << textPort(QStringLiteral("fmuv3")) << true << BoardType::Pixhawk << "Pixhawk";
    // Together with the row above this marks the limits of the digit: fmuv3 matches, fmuv6 does
    // not.
    QTest::newRow("outside character class")
        << textPort(QStringLiteral("fmuv6")) << false << BoardType::Unknown << untouched;
    QTest::newRow("anchored pattern needs the start")
        << textPort(QStringLiteral("My PX4 Crazyflie v2.0")) << false << BoardType::Unknown << untouched;
    QTest::newRow("unanchored pattern found inside")
        << textPort(QStringLiteral("Custom PX4 optical Flow")) << true << BoardType::PX4Flow << "PX4 Flow";
    QTest::newRow("radio adapter") << textPort(QStringLiteral("FT231X USB UART")) << true << BoardType::SiKRadio
                                   << "SiK Radio";
    // The trailing " 2" is enough to break the match, so this pattern is tied to the end of the
    // text.
    QTest::newRow("radio adapter with more text")
        << textPort(QStringLiteral("FT231X USB UART 2")) << false << BoardType::Unknown << untouched;
    QTest::newRow("Android-only pattern never matches")
        << textPort(QStringLiteral("CP2102 USB UART")) << false << BoardType::Unknown << untouched;

    // By manufacturer, after the description.
    QTest::newRow("manufacturer") << textPort(QString(), QStringLiteral("ArduPilot")) << true << BoardType::Pixhawk
                                  << "Pixhawk";
    QTest::newRow("manufacturer with slash")
        << textPort(QString(), QStringLiteral("Hex/ProfiCNC")) << true << BoardType::Pixhawk << "Pixhawk";
    // Manufacturer patterns cover the whole text: "ArduPilot" matches above, the same word with "
    // Inc" behind it does not.
    QTest::newRow("manufacturer must match whole")
        << textPort(QString(), QStringLiteral("ArduPilot Inc")) << false << BoardType::Unknown << untouched;
    QTest::newRow("description before manufacturer")
        << textPort(QStringLiteral("FT231X USB UART"), QStringLiteral("3DR")) << true << BoardType::SiKRadio
        << "SiK Radio";
    // Descriptions and manufacturers have separate patterns. A maker's name in the description
    // field does not identify a board.
    QTest::newRow("manufacturer pattern not used on description")
        << textPort(QStringLiteral("mRo")) << false << BoardType::Unknown << untouched;
    QTest::newRow("nothing known") << textPort(QStringLiteral("Generic USB Serial"), QStringLiteral("Acme"))
                                   << false << BoardType::Unknown << untouched;
}

void TavSerialPortInfoTest::boardInfo()
{
    QFETCH(TavSerialPortInfo, port);
    QFETCH(bool, recognised);
    QFETCH(BoardType, boardType);
    QFETCH(QString, name);

    // Starts with a real class, so that a row expecting Unknown passes only if getBoardInfo writes
    // Unknown itself. On a miss the type is thus overwritten but the name is not.
    BoardType foundType = BoardType::Pixhawk;
    QString foundName = QStringLiteral("untouched");
    QCOMPARE(port.getBoardInfo(foundType, foundName), recognised);
    QCOMPARE(foundType, boardType);
    QCOMPARE(foundName, name);
}

void TavSerialPortInfoTest::nullPortIsNoBoard()
{
    // The braces matter: with round brackets this line would declare a function instead of a port.
    const TavSerialPortInfo port{QSerialPortInfo()};
    QVERIFY(port.isNull());

    BoardType boardType = BoardType::Pixhawk;
    QString name = QStringLiteral("untouched");
    QVERIFY(!port.getBoardInfo(boardType, name));
    QCOMPARE(boardType, BoardType::Unknown);
    QCOMPARE(name, QStringLiteral("untouched"));
    // A port that is no board cannot be a bootloader either; the call has to cope with a port that
    // has no data.
    QVERIFY(!port.isBootloader());
}

void TavSerialPortInfoTest::fallbackNameIsTranslated()
{
    BoardClassTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));

    BoardType boardType = BoardType::Unknown;
    QString name;
    // The port is found by description, because there the name is the class text, which goes
    // through translation. The test therefore expects the translated word and not "Pixhawk".
    const bool recognised = textPort(QStringLiteral("PX4 FMU v5.x")).getBoardInfo(boardType, name);
    // Taken out before the checks, since a failing QVERIFY leaves the function at once.
    QCoreApplication::removeTranslator(&translator);

    QVERIFY(recognised);
    QCOMPARE(boardType, BoardType::Pixhawk);
    QCOMPARE(name, QStringLiteral("Autopilote"));
}

void TavSerialPortInfoTest::isBootloader_data()
{
    QTest::addColumn<TavSerialPortInfo>("port");
    QTest::addColumn<bool>("bootloader");

    const QString port = QStringLiteral("ttyACM0");
    // Two conditions must hold: the port is recognised as a Pixhawk, by ids or by description, and
    // its description contains "BL". The rows below break one condition at a time.
    QTest::newRow("autopilot by ids, BL in description")
        << usbPort(port, 9900, 17, {}, QStringLiteral("PX4 BL FMU v2.x")) << true;
    QTest::newRow("autopilot by ids, running firmware")
        << usbPort(port, 9900, 17, {}, QStringLiteral("PX4 FMU v2.x")) << false;
    QTest::newRow("autopilot by description") << textPort(QStringLiteral("PX4 BL FMU v5.x")) << true;
    // Unlike the description patterns, which ignore case, the "BL" marker has to be in capitals.
    QTest::newRow("BL is case-sensitive") << usbPort(port, 9900, 17, {}, QStringLiteral("PX4 bl FMU v2.x")) << false;
    // The marker is present, but the ids make the port a radio, and only autopilots count.
    QTest::newRow("radio with BL") << usbPort(port, 1027, 24597, {}, QStringLiteral("SiK BL")) << false;
    QTest::newRow("unknown port with BL") << textPort(QStringLiteral("BL serial")) << false;
}

void TavSerialPortInfoTest::isBootloader()
{
    QFETCH(TavSerialPortInfo, port);
    QFETCH(bool, bootloader);
    QCOMPARE(port.isBootloader(), bootloader);
}

void TavSerialPortInfoTest::systemPortsAreLeftOut_data()
{
    QTest::addColumn<QString>("systemLocation");
    QTest::addColumn<bool>("kept");

    QTest::newRow("Linux USB modem") << "/dev/ttyACM0" << true;
    QTest::newRow("pseudo-terminal") << "/dev/pts/3" << true;
    // macOS offers one device under two names. The call-out name starting with cu. is kept and the
    // dial-in name starting with tty. is left out, so the device is listed once.
    QTest::newRow("macOS call-out modem") << "/dev/cu.usbmodem14101" << true;
    QTest::newRow("macOS dial-in modem") << "/dev/tty.usbmodem14101" << false;
    QTest::newRow("macOS dial-in adapter") << "/dev/tty.usbserial-A1B2" << false;
    QTest::newRow("Bluetooth") << "/dev/tty.Bluetooth-Incoming-Port" << false;
    QTest::newRow("MALS") << "/dev/tty.MALS" << false;
    QTest::newRow("SOC") << "/dev/tty.SOC" << false;
    QTest::newRow("markers are case-sensitive") << "/dev/TTY.USBMODEM1" << true;
}

void TavSerialPortInfoTest::systemPortsAreLeftOut()
{
    QFETCH(QString, systemLocation);
    QFETCH(bool, kept);

    // Ids and serial number stay unset, so the rule about secondary ports cannot take part and the
    // location alone decides.
    TavSerialPortInfo::Fields fields;
    fields.portName = QStringLiteral("port");
    fields.systemLocation = systemLocation;
    const TavSerialPortInfo port(fields);
    // The lister stays installed until cleanup, after this function has returned, so it must hold
    // its own copy of the port instead of a reference to a local.
    TavSerialPortInfo::setPortLister([port] { return QList<TavSerialPortInfo>{port}; });

    QCOMPARE(TavSerialPortInfo::availablePorts().count(), kept ? 1 : 0);
}

void TavSerialPortInfoTest::secondaryPortsAreLeftOut_data()
{
    QTest::addColumn<QList<TavSerialPortInfo>>("listed");
    QTest::addColumn<QStringList>("kept");

    const QString serial = QStringLiteral("3A0038");
    const QString nmea = QStringLiteral("u-blox GNSS NMEA");

    // Ports belong to one device when vendor id, product id and serial number are all present and
    // equal. The first such port claims the device and later ones are dropped.
    QTest::newRow("second port of one device")
        << QList<TavSerialPortInfo>{usbPort("ttyACM0", 9900, 17, serial), usbPort("ttyACM1", 9900, 17, serial)}
        << QStringList{"ttyACM0"};
    QTest::newRow("every later port of one device")
        << QList<TavSerialPortInfo>{usbPort("ttyACM0", 9900, 17, serial), usbPort("ttyACM1", 9900, 17, serial),
                                    usbPort("ttyACM2", 9900, 17, serial)}
        << QStringList{"ttyACM0"};
    // The claim is remembered across other devices in between: ttyACM2 is dropped although
    // ttyACM1, its neighbour, belongs to another receiver.
    QTest::newRow("two devices interleaved, order kept")
        << QList<TavSerialPortInfo>{usbPort("ttyACM0", 9900, 17, serial), usbPort("ttyACM1", 5446, 424, "X9"),
                                    usbPort("ttyACM2", 9900, 17, serial), usbPort("ttyACM3", 5446, 424, "X9")}
        << QStringList{"ttyACM0", "ttyACM1"};
    QTest::newRow("NMEA port after main port")
        << QList<TavSerialPortInfo>{usbPort("ttyACM0", 5446, 424, serial), usbPort("ttyACM1", 5446, 424, serial, nmea)}
        << QStringList{"ttyACM0", "ttyACM1"};
    // An NMEA port is kept but does not claim its device. ttyACM0 passes, ttyACM1 is then the
    // first ordinary port and claims it, and ttyACM2 is dropped.
    QTest::newRow("NMEA port before main port")
        << QList<TavSerialPortInfo>{usbPort("ttyACM0", 5446, 424, serial, nmea), usbPort("ttyACM1", 5446, 424, serial),
                                    usbPort("ttyACM2", 5446, 424, serial)}
        << QStringList{"ttyACM0", "ttyACM1"};
    // In lower case the marker is not recognised, so the port is treated as an ordinary second
    // port and dropped.
    QTest::newRow("NMEA is case-sensitive")
        << QList<TavSerialPortInfo>{usbPort("ttyACM0", 5446, 424, serial),
                                    usbPort("ttyACM1", 5446, 424, serial, "gnss nmea")}
        << QStringList{"ttyACM0"};
    // System ports have to be filtered before devices are claimed. In the opposite order the tty.
    // port would claim the device, the cu. port would be dropped as its second, and nothing would
    // be left.
    QTest::newRow("left-out system port does not claim the device")
        << QList<TavSerialPortInfo>{usbPort("tty.usbmodem1", 9900, 17, serial), usbPort("cu.usbmodem1", 9900, 17, serial)}
        << QStringList{"cu.usbmodem1"};
    // "0" is treated like a missing serial number. Two separate adapters may both report it, and
    // dropping one would hide a real device.
    QTest::newRow("serial number 0")
        << QList<TavSerialPortInfo>{usbPort("ttyUSB0", 1027, 24597, "0"), usbPort("ttyUSB1", 1027, 24597, "0")}
        << QStringList{"ttyUSB0", "ttyUSB1"};
    QTest::newRow("no serial number")
        << QList<TavSerialPortInfo>{usbPort("ttyUSB0", 1027, 24597), usbPort("ttyUSB1", 1027, 24597)}
        << QStringList{"ttyUSB0", "ttyUSB1"};
    QTest::newRow("different serial numbers")
        << QList<TavSerialPortInfo>{usbPort("ttyUSB0", 1027, 24597, "A1"), usbPort("ttyUSB1", 1027, 24597, "A2")}
        << QStringList{"ttyUSB0", "ttyUSB1"};
    // The serial number does not decide alone: with products 24597 and 24577 these are two
    // devices.
    QTest::newRow("same serial number, other product")
        << QList<TavSerialPortInfo>{usbPort("ttyUSB0", 1027, 24597, serial), usbPort("ttyUSB1", 1027, 24577, serial)}
        << QStringList{"ttyUSB0", "ttyUSB1"};
    QTest::newRow("no USB ids")
        << QList<TavSerialPortInfo>{usbPort("ttyS0", noId, noId, serial), usbPort("ttyS1", noId, noId, serial)}
        << QStringList{"ttyS0", "ttyS1"};
    // One missing id is enough to make the device unidentifiable, so both ports stay.
    QTest::newRow("vendor id without product id")
        << QList<TavSerialPortInfo>{usbPort("ttyS0", 9900, noId, serial), usbPort("ttyS1", 9900, noId, serial)}
        << QStringList{"ttyS0", "ttyS1"};
}

void TavSerialPortInfoTest::secondaryPortsAreLeftOut()
{
    QFETCH(QList<TavSerialPortInfo>, listed);
    QFETCH(QStringList, kept);

    TavSerialPortInfo::setPortLister([listed] { return listed; });
    QCOMPARE(portNames(TavSerialPortInfo::availablePorts()), kept);
    // Nothing is remembered between two listings.
    QCOMPARE(portNames(TavSerialPortInfo::availablePorts()), kept);
}

void TavSerialPortInfoTest::skippedPortIsLogged()
{
    // Switches the category's debug output on whatever its default, as a suppressed message would
    // never reach ignoreMessage.
    QLoggingCategory::setFilterRules(QStringLiteral("TavSerialPortInfoLog.debug=true"));
    const QString serial = QStringLiteral("3A0038");
    const QList<TavSerialPortInfo> listed{usbPort("ttyACM0", 9900, 17, serial), usbPort("ttyACM1", 9900, 17, serial)};
    TavSerialPortInfo::setPortLister([listed] { return listed; });

    // The text must match exactly. The quotes come from QDebug, which puts them around a QString
    // but not around a number.
    QTest::ignoreMessage(QtDebugMsg, "Skipping secondary port on same device \"ttyACM1\" 9900 17 \"3A0038\"");
    TavSerialPortInfo::availablePorts();
}

void TavSerialPortInfoTest::emptyListerRestoresSystemList()
{
    const TavSerialPortInfo fake = usbPort(QStringLiteral("fakeTestPort"), 9900, 17, QStringLiteral("F1"));
    TavSerialPortInfo::setPortLister([fake] { return QList<TavSerialPortInfo>{fake}; });
    // Shows first that the fake lister is in use; otherwise the check after its removal would
    // prove nothing.
    QCOMPARE(portNames(TavSerialPortInfo::availablePorts()), QStringList{"fakeTestPort"});

    TavSerialPortInfo::setPortLister({});
    QStringList systemNames;
    const QList<QSerialPortInfo> systemPorts = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : systemPorts) {
        systemNames.append(port.portName());
    }
    // The names are only required to be a subset, because availablePorts leaves out system and
    // secondary ports. The check also holds on a machine without serial ports, and it fails if the
    // fake port is still listed.
    for (const QString& name : portNames(TavSerialPortInfo::availablePorts())) {
        QVERIFY2(systemNames.contains(name), qPrintable(name));
    }
}

TAV_REGISTER_TEST(TavSerialPortInfoTest)

#include "TavSerialPortInfoTest.moc"
