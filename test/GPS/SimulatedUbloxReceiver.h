#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

// A u-blox receiver as the ground station meets it on its serial line: it
// hears only what arrives at its own line speed, speaks the key-value
// configuration (F9P, F9, M10) or the older per-message one (M8), names its
// generation in MON-VER, acknowledges, rejects, ignores or answers late as
// the test sets, records every configuration item, surveys its position in
// and, once told to, sends RTCM3 frames between its UBX messages. Payloads
// are laid out here from u-blox's published descriptions, independently of
// the driver.
class SimulatedPtyLink;
class QTimer;

class SimulatedUbloxReceiver : public QObject
{
    Q_OBJECT

public:
    enum class Generation { F9P, F9, M10, M8 };
    enum class Answer { Acknowledge, Reject, Silent, Late };

    struct Message {
        uint8_t messageClass;
        uint8_t id;
        QByteArray payload;
    };

    struct Pvt {
        int year = 2024, month = 5, day = 17, hour = 10, minute = 20, second = 30;
        int32_t nano = 250000000;
        uint8_t valid = 0x07;
        uint8_t fixType = 3;
        uint8_t flags = 0x01;
        uint8_t numSV = 14;
        int32_t lat = 473977418, lon = 85455939; // 1e-7 deg
        int32_t height = 535000, hMSL = 488000;  // mm
        uint32_t hAcc = 1500, vAcc = 2500;       // mm
        int32_t velN = 1000, velE = -2000, velD = 500, gSpeed = 2236; // mm/s
        int32_t headMot = 9000000;  // 1e-5 deg
        uint32_t sAcc = 300, headAcc = 500000;
    };

    struct HpPosLlh {
        uint8_t flags = 0;
        int32_t lat = 473977418, lon = 85455939;
        int8_t latHp = 12, lonHp = -34;
        int32_t height = 535000, hMSL = 488000;
        int8_t heightHp = 5, hMSLHp = -3;
        uint32_t hAcc = 140, vAcc = 210; // 0.1 mm
    };

    struct Satellite {
        uint8_t gnssId;
        uint8_t svId;
        uint8_t cno;
        int8_t elevation;
        int16_t azimuth;
        bool used;
    };

    // How the receiver answers a configuration message it understood.
    using AnswerRule = std::function<Answer(const Message& message)>;

    explicit SimulatedUbloxReceiver(Generation generation = Generation::F9P, unsigned baudRate = 38400,
                                    QObject* parent = nullptr);
    ~SimulatedUbloxReceiver() override;

    // The pseudo-terminal and the epoch stream; without it the receiver only
    // answers what answer() is given.
    bool open(QString& errorString);
    QString portName() const;

    // What the receiver sends back to the bytes written at lineRate.
    QByteArray answer(const QByteArray& written, unsigned lineRate);
    void setAnswerRule(AnswerRule rule) { _answerRule = std::move(rule); }
    // Rules: a key-value message whose first key is the one given; a CFG-MSG
    // for the message given.
    static AnswerRule firstKeyAnswered(uint32_t key, Answer answer);
    static AnswerRule rateAnswered(uint8_t messageClass, uint8_t id, Answer answer);

    unsigned baudRate() const { return _baudRate; }
    QList<Message> received() const { return _received; }
    // Every key-value message in order, as its keys.
    QList<QList<uint32_t>> keyValueMessages() const { return _keyValueMessages; }
    // The last value written to each key.
    QMap<uint32_t, uint64_t> items() const { return _items; }
    // The rate last set with CFG-MSG per class and id (class in the high byte).
    QMap<uint16_t, uint8_t> messageRates() const { return _messageRates; }
    bool correctionsOn() const;
    bool surveyInActive() const { return _surveyEpochsLeft >= 0; }

    // One navigation epoch of the stream: NAV-PVT, NAV-HPPOSLLH, NAV-DOP,
    // NAV-SAT, while surveying NAV-SVIN, and with corrections on an RTCM3
    // frame between them.
    QByteArray epoch();
    void setSurveyEpochs(int epochs) { _surveyEpochs = epochs; }
    // Frames sent so far.
    QByteArrayList rtcmFrames() const { return _rtcmFrames; }

    static QByteArray frame(uint8_t messageClass, uint8_t id, const QByteArray& payload);
    static QByteArray monVer(const QByteArray& hardware, const QByteArrayList& extensions);
    static QByteArray monVer(Generation generation);
    static QByteArray navPvt(const Pvt& pvt, int length = 92);
    static QByteArray navHpPosLlh(const HpPosLlh& position);
    static QByteArray navDop(uint16_t hDop, uint16_t vDop);
    static QByteArray navSat(const QList<Satellite>& satellites);
    // Mean position in ECEF cm and 0.1 mm, accuracy in 0.1 mm.
    static QByteArray navSvin(uint32_t duration, const int32_t mean[3], const int8_t meanHp[3], uint32_t accuracy,
                              bool valid, bool active);
    static QByteArray ack(bool acknowledged, uint8_t messageClass, uint8_t id);

signals:
    void rtcmFrameSent(const QByteArray& frame);

private slots:
    void _bytesReceived(const QByteArray& bytes);
    void _stream();

private:
    static constexpr int _epochIntervalMs = 50;

    void _handle(const Message& message, QByteArray& reply);
    void _answerConfiguration(const Message& message, QByteArray& reply);
    void _recordKeyValues(const QByteArray& payload);
    void _recordLegacy(const Message& message);
    bool _keyValueDialect() const { return _generation != Generation::M8; }

    SimulatedPtyLink* _link = nullptr;
    QTimer* _epochTimer = nullptr;
    Generation _generation;
    unsigned _baudRate;
    unsigned _nextBaudRate = 0;
    QByteArray _input;
    QByteArray _late;
    AnswerRule _answerRule;
    QList<Message> _received;
    QList<QList<uint32_t>> _keyValueMessages;
    QMap<uint32_t, uint64_t> _items;
    QMap<uint16_t, uint8_t> _messageRates;
    int _surveyEpochs = 3;
    // -1 while no survey-in runs.
    int _surveyEpochsLeft = -1;
    int _epochs = 0;
    QByteArrayList _rtcmFrames;
};

Q_DECLARE_METATYPE(SimulatedUbloxReceiver::Generation)
