/*
 * Reads a text feed over TCP in a thread of its own and turns its lines into traffic reports.
 * run() connects the socket and then enters the event loop, where readyRead leads to _readBytes(),
 * which cuts the stream into lines for _parseLine(). That picks a reader by message type; the
 * reader fills the report, sets availableMask to match, and returns false to have the line
 * dropped. Results leave as signals, since the socket belongs to the running thread.
 */
#include "ADSBTCPLink.h"

#include "TavLoggingCategory.h"

#include <QStringList>
#include <QTcpSocket>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Fields of the BaseStation layout.
constexpr int typeCharacterIndex = 4;
// Positions in the list split at commas, counted from 0, while the 4 above counts characters: in
// "MSG,3,1,1,4CA2D6" character 4 is the type 3 and field 4 is the address 4CA2D6.
constexpr int hexIdentField = 4;
constexpr int callsignField = 10;
constexpr int altitudeField = 11;
constexpr int trackField = 13;
constexpr int latitudeField = 14;
constexpr int longitudeField = 15;
constexpr int emergencyField = 19;

// A 24-bit address: at most six hexadecimal digits, no sign.
constexpr int maxAddressDigits = 6;
// The BaseStation call sign field holds up to eight characters.
constexpr int maxCallsignLength = 8;
constexpr double metresPerFoot = 0.3048;
constexpr double maxLatitude = 90;
constexpr double maxLongitude = 180;
constexpr double fullCircleDegrees = 360;

// The hexadecimal digits alone: toUInt() would also take a sign and blanks.
std::optional<uint32_t> icaoAddress(const QString& field)
{
    // all_of() is true for an empty range, so without the first test an empty field would pass as
    // address 0.
    if (field.isEmpty() || field.size() > maxAddressDigits) {
        return std::nullopt;
    }
    const auto isHexDigit = [](QChar character) {
        const char16_t code = character.unicode();
        return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'f') || (code >= 'A' && code <= 'F');
    };
    if (!std::all_of(field.cbegin(), field.cend(), isHexDigit)) {
        return std::nullopt;
    }
    return field.toUInt(nullptr, 16);
}

std::optional<double> finiteNumber(const QString& field)
{
    bool ok = false;
    const double value = field.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Call sign from a type 1, 5 or 6 line.
bool readCallsign(const QStringList& fields, ADSBVehicle::ADSBVehicleInfo_t& report)
{
    if (fields.size() <= callsignField) {
        return false;
    }
    const QString callsign = fields[callsignField].trimmed();
    if (callsign.isEmpty() || callsign.size() > maxCallsignLength) {
        return false;
    }
    for (const QChar character : callsign) {
        if (!character.isPrint()) {
            return false;
        }
    }
    report.callsign = callsign;
    report.availableMask = ADSBVehicle::CallsignValid;
    return true;
}

// Position, altitude and alert from a type 3 line.
bool readPosition(const QStringList& fields, ADSBVehicle::ADSBVehicleInfo_t& report)
{
    // Testing the highest index read below covers the lower ones too: index 19 calls for at least
    // 20 fields.
    if (fields.size() <= emergencyField) {
        return false;
    }
    QString altitudeText = fields[altitudeField];
    // The suffix has to go first, as toInt() would refuse "12000H" as a whole.
    if (altitudeText.endsWith(QLatin1Char('H'))) {
        altitudeText.chop(1);
    }
    bool altitudeOk = false;
    const int altitudeFeet = altitudeText.toInt(&altitudeOk);
    const std::optional<double> latitude = finiteNumber(fields[latitudeField]);
    const std::optional<double> longitude = finiteNumber(fields[longitudeField]);
    if (!altitudeOk || !latitude || !longitude) {
        return false;
    }
    if (std::abs(*latitude) > maxLatitude || std::abs(*longitude) > maxLongitude) {
        return false;
    }
    // A receiver without a position fix writes 0/0.
    if (*latitude == 0 && *longitude == 0) {
        return false;
    }
    report.coordinate = QGeoCoordinate(*latitude, *longitude);
    report.altitude = altitudeFeet * metresPerFoot;
    report.alert = fields[emergencyField].toInt() == 1;
    report.availableMask = ADSBVehicle::LocationValid | ADSBVehicle::AltitudeValid | ADSBVehicle::AlertValid;
    return true;
}

// Track from a type 4 line.
bool readTrack(const QStringList& fields, ADSBVehicle::ADSBVehicleInfo_t& report)
{
    if (fields.size() <= trackField) {
        return false;
    }
    const std::optional<double> track = finiteNumber(fields[trackField]);
    if (!track || *track < 0 || *track > fullCircleDegrees) {
        return false;
    }
    report.heading = *track;
    report.availableMask = ADSBVehicle::HeadingValid;
    return true;
}

} // namespace

ADSBTCPLink::ADSBTCPLink(const QString& hostAddress, int port, QObject* parent)
    : QThread(parent)
    , _hostAddress(hostAddress)
    , _port(port)
{
    start();
}

ADSBTCPLink::~ADSBTCPLink()
{
    // quit() ends the event loop, and wait() holds the destructor until run() has deleted the
    // socket; a QThread must not be destroyed while it runs. A connection attempt under way is not
    // cut short, so this can block for about connectTimeoutMs.
    quit();
    wait();
}

void ADSBTCPLink::run()
{
    _hardwareConnect();
    exec();
    delete _socket;
    _socket = nullptr;
}

void ADSBTCPLink::_hardwareConnect()
{
    // No parent is given: this object lives in the thread that created it, and a QObject cannot
    // have a parent in another thread.
    auto* const socket = new QTcpSocket();
    // With the socket as context the lambda runs in the socket's thread; with this as context it
    // would be queued to the thread that owns the link.
    connect(socket, &QTcpSocket::readyRead, socket, [this] { _readBytes(); });
    socket->connectToHost(_hostAddress, static_cast<quint16>(_port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!socket->waitForConnected(connectTimeoutMs)) {
        qCDebug(ADSBVehicleManagerLog) << "ADSB Socket failed to connect";
        emit error(socket->errorString());
        delete socket;
        return;
    }
    qCDebug(ADSBVehicleManagerLog) << "ADSB Socket connected";
    _socket = socket;
}

void ADSBTCPLink::_readBytes()
{
    // One readyRead can bring several lines or part of one. Complete lines are used up here, and
    // an unfinished one stays buffered until more bytes arrive.
    while (_socket->canReadLine()) {
        // readLine() keeps one byte of its size for a terminating zero.
        const QByteArray line = _socket->readLine(maxLineBytes + 1);
        // No line end within maxLineBytes means a longer line. Its rest must be skipped, or the
        // next pass would take the middle of it for a new line.
        if (!line.endsWith('\n')) {
            _skipRestOfLine();
            continue;
        }
        if (const auto report = _parseLine(QString::fromLocal8Bit(line))) {
            emit adsbVehicleUpdate(*report);
        }
    }
    // What is left has no line end yet. Up to 4096 bytes may still become a line; more than that
    // is thrown away so that the buffer cannot keep growing.
    if (_socket->bytesAvailable() > maxLineBytes) {
        qCWarning(ADSBVehicleManagerLog) << "ADSB server sent" << _socket->bytesAvailable()
                                         << "bytes without a line end, dropped";
        _socket->readAll();
    }
}

void ADSBTCPLink::_skipRestOfLine()
{
    QByteArray piece;
    do {
        piece = _socket->readLine(maxLineBytes + 1);
    } while (!piece.isEmpty() && !piece.endsWith('\n'));
    qCDebug(ADSBVehicleManagerLog) << "ADSB server sent a line longer than" << maxLineBytes << "bytes, dropped";
}

std::optional<ADSBVehicle::ADSBVehicleInfo_t> ADSBTCPLink::_parseLine(const QString& line)
{
    if (!line.startsWith(QLatin1String("MSG"))) {
        return std::nullopt;
    }
    // A line too short to hold a type yields the null character, which lies below '0' and is
    // refused next.
    const QChar typeCharacter = line.size() > typeCharacterIndex ? line.at(typeCharacterIndex) : QChar();
    if (typeCharacter.unicode() < '0' || typeCharacter.unicode() > '9') {
        qCDebug(ADSBVehicleManagerLog) << "ADSB Invalid message type " << typeCharacter;
        return std::nullopt;
    }
    const int type = typeCharacter.unicode() - '0';
    constexpr int callsignTypes[] = {1, 5, 6};
    constexpr int positionType = 3;
    constexpr int velocityType = 4;
    const bool isCallsignType = std::find(std::begin(callsignTypes), std::end(callsignTypes), type) !=
                                std::end(callsignTypes);
    if (!isCallsignType && type != 0 && type != positionType && type != velocityType) {
        return std::nullopt;
    }
    qCDebug(ADSBVehicleManagerLog) << " ADSB SBS-1 " << line;

    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() <= hexIdentField) {
        return std::nullopt;
    }
    const std::optional<uint32_t> address = icaoAddress(fields[hexIdentField]);
    if (!address) {
        return std::nullopt;
    }
    ADSBVehicle::ADSBVehicleInfo_t report;
    report.icaoAddress = *address;
    bool emitted = false;
    if (isCallsignType) {
        emitted = readCallsign(fields, report);
    } else if (type == positionType) {
        emitted = readPosition(fields, report);
    } else if (type == velocityType) {
        emitted = readTrack(fields, report);
    }
    return emitted ? std::optional(report) : std::nullopt;
}
