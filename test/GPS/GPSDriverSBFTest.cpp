/*
 * These tests run the driver against a simulated Septentrio receiver and check the decoded
 * records, the forwarded RTCM frames and the exact commands sent. init() clears the port, the
 * records and the simulated receiver before each data row. _configure() then connects a receiver
 * to the port and runs the driver's set-up; the decoding tests need it before they queue blocks. A
 * test that wants a special receiver puts it in _receiver beforehand, and _configure() keeps it.
 * Results are read from _position and _satellites, which the driver fills through pointers.
 */
#include "GPSDriverSBF.h"

#include "GPSTestPort.h"
#include "GPSTiming.h"
#include "RTCMTestFrames.h"
#include "SimulatedSeptentrioReceiver.h"
#include "TavTestRegistry.h"

#include <QTest>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>

using Pvt = SimulatedSeptentrioReceiver::Pvt;
// Lets QTest keep a Pvt in a data column and fetch it again; both go through the meta-type system.
Q_DECLARE_METATYPE(Pvt)

// The driver against a simulated Septentrio receiver, through its callback
// and a clock that moves only when a read waits.
class GPSDriverSBFTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void pvtGeodetic_data();
    void pvtGeodetic();
    void positionReportedOnceEveryBlockKindSeen();
    void satellitesUsed_data();
    void satellitesUsed();
    void rtcmFrameAloneCompletesReceive();
    void strayPreamblesLeaveFramesAndBlocks_data();
    void strayPreamblesLeaveFramesAndBlocks();
    void configure_data();
    void configure();
    void configureFails_data();
    void configureFails();
    void reset_data();
    void reset();

private:
    int _configure(const QByteArray& port = "COM1");
    // Every receive() until one times out, the results ORed.
    int _receiveAll();

    QByteArray _savedTz;
    GPSTestPort _port;
    // Empty after init(). It stays so until a test or _configure() creates one, as the port name
    // is fixed at construction.
    std::unique_ptr<SimulatedSeptentrioReceiver> _receiver;
    GPSPositionRecord _position{};
    GPSSatelliteRecord _satellites{};
    // Declared last so that it is destroyed before the port and the records it points to.
    std::unique_ptr<GPSDriverSBF> _driver;
};

void GPSDriverSBFTest::initTestCase()
{
    // The receiver's time is UTC whatever the local zone is.
    _savedTz = qgetenv("TZ");
    // Five and a half hours ahead of UTC, so a time converted as local would be 19800 seconds off.
    qputenv("TZ", "Asia/Kolkata");
    tzset();
    GPSTiming::set(GPSTiming{});
}

void GPSDriverSBFTest::cleanupTestCase()
{
    qputenv("TZ", _savedTz);
    tzset();
}

void GPSDriverSBFTest::init()
{
    _port = GPSTestPort();
    // Also forgets the commands logged so far, so configure() and reset() can compare the whole
    // list.
    _receiver.reset();
    _position = {};
    _satellites = {};
    _driver = std::make_unique<GPSDriverSBF>(&GPSTestPort::callback, &_port, &_position, &_satellites);
    _driver->setClock([this] { return _port.now(); });
}

// Returns what the driver's configure() returns, or -100 if the driver did not report its own baud
// rate or did not set it on the port. The rate is checked on failure as well, so configureFails()
// sees -1 only when the rate was set.
int GPSDriverSBFTest::_configure(const QByteArray& port)
{
    // A receiver made by the test stays as it is, and the port argument is then not used.
    if (!_receiver) {
        _receiver = std::make_unique<SimulatedSeptentrioReceiver>(port);
    }
    _port.setResponder([this](const QByteArray& written) { return _receiver->answer(written); });
    GPSHelper::GPSConfig config;
    config.outputMode = GPSHelper::GPSConfig::OutputMode::CorrectionsOnly;
    // Starts at 0, so a match below proves that the driver filled it in.
    unsigned baudRate = 0;
    const int result = _driver->configure(baudRate, config);
    if (baudRate != GPSDriverSBF::baudRate || _port.baudRate() != GPSDriverSBF::baudRate) {
        return -100;
    }
    return result;
}

// The limit of 50 calls keeps the test from hanging should receive() go on reporting without new
// input.
int GPSDriverSBFTest::_receiveAll()
{
    int combined = 0;
    for (int i = 0; i < 50; ++i) {
        const int result = _driver->receive(100);
        if (result <= 0) {
            break;
        }
        combined |= result;
    }
    return combined;
}

void GPSDriverSBFTest::pvtGeodetic_data()
{
    QTest::addColumn<Pvt>("pvt");
    QTest::addColumn<bool>("corrupt");
    // A function that picks one value out of the record, so a single test body can check a
    // different field in each row.
    QTest::addColumn<PositionField>("field");
    QTest::addColumn<double>("expected");

    const PositionField fixType = [](const GPSPositionRecord& p) { return double(p.fixType); };
    // Expected fix type for each mode. Several modes share one: 1, 2, 3 and 10 all give 3. Mode 0
    // gives 1, which differs from the 0 expected where the data cannot be used. The last entry,
    // 0x84, is mode 4 with the top bit set and must give 6 just as plain 4 does.
    const struct {
        const char* name;
        uint8_t mode;
        int fixType;
    } modes[] = {{"no solution", 0, 1},  {"stand-alone", 1, 3}, {"differential", 2, 3}, {"fixed location", 3, 3},
                 {"RTK fixed", 4, 6},    {"RTK float", 5, 5},   {"SBAS", 6, 4},         {"moving-base fixed", 7, 6},
                 {"moving-base float", 8, 5}, {"PPP", 10, 3},   {"mode with flag bits", 0x84, 6}};
    for (const auto& mode : modes) {
        Pvt pvt;
        pvt.mode = mode.mode;
        QTest::newRow(qPrintable(QStringLiteral("Mode %1").arg(mode.name))) << pvt << false << fixType
                                                                            << double(mode.fixType);
    }
    Pvt doNotUse;
    // A number far outside any latitude, sent in place of a value. The fix type must then be 0
    // even though the block itself is well formed.
    doNotUse.latitude = -2e10;
    QTest::newRow("do-not-use latitude") << doNotUse << false << fixType << 0.0;
    Pvt notANumber;
    // Comparisons with NaN are false, so a plain test for values outside the limits would let it
    // through. This row pins that case down.
    notANumber.longitude = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("longitude not a number") << notANumber << false << fixType << 0.0;
    Pvt deepHeight;
    deepHeight.height = -2e10;
    QTest::newRow("do-not-use height") << deepHeight << false << fixType << 0.0;
    // The Pvt is a good one and the damage is done in pvtGeodetic(). The 0 is what init() left in
    // the record.
    QTest::newRow("CRC wrong") << Pvt{} << true << fixType << 0.0;

    // The block carries radians: 0.8272779 * 57.29578 is about 47.39953 degrees.
    QTest::newRow("latitude in degrees") << Pvt{} << false
                                         << PositionField([](const GPSPositionRecord& p) { return p.latitude; })
                                         << 0.8272779 * 57.29577951308232;
    QTest::newRow("altitude above sea level")
        << Pvt{} << false << PositionField([](const GPSPositionRecord& p) { return p.altitudeMsl; }) << 488.0;
    QTest::newRow("horizontal accuracy")
        << Pvt{} << false << PositionField([](const GPSPositionRecord& p) { return p.horizontalAccuracy; }) << 1.5;
    // Down is the positive direction, so a climbing receiver gives a negative value.
    QTest::newRow("velocity down") << Pvt{} << false
                                   << PositionField([](const GPSPositionRecord& p) { return p.velocityDown; }) << -0.5;
    Pvt tooFast;
    // 700 lies above the limit in the row's name, so the velocity must be marked invalid.
    tooFast.vu = 700;
    QTest::newRow("velocity beyond 600 m/s")
        << tooFast << false << PositionField([](const GPSPositionRecord& p) { return double(p.velocityValid); }) << 0.0;
    // Week 2300 began on 2024-02-04; 123456.789 s later is 2024-02-05 10:17:36.789 UTC.
    QTest::newRow("UTC time") << Pvt{} << false
                              << PositionField([](const GPSPositionRecord& p) { return double(p.timeUtcUsec); })
                              << 1707128256789000.0;
    Pvt early;
    // Weeks are counted from 1980-01-06, so week 100 begins on 1981-12-06. Such a date is not
    // believed, and the time stays 0.
    early.wnc = 100;
    QTest::newRow("time before 2009") << early << false
                                      << PositionField([](const GPSPositionRecord& p) { return double(p.timeUtcUsec); })
                                      << 0.0;
}

void GPSDriverSBFTest::pvtGeodetic()
{
    QFETCH(Pvt, pvt);
    QFETCH(bool, corrupt);
    QFETCH(PositionField, field);
    QFETCH(double, expected);

    QCOMPARE(_configure(), 0);
    QByteArray block = SimulatedSeptentrioReceiver::pvtGeodetic(pvt);
    if (corrupt) {
        // Changed after the block was built with its CRC. Byte 20 lies behind the eight-byte block
        // header, so sync and length remain intact and the CRC is what fails.
        block[20] = char(block[20] ^ 0x01);
    }
    _port.queue(block);
    // The return value is not compared: these rows judge one field, and a lone PVT block does not
    // complete a position report.
    _receiveAll();
    // The tolerance is relative for large values, about 0.00005 degrees at latitude 47.4. The
    // floor of 1.0 keeps it from shrinking to zero when 0 is expected.
    QVERIFY2(std::fabs(field(_position) - expected) <= 1e-6 * std::max(1.0, std::fabs(expected)),
             qPrintable(QString::number(field(_position), 'f', 6)));
}

void GPSDriverSBFTest::positionReportedOnceEveryBlockKindSeen()
{
    using Sim = SimulatedSeptentrioReceiver;
    QCOMPARE(_configure(), 0);
    // Two of the three kinds of block: position and dilution of precision, with the velocity
    // covariance still to come.
    _port.queue(Sim::pvtGeodetic({}) + Sim::dop(130, 210));
    // Masked because the satellite count in the PVT block sets its own bit in the result.
    QCOMPARE(_receiveAll() & GPSHelper::positionUpdated, 0);
    // The block carries hundredths, so 130 reads as 1.3. The value is stored although no position
    // has been reported yet.
    QCOMPARE(_position.hdop, 1.3f);
    // Brings the third kind, and a PVT block behind it, after which the report must come.
    _port.queue(Sim::velCovGeodetic(0.04f, 0.09f, 0.25f) + Sim::pvtGeodetic({}));
    QCOMPARE(_receiveAll() & GPSHelper::positionUpdated, GPSHelper::positionUpdated);
    QCOMPARE(_position.speedAccuracy, 0.25f);
    // The blocks need not come again.
    _port.queue(Sim::pvtGeodetic({}));
    QCOMPARE(_receiveAll() & GPSHelper::positionUpdated, GPSHelper::positionUpdated);
}

void GPSDriverSBFTest::satellitesUsed_data()
{
    QTest::addColumn<int>("nrSV");
    QTest::addColumn<int>("satellitesUsed");
    QTest::addColumn<int>("result");

    QTest::newRow("twelve") << 12 << 12 << int(GPSHelper::satellitesUpdated);
    QTest::newRow("none") << 0 << 0 << int(GPSHelper::satellitesUpdated);
    // 255 means that the receiver does not know the number. It must not be stored as a count, nor
    // may satellites be reported, whereas a plain 0 is a real count and is reported.
    QTest::newRow("unknown") << 255 << 0 << 0;
}

void GPSDriverSBFTest::satellitesUsed()
{
    QFETCH(int, nrSV);
    QFETCH(int, satellitesUsed);
    QFETCH(int, result);

    QCOMPARE(_configure(), 0);
    Pvt pvt;
    pvt.nrSV = uint8_t(nrSV);
    _port.queue(SimulatedSeptentrioReceiver::pvtGeodetic(pvt));
    // Compared without a mask: with only a PVT block received, the position bit must be absent.
    QCOMPARE(_receiveAll(), result);
    QCOMPARE(int(_position.satellitesUsed), satellitesUsed);
    // The satellite record gets the same number as the position record, or stays at 0 when the
    // number is unknown.
    QCOMPARE(int(_satellites.count), result ? nrSV : 0);
}

void GPSDriverSBFTest::rtcmFrameAloneCompletesReceive()
{
    QCOMPARE(_configure(), 0);
    const QByteArray frame = RTCMTestFrames::frame(60, 3);
    _port.queue(frame);
    // A frame ends the call by itself, with no block needed, so corrections are not held up until
    // the next position.
    QCOMPARE(_driver->receive(100), 1);
    QCOMPARE(_port.frames(), QByteArrayList{frame});
    // A block between two frames does not hide the second.
    _port.queue(SimulatedSeptentrioReceiver::dop(100, 100) + frame);
    // One call must pass over the block, which completes nothing on its own, and go on to the
    // frame behind it.
    QCOMPARE(_driver->receive(100), 1);
    QCOMPARE(_port.frames().size(), 2);
}

void GPSDriverSBFTest::strayPreamblesLeaveFramesAndBlocks_data()
{
    // The shared helper has to define the columns "stray" and "beforeFrames", which the test
    // fetches by name.
    RTCMTestFrames::addStrayPreambleRows();
}

// The receiver's stream with stray bytes before its pieces gives what the
// clean stream gives: the blocks behind a preamble that started no frame count.
void GPSDriverSBFTest::strayPreamblesLeaveFramesAndBlocks()
{
    using Sim = SimulatedSeptentrioReceiver;
    QFETCH(QByteArray, stray);
    QFETCH(bool, beforeFrames);
    QCOMPARE(_configure(), 0);
    const QByteArrayList frames = {RTCMTestFrames::frame(60, 3), RTCMTestFrames::frame(300, 5)};
    // Rows that clear the flag put the stray bytes before blocks only, and the frames then follow
    // directly on the piece in front of them.
    const QByteArray strayBeforeFrame = beforeFrames ? stray : QByteArray();
    _port.queue(stray + Sim::dop(130, 210) + strayBeforeFrame + frames[0] + stray
                + Sim::velCovGeodetic(0.04f, 0.09f, 0.25f) + strayBeforeFrame + frames[1] + stray
                + Sim::pvtGeodetic({}));

    // Each piece leaves its own trace: the frames in the port, hdop from the DOP block,
    // speedAccuracy from the covariance and the latitude from PVT. A piece lost to the stray bytes
    // can thus be told from the checks below.
    _receiveAll();
    QCOMPARE(_port.frames(), frames);
    QCOMPARE(_position.hdop, 1.3f);
    QCOMPARE(_position.speedAccuracy, 0.25f);
    QVERIFY(std::fabs(_position.latitude - Pvt().latitude * GPSHelper::degreesPerRadian) < 1e-6);
}

void GPSDriverSBFTest::configure_data()
{
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<QByteArrayList>("expected");

    // Each set-up begins by taking RTCM output off all six ports, whichever one the driver is
    // connected to.
    const QByteArrayList clear{"setDataInOut,COM1,,-RTCMv3", "setDataInOut,COM2,,-RTCMv3",
                               "setDataInOut,USB1,,-RTCMv3", "setDataInOut,USB2,,-RTCMv3",
                               "setDataInOut,USB3,,-RTCMv3", "setDataInOut,USB4,,-RTCMv3"};
    QTest::newRow("COM1, automatic base")
        << QByteArray("COM1") << false
        << clear + QByteArrayList{"setSBFOutput, Stream1, COM1, none, off", "setCOMSettings, COM1, baud115200",
                                  "setDataInOut, COM1, Auto, SBF", "setDataInOut, COM1, Auto, RTCMv3",
                                  "setPVTMode, Static, All, auto"};
    // USB has no line speed, so setCOMSettings is missing here: 10 commands in all against 11 for
    // COM1.
    QTest::newRow("USB1, automatic base")
        << QByteArray("USB1") << false
        << clear + QByteArrayList{"setSBFOutput, Stream1, USB1, none, off", "setDataInOut, USB1, Auto, SBF",
                                  "setDataInOut, USB1, Auto, RTCMv3", "setPVTMode, Static, All, auto"};
    // A fixed base stores its position and names it in setPVTMode before RTCM output is turned on,
    // last of all. The automatic base turns the output on first and sets the mode last.
    QTest::newRow("COM2, fixed base")
        << QByteArray("COM2") << true
        << clear + QByteArrayList{"setSBFOutput, Stream1, COM2, none, off", "setCOMSettings, COM2, baud115200",
                                  "setDataInOut, COM2, Auto, SBF",
                                  "setStaticPosGeodetic, Geodetic1, 47.100000, 8.500000, 500.000000",
                                  "setAntennaOffset, Main, 0.000000, 0.000000, 0.000000",
                                  "setReceiverDynamics, Low, Static", "setPVTMode, Static, , Geodetic1",
                                  "setDataInOut, COM2, Auto, RTCMv3"};
}

void GPSDriverSBFTest::configure()
{
    QFETCH(QByteArray, port);
    QFETCH(bool, fixed);
    QFETCH(QByteArrayList, expected);

    if (fixed) {
        // Must come before _configure(), since the commands for a fixed base are sent during
        // set-up. The altitude of 500 and the offset of 0 appear unchanged in the expected list.
        _driver->setBasePosition(47.1, 8.5, 500.0f, 0.0f);
    }
    QCOMPARE(_configure(port), 0);
    // Compares the whole list, so a missing, extra or reordered command fails the test.
    QCOMPARE(_receiver->commands(), expected);
}

void GPSDriverSBFTest::configureFails_data()
{
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<QByteArray>("unanswered");
    // How often the command for SBF output on COM1 is sent. It is 0 when set-up already stops at
    // an earlier step.
    QTest::addColumn<int>("attempts");

    QTest::newRow("no prompt") << false << QByteArray() << 0;
    QTest::newRow("SBF output unanswered") << true << QByteArray("setSBFOutput") << 0;
    QTest::newRow("line settings unanswered") << true << QByteArray("setCOMSettings") << 0;
    // The driver repeats this command and gives up after five tries, while the earlier steps end
    // set-up without reaching it.
    QTest::newRow("data output never answered") << true << QByteArray("setDataInOut, COM1, Auto, SBF") << 5;
}

void GPSDriverSBFTest::configureFails()
{
    QFETCH(bool, prompt);
    QFETCH(QByteArray, unanswered);
    QFETCH(int, attempts);

    // Made here so that it can be told to stay silent before _configure() runs.
    _receiver = std::make_unique<SimulatedSeptentrioReceiver>("COM1");
    _receiver->setPromptShown(prompt);
    _receiver->setUnanswered(unanswered);
    QCOMPARE(_configure(), -1);
    // Unanswered commands are logged too, which is what lets the tries be counted. The match is on
    // the exact text, so the RTCM clearing commands for COM1 are not included.
    QCOMPARE(int(_receiver->commands().count("setDataInOut, COM1, Auto, SBF")), attempts);
    // Unconfigured, it decodes nothing.
    QVERIFY(!_receiver->commands().contains("setPVTMode, Static, All, auto"));
}

void GPSDriverSBFTest::reset_data()
{
    QTest::addColumn<int>("restartType");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("command");

    QTest::newRow("hot") << 1 << 0 << QByteArray("ExeResetReceiver, soft, none");
    QTest::newRow("warm") << 2 << 0 << QByteArray("ExeResetReceiver, soft, PVTData");
    QTest::newRow("cold") << 3 << 0 << QByteArray("ExeResetReceiver, hard, SatData");
    // An unknown type is refused with -2 before anything is written, so the list of commands must
    // stay empty.
    QTest::newRow("unknown") << 4 << -2 << QByteArray();
}

void GPSDriverSBFTest::reset()
{
    QFETCH(int, restartType);
    QFETCH(int, result);
    QFETCH(QByteArray, command);

    _receiver = std::make_unique<SimulatedSeptentrioReceiver>("COM1");
    // Connected by hand because reset() is tested on a driver that has not been configured.
    _port.setResponder([this](const QByteArray& written) { return _receiver->answer(written); });
    QCOMPARE(_driver->reset(restartType), result);
    QCOMPARE(_receiver->commands(), command.isEmpty() ? QByteArrayList() : QByteArrayList{command});
}

TAV_REGISTER_TEST(GPSDriverSBFTest)

#include "GPSDriverSBFTest.moc"
