/*
 * These tests queue NMEA sentences and RTCM frames on an in-memory port, let the driver's
 * receive() read them, and compare the records, frames, statuses and commands that result. init()
 * gives every data row a fresh port, zeroed records and a new driver, so a test starts from
 * nothing received. Tests that need a set-up receiver call _configure(), which wires the simulated
 * receiver to the port as its responder; the parsing tests queue sentences without it. The driver
 * writes into _position and _satellites through pointers, and the assertions read those same
 * members after _receiveAll() has drained the port.
 */
#include "GPSDriverAshtech.h"

#include "GPSTestPort.h"
#include "GPSTiming.h"
#include "RTCMTestFrames.h"
#include "SimulatedAshtechReceiver.h"
#include "TavTestRegistry.h"

#include <QTest>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

// The driver against the receiver's replies, through its callback and a
// clock that moves only when a read waits.
class GPSDriverAshtechTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void positionSentences_data();
    void positionSentences();
    void satellitesInView_data();
    void satellitesInView();
    void receiverTimeIsUtc();
    void configureUsesThePortNamed_data();
    void configureUsesThePortNamed();
    void configureFailsWithoutReplies();
    void surveyIn_data();
    void surveyIn();
    void fixedBasePosition();
    void framesBetweenSentences_data();
    void framesBetweenSentences();
    void streamSplitAtEveryByte();

private:
    using Result = int;
    Result _receiveAll(int maxResults = 100);
    void _configure(char port = 'A', const QByteArray& identification = "MB2,50,____,V1.0");

    // Holds the zone found at start, so that cleanupTestCase() can put it back for other tests in
    // the same process.
    QByteArray _savedTz;
    GPSTestPort _port;
    // Not rebuilt by init(): _configure() sets its port letter and identification each time, so no
    // test relies on what the one before it left.
    SimulatedAshtechReceiver _receiver;
    GPSPositionRecord _position{};
    GPSSatelliteRecord _satellites{};
    // Declared last and so destroyed first, while the port and the two records that it points to
    // still exist.
    std::unique_ptr<GPSDriverAshtech> _driver;
};

void GPSDriverAshtechTest::initTestCase()
{
    // The receiver's date and time are UTC whatever the local zone is.
    _savedTz = qgetenv("TZ");
    // In winter this zone is five hours behind UTC, so a date wrongly read as local time would
    // come out 18000 seconds off in receiverTimeIsUtc().
    qputenv("TZ", "America/New_York");
    // The C library may keep the old zone until tzset() reads the changed variable.
    tzset();
    GPSTiming::set(GPSTiming{});
}

void GPSDriverAshtechTest::cleanupTestCase()
{
    qputenv("TZ", _savedTz);
    tzset();
}

void GPSDriverAshtechTest::init()
{
    // Assigned in place, so the address handed to the driver stays the same from test to test.
    // Queued bytes, logged writes, frames and statuses of the last test go with the old value.
    _port = GPSTestPort();
    _position = {};
    _satellites = {};
    _driver = std::make_unique<GPSDriverAshtech>(&GPSTestPort::callback, &_port, &_position, &_satellites);
    // The lambda reads _port when it is called, so the driver sees each later advance of the
    // clock.
    _driver->setClock([this] { return _port.now(); });
}

// Calls receive() until it returns zero or less, or until maxResults reports have come, and ORs
// the results. Two position reports therefore look like one, and a timeout and an error both just
// end the loop. With maxResults of 1 it stops after the first report and leaves later input for
// the next call.
GPSDriverAshtechTest::Result GPSDriverAshtechTest::_receiveAll(int maxResults)
{
    // Each call returns at the first completed position or satellite report.
    int combined = 0;
    for (int i = 0; i < maxResults; ++i) {
        const int result = _driver->receive(100);
        if (result <= 0) {
            break;
        }
        combined |= result;
    }
    return combined;
}

// Runs configure() in corrections-only mode and expects success. A test that wants a base position
// or survey limits must set them on the driver first, as surveyIn() and fixedBasePosition() do.
void GPSDriverAshtechTest::_configure(char port, const QByteArray& identification)
{
    _receiver.setPortLetter(port);
    _receiver.setIdentification(identification);
    // Must be in place before configure(), which waits for replies and gives up with -1 when none
    // come, as configureFailsWithoutReplies() shows.
    _port.setResponder([this](const QByteArray& written) { return _receiver.answer(written); });
    unsigned baudRate = GPSDriverAshtech::baudRate;
    GPSHelper::GPSConfig config;
    config.outputMode = GPSHelper::GPSConfig::OutputMode::CorrectionsOnly;
    QCOMPARE(_driver->configure(baudRate, config), 0);
    // configure() takes the rate by reference; handed the driver's own rate, it must leave it as
    // it was.
    QCOMPARE(baudRate, GPSDriverAshtech::baudRate);
}

void GPSDriverAshtechTest::positionSentences_data()
{
    QTest::addColumn<QByteArrayList>("sentences");
    // The ORed return of _receiveAll(): 1 when a position was reported, 0 when the input was
    // dropped.
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("fixType");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("altitude");

    // The quality digit picks the fix type, and the order is not the numeric one: quality 4 gives
    // 6 and quality 5 gives 5. The altitude is expected as sent, 488.3, without the 47.0 of geoid
    // separation added.
    const auto gga = [](int quality, const QByteArray& altitude = "488.3") {
        return GPSTestPort::sentence("$GPGGA,120000.00,4723.8645,N,00832.7356,E," + QByteArray::number(quality)
                                         + ",12,0.9," + altitude + ",M,47.0,M,,");
    };
    // The mode has its own numbering, unlike the GGA quality: 0 gives fix type 3, 9 gives 4, 12
    // gives 5 and 23 gives 6. South and west make both coordinates negative: 4730.0 S is -(47 +
    // 30/60) = -47.5 and 00815.0 W is -(8 + 15/60) = -8.25.
    const auto pos = [](int mode, const QByteArray& altitude = "500.000") {
        return GPSTestPort::sentence("$PASHR,POS," + QByteArray::number(mode)
                                         + ",12,120000.00,4730.0000000,S,00815.0000000,W," + altitude
                                         + ",,90.0,1.944,0.5,1.5,0.9,1.2,1.0,");
    };
    // NMEA packs degrees and minutes into one number: 4723.8645 is 47 degrees and 23.8645 minutes,
    // about 47.39774 degrees.
    const double ggaLatitude = 47.0 + 23.8645 / 60.0;
    const double ggaLongitude = 8.0 + 32.7356 / 60.0;

    QTest::newRow("GGA without fix") << QByteArrayList{gga(0)} << 1 << 0 << ggaLatitude << ggaLongitude << 488.3;
    QTest::newRow("GGA single") << QByteArrayList{gga(1)} << 1 << 3 << ggaLatitude << ggaLongitude << 488.3;
    QTest::newRow("GGA differential") << QByteArrayList{gga(2)} << 1 << 4 << ggaLatitude << ggaLongitude << 488.3;
    QTest::newRow("GGA RTK fixed") << QByteArrayList{gga(4)} << 1 << 6 << ggaLatitude << ggaLongitude << 488.3;
    QTest::newRow("GGA RTK float") << QByteArrayList{gga(5)} << 1 << 5 << ggaLatitude << ggaLongitude << 488.3;
    // Once a POS sentence has come, GGA no longer sets the position. Fix type 3 and -47.5 show
    // this, as the GGA would have given 6 and a northern latitude.
    QTest::newRow("GGA after POS ignored")
        << QByteArrayList{pos(0), gga(4)} << 1 << 3 << -47.5 << -8.25 << 500.0;
    QTest::newRow("POS autonomous") << QByteArrayList{pos(0)} << 1 << 3 << -47.5 << -8.25 << 500.0;
    QTest::newRow("POS SBAS") << QByteArrayList{pos(9)} << 1 << 4 << -47.5 << -8.25 << 500.0;
    QTest::newRow("POS RTK float") << QByteArrayList{pos(12)} << 1 << 5 << -47.5 << -8.25 << 500.0;
    QTest::newRow("POS RTK fixed") << QByteArrayList{pos(23)} << 1 << 6 << -47.5 << -8.25 << 500.0;
    // The report still comes and the coordinates are stored, but with the altitude field empty the
    // fix type must be 0, whatever the mode says.
    QTest::newRow("POS without altitude") << QByteArrayList{pos(13, "")} << 1 << 0 << -47.5 << -8.25 << 0.0;
    // Its checksum, 6A, has a letter.
    QTest::newRow("lower-case checksum dropped")
        << QByteArrayList{GPSTestPort::sentence(
               "$GPGGA,120000.00,4723.8645,N,00832.7356,E,2,08,0.9,488.3,M,47.0,M,,", true)}
        << 0 << 0 << 0.0 << 0.0 << 0.0;
    // The digit is changed after sentence() has added the checksum. '3' and '4' differ by 0x07, so
    // the XOR over the sentence no longer matches.
    QTest::newRow("bad checksum dropped") << QByteArrayList{gga(1).replace("4723", "4724")} << 0 << 0 << 0.0 << 0.0
                                          << 0.0;
    // The text is 7 + 510 = 517 characters even before sentence() completes it.
    QTest::newRow("sentence too long dropped")
        << QByteArrayList{GPSTestPort::sentence("$GPGGA," + QByteArray(510, '0'))} << 0 << 0 << 0.0 << 0.0 << 0.0;
}

void GPSDriverAshtechTest::positionSentences()
{
    QFETCH(QByteArrayList, sentences);
    QFETCH(int, result);
    QFETCH(int, fixType);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, altitude);

    // Joined without a separator, since each sentence brings its own line end.
    _port.queue(sentences.join());
    QCOMPARE(_receiveAll(), result);
    QCOMPARE(int(_position.fixType), fixType);
    // 1e-9 degrees is about a tenth of a millimetre on the ground, finer than a float could hold.
    // Rows whose sentence is dropped expect the zeros that init() left.
    QVERIFY(std::fabs(_position.latitude - latitude) < 1e-9);
    QVERIFY(std::fabs(_position.longitude - longitude) < 1e-9);
    QVERIFY(std::fabs(_position.altitudeMsl - altitude) < 1e-9);
}

void GPSDriverAshtechTest::satellitesInView_data()
{
    QTest::addColumn<QByteArrayList>("sentences");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("used");
    QTest::addColumn<QList<int>>("ids");

    // Builds one GSV sentence of a group: total sentences, index of this one, satellites in view,
    // then four fields for each id. An empty signal field stands for a satellite that is listed
    // but not heard.
    const auto gsv = [](int total, int index, int inView, const QList<int>& ids) {
        QByteArray body = "$GPGSV," + QByteArray::number(total) + ',' + QByteArray::number(index) + ','
                          + QByteArray::number(inView);
        for (int id : ids) {
            // Satellite 13 is not received.
            body += ',' + QByteArray::number(id) + ",45,180," + (id == 13 ? QByteArray() : QByteArray("40"));
        }
        return GPSTestPort::sentence(body);
    };
    QTest::newRow("one sentence") << QByteArrayList{gsv(1, 1, 3, {5, 13, 21})} << 3 << 3 << QList<int>{5, 13, 21};
    QTest::newRow("two sentences")
        << QByteArrayList{gsv(2, 1, 6, {1, 2, 3, 4}), gsv(2, 2, 6, {7, 8})} << 6 << 6 << QList<int>{1, 2, 3, 4, 7, 8};
    QByteArrayList six;
    QList<int> twenty;
    // Five sentences of four satellites and one of two make the 22 announced. The ids are 10 to
    // 13, 20 to 23 and so on, so the list of kept ids ends at 53, and 60 and 61 find no room.
    for (int k = 1; k <= 6; ++k) {
        QList<int> ids;
        for (int i = 0; i < (k == 6 ? 2 : 4); ++i) {
            ids.append(k * 10 + i);
            if (twenty.size() < 20) {
                twenty.append(k * 10 + i);
            }
        }
        six.append(gsv(6, k, 22, ids));
    }
    // The used count follows the 22 announced in the sentences, not the 20 slots that were filled.
    QTest::newRow("22 in view, 20 kept") << six << 20 << 22 << twenty;
    // Index 2 of 1 is impossible, so the sentence must leave the records untouched and report
    // nothing.
    QTest::newRow("sentence number past the total") << QByteArrayList{gsv(1, 2, 3, {5, 6, 7})} << 0 << 0
                                                    << QList<int>{};
}

void GPSDriverAshtechTest::satellitesInView()
{
    QFETCH(QByteArrayList, sentences);
    QFETCH(int, count);
    QFETCH(int, used);
    QFETCH(QList<int>, ids);

    _port.queue(sentences.join());
    QCOMPARE(_receiveAll(), ids.isEmpty() ? 0 : int(GPSHelper::satellitesUpdated));
    QCOMPARE(int(_satellites.count), count);
    QCOMPARE(int(_position.satellitesUsed), used);
    for (int slot = 0; slot < ids.size(); ++slot) {
        QCOMPARE(int(_satellites.satelliteId[slot]), ids[slot]);
        QCOMPARE(int(_satellites.elevation[slot]), 45);
        // 180 degrees were sent. 127 matches 180 * 255 / 360 = 127.5 with the fraction dropped, so
        // the record holds a scaled angle and not degrees.
        QCOMPARE(int(_satellites.azimuth[slot]), 127);
        // Only the slot of a satellite without a signal value is marked unused. Satellite 13 is in
        // the first row and also in the row with 22 in view.
        QCOMPARE(int(_satellites.used[slot]), ids[slot] == 13 ? 0 : 1);
    }
}

void GPSDriverAshtechTest::receiverTimeIsUtc()
{
    // ZDA gives time, day, month and year, and comes first because the position report behind it
    // must already carry its time. It completes no report itself, so _receiveAll(1) runs on to the
    // position.
    _port.queue(GPSTestPort::sentence("$GPZDA,123456.25,02,03,2024,00,00"));
    _port.queue(SimulatedAshtechReceiver::positionSentence());
    QCOMPARE(_receiveAll(1), int(GPSHelper::positionUpdated));
    // 2024-03-02 12:34:56 UTC.
    QCOMPARE(_port.clockSeconds(), int64_t(1709382896));
    // The .25 of the sentence survives as 250000 microseconds here, while the clock set through
    // the port is compared in whole seconds.
    QCOMPARE(_position.timeUtcUsec, uint64_t(1709382896250000));
}

void GPSDriverAshtechTest::configureUsesThePortNamed_data()
{
    QTest::addColumn<char>("port");
    QTest::newRow("A") << 'A';
    QTest::newRow("B") << 'B';
}

void GPSDriverAshtechTest::configureUsesThePortNamed()
{
    QFETCH(char, port);
    _configure(port);
    // Each command ends in CR LF, so a carriage return stays at the end of each piece. The prefix
    // and port checks are not disturbed by it.
    const QByteArrayList commands = _port.written().split('\n');
    int withPort = 0;
    for (const QByteArray& command : commands) {
        if (command.startsWith("$PASHS,NME,") || command.startsWith("$PASHS,ATM,") || command.startsWith("$PASHS,OUT,")) {
            QVERIFY2(command.contains(QByteArray(",") + port + ','), command.constData());
            ++withPort;
        }
    }
    // Without the count the loop would pass even if no such command had been written.
    QCOMPARE(withPort, 7);
    // An MB-Two in correction mode starts out surveying.
    QCOMPARE(_port.statuses().size(), 1);
    QCOMPARE(int(_port.statuses().first().flags), int(SurveyInStatusRecord::flagActive));
}

void GPSDriverAshtechTest::configureFailsWithoutReplies()
{
    unsigned baudRate = 0;
    GPSHelper::GPSConfig config;
    config.outputMode = GPSHelper::GPSConfig::OutputMode::CorrectionsOnly;
    QCOMPARE(_driver->configure(baudRate, config), -1);
    // The whole log is compared: the port query goes out twice, and without an answer nothing else
    // may follow.
    QCOMPARE(_port.written(), QByteArray("$PASHQ,PRT\r\n$PASHQ,PRT\r\n"));
}

void GPSDriverAshtechTest::surveyIn_data()
{
    QTest::addColumn<QByteArray>("identification");
    QTest::addColumn<bool>("fails");

    QTest::newRow("finished") << QByteArray("MB2,50,____,V1.0") << false;
    QTest::newRow("error") << QByteArray("MB2,50,____,V1.0") << true;
    QTest::newRow("not an MB-Two") << QByteArray("BD970,1.0") << false;
}

void GPSDriverAshtechTest::surveyIn()
{
    QFETCH(QByteArray, identification);
    QFETCH(bool, fails);
    const bool mb2 = identification.startsWith("MB2");

    // The 180 must turn up in the averaging command checked below. The call comes before
    // _configure(), so the limits are known when the base is set up.
    _driver->setSurveyInSpecs(20000, 180);
    _configure('A', identification);
    // configure() may already have reported a status, so the list is cut here to look at what came
    // afterwards.
    const int configureStatuses = _port.statuses().size();
    for (int second = 0; second < 3; ++second) {
        _port.queue(SimulatedAshtechReceiver::positionSentence());
        QCOMPARE(_receiveAll(1), int(GPSHelper::positionUpdated));
        // One second in microseconds, added after each report, so that the three sentences are
        // handled at 0, 1 and 2 seconds of the survey.
        _port.advance(1000000);
    }
    QCOMPARE(_port.written().contains("$PASHS,POS,AVG,180\r\n"), mb2);
    if (!mb2) {
        // A plain position source: never a base station.
        QCOMPARE(_port.statuses().size(), 0);
        QVERIFY(!_port.written().contains("$PASHS,RT3"));
        return;
    }
    // An error must end the survey with no flags set and without the 1005 message being turned on;
    // a normal end brings the surveyed position and turns it on.
    _port.queue(SimulatedAshtechReceiver::surveyFinished(fails));
    _receiveAll();

    QList<SurveyInStatusRecord> statuses = _port.statuses().mid(configureStatuses);
    // Started, then one second more with each later sentence, then the end.
    QCOMPARE(statuses.size(), 4);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(statuses[i].duration, uint32_t(i));
        QCOMPARE(int(statuses[i].flags), int(SurveyInStatusRecord::flagActive));
        // Until the survey ends there is no position to give, and NaN cannot be mistaken for one.
        QVERIFY(std::isnan(statuses[i].latitude));
    }
    const SurveyInStatusRecord last = statuses.last();
    QCOMPARE(int(last.flags), fails ? 0 : int(SurveyInStatusRecord::flagValid));
    QCOMPARE(_port.written().contains("$PASHS,RT3,1005,A,ON,1\r\n"), !fails);
    if (!fails) {
        QVERIFY(std::fabs(last.latitude + 47.5) < 1e-9);
        QVERIFY(std::fabs(last.longitude + 8.5) < 1e-9);
        QCOMPARE(last.altitude, 512.25f);
    }
}

void GPSDriverAshtechTest::fixedBasePosition()
{
    // 47.5 must be written as 4730 with S for the minus sign, and 8.25 as 815 with E, since 0.25 *
    // 60 is 15 minutes. The altitude in the command is the third argument, 488.5.
    _driver->setBasePosition(-47.5, 8.25, 488.5f, 500.0f);
    _configure();
    _port.queue(SimulatedAshtechReceiver::positionSentence());
    QCOMPARE(_receiveAll(1), int(GPSHelper::positionUpdated));
    QVERIFY2(_port.written().contains("$PASHS,POS,4730.00000000,S,815.00000000,E,488.50000,PC1\r\n"),
             _port.written().constData());
    QVERIFY(_port.written().contains("$PASHS,RT3,1087,A,ON,1\r\n"));
    // With a position given, no averaging may be started; the status is valid without a survey.
    QVERIFY(!_port.written().contains("AVG"));
    const SurveyInStatusRecord last = _port.statuses().last();
    QCOMPARE(int(last.flags), int(SurveyInStatusRecord::flagValid));
    QCOMPARE(last.latitude, -47.5);
}

void GPSDriverAshtechTest::framesBetweenSentences_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArrayList>("frames");
    // Frames go to the callback and do not count as a result, so a row without a position sentence
    // expects 0.
    QTest::addColumn<int>("result");

    const QByteArray position = SimulatedAshtechReceiver::positionSentence();
    const QByteArray frame = RTCMTestFrames::frame(100, 3);
    QByteArray damaged = RTCMTestFrames::frame(60, 9);
    // Flips one bit behind the three header bytes. The length still reads correctly and the
    // checksum fails.
    damaged[10] = char(damaged[10] ^ 0x01);

    QTest::newRow("frame then sentence") << frame + position << QByteArrayList{frame} << 1;
    QTest::newRow("bad checksum then good frame") << damaged + frame << QByteArrayList{frame} << 0;
    // A stray preamble must not swallow the sentence behind it.
    QTest::newRow("stray preamble before sentence")
        << QByteArray(1, char(0xD3)) + position + frame << QByteArrayList{frame} << 1;
    QTest::newRow("run of preambles before a frame")
        << QByteArray(64, char(0xD3)) + frame + position << QByteArrayList{frame} << 1;
    // Decoded again from every preamble, as before, this took many minutes.
    const QByteArray longRun(256 * 1024, char(0xD3));
    QTest::newRow("long runs of preambles")
        << longRun + frame + longRun + position + longRun + frame << QByteArrayList{frame, frame} << 1;
    // These three bytes announce 16 bytes of payload, so a decoder would take the first 19 bytes
    // of the sentence as payload and checksum before it could reject them. The explicit size keeps
    // the zero byte in the array.
    QTest::newRow("preamble and a plausible header before sentence")
        << QByteArray("\xD3\x00\x10", 3) + position + frame << QByteArrayList{frame} << 1;
    // The length field has ten bits, so 1023 is the largest payload; with header and checksum the
    // frame is 1029 bytes.
    QTest::newRow("longest frame") << RTCMTestFrames::frame(1023) << QByteArrayList{RTCMTestFrames::frame(1023)} << 0;
}

void GPSDriverAshtechTest::framesBetweenSentences()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArrayList, frames);
    QFETCH(int, result);

    // A plain NMEA source: no base set-up reads on behind the test's back.
    _configure('A', "BD970,1.0");
    _port.queue(stream);
    QCOMPARE(_receiveAll(), result);
    QCOMPARE(_port.frames(), frames);
}

void GPSDriverAshtechTest::streamSplitAtEveryByte()
{
    const QByteArray frameA = RTCMTestFrames::frame(200, 1);
    // A frame without payload, the shortest there can be: three header bytes and three of
    // checksum.
    const QByteArray frameB = RTCMTestFrames::frame(0);
    const QByteArray stream = SimulatedAshtechReceiver::positionSentence() + frameA
                              + GPSTestPort::sentence("$GPGST,120000.00,1.0,0.5,0.4,30.0,0.3,0.4,0.7") + frameB
                              + SimulatedAshtechReceiver::positionSentence();
    // Runs from 1 to size - 1, so that neither part is empty and each inner boundary is tried
    // once.
    for (int split = 1; split < stream.size(); ++split) {
        // Called by hand because QTest runs it once for the whole test. Without it frames from
        // earlier splits would pile up in the port.
        init();
        _configure('A', "BD970,1.0");
        _port.queue(stream.left(split));
        _port.queue(stream.mid(split));
        // Bytes read past a completed position are kept for the next call.
        int positions = 0;
        // Counts the reports itself, since _receiveAll() would merge both positions into one bit.
        while (_driver->receive(100) > 0) {
            ++positions;
        }
        QCOMPARE(positions, 2);
        QCOMPARE(_port.frames(), (QByteArrayList{frameA, frameB}));
        // Comes from the GST sentence between the two frames, and so shows that it was decoded at
        // this split too.
        QCOMPARE(_position.horizontalAccuracy, 0.5f);
    }
}

TAV_REGISTER_TEST(GPSDriverAshtechTest)

#include "GPSDriverAshtechTest.moc"
