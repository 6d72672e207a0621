/*
 * Translates between the Wi-Fi bridge's raw parameters and the values its page shows, and sends
 * the bridge its reboot and reset commands. Texts are packed into 32-bit words by _writeText() and
 * unpacked by _readText(); the getters read the parameters on demand, except the IP address, which
 * is kept after its first reading. Commands go out through _sendCommand(), and their answers
 * return through _commandResult() to _commandAnswered(), which lowers the count of waiting
 * requests. That count and the refusal flag together decide busy().
 */
#include "ESP8266ComponentController.h"

#include "Fact.h"
#include "MAVLinkLib.h"
#include "ParameterManager.h"
#include "TavLoggingCategory.h"
#include "Vehicle.h"

#include <QHostAddress>
#include <QtEndian>

#include <array>

TAV_LOGGING_CATEGORY(ESP8266ComponentControllerLog, "ESP8266ComponentControllerLog")

namespace {

constexpr int bridgeComponent = MAV_COMP_ID_UDP_BRIDGE;
constexpr int firstChannel = 1;
constexpr int lastChannel = 11;
constexpr int textWords = 4;
constexpr int textBytes = textWords * 4;
// The page's list and baudIndex() share this order, so an index into one is an index into the
// other.
const std::array<quint32, 5> baudRateValues = {57600, 115200, 230400, 460800, 921600};
const QString defaultIpAddress = QStringLiteral("192.168.4.1");

const QString ssidPrefix = QStringLiteral("WIFI_SSID");
const QString passwordPrefix = QStringLiteral("WIFI_PASSWORD");
const QString ssidStaPrefix = QStringLiteral("WIFI_SSIDSTA");
const QString passwordStaPrefix = QStringLiteral("WIFI_PWDSTA");
const QString baudParameter = QStringLiteral("UART_BAUDRATE");
const QString versionParameter = QStringLiteral("SW_VER");
const QString ipAddressParameter = QStringLiteral("WIFI_IPADDRESS");

// Words count from 0 here but from 1 in the parameter names: word 3 of WIFI_SSID is WIFI_SSID4.
QString wordName(const QString& prefix, int word)
{
    return prefix + QString::number(word + 1);
}

} // namespace

ESP8266ComponentController::ESP8266ComponentController()
{
    for (int channel = firstChannel; channel <= lastChannel; ++channel) {
        _channels.append(QString::number(channel));
    }
    for (const quint32 rate : baudRateValues) {
        _baudRates.append(QString::number(rate));
    }
    const auto watch = [this](const QString& name, void (ESP8266ComponentController::*slot)(QVariant)) {
        if (Fact* fact = getParameterFact(bridgeComponent, name)) {
            connect(fact, &Fact::valueChanged, this, slot);
        }
    };
    // _writeText() stores the words in ascending order, so when it changes the fourth, the first
    // three already hold the new text.
    watch(wordName(ssidPrefix, textWords - 1), &ESP8266ComponentController::_ssidChanged);
    watch(wordName(passwordPrefix, textWords - 1), &ESP8266ComponentController::_passwordChanged);
    watch(baudParameter, &ESP8266ComponentController::_baudChanged);
    watch(versionParameter, &ESP8266ComponentController::_versionChanged);
}

int ESP8266ComponentController::componentID() const
{
    return bridgeComponent;
}

QString ESP8266ComponentController::version()
{
    Fact* fact = getParameterFact(bridgeComponent, versionParameter, false);
    const quint32 value = fact != nullptr ? fact->rawValue().toUInt() : 0;
    // The top byte comes first, then the next byte, then the low 16 bits: 0x01020003 reads 1.2.3,
    // and a missing parameter 0.0.0.
    return QStringLiteral("%1.%2.%3").arg(value >> 24).arg((value >> 16) & 0xFF).arg(value & 0xFFFF);
}

QString ESP8266ComponentController::wifiIPAddress()
{
    if (!_ipAddress.isEmpty()) {
        return _ipAddress;
    }
    if (!parameterExists(bridgeComponent, ipAddressParameter)) {
        _ipAddress = defaultIpAddress;
        return _ipAddress;
    }
    // The bridge stores the first octet in the least significant byte.
    const quint32 value = getParameterFact(bridgeComponent, ipAddressParameter)->rawValue().toUInt();
    _ipAddress = QHostAddress(qbswap(value)).toString();
    return _ipAddress;
}

QString ESP8266ComponentController::_readText(const QString& prefix, bool optional)
{
    if (optional && !parameterExists(bridgeComponent, wordName(prefix, 0))) {
        return QString();
    }
    QByteArray bytes;
    for (int word = 0; word < textWords; ++word) {
        Fact* fact = getParameterFact(bridgeComponent, wordName(prefix, word));
        char buffer[4];
        // Little-endian order puts the first character in the lowest byte whatever the host:
        // 0x64636261 gives "abcd". A missing word counts as four zeros and so ends the text.
        qToLittleEndian<quint32>(fact != nullptr ? fact->rawValue().toUInt() : 0, buffer);
        bytes.append(buffer, sizeof(buffer));
    }
    // A text of the full length has no terminating zero.
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}

void ESP8266ComponentController::_writeText(const QString& prefix, bool optional, const QString& text)
{
    if (optional && !parameterExists(bridgeComponent, wordName(prefix, 0))) {
        return;
    }
    // Cut to 16 bytes, then padded with zeros, so the loop has four full words and nothing of a
    // longer old text remains. "abcdef" becomes 0x64636261, 0x00006665, 0 and 0.
    QByteArray bytes = text.toUtf8().left(textBytes);
    bytes.append(QByteArray(textBytes - bytes.size(), '\0'));
    for (int word = 0; word < textWords; ++word) {
        if (Fact* fact = getParameterFact(bridgeComponent, wordName(prefix, word))) {
            fact->setRawValue(qFromLittleEndian<quint32>(bytes.constData() + word * 4));
        }
    }
}

QString ESP8266ComponentController::wifiSSID()
{
    return _readText(ssidPrefix, false);
}

QString ESP8266ComponentController::wifiPassword()
{
    return _readText(passwordPrefix, false);
}

QString ESP8266ComponentController::wifiSSIDSta()
{
    return _readText(ssidStaPrefix, true);
}

QString ESP8266ComponentController::wifiPasswordSta()
{
    return _readText(passwordStaPrefix, true);
}

void ESP8266ComponentController::setWifiSSID(const QString& text)
{
    _writeText(ssidPrefix, false, text);
}

void ESP8266ComponentController::setWifiPassword(const QString& text)
{
    _writeText(passwordPrefix, false, text);
}

void ESP8266ComponentController::setWifiSSIDSta(const QString& text)
{
    _writeText(ssidStaPrefix, true, text);
}

void ESP8266ComponentController::setWifiPasswordSta(const QString& text)
{
    _writeText(passwordStaPrefix, true, text);
}

int ESP8266ComponentController::baudIndex()
{
    Fact* fact = getParameterFact(bridgeComponent, baudParameter, false);
    const qint64 rate = fact != nullptr ? fact->rawValue().toLongLong() : 0;
    // Any rate but the first four shows as the fastest.
    for (int index = 0; index < int(baudRateValues.size()) - 1; ++index) {
        if (rate == baudRateValues[size_t(index)]) {
            return index;
        }
    }
    return int(baudRateValues.size()) - 1;
}

void ESP8266ComponentController::setBaudIndex(int index)
{
    // The negative test must come before the cast below, where -1 would turn into a huge number
    // and end up as the fastest rate. An index past the end is clamped: 9 becomes 4, which is
    // 921600.
    if (index < 0 || index == baudIndex()) {
        return;
    }
    const size_t rateIndex = qMin(size_t(index), baudRateValues.size() - 1);
    if (Fact* fact = getParameterFact(bridgeComponent, baudParameter)) {
        fact->setRawValue(baudRateValues[rateIndex]);
    }
}

void ESP8266ComponentController::reboot()
{
    // In this MAVLink command the first parameter concerns the autopilot and the second the
    // onboard computer, so 0 and 1 leave the autopilot running.
    _sendCommand(MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN, 0.0f, 1.0f);
}

void ESP8266ComponentController::restoreDefaults()
{
    constexpr float restoreDefaultsParam1 = 2.0f;
    _sendCommand(MAV_CMD_PREFLIGHT_STORAGE, restoreDefaultsParam1, 0.0f);
}

// Each request gets its own answer from the command queue, so that a reset
// is read back on its acceptance whatever was asked after it.
void ESP8266ComponentController::_sendCommand(MAV_CMD command, float param1, float param2)
{
    if (!_vehicle) {
        return;
    }
    // Taken before the count goes up, so that the signal fires only when the page turns busy, not
    // for a second request or after a refusal, which already left it busy.
    const bool wasBusy = busy();
    // Counted before the command is handed over, so an answer arriving during that call finds its
    // request counted.
    ++_requestsWaiting;
    if (!wasBusy) {
        emit busyChanged();
    }
    Vehicle::MavCmdAckHandlerInfo_s handlerInfo;
    handlerInfo.onResult = _commandResult;
    handlerInfo.resultContext = this;
    handlerInfo.bindTo(this);
    _vehicle->_sendMavCommandWorker(false, true, &handlerInfo, bridgeComponent, command, MAV_FRAME_GLOBAL, param1,
                                    param2, 0.0f, 0.0f, 0.0, 0.0, 0.0f);
}

void ESP8266ComponentController::_commandResult(void* resultContext, int /*componentId*/,
                                                const mavlink_command_ack_t& ack,
                                                Vehicle::MavCmdResultFailureCode_t failureCode)
{
    static_cast<ESP8266ComponentController*>(resultContext)->_commandAnswered(ack, failureCode);
}

void ESP8266ComponentController::_commandAnswered(const mavlink_command_ack_t& ack,
                                                  Vehicle::MavCmdResultFailureCode_t failureCode)
{
    const bool wasBusy = busy();
    --_requestsWaiting;
    const bool accepted = ack.result == MAV_RESULT_ACCEPTED;
    // A twin refused by the queue, which said so, is no refusal by the
    // bridge: the request it repeats ends on its own answer.
    if (failureCode != Vehicle::MavCmdFailureDuplicate && !accepted) {
        // Without a failure code the result is the bridge's own answer, so the user is shown it;
        // other failures are only logged here.
        if (failureCode == Vehicle::MavCmdFailureNone) {
            Vehicle::showMavCommandRefusal(static_cast<MAV_CMD>(ack.command), ack.result);
        }
        qCWarning(ESP8266ComponentControllerLog) << "ESP8266ComponentController command" << ack.command
                                                 << "rejected.";
        _refused = true;
    } else if (accepted && _requestsWaiting == 0) {
        // A lone refusal leaves the count at 0 but busy() true; the next accepted request, with no
        // other waiting, clears the flag and so ends the busy state.
        _refused = false;
    }
    if (busy() != wasBusy) {
        emit busyChanged();
    }
    // A reset changes the values in the bridge itself, so they are read again to bring the page up
    // to date; an accepted reboot reads nothing.
    if (accepted && ack.command == MAV_CMD_PREFLIGHT_STORAGE && _vehicle) {
        qCDebug(ESP8266ComponentControllerLog) << "Reset accepted, reading the bridge's parameters";
        _vehicle->parameterManager()->refreshAllParameters(bridgeComponent);
    }
}

// The value is just one 32-bit word of the name, so it is dropped and the page reads the whole
// text through wifiSSID().
void ESP8266ComponentController::_ssidChanged(QVariant /*value*/)
{
    emit wifiSSIDChanged();
}

void ESP8266ComponentController::_passwordChanged(QVariant /*value*/)
{
    emit wifiPasswordChanged();
}

void ESP8266ComponentController::_baudChanged(QVariant /*value*/)
{
    emit baudIndexChanged();
}

void ESP8266ComponentController::_versionChanged(QVariant /*value*/)
{
    emit versionChanged();
}
