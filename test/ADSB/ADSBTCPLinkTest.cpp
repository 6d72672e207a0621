/*
 * Checks the SBS-1 text parser first on its own and then behind a real TCP connection. The table
 * rows made by sbsLine and positionLine go straight into ADSBTCPLink::_parseLine, with no socket
 * involved. The other tests listen with a QTcpServer on the loopback address, let the link connect
 * to it as a client, and watch its signals through QSignalSpy. Reports come out of
 * adsbVehicleUpdate and connection failures out of error.
 */
#include "ADSBTCPLink.h"

#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace {

// A BaseStation line of the given type; fields not named stay empty.
QString sbsLine(const QString& type, const QMap<int, QString>& fields, int fieldCount = 22)
{
    // Fields are indexed by their place in the comma-separated line, counted from 0. fieldCount
    // must be at least 2 for the two fields set here, and each key in the map must be below it, as
    // QVector does not grow on index access.
    QVector<QString> parts(fieldCount);
    parts[0] = QStringLiteral("MSG");
    parts[1] = type;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        parts[it.key()] = it.value();
    }
    // Empty fields still get their commas, so the default 22 fields give 21 commas and every value
    // keeps its column.
    return QStringList(parts.toList()).join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

// Altitude, latitude and longitude are passed as text so that rows can also hold values no number
// type could carry, such as "37000H" or "north". The altitude field is in feet.
QString positionLine(const QString& altitude, const QString& latitude, const QString& longitude,
                     const QString& emergency = QStringLiteral("0"))
{
    return sbsLine(QStringLiteral("3"), {{4, QStringLiteral("4CA2D6")},
                                         {11, altitude},
                                         {14, latitude},
                                         {15, longitude},
                                         {19, emergency}});
}

// The bits a complete position line must set, no more and no fewer. AlertValid is expected even
// when the emergency field is empty.
constexpr uint32_t position = ADSBVehicle::LocationValid | ADSBVehicle::AltitudeValid | ADSBVehicle::AlertValid;

} // namespace

// The SBS-1 line grammar and the link to a server the test runs.
class ADSBTCPLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test pairs a test with the slot of the same name ending in _data and runs the test once
    // for each row that slot adds.
    void parsesLines_data();
    void parsesLines();
    void serverLinesBecomeReports();
    void unreachableServerReportsOneError();
    void overlongLineIsDropped();
};

void ADSBTCPLinkTest::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariants by their registered type. Without this the
    // reports could not be read back with value() in the link tests.
    qRegisterMetaType<ADSBVehicle::ADSBVehicleInfo_t>("ADSBVehicle::ADSBVehicleInfo_t");
}

void ADSBTCPLinkTest::parsesLines_data()
{
    // Each row must stream its values in the order of these columns and with exactly these types,
    // hence the uint() casts around the mask constants.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<uint>("mask");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("altitude");
    QTest::addColumn<bool>("alert");
    QTest::addColumn<QString>("callsign");
    QTest::addColumn<double>("heading");

    // Lines carry feet while reports carry metres: 37000 ft * 0.3048 = 11277.6 m.
    const double flightLevel = 37000 * 0.3048;
    QTest::newRow("position") << positionLine("37000", "51.47", "-0.4614") << true << position << 51.47 << -0.4614
                              << flightLevel << false << QString() << 0.0;
    QTest::newRow("altitude with H") << positionLine("37000H", "51.47", "-0.4614") << true << position << 51.47
                                     << -0.4614 << flightLevel << false << QString() << 0.0;
    // Of the emergency values tried here, "1" raises the alert, while "0", "-1" and an empty field
    // give a report with the alert off.
    QTest::newRow("emergency 1") << positionLine("37000", "51.47", "-0.4614", "1") << true << position << 51.47
                                 << -0.4614 << flightLevel << true << QString() << 0.0;
    QTest::newRow("emergency -1") << positionLine("37000", "51.47", "-0.4614", "-1") << true << position << 51.47
                                  << -0.4614 << flightLevel << false << QString() << 0.0;
    QTest::newRow("emergency empty") << positionLine("37000", "51.47", "-0.4614", "") << true << position << 51.47
                                     << -0.4614 << flightLevel << false << QString() << 0.0;
    // A zero in one coordinate is a real place on the equator or the prime meridian. Only the pair
    // 0, 0 is dropped, as the first dropped row below shows.
    QTest::newRow("latitude 0, longitude 0.1") << positionLine("100", "0", "0.1") << true << position << 0.0 << 0.1
                                               << 100 * 0.3048 << false << QString() << 0.0;
    QTest::newRow("call sign between blanks")
        << sbsLine("1", {{4, "4CA2D6"}, {10, "  BAW12  "}}) << true << uint(ADSBVehicle::CallsignValid) << 0.0 << 0.0
        << 0.0 << false << "BAW12" << 0.0;
    // Eight characters is the longest call sign taken; the row with nine is among the dropped
    // ones.
    QTest::newRow("call sign of eight characters")
        << sbsLine("1", {{4, "4CA2D6"}, {10, "ABCDEFGH"}}) << true << uint(ADSBVehicle::CallsignValid) << 0.0 << 0.0
        << 0.0 << false << "ABCDEFGH" << 0.0;
    QTest::newRow("track") << sbsLine("4", {{4, "4CA2D6"}, {13, "271.5"}}) << true
                           << uint(ADSBVehicle::HeadingValid) << 0.0 << 0.0 << 0.0 << false << QString() << 271.5;

    // The values after false only fill the columns, since parsesLines returns before it fetches
    // them.
    const auto dropped = [](const char* name, const QString& line) {
        QTest::newRow(name) << line << false << 0u << 0.0 << 0.0 << 0.0 << false << QString() << 0.0;
    };
    dropped("latitude and longitude 0", positionLine("100", "0", "0"));
    dropped("altitude not a number", positionLine("high", "51.47", "-0.4614"));
    dropped("latitude not a number", positionLine("100", "north", "-0.4614"));
    dropped("latitude beyond the pole", positionLine("100", "91", "-0.4614"));
    dropped("longitude not finite", positionLine("100", "51.47", "inf"));
    dropped("call sign of blanks", sbsLine("1", {{4, "4CA2D6"}, {10, "      "}}));
    // The hex escape ends at 01 because W is not a hex digit. A letter from A to F in its place
    // would be swallowed by the escape.
    dropped("call sign with a control character", sbsLine("1", {{4, "4CA2D6"}, {10, QStringLiteral("BA\x01W")}}));
    dropped("empty track", sbsLine("4", {{4, "4CA2D6"}, {13, ""}}));
    dropped("track beyond a circle", sbsLine("4", {{4, "4CA2D6"}, {13, "400"}}));
    dropped("letter as type", sbsLine("A", {{4, "4CA2D6"}, {10, "BAW12"}}));
    // The coordinates are good, so it is the message type alone that gets this line dropped.
    dropped("type 2", sbsLine("2", {{4, "4CA2D6"}, {14, "51.47"}, {15, "-0.4614"}}));
    dropped("type 8", sbsLine("8", {{4, "4CA2D6"}}));
    dropped("type 0", sbsLine("0", {{4, "4CA2D6"}}));
    dropped("other record", QStringLiteral("AIR,,1,1,4CA2D6,1\r\n"));
    dropped("lower-case record", positionLine("37000", "51.47", "-0.4614").replace(0, 3, QStringLiteral("msg")));
    dropped("address not hexadecimal", sbsLine("1", {{4, "G12345"}, {10, "BAW12"}}));
    // 0x1000000 is one more than 0xFFFFFF, the largest 24-bit address.
    dropped("address beyond 24 bits", sbsLine("1", {{4, "1000000"}, {10, "BAW12"}}));
    // QString::toUInt takes a leading sign and surrounding blanks, so this row and the next would
    // pass a check that only asks whether the conversion worked.
    dropped("address with a sign", sbsLine("1", {{4, "+4CA2D8"}, {10, "BAW12"}}));
    dropped("address with blanks", sbsLine("1", {{4, " 4CA2D8"}, {10, "BAW12"}}));
    // The value 0x4CA2D8 would fit into 24 bits; it is the ten digits that are refused.
    dropped("address in many digits", sbsLine("1", {{4, "00004CA2D8"}, {10, "BAW12"}}));
    dropped("call sign of nine characters", sbsLine("1", {{4, "4CA2D6"}, {10, "ABCDEFGHI"}}));
    dropped("call sign of 3000 characters", sbsLine("1", {{4, "4CA2D6"}, {10, QString(3000, QLatin1Char('A'))}}));
    dropped("type only", QStringLiteral("MSG,3"));
    dropped("no type", QStringLiteral("MSG"));
    dropped("short before the address", QStringLiteral("MSG,3,1,1\r\n"));
    // With 19 fields the last index is 18, so the emergency field at 19 is missing and the whole
    // position is dropped, although altitude and coordinates are there.
    dropped("short position", sbsLine("3", {{4, "4CA2D6"}, {11, "100"}, {14, "51.47"}, {15, "-0.4614"}}, 19));
    // Ten fields end at index 9, one short of the call sign at 10. The track row below likewise
    // ends at 12, one short of 13.
    dropped("short call sign", sbsLine("1", {{4, "4CA2D6"}}, 10));
    dropped("short track", sbsLine("4", {{4, "4CA2D6"}}, 13));
}

void ADSBTCPLinkTest::parsesLines()
{
    QFETCH(QString, line);
    QFETCH(bool, reported);

    const std::optional<ADSBVehicle::ADSBVehicleInfo_t> report = ADSBTCPLink::_parseLine(line);
    QCOMPARE(report.has_value(), reported);
    if (!reported) {
        return;
    }
    QFETCH(uint, mask);
    // The accepted rows all use this address, so it needs no column of its own.
    QCOMPARE(report->icaoAddress, 0x4CA2D6u);
    // The whole mask is compared, so a bit set for a field the line did not carry fails as well.
    QCOMPARE(report->availableMask, mask);
    if (mask & ADSBVehicle::LocationValid) {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(double, altitude);
        QFETCH(bool, alert);
        QCOMPARE(report->coordinate, QGeoCoordinate(latitude, longitude));
        QCOMPARE(report->altitude, altitude);
        QCOMPARE(report->alert, alert);
    }
    if (mask & ADSBVehicle::CallsignValid) {
        QFETCH(QString, callsign);
        QCOMPARE(report->callsign, callsign);
    }
    if (mask & ADSBVehicle::HeadingValid) {
        QFETCH(double, heading);
        QCOMPARE(report->heading, heading);
    }
}

void ADSBTCPLinkTest::serverLinesBecomeReports()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port, which serverPort() then tells.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    ADSBTCPLink link(QStringLiteral("127.0.0.1"), server.serverPort(), nullptr);
    QSignalSpy reportSpy(&link, &ADSBTCPLink::adsbVehicleUpdate);
    QSignalSpy errorSpy(&link, &ADSBTCPLink::error);
    // The connection may already be queued, and the wait would then see no new one, so pending
    // connections are looked at first.
    QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(TavTestWaits::arrivalMs));
    // The server is the parent of this socket. As peer is declared later it is destroyed first and
    // leaves its parent, so the server does not delete it a second time.
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    // The second line arrives in two pieces.
    const QByteArray track = sbsLine("4", {{4, "4CA2D6"}, {13, "90"}}).toLatin1();
    // The first ten bytes of the track line are "MSG,4,,,4C", so the cut falls inside the address.
    // The AIR line between the two must add no report.
    peer->write(positionLine("37000", "51.47", "-0.4614").toLatin1() + "AIR,,1\r\n" + track.left(10));
    QVERIFY(peer->waitForBytesWritten(TavTestWaits::arrivalMs));
    // Holding back the rest until the first report is out keeps the track line from being complete
    // at the first read.
    QVERIFY(reportSpy.count() >= 1 || reportSpy.wait(TavTestWaits::arrivalMs));
    peer->write(track.mid(10));
    QVERIFY(peer->waitForBytesWritten(TavTestWaits::arrivalMs));
    QTRY_COMPARE_WITH_TIMEOUT(reportSpy.count(), 2, TavTestWaits::arrivalMs);

    const auto first = reportSpy.at(0).at(0).value<ADSBVehicle::ADSBVehicleInfo_t>();
    QCOMPARE(first.coordinate, QGeoCoordinate(51.47, -0.4614));
    const auto second = reportSpy.at(1).at(0).value<ADSBVehicle::ADSBVehicleInfo_t>();
    QCOMPARE(second.heading, 90.0);
    QCOMPARE(errorSpy.count(), 0);
}

void ADSBTCPLinkTest::unreachableServerReportsOneError()
{
    // The server picks a free port and closes at the end of the block, so nothing listens on that
    // port when the link tries it.
    quint16 port = 0;
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    // Held by pointer so that the link can be destroyed while the spy lives on and still has its
    // count to compare.
    auto link = std::make_unique<ADSBTCPLink>(QStringLiteral("127.0.0.1"), port, nullptr);
    QSignalSpy errorSpy(link.get(), &ADSBTCPLink::error);
    QVERIFY(errorSpy.count() || errorSpy.wait(TavTestWaits::arrivalMs));
    QVERIFY(!errorSpy.at(0).at(0).toString().isEmpty());
    // The thread stays without a socket until it is asked to quit.
    link.reset();
    QCOMPARE(errorSpy.count(), 1);
}

// A position line padded with empty fields beyond the line cap, whole or in
// pieces, is dropped up to its line end; the next line is read.
void ADSBTCPLinkTest::overlongLineIsDropped()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    ADSBTCPLink link(QStringLiteral("127.0.0.1"), server.serverPort(), nullptr);
    QSignalSpy reportSpy(&link, &ADSBTCPLink::adsbVehicleUpdate);
    QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(TavTestWaits::arrivalMs));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());

    // With N as the cap, N + 100 fields need N + 99 commas, so the line exceeds it by its
    // separators alone.
    const QString padded = sbsLine("3", {{4, "4CA2D6"}, {11, "100"}, {14, "51.47"}, {15, "-0.4614"}, {19, "0"}},
                                   int(ADSBTCPLink::maxLineBytes) + 100);
    // The parser itself accepts the padded line, so its loss further down comes from the length
    // limit of the link and not from the grammar.
    QVERIFY(ADSBTCPLink::_parseLine(padded));
    peer->write(padded.toLatin1() + sbsLine("4", {{4, "4CA2D6"}, {13, "90"}}).toLatin1());
    QVERIFY(peer->waitForBytesWritten(TavTestWaits::arrivalMs));
    QVERIFY(reportSpy.count() >= 1 || reportSpy.wait(TavTestWaits::arrivalMs));
    QCOMPARE(reportSpy.count(), 1);
    // A padded line that got through would come first and carry LocationValid; the heading bit
    // alone shows that the report is from the line after it.
    QCOMPARE(reportSpy.at(0).at(0).value<ADSBVehicle::ADSBVehicleInfo_t>().availableMask,
             uint32_t(ADSBVehicle::HeadingValid));
}

TAV_REGISTER_TEST(ADSBTCPLinkTest)

#include "ADSBTCPLinkTest.moc"
