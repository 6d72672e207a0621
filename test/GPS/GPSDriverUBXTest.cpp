/*
 * Checks how GPSDriverUBX decodes, configures and resets a u-blox receiver, with no hardware
 * attached. GPSTestPort sits behind the driver's callback: it hands over the bytes a test queues,
 * keeps what the driver writes and the RTCM frames and survey-in statuses it passes on, and
 * supplies the time. Where a test needs answers, a responder on the port passes the driver's
 * writes to a SimulatedUbloxReceiver, so configure() runs as a full exchange. init() builds a new
 * port and driver for each test or data row, and _configured() then brings the driver to the state
 * in which it decodes navigation messages. After that a test queues a stream, drains it with
 * _receiveAll() and compares the records, the port's lists and the receiver's settings.
 */
#include "GPSDriverUBX.h"

#include "GPSTestPort.h"
#include "GPSTiming.h"
#include "RTCMTestFrames.h"
#include "SimulatedUbloxReceiver.h"
#include "TavTestRegistry.h"

#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

using Generation = SimulatedUbloxReceiver::Generation;
using Answer = SimulatedUbloxReceiver::Answer;
using Board = GPSDriverUBX::Board;
// Lets acknowledgements_data() keep a rule in a test data column, since QTest looks column types
// up through the meta-type system.
Q_DECLARE_METATYPE(SimulatedUbloxReceiver::AnswerRule)

namespace {

// Keys the checks below look for, as u-blox names them.
constexpr uint32_t keyUart1Stopbits = 0x20520002;
constexpr uint32_t keyUart1Baudrate = 0x40520001;
constexpr uint32_t keyUart1InProtRtcm3x = 0x10730004;
constexpr uint32_t keyNavSpgFixMode = 0x20110011;
constexpr uint32_t keyNavSpgDynModel = 0x20110021;
constexpr uint32_t keyRateMeas = 0x30210001;
constexpr uint32_t keyNavHpgDgnssMode = 0x20140011;
constexpr uint32_t keyItfmEnable = 0x1041000d;
constexpr uint32_t keyMsgNavPvtUart1 = 0x20910007;
constexpr uint32_t keyMsgNavPvtUsb = 0x20910009;
constexpr uint32_t keyMsgNavHpPosLlhUart1 = 0x20910034;
constexpr uint32_t keyMsgNavRelPosNedUart1 = 0x2091008e;
constexpr uint32_t keyMsgRxmRtcmUart1 = 0x20910269;
constexpr uint32_t keyMsgNavSatUart1 = 0x20910016;
constexpr uint32_t keyI2cInProtUbx = 0x10710001;
constexpr uint32_t keyRtcm1005Uart1 = 0x209102be;
constexpr uint32_t keyRtcm1005Usb = 0x209102c0;
constexpr uint32_t keyRtcm1077Uart1 = 0x209102cd;
constexpr uint32_t keyTmodeMode = 0x20030001;
constexpr uint32_t keyTmodeLat = 0x40030009;
constexpr uint32_t keyTmodeLatHp = 0x2003000c;
constexpr uint32_t keyTmodeLon = 0x4003000a;
constexpr uint32_t keyTmodeLonHp = 0x2003000d;
constexpr uint32_t keyTmodeHeight = 0x4003000b;
constexpr uint32_t keyTmodeHeightHp = 0x2003000e;
constexpr uint32_t keyTmodeFixedPosAcc = 0x4003000f;
constexpr uint32_t keyTmodeSvinMinDur = 0x40030010;
constexpr uint32_t keyTmodeSvinAccLimit = 0x40030011;
constexpr uint32_t keyMsgNavSvinUart1 = 0x20910089;
constexpr uint32_t keyMsgRxmSfrbxUart1 = 0x20910232;

// Warnings written while a test runs.
QStringList capturedWarnings;
// Set by initTestCase() to the handler that was installed before. captureWarnings() calls it
// without a check, so it has to be valid for as long as that function is installed.
QtMessageHandler previousHandler = nullptr;

// Keeps the bare text of warnings, without category or source position, so tests compare whole
// strings. Messages of every type still go on to the earlier handler, which leaves the usual test
// output as it was.
void captureWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg) {
        capturedWarnings.append(message);
    }
    previousHandler(type, context, message);
}

// Gives a four-byte setting its sign back. The simulated receiver holds settings as unsigned
// 64-bit numbers, so the upper half is dropped first: 0xFFFFF7FE becomes -2050 whether or not the
// bits above it are set.
int32_t asInt32(uint64_t value)
{
    return int32_t(uint32_t(value));
}

// The same for a one-byte setting: 0xA7, which is 167 unsigned, becomes -89.
int8_t asInt8(uint64_t value)
{
    return int8_t(uint8_t(value));
}

} // namespace

// The driver against a simulated u-blox receiver, through its callback and a
// clock that moves only when a read waits.
class GPSDriverUBXTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void decoding_data();
    void decoding();
    void admission_data();
    void admission();
    void textMessages_data();
    void textMessages();
    void satellites();
    void boardFromMonVer_data();
    void boardFromMonVer();
    void unknownMessageSwitchedOffOncePerSecond_data();
    void unknownMessageSwitchedOffOncePerSecond();
    void rtcmFrameBetweenUbxFrames();
    void strayPreamblesLeaveFramesAndMessages_data();
    void strayPreamblesLeaveFramesAndMessages();
    void configuration_data();
    void configuration();
    void olderDialectSequence();
    void acknowledgements_data();
    void acknowledgements();
    void surveyInEndsWithCorrections_data();
    void surveyInEndsWithCorrections();
    void surveyInCompletionKeepsDecoding();
    void fixedPosition_data();
    void fixedPosition();
    void reset_data();
    void reset();

private:
    // Every receive() until one times out, the results ORed.
    int _receiveAll(int maxCalls = 50);
    // Builds the simulated receiver at startRate, connects it to the port and returns what
    // configure() returns. baudRate goes in as the caller set it, 0 in these tests, and comes back
    // as the rate the driver settled on.
    int _configure(Generation generation, unsigned startRate, unsigned& baudRate);
    // Leaves a driver that has been configured for a survey-in, with nothing left to read, empty
    // records and no captured warnings.
    void _configured(Generation generation = Generation::F9P);

    QByteArray _savedTz;
    // The driver keeps pointers to the port and to both records, so they are plain members with a
    // fixed address and init() assigns to them instead of creating new ones.
    GPSTestPort _port;
    std::unique_ptr<SimulatedUbloxReceiver> _receiver;
    GPSPositionRecord _position{};
    GPSSatelliteRecord _satellites{};
    // Declared last so that it is destroyed first, while the port and the records it points to
    // still exist.
    std::unique_ptr<GPSDriverUBX> _driver;
};

void GPSDriverUBXTest::initTestCase()
{
    // The receiver's date and time are UTC whatever the local zone is.
    _savedTz = qgetenv("TZ");
    // Sydney is 11 hours ahead of UTC in February, the month of the UTC rows in decoding_data(). A
    // conversion that used local time would be 39600 s off, far more than the roughly 1234 s that
    // decoding() tolerates for such a value.
    qputenv("TZ", "Australia/Sydney");
    // The C library takes up the changed TZ here, before the driver converts a time.
    tzset();
    // The timing is shared by the whole program, so the shipped values are set in case an earlier
    // test left others behind.
    GPSTiming::set(GPSTiming{});
    previousHandler = qInstallMessageHandler(captureWarnings);
}

void GPSDriverUBXTest::cleanupTestCase()
{
    // From here on messages no longer pass through captureWarnings().
    qInstallMessageHandler(previousHandler);
    qputenv("TZ", _savedTz);
    tzset();
}

void GPSDriverUBXTest::init()
{
    capturedWarnings.clear();
    // A new port also drops the responder of the previous row, whose lambda reaches into
    // _receiver. It is replaced before the receiver goes, so no responder is left pointing at an
    // empty _receiver.
    _port = GPSTestPort();
    _receiver.reset();
    _position = {};
    _satellites = {};
    _driver = std::make_unique<GPSDriverUBX>(&GPSTestPort::callback, &_port, &_position, &_satellites);
    // The driver's timeouts and its once-per-second limit then follow the port's time, counted in
    // microseconds, and a test that spans seconds does not take seconds.
    _driver->setClock([this] { return _port.now(); });
}

void GPSDriverUBXTest::cleanup()
{
    _driver.reset();
}

// Stops at the first result of zero or less, so an error ends it as well as a timeout. The bound
// on the calls keeps a driver that goes on reporting something from looping forever; a stream that
// needs more than maxCalls calls is left partly unread. Results are ORed because one stream can
// report a position in one call and satellites in another.
int GPSDriverUBXTest::_receiveAll(int maxCalls)
{
    int combined = 0;
    for (int i = 0; i < maxCalls; ++i) {
        const int result = _driver->receive(100);
        if (result <= 0) {
            break;
        }
        combined |= result;
    }
    return combined;
}

int GPSDriverUBXTest::_configure(Generation generation, unsigned startRate, unsigned& baudRate)
{
    _receiver = std::make_unique<SimulatedUbloxReceiver>(generation, startRate);
    // The port's rate is read at each write, not once here, so the receiver learns of it when the
    // driver changes speed in the middle of configure().
    _port.setResponder([this](const QByteArray& written) { return _receiver->answer(written, _port.baudRate()); });
    GPSHelper::GPSConfig config;
    config.outputMode = GPSHelper::GPSConfig::OutputMode::CorrectionsOnly;
    return _driver->configure(baudRate, config);
}

void GPSDriverUBXTest::_configured(Generation generation)
{
    // The accuracy limit comes first, then the minimum duration. configuration() finds the same
    // two numbers again in the receiver's survey-in settings.
    _driver->setSurveyInSpecs(20000, 180);
    unsigned baudRate = 0;
    QCOMPARE(_configure(generation, 38400, baudRate), 0);
    // Nothing the receiver said during configuration is left to decode.
    _receiveAll();
    // Cleared only after the drain, so that whatever a test finds in the records comes from its
    // own stream.
    _position = {};
    _satellites = {};
    capturedWarnings.clear();
}

// Each row has a stream, a reader that picks one field of the position record, and the value
// expected there. Where the driver must ignore the input, the expected value is 0.0, which is what
// the cleared record still holds.
void GPSDriverUBXTest::decoding_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<PositionField>("field");
    QTest::addColumn<double>("expected");
    QTest::addColumn<QString>("warning");

    using Sim = SimulatedUbloxReceiver;
    const PositionField latitude = [](const GPSPositionRecord& p) { return p.latitude; };
    const PositionField fixType = [](const GPSPositionRecord& p) { return double(p.fixType); };
    const PositionField utc = [](const GPSPositionRecord& p) { return double(p.timeUtcUsec); };
    const Sim::Pvt pvt;
    const QByteArray good = Sim::navPvt(pvt);
    QByteArray badA = good;
    // The last two bytes of a UBX frame are its checksum. Each is spoiled on its own in these two
    // copies, so a driver that compared just one of them would fail a row.
    badA[badA.size() - 2] = char(badA[badA.size() - 2] ^ 0x01);
    QByteArray badB = good;
    badB[badB.size() - 1] = char(badB[badB.size() - 1] ^ 0x01);
    QByteArray badPayload = good;
    // Six bytes of sync, class, id and length come before the payload, and the latitude starts at
    // payload offset 28. The checksum still belongs to the old payload, so the whole frame must be
    // refused.
    badPayload[6 + 28] = char(badPayload[6 + 28] ^ 0x10);

    QTest::newRow("NAV-PVT of 92 bytes") << good << latitude << 47.3977418 << QString();
    QTest::newRow("NAV-PVT of 84 bytes") << Sim::navPvt(pvt, 84) << latitude << 47.3977418 << QString();
    // Of the three lengths tried, 84 and 92 are accepted. This one must be refused by its length
    // and named in a warning, with the position left untouched.
    QTest::newRow("NAV-PVT of 90 bytes") << Sim::navPvt(pvt, 90) << latitude << 0.0
                                         << "ubx msg 0x0107 invalid len 90";
    QTest::newRow("first checksum byte wrong") << badA << latitude << 0.0 << QString();
    QTest::newRow("second checksum byte wrong") << badB << latitude << 0.0 << QString();
    QTest::newRow("payload changed") << badPayload << latitude << 0.0 << QString();
    // A lone first sync byte must send the parser back to its search without costing the frame
    // that follows. The length is given explicitly because the bytes include a zero, which would
    // end a plain string literal.
    QTest::newRow("second sync byte wrong, then a frame")
        << QByteArray("\xB5\x00\x01", 3) + good << latitude << 47.3977418 << QString();
    QTest::newRow("frame after noise") << QByteArray("\x00\x62\x07", 3) + good << latitude << 47.3977418
                                       << QString();

    Sim::Pvt noFix = pvt;
    // With the fix-OK bit clear the fix type is reported as 0, although the message itself still
    // carries 3, as the next row shows.
    noFix.flags = 0;
    QTest::newRow("no gnssFixOK") << Sim::navPvt(noFix) << fixType << 0.0 << QString();
    QTest::newRow("fix type as sent") << good << fixType << 3.0 << QString();
    Sim::Pvt differential = pvt;
    // Bit 0 says the fix is good, bit 1 that it is differential, and the top two bits hold the
    // carrier solution. So 0x03 raises type 3 to 4, 0x41 has carrier solution 1 and gives 5, and
    // 0x83 has carrier solution 2 and gives 6.
    differential.flags = 0x03;
    QTest::newRow("diffSoln") << Sim::navPvt(differential) << fixType << 4.0 << QString();
    Sim::Pvt rtkFloat = pvt;
    rtkFloat.flags = 0x41;
    QTest::newRow("carrSoln float") << Sim::navPvt(rtkFloat) << fixType << 5.0 << QString();
    Sim::Pvt rtkFixed = pvt;
    rtkFixed.flags = 0x83;
    // In units of 1e-7 degrees this is 10 degrees, far from the 47.4 of NAV-HPPOSLLH, so the rows
    // below can tell which of the two messages the latitude came from.
    rtkFixed.lat = 100000000;
    QTest::newRow("carrSoln fixed") << Sim::navPvt(rtkFixed) + Sim::navHpPosLlh({}) << fixType << 6.0 << QString();
    QTest::newRow("carrSoln fixed, position from NAV-HPPOSLLH")
        << Sim::navPvt(rtkFixed) + Sim::navHpPosLlh({}) << latitude << 47.397741812 << QString();
    Sim::HpPosLlh invalid;
    // With the invalid flag set neither source may be used: the expected 0.0 also rules out the 10
    // degrees from NAV-PVT, which must not step in at RTK fixed.
    invalid.flags = 0x01;
    QTest::newRow("NAV-HPPOSLLH with its invalid flag")
        << Sim::navPvt(rtkFixed) + Sim::navHpPosLlh(invalid) << latitude << 0.0 << QString();
    QTest::newRow("NAV-HPPOSLLH below RTK fixed") << good + Sim::navHpPosLlh({}) << latitude << 47.3977418
                                                  << QString();

    // 23:31:30 on 13 February 2009 is 1234567890 s after 1970. Times up to and including that
    // second count as unset and give 0; one second later the time is passed on, in microseconds.
    Sim::Pvt early = pvt;
    early.year = 2009;
    early.month = 2;
    early.day = 13;
    early.hour = 23;
    early.minute = 31;
    early.second = 30;
    QTest::newRow("UTC at 1234567890 s") << Sim::navPvt(early) << utc << 0.0 << QString();
    early.second = 31;
    QTest::newRow("UTC at 1234567891 s") << Sim::navPvt(early) << utc << 1234567891250000.0 << QString();
    Sim::Pvt unresolved = early;
    // The date and time bits are set but the fully-resolved bit, 0x04, is not, so the same moment
    // that was accepted above must now give 0.
    unresolved.valid = 0x03;
    QTest::newRow("UTC not fully resolved") << Sim::navPvt(unresolved) << utc << 0.0 << QString();

    QTest::newRow("velocity north") << good << PositionField([](const GPSPositionRecord& p) { return p.velocityNorth; })
                                    << 1.0 << QString();
    // The course is kept in radians, so a heading of 90 degrees reads as half pi.
    QTest::newRow("course") << good << PositionField([](const GPSPositionRecord& p) { return p.courseOverGround; })
                            << M_PI / 2 << QString();
    QTest::newRow("altitude above sea level")
        << good << PositionField([](const GPSPositionRecord& p) { return p.altitudeMsl; }) << 488.0 << QString();
    // NAV-DOP carries hundredths, so 120 becomes 1.2.
    QTest::newRow("HDOP") << Sim::navDop(120, 180) + good
                          << PositionField([](const GPSPositionRecord& p) { return p.hdop; }) << 1.2 << QString();
}

void GPSDriverUBXTest::decoding()
{
    QFETCH(QByteArray, stream);
    QFETCH(PositionField, field);
    QFETCH(double, expected);
    QFETCH(QString, warning);

    _configured();
    _port.queue(stream);
    _receiveAll();
    // The tolerance is relative above 1 and absolute below it: about 0.00005 degrees for a
    // latitude of 47.4, and 0.000001 where 0.0 is expected.
    QVERIFY2(std::fabs(field(_position) - expected) <= 1e-6 * std::max(1.0, std::fabs(expected)),
             qPrintable(QString::number(field(_position), 'f', 9)));
    if (!warning.isEmpty()) {
        QVERIFY2(capturedWarnings.contains(warning), qPrintable(capturedWarnings.join('\n')));
    }
}

// The same messages before and after configuration: a driver that has not been configured must
// leave the record alone even when the frames are well formed.
void GPSDriverUBXTest::admission_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<float>("hdop");

    using Sim = SimulatedUbloxReceiver;
    const QByteArray pvt = Sim::navPvt({});
    const QByteArray dop = Sim::navDop(120, 180);
    QTest::newRow("NAV-PVT before configuration") << false << pvt << 0.0 << 0.0f;
    QTest::newRow("NAV-PVT once configured") << true << pvt << 47.3977418 << 0.0f;
    QTest::newRow("NAV-DOP before configuration") << false << dop << 0.0 << 0.0f;
    // NAV-DOP goes first and NAV-PVT second, and the record must end up with the values of both.
    QTest::newRow("NAV-DOP once configured") << true << dop + pvt << 47.3977418 << 1.2f;
}

void GPSDriverUBXTest::admission()
{
    QFETCH(bool, configured);
    QFETCH(QByteArray, stream);
    QFETCH(double, latitude);
    QFETCH(float, hdop);

    if (configured) {
        _configured();
    }
    _port.queue(stream);
    _receiveAll();
    // QCOMPARE allows doubles a tiny relative difference, which shrinks to nothing at 0.0, so the
    // rows before configuration pass only if the field was never written.
    QCOMPARE(_position.latitude, latitude);
    QCOMPARE(_position.hdop, hdop);
}

void GPSDriverUBXTest::textMessages_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("written");

    QTest::newRow("short warning") << 12 << true;
    // The longest text that fits the driver's limit and is written in full.
    QTest::newRow("91 text bytes") << 91 << true;
    // The payload is cut to 91 bytes, so two text bytes are read as the
    // checksum and the message fails it.
    QTest::newRow("92 text bytes") << 92 << false;
    QTest::newRow("120 text bytes") << 120 << false;
}

void GPSDriverUBXTest::textMessages()
{
    QFETCH(int, length);
    QFETCH(bool, written);

    const QByteArray text(length, 'w');
    _configured();
    // A NAV-PVT follows the text, so the test also shows that whatever remains of an overlong
    // message does not hide the next frame.
    _port.queue(SimulatedUbloxReceiver::frame(0x04, 0x01, text) + SimulatedUbloxReceiver::navPvt({}));
    capturedWarnings.clear();
    QCOMPARE(_receiveAll(), int(GPSHelper::positionUpdated));
    // The list is searched for the complete line, so a shortened text would not count as written.
    QCOMPARE(capturedWarnings.contains("ubx msg: " + QString(text)), written);
}

void GPSDriverUBXTest::satellites()
{
    _configured();
    QList<SimulatedUbloxReceiver::Satellite> satellites;
    // Entry 0 belongs to system 2 with number 5, which the driver must turn into the single id
    // 215. The other 29 belong to system 0 and keep their number as id.
    satellites.append({2, 5, 41, 30, 90, true});
    for (int i = 1; i < 30; ++i) {
        satellites.append({0, uint8_t(i), uint8_t(20 + i), int8_t(i), int16_t(12 * i), i % 2 == 0});
    }
    _port.queue(SimulatedUbloxReceiver::navSat(satellites) + SimulatedUbloxReceiver::navPvt({}));
    QCOMPARE(_receiveAll(), GPSHelper::positionUpdated | GPSHelper::satellitesUpdated);
    // Thirty satellites are sent, more than the record holds; the rest must be dropped without
    // writing past its arrays.
    QCOMPARE(int(_satellites.count), GPSSatelliteRecord::maxSatellites);
    QCOMPARE(int(_satellites.satelliteId[0]), 215);
    QCOMPARE(int(_satellites.used[0]), 1);
    // The azimuth is scaled from 360 degrees to the range of one byte and rounded down: 90 * 255 /
    // 360 is 63.
    QCOMPARE(int(_satellites.azimuth[0]), 90 * 255 / 360);
    // Entry 19 comes from i = 19 in the loop: id 19, signal 20 + 19 = 39, elevation 19, and not
    // used because 19 is odd.
    QCOMPARE(int(_satellites.satelliteId[19]), 19);
    QCOMPARE(int(_satellites.signalStrength[19]), 39);
    QCOMPARE(int(_satellites.used[19]), 0);
    QCOMPARE(int(_satellites.elevation[19]), 19);
}

void GPSDriverUBXTest::boardFromMonVer_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("board");
    QTest::addColumn<QString>("warning");

    using Sim = SimulatedUbloxReceiver;
    QTest::newRow("F9P") << Sim::monVer(Generation::F9P) << int(Board::UBloxF9P) << QString();
    QTest::newRow("F9") << Sim::monVer(Generation::F9) << int(Board::UBloxF9) << QString();
    QTest::newRow("M10") << Sim::monVer(Generation::M10) << int(Board::UBloxM10) << QString();
    QTest::newRow("M8") << Sim::monVer(Generation::M8) << int(Board::UBloxM8) << QString();
    QTest::newRow("HPGL1L5") << Sim::monVer("00190000", {"ROM BASE 0x118B2060", "FWVER=HPGL1L5 1.40", "MOD=ZED-F9P"})
                             << int(Board::UBloxF9PL1L5) << QString();
    // Only the spelling without a space, together with the F9P module name, is expected to give
    // the L1L5 board. This row has neither and falls back to the plain F9.
    QTest::newRow("HPG L1L5 with a space")
        << Sim::monVer("00190000", {"ROM BASE 0x118B2060", "FWVER=HPG L1L5 1.40", "MOD=ZED-X20"})
        << int(Board::UBloxF9) << QString();
    // The hardware number is the one the rows above use, but without extension strings the board
    // stays unknown, and no warning is asked for.
    QTest::newRow("no extensions") << Sim::monVer("00190000", {}) << int(Board::Unknown) << QString();
    QTest::newRow("unknown hardware") << Sim::monVer("00990000", {"FWVER=SPG 1.00"}) << int(Board::Unknown)
                                      << "unknown board hw: 00990000";
}

void GPSDriverUBXTest::boardFromMonVer()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, board);
    QFETCH(QString, warning);

    // No configuration comes first: unlike the navigation messages in admission(), the version
    // message must be taken at any time, as the board has to be known while configuring.
    _port.queue(SimulatedUbloxReceiver::frame(0x0A, 0x04, payload));
    QCOMPARE(_driver->receive(100), 1);
    QCOMPARE(int(_driver->board()), board);
    if (!warning.isEmpty()) {
        QVERIFY2(capturedWarnings.contains(warning), qPrintable(capturedWarnings.join('\n')));
    }
}

void GPSDriverUBXTest::unknownMessageSwitchedOffOncePerSecond_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::newRow("key-value dialect") << Generation::F9P;
    QTest::newRow("older dialect") << Generation::M8;
}

void GPSDriverUBXTest::unknownMessageSwitchedOffOncePerSecond()
{
    QFETCH(Generation, generation);

    _configured(generation);
    // Messages up to here belong to the configuration and are left out of the count below.
    const int before = _receiver->received().size();
    // RXM-SFRBX every 100 ms for 2.5 s.
    const QByteArray sfrbx = SimulatedUbloxReceiver::frame(0x02, 0x13, QByteArray(16, '\x01'));
    const uint64_t start = _port.now();
    // receive() is what moves the port's time on, so the loop ends by that clock and not after a
    // fixed number of rounds.
    while (_port.now() - start < 2500000) {
        _port.queue(sfrbx);
        _driver->receive(100);
    }
    int switchOffs = 0;
    for (const SimulatedUbloxReceiver::Message& message : _receiver->received().mid(before)) {
        const QByteArray& p = message.payload;
        if (generation == Generation::M8) {
            // The older dialect sets a rate per message: class 0x02, id 0x13, rate 0.
            switchOffs += message.id == 0x01 && p == QByteArray("\x02\x13\x00", 3);
        } else {
            // In the key-value dialect the first key follows four header bytes, so a payload needs
            // at least eight bytes before it can be read.
            switchOffs += message.id == 0x8A && p.size() >= 8
                          && qFromLittleEndian<uint32_t>(p.constData() + 4) == keyMsgRxmSfrbxUart1;
        }
    }
    // At 0, 1 and 2 s.
    QCOMPARE(switchOffs, 3);
}

void GPSDriverUBXTest::rtcmFrameBetweenUbxFrames()
{
    _configured();
    const QByteArray frame = RTCMTestFrames::frame(40, 7);
    _port.queue(SimulatedUbloxReceiver::navDop(150, 250) + frame + SimulatedUbloxReceiver::navPvt({}));
    // Exactly this one flag: neither NAV-DOP nor the correction frame may report an update of its
    // own.
    QCOMPARE(_receiveAll(), int(GPSHelper::positionUpdated));
    // The frame must come out byte for byte, with nothing of the UBX messages on either side of
    // it.
    QCOMPARE(_port.frames(), QByteArrayList{frame});
    QCOMPARE(_position.hdop, 1.5f);
    QCOMPARE(_position.latitude, 47.3977418);
}

void GPSDriverUBXTest::strayPreamblesLeaveFramesAndMessages_data()
{
    RTCMTestFrames::addStrayPreambleRows();
}

// The receiver's stream with stray bytes before its pieces gives what the
// clean stream gives.
void GPSDriverUBXTest::strayPreamblesLeaveFramesAndMessages()
{
    QFETCH(QByteArray, stray);
    QFETCH(bool, beforeFrames);
    _configured();
    const QByteArrayList frames = {RTCMTestFrames::frame(40, 7), RTCMTestFrames::frame(300, 2),
                                   RTCMTestFrames::frame(0, 0)};
    const QByteArray messages[] = {SimulatedUbloxReceiver::navDop(150, 250), SimulatedUbloxReceiver::navPvt({})};
    // The stray bytes always go before the two UBX messages, but before the RTCM frames only in
    // rows that ask for it. With them the order is stray, NAV-DOP, stray, frame 0, stray, frame 1,
    // stray, NAV-PVT, stray, frame 2.
    QByteArray stream = stray + messages[0] + (beforeFrames ? stray : QByteArray()) + frames[0];
    stream += (beforeFrames ? stray : QByteArray()) + frames[1] + stray + messages[1];
    stream += (beforeFrames ? stray : QByteArray()) + frames[2];
    _port.queue(stream);

    // Only the position flag is looked at, so a row does not fail over other bits in the result.
    QCOMPARE(_receiveAll() & GPSHelper::positionUpdated, int(GPSHelper::positionUpdated));
    QCOMPARE(_port.frames(), frames);
    QCOMPARE(_position.hdop, 1.5f);
    QCOMPARE(_position.latitude, 47.3977418);
}

// The second F9P row starts above the final rate, so the driver must also find and slow down a
// faster port. The measurement interval is 100 for the F9P and 125 for the other two.
void GPSDriverUBXTest::configuration_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::addColumn<unsigned>("startRate");
    QTest::addColumn<unsigned>("finalRate");
    QTest::addColumn<int>("measRate");
    QTest::addColumn<bool>("highPrecision");
    QTest::addColumn<bool>("rtcmStatus");
    QTest::addColumn<bool>("usb");

    QTest::newRow("F9P at 38400") << Generation::F9P << 38400u << 115200u << 100 << true << true << true;
    QTest::newRow("F9P at 460800") << Generation::F9P << 460800u << 115200u << 100 << true << true << true;
    QTest::newRow("F9") << Generation::F9 << 38400u << 115200u << 125 << false << true << true;
    QTest::newRow("M10") << Generation::M10 << 9600u << 115200u << 125 << false << false << false;
}

void GPSDriverUBXTest::configuration()
{
    QFETCH(Generation, generation);
    QFETCH(unsigned, startRate);
    QFETCH(unsigned, finalRate);
    QFETCH(int, measRate);
    QFETCH(bool, highPrecision);
    QFETCH(bool, rtcmStatus);
    QFETCH(bool, usb);

    _driver->setSurveyInSpecs(20000, 180);
    unsigned baudRate = 0;
    QCOMPARE(_configure(generation, startRate, baudRate), 0);
    // The rate told to the caller, the port's own and the receiver's must agree, otherwise the two
    // sides could no longer talk after configure() returns.
    QCOMPARE(baudRate, finalRate);
    QCOMPARE(_port.baudRate(), finalRate);
    QCOMPARE(_receiver->baudRate(), finalRate);
    QVERIFY(_driver->usesKeyValueConfiguration());

    const QList<QList<uint32_t>> messages = _receiver->keyValueMessages();
    // Each message is known here by its first key. The test therefore fixes the order of the
    // messages and also which item leads each of them, so moving that item within a message in the
    // driver fails it.
    QList<uint32_t> firstKeys;
    for (const QList<uint32_t>& keys : messages) {
        firstKeys.append(keys.first());
    }
    // Detection, rate, then the configuration in its order; the port
    // protocols only where the receiver has more than UART1.
    QList<uint32_t> expected{keyUart1Stopbits, keyUart1Baudrate};
    if (usb) {
        expected.append(keyUart1InProtRtcm3x);
    }
    expected += {keyNavSpgFixMode, keyNavHpgDgnssMode, keyItfmEnable, keyMsgNavPvtUart1, keyI2cInProtUbx,
                 keyRtcm1005Uart1, keyTmodeMode};
    QCOMPARE(firstKeys, expected);

    const QMap<uint32_t, uint64_t> items = _receiver->items();
    QCOMPARE(items.value(keyUart1Baudrate), uint64_t(115200));
    QCOMPARE(items.value(keyRateMeas), uint64_t(measRate));
    QCOMPARE(items.value(keyNavSpgDynModel), uint64_t(2));
    // These ask whether the key was sent at all: a receiver without the feature must not be given
    // the key, not even with the value 0.
    QCOMPARE(items.contains(keyMsgNavHpPosLlhUart1), highPrecision);
    QCOMPARE(items.contains(keyMsgNavRelPosNedUart1), highPrecision);
    QCOMPARE(items.contains(keyMsgRxmRtcmUart1), rtcmStatus);
    QCOMPARE(items.contains(keyMsgNavPvtUsb), usb);
    QCOMPARE(items.value(keyMsgNavSatUart1), uint64_t(10));
    // Mode 1 is the survey-in; fixedPosition() expects 2 for a base at a known place.
    QCOMPARE(items.value(keyTmodeMode), uint64_t(1));
    QCOMPARE(items.value(keyTmodeSvinAccLimit), uint64_t(20000));
    QCOMPARE(items.value(keyTmodeSvinMinDur), uint64_t(180));
    QCOMPARE(items.value(keyMsgNavSvinUart1), uint64_t(5));
    // Corrections wait for the survey-in.
    QCOMPARE(items.value(keyRtcm1005Uart1), uint64_t(0));
    QVERIFY(!_receiver->correctionsOn());
}

// Fixes the whole exchange with a receiver of the older dialect. One key-value message is tried
// first, and the rest follows in class 06 messages around a single version request.
void GPSDriverUBXTest::olderDialectSequence()
{
    _driver->setSurveyInSpecs(20000, 180);
    unsigned baudRate = 0;
    QCOMPARE(_configure(Generation::M8, 9600, baudRate), 0);
    QVERIFY(!_driver->usesKeyValueConfiguration());
    QCOMPARE(int(_driver->board()), int(Board::UBloxM8));
    // Moved to 38400 by the detection, then to 115200 once known as an M8.
    QCOMPARE(baudRate, 115200u);
    QCOMPARE(_receiver->baudRate(), 115200u);

    QList<QByteArray> sequence;
    QList<unsigned> portRates;
    for (const SimulatedUbloxReceiver::Message& message : _receiver->received()) {
        // Names are class and id in hex without padding. A three-byte rate message also gets its
        // payload, so 6-1:010701 means class 01, id 07, rate 1, and the f5 entries ending in 00
        // switch corrections off.
        QByteArray name = QByteArray::number(message.messageClass, 16) + '-' + QByteArray::number(message.id, 16);
        if (message.id == 0x01 && message.payload.size() == 3) {
            name += ':' + message.payload.toHex();
        }
        if (message.id == 0x00) {
            // A port message carries its baud rate as four little-endian bytes at payload offset
            // 8.
            portRates.append(qFromLittleEndian<uint32_t>(message.payload.constData() + 8));
        }
        sequence.append(name);
    }
    QCOMPARE(portRates, (QList<unsigned>{9600, 38400, 115200}));
    const QList<QByteArray> expected{
        "6-8a",        "6-0",         "6-0",         "a-4",         "6-0",         "6-8",
        "6-24",        "6-1:010701",  "6-1:010301",  "6-1:010401",  "6-1:013005",  "6-1:0a0901",
        "6-1:f50500",  "6-1:f54d00",  "6-1:f55700",  "6-1:f5e600",  "6-1:f56100",  "6-1:f57f00",
        "6-71",        "6-71",        "6-1:013b05",
    };
    QCOMPARE(sequence, expected);
}

// Spoils the answer to one step per row. The result shows which steps configure() cannot do
// without, giving -1, and which it may skip, giving 0. An answer that comes too late counts like
// none.
void GPSDriverUBXTest::acknowledgements_data()
{
    QTest::addColumn<SimulatedUbloxReceiver::AnswerRule>("rule");
    QTest::addColumn<Generation>("generation");
    QTest::addColumn<int>("result");

    using Sim = SimulatedUbloxReceiver;
    QTest::newRow("navigation unanswered") << Sim::firstKeyAnswered(keyNavSpgFixMode, Answer::Silent)
                                           << Generation::F9P << -1;
    QTest::newRow("navigation rejected") << Sim::firstKeyAnswered(keyNavSpgFixMode, Answer::Reject)
                                         << Generation::F9P << -1;
    QTest::newRow("navigation answered late") << Sim::firstKeyAnswered(keyNavSpgFixMode, Answer::Late)
                                              << Generation::F9P << -1;
    QTest::newRow("output rates answered late")
        << Sim::firstKeyAnswered(keyMsgNavPvtUart1, Answer::Late) << Generation::F9P << -1;
    QTest::newRow("RTK mode unanswered") << Sim::firstKeyAnswered(keyNavHpgDgnssMode, Answer::Silent)
                                         << Generation::F9P << 0;
    QTest::newRow("interference monitor rejected") << Sim::firstKeyAnswered(keyItfmEnable, Answer::Reject)
                                                   << Generation::F9P << 0;
    QTest::newRow("corrections off unanswered") << Sim::firstKeyAnswered(keyRtcm1005Uart1, Answer::Silent)
                                                << Generation::F9P << 0;
    QTest::newRow("survey-in rejected") << Sim::firstKeyAnswered(keyTmodeMode, Answer::Reject) << Generation::F9P
                                        << -1;
    // This rejection is not fatal, because the driver turns to separate older messages instead;
    // acknowledgements() checks their rates.
    QTest::newRow("older: NAV-PVT rejected") << Sim::rateAnswered(0x01, 0x07, Answer::Reject) << Generation::M8 << 0;
    QTest::newRow("older: NAV-STATUS unanswered") << Sim::rateAnswered(0x01, 0x03, Answer::Silent) << Generation::M8
                                                  << -1;
    QTest::newRow("older: NAV-SVIN late") << Sim::rateAnswered(0x01, 0x3B, Answer::Late) << Generation::M8 << -1;
}

void GPSDriverUBXTest::acknowledgements()
{
    QFETCH(SimulatedUbloxReceiver::AnswerRule, rule);
    QFETCH(Generation, generation);
    QFETCH(int, result);

    _driver->setSurveyInSpecs(20000, 180);
    // Done by hand instead of through _configure(), because the rule has to be in place before
    // configure() sends its first message.
    _receiver = std::make_unique<SimulatedUbloxReceiver>(generation, 38400);
    _receiver->setAnswerRule(rule);
    _port.setResponder([this](const QByteArray& written) { return _receiver->answer(written, _port.baudRate()); });
    GPSHelper::GPSConfig config;
    config.outputMode = GPSHelper::GPSConfig::OutputMode::CorrectionsOnly;
    unsigned baudRate = 0;
    QCOMPARE(_driver->configure(baudRate, config), result);
    // Must stay the same as the row's name in acknowledgements_data(), or these checks no longer
    // run.
    if (QByteArray(QTest::currentDataTag()) == "older: NAV-PVT rejected") {
        // The older position, velocity and time messages instead.
        QCOMPARE(int(_receiver->messageRates().value(0x0121)), 5);
        QCOMPARE(int(_receiver->messageRates().value(0x0102)), 1);
        QCOMPARE(int(_receiver->messageRates().value(0x0106)), 1);
        QCOMPARE(int(_receiver->messageRates().value(0x0112)), 1);
    }
}

void GPSDriverUBXTest::surveyInEndsWithCorrections_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::newRow("key-value dialect") << Generation::F9P;
    QTest::newRow("older dialect") << Generation::M8;
}

void GPSDriverUBXTest::surveyInEndsWithCorrections()
{
    QFETCH(Generation, generation);

    _configured(generation);
    // The survey ends after three epochs, which is where the duration of 3 in the last status
    // comes from.
    _receiver->setSurveyEpochs(3);
    _port.setResponder([this](const QByteArray& written) { return _receiver->answer(written, _port.baudRate()); });
    QVERIFY(_receiver->surveyInActive());
    // When the survey completes, the driver writes the messages that turn corrections on, and
    // frames can only come in later epochs. The loop ends once three have arrived, and the limit
    // of ten epochs makes a driver that never does so fail instead of hang.
    for (int epoch = 0; epoch < 10 && _port.frames().size() < 3; ++epoch) {
        _port.queue(_receiver->epoch());
        _receiveAll();
    }
    QVERIFY(_receiver->correctionsOn());
    QVERIFY(!_receiver->rtcmFrames().isEmpty());
    QCOMPARE(_port.frames(), _receiver->rtcmFrames());

    const QList<SurveyInStatusRecord> statuses = _port.statuses();
    QVERIFY(statuses.size() >= 2);
    // The flags are compared as a whole: active alone at the start, valid alone at the end, never
    // both in these two statuses.
    QCOMPARE(int(statuses.first().flags), int(SurveyInStatusRecord::flagActive));
    const SurveyInStatusRecord& last = statuses.last();
    QCOMPARE(int(last.flags), int(SurveyInStatusRecord::flagValid));
    QCOMPARE(last.meanAccuracy, 1200u);
    QCOMPARE(last.duration, 3u);
    // The simulated base stands near Zurich.
    QVERIFY2(std::fabs(last.latitude - 47.4) < 0.1, qPrintable(QString::number(last.latitude)));
    QVERIFY2(std::fabs(last.longitude - 8.76) < 0.1, qPrintable(QString::number(last.longitude)));
    if (generation == Generation::F9P) {
        // Finishing the survey also slows the measurements from the 100 set during configuration
        // to 1000 and switches the survey-in message off, as it has nothing more to report.
        QCOMPARE(_receiver->items().value(keyRateMeas), uint64_t(1000));
        QCOMPARE(_receiver->items().value(keyRtcm1005Usb), uint64_t(5));
        QCOMPARE(_receiver->items().value(keyRtcm1077Uart1), uint64_t(1));
        QCOMPARE(_receiver->items().value(keyMsgNavSvinUart1), uint64_t(0));
    } else {
        // The same outcome in the older dialect: RTCM 1005 at rate 5, 1077 at rate 1, and the
        // survey-in message off.
        QCOMPARE(int(_receiver->messageRates().value(0xF505)), 5);
        QCOMPARE(int(_receiver->messageRates().value(0xF54D)), 1);
        QCOMPARE(int(_receiver->messageRates().value(0x013B)), 0);
    }
}

// The completed survey switches the corrections on without waiting in the
// decoder: the message after it, read in the same chunk, still counts.
void GPSDriverUBXTest::surveyInCompletionKeepsDecoding()
{
    _configured();
    // Earth-centred coordinates in centimetres: 4270, 650 and 4670 km, a point about 6361 km from
    // the Earth's centre and so near its surface.
    const int32_t mean[3] = {427000000, 65000000, 467000000};
    const int8_t meanHp[3] = {0, 0, 0};
    _port.queue(SimulatedUbloxReceiver::navSvin(180, mean, meanHp, 12000, true, false)
                + SimulatedUbloxReceiver::navPvt({}));

    QCOMPARE(_receiveAll() & GPSHelper::positionUpdated, int(GPSHelper::positionUpdated));
    QCOMPARE(_position.latitude, 47.3977418);
    QVERIFY(_receiver->correctionsOn());
    QCOMPARE(_port.statuses().size(), 1);
    QCOMPARE(int(_port.statuses().first().flags), int(SurveyInStatusRecord::flagValid));
    // Switching the corrections on must not end in a complaint, such as one about a missing
    // answer.
    QVERIFY(capturedWarnings.isEmpty());
}

void GPSDriverUBXTest::fixedPosition_data()
{
    QTest::addColumn<Generation>("generation");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<float>("altitude");
    QTest::addColumn<QList<int>>("expected"); // lat, latHp, lon, lonHp, height cm, height 0.1 mm, accuracy

    // Each angle is split into units of 1e-7 degrees and a rest in units of 1e-9, both with the
    // sign of the angle: -33.123456789 becomes -331234567 and -89. The height 12.3456 m becomes
    // 1234 cm and 56 tenths of a millimetre, and the accuracy 2.5 becomes 25.
    QTest::newRow("southern, key-value") << Generation::F9P << -33.123456789 << 151.2093 << 12.3456f
                                         << QList<int>{-331234567, -89, 1512093000, 0, 1234, 56, 25};
    QTest::newRow("southern, older") << Generation::M8 << -33.123456789 << 151.2093 << 12.3456f
                                     << QList<int>{-331234567, -89, 1512093000, 0, 1234, 56, 25};
    // The tenth decimal is rounded away: 47.0000000051 leaves a rest of 5.1, sent as 5. A height
    // below the ellipsoid stays negative, -2050 cm.
    QTest::newRow("western, below the ellipsoid") << Generation::F9P << 47.0000000051 << -122.987654321 << -20.5f
                                                  << QList<int>{470000000, 5, -1229876543, -21, -2050, 0, 25};
}

void GPSDriverUBXTest::fixedPosition()
{
    QFETCH(Generation, generation);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(float, altitude);
    QFETCH(QList<int>, expected);

    _driver->setBasePosition(latitude, longitude, altitude, 2.5f);
    unsigned baudRate = 0;
    QCOMPARE(_configure(generation, 38400, baudRate), 0);
    // A fixed base sends corrections at once.
    QVERIFY(_receiver->correctionsOn());

    QList<int> actual;
    if (generation == Generation::M8) {
        QByteArray tmode;
        // Keeps the last such message, the setting that remains in force; olderDialectSequence()
        // shows that a configuration can send more than one.
        for (const SimulatedUbloxReceiver::Message& message : _receiver->received()) {
            if (message.id == 0x71) {
                tmode = message.payload;
            }
        }
        QCOMPARE(tmode.size(), 40);
        // The low byte is mode 2, a fixed position, and the bit above it says that the position is
        // given as latitude, longitude and height.
        QCOMPARE(qFromLittleEndian<uint16_t>(tmode.constData() + 2), uint16_t(0x0102));
        const auto i32 = [&tmode](int offset) { return qFromLittleEndian<int32_t>(tmode.constData() + offset); };
        // The message holds the three coarse values first, then the three one-byte rests, then the
        // accuracy. They are put in the order of the expected column here. The cast to int8_t
        // matters because a plain char has no sign on some platforms.
        actual = {i32(4), int8_t(tmode[16]), i32(8), int8_t(tmode[17]), i32(12), int8_t(tmode[18]), i32(20)};
    } else {
        const QMap<uint32_t, uint64_t> items = _receiver->items();
        QCOMPARE(items.value(keyTmodeMode), uint64_t(2));
        actual = {asInt32(items.value(keyTmodeLat)),      asInt8(items.value(keyTmodeLatHp)),
                  asInt32(items.value(keyTmodeLon)),      asInt8(items.value(keyTmodeLonHp)),
                  asInt32(items.value(keyTmodeHeight)),   asInt8(items.value(keyTmodeHeightHp)),
                  asInt32(items.value(keyTmodeFixedPosAcc))};
    }
    QCOMPARE(actual, expected);
}

void GPSDriverUBXTest::reset_data()
{
    QTest::addColumn<int>("restartType");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("payload");

    // The first two bytes say what the receiver forgets: nothing for a hot start, one part for a
    // warm one, everything for a cold one. The lengths are explicit because of the zero bytes.
    QTest::newRow("hot") << 1 << 0 << QByteArray("\x00\x00\x01\x00", 4);
    QTest::newRow("warm") << 2 << 0 << QByteArray("\x01\x00\x01\x00", 4);
    QTest::newRow("cold") << 3 << 0 << QByteArray("\xFF\xFF\x01\x00", 4);
    // An unknown type must be refused with -2 before anything is written, which the empty payload
    // stands for.
    QTest::newRow("unknown") << 4 << -2 << QByteArray();
}

void GPSDriverUBXTest::reset()
{
    QFETCH(int, restartType);
    QFETCH(int, result);
    QFETCH(QByteArray, payload);

    // No receiver answers here and configure() has not run, so reset() must work by sending its
    // one message without waiting for a reply.
    QCOMPARE(_driver->reset(restartType), result);
    QCOMPARE(_port.written(), payload.isEmpty() ? QByteArray() : SimulatedUbloxReceiver::frame(0x06, 0x04, payload));
}

TAV_REGISTER_TEST(GPSDriverUBXTest)

#include "GPSDriverUBXTest.moc"
