/*
 * Drives a receiver with $PASH text commands and decodes the NMEA sentences and RTCM3 frames that
 * share its byte stream. receive() feeds bytes to _decodeByte() and passes each sentence with a
 * matching checksum to _handleSentence(), which updates the caller's records or settles the reply
 * being awaited. Waiting for a reply runs receive() again, so position sentences are also handled
 * in the middle of a command sequence, and handlers can be entered again from within themselves.
 * configure() must succeed first; for corrections only, the base station is then set up from
 * _handlePOS() at the first usable position.
 */
#include "GPSDriverAshtech.h"

#include "GPSRecords.h"
#include "GPSTiming.h"
#include "RTCM3FrameParser.h"
#include "Tav.h"

#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>

namespace {

constexpr double knotsPerMetreSecond = 1.9438446;
constexpr float courseAccuracyRad = 0.1f;
constexpr double missingDop = 99.9;
constexpr int minimumSentence = 7;
constexpr int portQueryAttempts = 2;
constexpr int fixedPositionCommandLimit = 100;

// The two lines that switch everything off come first, since sent later they would cancel the
// messages enabled after them. %1 stands for the port letter, which withPort() fills in.
const char* const nmeaSetUp[] = {
    "$PASHS,NME,ALL,%1,OFF\r\n", "$PASHS,ATM,ALL,%1,OFF\r\n",   "$PASHS,OUT,%1,ON\r\n",
    "$PASHS,NME,ZDA,%1,ON,3\r\n", "$PASHS,NME,GST,%1,ON,3\r\n", "$PASHS,NME,POS,%1,ON,0.05\r\n",
    "$PASHS,NME,GSV,%1,ON,1\r\n",
};

const char* const positionAtFiveHertz = "$PASHS,NME,POS,%1,ON,0.2\r\n";
const char* const correctionMessages[] = {
    "$PASHS,RT3,1074,%1,ON,1\r\n", "$PASHS,RT3,1084,%1,ON,1\r\n", "$PASHS,RT3,1094,%1,ON,1\r\n",
    "$PASHS,RT3,1114,%1,ON,1\r\n", "$PASHS,RT3,1124,%1,ON,1\r\n", "$PASHS,RT3,1006,%1,ON,1\r\n",
    "$PASHS,RT3,1033,%1,ON,31\r\n", "$PASHS,RT3,1013,%1,ON,1\r\n", "$PASHS,RT3,1029,%1,ON,1\r\n",
    "$PASHS,RT3,1230,%1,ON\r\n",    "$PASHS,RT3,1005,%1,ON,1\r\n", "$PASHS,RT3,1077,%1,ON,1\r\n",
    "$PASHS,RT3,1087,%1,ON,1\r\n",
};

std::optional<double> number(const QByteArray& field)
{
    // Missing, unreadable and non-finite fields all give nothing, so callers can tell an absent
    // value from a real 0.
    if (field.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = field.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

double numberOr(const QByteArray& field, double fallback)
{
    return number(field).value_or(fallback);
}

// ddmm.mmmm with its hemisphere letter, in degrees; nothing when missing or
// outside the hemisphere's range.
std::optional<double> angle(const QByteArray& field, const QByteArray& hemisphere, double limit)
{
    const std::optional<double> raw = number(field);
    if (!raw || *raw < 0) {
        return std::nullopt;
    }
    // 4723.864 becomes 47.23864; the whole part is 47 degrees and 0.23864 * 100 / 60 adds 0.39773,
    // giving 47.39773. The sign comes only from the hemisphere letter, which is why a negative
    // number was refused above.
    const double scaled = *raw * 0.01;
    const double whole = std::floor(scaled);
    double degrees = whole + (scaled - whole) * 100.0 / 60.0;
    if (degrees > limit) {
        return std::nullopt;
    }
    if (hemisphere == "S" || hemisphere == "W") {
        degrees = -degrees;
    }
    return degrees;
}

std::optional<double> latitudeOf(const QList<QByteArray>& fields, int index)
{
    // QList::value() returns an empty array past the end, so a sentence with too few fields gives
    // no angle instead of an invalid access.
    return angle(fields.value(index), fields.value(index + 1), 90.0);
}

std::optional<double> longitudeOf(const QList<QByteArray>& fields, int index)
{
    return angle(fields.value(index), fields.value(index + 1), 180.0);
}

bool hasType(const QByteArray& sentence, const char* type)
{
    // Skips '$' and the two talker letters, so "$GPZDA," and "$GNZDA," both match "ZDA".
    return sentence.mid(3, 4) == QByteArray(type) + ',';
}

QByteArray withPort(const char* format, char port)
{
    return QByteArray(format).replace("%1", QByteArray(1, port));
}

// ddmm.mmmmmmmm of the absolute value, as the receiver takes a position.
double degreesMinutes(double degrees)
{
    const double absolute = std::fabs(degrees);
    const double whole = std::floor(absolute);
    // The reverse of angle(): 47.39773 gives 4700 + 23.8638 = 4723.8638. The sign is lost here, so
    // the caller has to send the hemisphere letter.
    return whole * 100.0 + (absolute - whole) * 60.0;
}

} // namespace

// headingOffset is in radians, as it is subtracted after the conversion from degrees. position is
// written without a null check; satellites may be null, and GSV sentences then update only the
// position record.
GPSDriverAshtech::GPSDriverAshtech(GPSCallbackPtr callback, void* callbackUser, GPSPositionRecord* position,
                                   GPSSatelliteRecord* satellites, float headingOffset)
    : GPSBaseStationSupport(callback, callbackUser)
    , _headingOffset(headingOffset)
    , _position(position)
    , _satellites(satellites)
{
    _decodeReset();
}

GPSDriverAshtech::~GPSDriverAshtech() = default;

int GPSDriverAshtech::reset(int /*restartType*/)
{
    return -1;
}

void GPSDriverAshtech::_decodeReset()
{
    _decodeState = DecodeState::Idle;
    _sentenceLength = 0;
    _resetRtcmParser(_outputMode);
}

// Returns the length of a finished sentence, from '$' through both checksum digits, once its
// checksum matches, and 0 for all other bytes.
int GPSDriverAshtech::_decodeByte(uint8_t byte)
{
    switch (_decodeState) {
    case DecodeState::Idle:
        if (byte == '$') {
            _sentence[0] = byte;
            _sentenceLength = 1;
            _decodeState = DecodeState::Sentence;
        } else if (byte == RTCM3FrameParser::preamble && _lookingForRtcm()) {
            _decodeState = DecodeState::Rtcm;
            _decodeRtcmByte(byte);
        }
        return 0;
    case DecodeState::Sentence:
        if (byte == '$') {
            // A '$' inside a sentence means the earlier one was cut off. The length goes back to 0
            // and the code below stores this '$' as the first byte of the new sentence.
            _sentenceLength = 0;
        } else if (byte == '*') {
            _decodeState = DecodeState::ChecksumFirst;
        }
        // Overlong input is dropped and the search for a start begins again. The two checksum
        // digits are stored later without this test, so _sentence needs room for two bytes beyond
        // _longestSentence.
        if (_sentenceLength >= _longestSentence) {
            _decodeReset();
        } else {
            _sentence[_sentenceLength++] = byte;
        }
        return 0;
    case DecodeState::ChecksumFirst:
        _sentence[_sentenceLength++] = byte;
        _decodeState = DecodeState::ChecksumSecond;
        return 0;
    case DecodeState::ChecksumSecond: {
        _sentence[_sentenceLength++] = byte;
        // For "$GPZDA*48" the loop covers indices 1 to 5, whose XOR is 0x48, and the last two
        // characters have to be '4' and '8'. Lower-case hex digits do not match.
        uint8_t checksum = 0;
        // Between '$' and '*'.
        for (int i = 1; i < _sentenceLength - 3; ++i) {
            checksum ^= _sentence[i];
        }
        static const char hexDigits[] = "0123456789ABCDEF";
        const bool matches = hexDigits[checksum >> 4] == _sentence[_sentenceLength - 2]
                             && hexDigits[checksum & 0x0F] == _sentence[_sentenceLength - 1];
        // Taken before _decodeReset() clears _sentenceLength. The reset leaves the bytes in
        // _sentence, where receive() picks them up.
        const int length = matches ? _sentenceLength : 0;
        _decodeReset();
        return length;
    }
    case DecodeState::Rtcm:
        _decodeRtcmByte(byte);
        return 0;
    }
    return 0;
}

void GPSDriverAshtech::_decodeRtcmByte(uint8_t byte)
{
    switch (_addRtcmByte(byte)) {
    // The state stays Rtcm, so the next byte continues this frame; the other results go back to
    // Idle to look for a new start.
    case RTCM3FrameParser::Result::Incomplete:
        return;
    case RTCM3FrameParser::Result::Frame:
        _decodeReset();
        return;
    case RTCM3FrameParser::Result::Corrupt:
    case RTCM3FrameParser::Result::Refused:
        // The bytes behind the preamble come again from _nextByte().
        _decodeReset();
        return;
    }
}

int GPSDriverAshtech::receive(unsigned timeoutMs)
{
    const uint64_t start = _now();
    // The limit is twice the timeout, in microseconds: 200 ms gives 400000. It is tested only
    // after the available bytes are used up and one more read has been made.
    const uint64_t limit = 2ull * timeoutMs * 1000;
    for (;;) {
        uint8_t byte = 0;
        while (_nextByte(byte)) {
            const int length = _decodeByte(byte);
            // The sentence is copied without '*' and its two digits, so 9 bytes of "$GPZDA*48"
            // leave 6. The copy matters because a handler may wait for a reply, and the nested
            // receive() overwrites _sentence while the outer handler still uses its text.
            if (length > 0) {
                const int result
                    = _handleSentence(QByteArray(reinterpret_cast<const char*>(_sentence), length - 3));
                // Sentences that report no update, replies included, give 0 and reading goes on.
                // Only an update, a read error or the time limit ends this call.
                if (result > 0) {
                    return result;
                }
            }
        }
        if (_readInput(static_cast<int>(2 * timeoutMs)) < 0) {
            return -1;
        }
        if (_now() - start > limit) {
            return -1;
        }
    }
}

int GPSDriverAshtech::_handleSentence(const QByteArray& sentence)
{
    if (sentence.size() < minimumSentence) {
        return 0;
    }
    const QList<QByteArray> fields = sentence.split(',');
    // The comma count tells complete sentences from shortened ones. Field 0 is the sentence name;
    // in "$PASHR,POS," field 1 is "POS", so its data starts at field 2.
    const int commas = fields.size() - 1;
    int result = 0;

    if (hasType(sentence, "ZDA") && commas == 6) {
        _handleZDA(fields);
    } else if (hasType(sentence, "GGA") && commas == 14 && !_positionMessageSeen) {
        // Accepted only until the first POS sentence. _handleGGA() writes zero speed and course,
        // which would overwrite the values POS delivers.
        result = _handleGGA(fields);
    } else if (sentence.startsWith("$GPHDT,") && commas == 2) {
        // Headings above pi are moved into the negative half: with no offset, 350 degrees is 6.109
        // rad and becomes -0.175 rad.
        float heading = static_cast<float>(qDegreesToRadians(numberOr(fields.value(1), 0.0))) - _headingOffset;
        if (heading > static_cast<float>(M_PI)) {
            heading -= static_cast<float>(2.0 * M_PI);
        }
        _position->heading = heading;
    } else if (hasType(sentence, "GST") && commas == 8) {
        const double latitudeError = numberOr(fields.value(6), 0.0);
        const double longitudeError = numberOr(fields.value(7), 0.0);
        // Combines both axes as the root of the sum of squares: errors of 0.3 and 0.4 give 0.5.
        _position->horizontalAccuracy
            = static_cast<float>(std::sqrt(latitudeError * latitudeError + longitudeError * longitudeError));
        _position->verticalAccuracy = static_cast<float>(numberOr(fields.value(8), 0.0));
        _position->speedAccuracy = 0;
    } else if (hasType(sentence, "GSV")) {
        result = _handleGSV(fields);
    } else if (sentence.startsWith("$PASHR,POS,") && commas == 18) {
        result = _handlePOS(fields);
    } else if (sentence.startsWith("$PASHR,NAK")) {
        // A refusal ends whichever wait is running, whatever reply it expects. Outside a wait the
        // state stays untouched, so a late reply cannot change the result of an earlier command.
        if (_replyState == ReplyState::Waiting) {
            _replyState = ReplyState::Rejected;
        }
    } else if (sentence.startsWith("$PASHR,ACK")) {
        if (_replyState == ReplyState::Waiting && _awaitedReply == Reply::Acknowledge) {
            _replyState = ReplyState::Received;
        }
    } else if (sentence.startsWith("$PASHR,PRT,") && commas == 3) {
        if (_replyState == ReplyState::Waiting && _awaitedReply == Reply::Port) {
            _replyState = ReplyState::Received;
            // The character behind the prefix is the port letter used in later commands. The
            // prefix has two commas, so the required third one guarantees that there is a
            // character at this index.
            _port = sentence.at(static_cast<int>(std::strlen("$PASHR,PRT,")));
        }
    } else if (sentence.startsWith("$PASHR,RID,")) {
        if (_replyState == ReplyState::Waiting && _awaitedReply == Reply::ReceiverId) {
            _replyState = ReplyState::Received;
            _notMB2 = !sentence.mid(static_cast<int>(std::strlen("$PASHR,RID,"))).startsWith("MB2");
        }
    } else if (sentence.startsWith("$PASHR,RECEIPT,")) {
        _handleReceipt(sentence);
    }

    // Called for each sentence that gets this far, so the survey's progress is reported without a
    // timer of its own.
    _reportSurveyDuration();
    if (result & positionUpdated) {
        _positionUpdated();
    }
    return result;
}

void GPSDriverAshtech::_handleZDA(const QList<QByteArray>& fields)
{
    const std::optional<double> time = number(fields.value(1));
    // The fraction of a second is kept apart; the whole seconds are hhmmss.
    const auto hhmmss = time ? Tav::checkedIntegral<int>(std::floor(*time), 0, 235959) : std::nullopt;
    const auto day = Tav::checkedIntegral<int>(numberOr(fields.value(2), -1), 1, 31);
    const auto month = Tav::checkedIntegral<int>(numberOr(fields.value(3), -1), 1, 12);
    const auto year = Tav::checkedIntegral<int>(numberOr(fields.value(4), -1), 1970, 9999);
    // Recorded even when the date proves unusable; _positionUpdated() relates the position's
    // timestamp to this moment.
    _lastTimeMessage = _systemTimeUsec();
    if (!hhmmss || !day || !month || !year) {
        _position->timeUtcUsec = 0;
        return;
    }
    std::tm brokenDown{};
    // 123519.50 has the whole part 123519, which splits into 12, 35 and 19; the remaining 0.5 is
    // added below as a fraction. std::tm counts months from 0 and years from 1900.
    brokenDown.tm_hour = *hhmmss / 10000;
    brokenDown.tm_min = (*hhmmss / 100) % 100;
    brokenDown.tm_sec = *hhmmss % 100;
    brokenDown.tm_mday = *day;
    brokenDown.tm_mon = *month - 1;
    brokenDown.tm_year = *year - 1900;
    // The receiver's clock is UTC: converted as such, whatever the local zone.
    const int64_t seconds = static_cast<int64_t>(timegm(&brokenDown));
    // An earlier time counts as missing: timeUtcUsec becomes 0, and _setClock() is not reached.
    if (seconds < earliestValidTime) {
        _position->timeUtcUsec = 0;
        return;
    }
    const double fraction = *time - *hhmmss;
    _setClock(seconds, static_cast<int32_t>(fraction * 1e9));
    _position->timeUtcUsec = static_cast<uint64_t>(seconds) * usecPerSec + static_cast<uint64_t>(fraction * 1e6);
}

int GPSDriverAshtech::_handleGGA(const QList<QByteArray>& fields)
{
    const std::optional<double> latitude = latitudeOf(fields, 2);
    const std::optional<double> longitude = longitudeOf(fields, 4);
    const auto quality = Tav::checkedIntegral<int>(numberOr(fields.value(6), 0), 0, 9);
    // Both coordinates are needed to replace the old pair; otherwise the previous position stays
    // and fixType becomes 0.
    if (latitude && longitude) {
        _position->latitude = *latitude;
        _position->longitude = *longitude;
    }
    _position->altitudeMsl = numberOr(fields.value(9), 0.0);
    const int q = quality.value_or(0);
    if (!latitude || !longitude || q < 1) {
        _position->fixType = 0;
    } else {
        // Quality 1 becomes 3, 2 becomes 4 and 4 becomes 6. Quality 5, a float solution, stays 5
        // and so ranks below the fixed solution of quality 4.
        _position->fixType = static_cast<uint8_t>(q == 5 ? 5 : q + 2);
    }
    _position->timestamp = _systemTimeUsec();
    _position->groundSpeed = 0;
    _position->velocityNorth = 0;
    _position->velocityEast = 0;
    _position->velocityDown = 0;
    _position->courseOverGround = 0;
    _position->velocityValid = true;
    _position->courseAccuracy = courseAccuracyRad;
    ++_positionUpdates;
    return positionUpdated;
}

int GPSDriverAshtech::_handleGSV(const QList<QByteArray>& fields)
{
    constexpr int perSentence = 4;
    constexpr int maxSlots = GPSSatelliteRecord::maxSatellites;
    const auto total = Tav::checkedIntegral<int>(numberOr(fields.value(1), 0), 0, 99);
    const auto index = Tav::checkedIntegral<int>(numberOr(fields.value(2), 0), 0, 99);
    const auto inView = Tav::checkedIntegral<int>(numberOr(fields.value(3), 0), 0, 255);
    // Sentence numbers start at 1, and one above the total is refused, because the slot positions
    // below are computed from it.
    if (!total || !index || !inView || *index < 1 || *total < *index) {
        return 0;
    }
    int result = 0;
    int inSentence = perSentence;
    // Earlier sentences of a group fill their slots silently; only the last one sets the count and
    // reports the update. With 10 satellites in view in 3 sentences, the last one holds 10 - 4 * 2
    // = 2.
    if (*index == *total) {
        _position->satellitesUsed = static_cast<uint8_t>(*inView);
        if (_satellites) {
            _satellites->count = static_cast<uint8_t>(std::min(*inView, maxSlots));
            _satellites->timestamp = _systemTimeUsec();
            result = satellitesUpdated;
        }
        inSentence = std::clamp(*inView - perSentence * (*index - 1), 0, perSentence);
    }
    if (!_satellites) {
        return result;
    }
    for (int place = 0; place < inSentence; ++place) {
        // The second satellite (place 1) of sentence 2 goes to slot 5 and its data starts at field
        // 8. Slots beyond the record's capacity are skipped, in line with the capped count.
        const int slot = perSentence * (*index - 1) + place;
        if (slot >= maxSlots) {
            break;
        }
        const int first = 4 + place * 4;
        const auto id = Tav::checkedIntegral<uint8_t>(numberOr(fields.value(first), 0));
        const auto elevation = Tav::checkedIntegral<int8_t>(numberOr(fields.value(first + 1), 0), -90, 90);
        const double azimuth = numberOr(fields.value(first + 2), 0);
        const auto strength = Tav::checkedIntegral<uint8_t>(numberOr(fields.value(first + 3), 0));
        // The full circle is scaled to fit one byte: 180 degrees gives 127 and 360 gives 255.
        // Values outside the circle end up as 0.
        const auto scaledAzimuth
            = (azimuth >= 0 && azimuth <= 360) ? Tav::checkedIntegral<uint8_t>(std::floor(azimuth * 255.0 / 360.0))
                                              : std::nullopt;
        _satellites->satelliteId[slot] = id.value_or(0);
        _satellites->elevation[slot] = elevation.value_or(0);
        _satellites->azimuth[slot] = scaledAzimuth.value_or(0);
        _satellites->signalStrength[slot] = strength.value_or(0);
        // A satellite counts as used when it has a signal strength above 0.
        _satellites->used[slot] = strength.value_or(0) > 0 ? 1 : 0;
        _satellites->prn[slot] = 0;
    }
    return result;
}

int GPSDriverAshtech::_handlePOS(const QList<QByteArray>& fields)
{
    _positionMessageSeen = true;
    // A missing mode turns into -1, falls outside the range and leads to fixType 0 below, so it is
    // not confused with mode 0.
    const auto mode = Tav::checkedIntegral<int>(numberOr(fields.value(2), -1), 0, 99);
    const std::optional<double> latitude = latitudeOf(fields, 5);
    const std::optional<double> longitude = longitudeOf(fields, 7);
    const std::optional<double> altitude = number(fields.value(9));
    const double courseDeg = numberOr(fields.value(11), 0.0);
    const double speedKnots = numberOr(fields.value(12), 0.0);
    const double verticalVelocity = numberOr(fields.value(13), 0.0);

    // Each value is replaced on its own, and a missing one keeps its predecessor. fixType is 0 in
    // that case, which marks the mixture as no fix.
    if (latitude) {
        _position->latitude = *latitude;
    }
    if (longitude) {
        _position->longitude = *longitude;
    }
    if (altitude) {
        _position->altitudeMsl = *altitude;
    }
    _position->hdop = static_cast<float>(numberOr(fields.value(15), missingDop));
    _position->vdop = static_cast<float>(numberOr(fields.value(16), missingDop));
    ++_positionUpdates;

    if (latitude && longitude && altitude && mode) {
        switch (*mode) {
        case 9:
        case 10:
            _position->fixType = 4;
            break;
        case 12:
        case 22:
            _position->fixType = 5;
            break;
        case 13:
        case 23:
            _position->fixType = 6;
            break;
        default:
            // Modes without a case of their own are shifted by 3, so mode 0 gives 3 and mode 1
            // gives 4.
            _position->fixType = static_cast<uint8_t>(*mode + 3);
        }
        // _configured holds this back while configure() is still exchanging commands, as POS
        // sentences already arrive then. _baseSetupDone limits the setup to once per configure().
        if (_configured && _correctionsOnly() && _isMB2() && !_baseSetupDone) {
            _activateBaseStation();
        }
    } else {
        _position->fixType = 0;
    }

    const double course = qDegreesToRadians(courseDeg);
    // 10 knots are 5.144 m/s; with a course of 90 degrees that goes entirely into velocityEast.
    // The vertical value is negated below because the record counts downward as positive.
    const double speed = speedKnots / knotsPerMetreSecond;
    _position->timestamp = _systemTimeUsec();
    _position->groundSpeed = static_cast<float>(speed);
    _position->velocityNorth = static_cast<float>(speed * std::cos(course));
    _position->velocityEast = static_cast<float>(speed * std::sin(course));
    _position->velocityDown = static_cast<float>(-verticalVelocity);
    _position->courseOverGround = static_cast<float>(course);
    _position->velocityValid = true;
    _position->courseAccuracy = courseAccuracyRad;
    ++_velocityUpdates;
    return positionUpdated;
}

void GPSDriverAshtech::_handleReceipt(const QByteArray& sentence)
{
    // The first receipt after the survey command confirms that command. Only a receipt containing
    // "FINISHED," carries a result, so others end here.
    if (_replyState == ReplyState::Waiting && _awaitedReply == Reply::Receipt) {
        _replyState = ReplyState::Received;
    }
    const int finished = sentence.indexOf("FINISHED,");
    if (finished < 0) {
        return;
    }
    // Cleared before anything else, because _activateCorrectionOutput() below runs receive(), and
    // _reportSurveyDuration() would otherwise go on reporting an active survey.
    _surveyInStart = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A failed survey is reported with no flags and NaN coordinates, and the correction messages
    // stay off.
    if (sentence.contains("ERR")) {
        _reportStatus(nan, nan, static_cast<float>(nan), _lastSurveyDuration, 0);
        return;
    }
    // Two fields after FINISHED, then latitude, N/S, longitude, E/W, altitude.
    const QList<QByteArray> fields = sentence.mid(finished + static_cast<int>(std::strlen("FINISHED,"))).split(',');
    const std::optional<double> latitude = latitudeOf(fields, 2);
    const std::optional<double> longitude = longitudeOf(fields, 4);
    const std::optional<double> altitude = number(fields.value(6));
    _reportStatus(latitude.value_or(nan), longitude.value_or(nan), static_cast<float>(altitude.value_or(nan)),
                  _lastSurveyDuration, SurveyInStatusRecord::flagValid);
    _activateCorrectionOutput();
}

void GPSDriverAshtech::_reportSurveyDuration()
{
    // A start of 0 means that no survey is running. Otherwise one report goes out per new whole
    // second; the first second is left out, since _activateBaseStation() has already reported
    // duration 0.
    if (_surveyInStart == 0) {
        return;
    }
    const auto duration = static_cast<uint32_t>((_now() - _surveyInStart) / usecPerSec);
    if (duration == _lastSurveyDuration) {
        return;
    }
    _lastSurveyDuration = duration;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    _reportStatus(nan, nan, static_cast<float>(nan), duration, SurveyInStatusRecord::flagActive);
}

void GPSDriverAshtech::_positionUpdated()
{
    // Cut to 32 bits and read as signed, so a time message that came 50 ms before the position
    // gives -50000.
    _position->timeMessageOffset = static_cast<int32_t>(static_cast<uint32_t>(_lastTimeMessage - _position->timestamp));
}

void GPSDriverAshtech::_reportStatus(double latitude, double longitude, float altitude, uint32_t duration,
                                     uint8_t flags)
{
    SurveyInStatusRecord status{};
    status.latitude = latitude;
    status.longitude = longitude;
    status.altitude = altitude;
    status.meanAccuracy = 0;
    status.duration = duration;
    status.flags = flags;
    _surveyInStatus(status);
}

int GPSDriverAshtech::_waitForReply(Reply reply)
{
    const int waitMs = GPSTiming::current().replyWaitMs;
    const uint64_t waitUsec = static_cast<uint64_t>(waitMs) * 1000;
    // Sentences are handled only inside receive(), so setting up the wait after the command was
    // sent loses no reply. The time is tested between receive() calls, so the wait can last longer
    // than waitMs. A refusal and silence both return -1.
    _awaitedReply = reply;
    _replyState = ReplyState::Waiting;
    const uint64_t start = _now();
    while (_replyState == ReplyState::Waiting && _now() - start < waitUsec) {
        receive(static_cast<unsigned>(waitMs));
    }
    return _replyState == ReplyState::Received ? 0 : -1;
}

bool GPSDriverAshtech::_sendCommand(const QByteArray& command)
{
    return _write(command.constData(), command.size()) == command.size();
}

void GPSDriverAshtech::_sendAndAcknowledge(const QByteArray& command)
{
    // The outcome is not passed on: a refused or unanswered command does not stop the sequence it
    // belongs to.
    if (_sendCommand(command)) {
        _waitForReply(Reply::Acknowledge);
    }
}

int GPSDriverAshtech::configure(unsigned& baudRate, const GPSConfig& config)
{
    // Set before _decodeReset(), which passes it to the RTCM parser. Clearing _configured keeps
    // _handlePOS() from starting the base station during the exchange below.
    _outputMode = config.outputMode;
    _baseSetupDone = false;
    _configured = false;
    _decodeReset();

    _setBaudRate(GPSDriverAshtech::baudRate);
    bool portFound = false;
    for (int attempt = 0; attempt < portQueryAttempts && !portFound; ++attempt) {
        // The port letter comes first because the commands built by withPort() need it. The
        // caller's baudRate is written only after the receiver has answered.
        _sendCommand("$PASHQ,PRT\r\n");
        portFound = _waitForReply(Reply::Port) == 0;
    }
    if (!portFound) {
        return -1;
    }
    baudRate = GPSDriverAshtech::baudRate;

    if (_sendCommand("$PASHQ,RID\r\n") && _waitForReply(Reply::ReceiverId) != 0) {
        return -1;
    }
    _sendAndAcknowledge("$PASHS,POP,20\r\n");
    _sendAndAcknowledge("$PASHS,SNS,SOL\r\n");
    for (const char* command : nmeaSetUp) {
        _sendAndAcknowledge(withPort(command, _port));
    }
    if (_correctionsOnly() && _isMB2()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Announces the base setup with duration 0, although it starts only when _handlePOS() sees
        // a usable position.
        _reportStatus(nan, nan, static_cast<float>(nan), 0, SurveyInStatusRecord::flagActive);
    }
    _configured = true;
    return 0;
}

void GPSDriverAshtech::_activateCorrectionOutput()
{
    // When positions are not wanted alongside corrections, the POS interval goes from the 0.05 set
    // in nmeaSetUp to 0.2.
    if (_outputMode != GPSConfig::OutputMode::PositionAndCorrections) {
        _sendAndAcknowledge(withPort(positionAtFiveHertz, _port));
    }
    for (const char* command : correctionMessages) {
        _sendAndAcknowledge(withPort(command, _port));
    }
}

void GPSDriverAshtech::_activateBaseStation()
{
    // Set before the first command, since waiting for its reply can bring another POS sentence,
    // and _handlePOS() would start the setup a second time from within itself.
    _baseSetupDone = true;
    if (_baseSettingsType == BaseSettingsType::FixedPosition) {
        const FixedPositionSettings& fixed = _baseSettings.fixedPosition;
        const QByteArray command = QByteArray("$PASHS,POS,")
                                   + QByteArray::number(degreesMinutes(fixed.latitude), 'f', 8) + ','
                                   + (fixed.latitude < 0 ? 'S' : 'N') + ','
                                   + QByteArray::number(degreesMinutes(fixed.longitude), 'f', 8) + ','
                                   + (fixed.longitude < 0 ? 'W' : 'E') + ','
                                   + QByteArray::number(static_cast<double>(fixed.altitude), 'f', 5) + ",PC1\r\n";
        if (command.size() < fixedPositionCommandLimit) {
            _sendAndAcknowledge(command);
        }
        _activateCorrectionOutput();
        // A given position needs no survey, so it is reported as valid at once, with duration 0.
        _reportStatus(fixed.latitude, fixed.longitude, fixed.altitude, 0, SurveyInStatusRecord::flagValid);
        return;
    }
    _sendCommand(QByteArray("$PASHS,POS,AVG,") + QByteArray::number(_baseSettings.surveyIn.minimumDuration) + "\r\n");
    _waitForReply(Reply::Receipt);
    _sendAndAcknowledge("$PASHS,ANP,OWN,TRM55971.00\r\n");
    _sendAndAcknowledge("$PASHS,STI,0001\r\n");
    // Reset before the start time is set, so the first duration is compared with 0 and not with
    // the value of an earlier survey. The start time is what switches on the reports of
    // _reportSurveyDuration().
    _lastSurveyDuration = 0;
    _surveyInStart = _now();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    _reportStatus(nan, nan, static_cast<float>(nan), 0, SurveyInStatusRecord::flagActive);
}
