#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QString>

#include <cstdint>

// A Septentrio receiver's command interface as the ground station meets it:
// a prompt naming the port it is attached to ("COM1>", "USB1>"), a "$R: "
// reply to each command it accepts, and SBF blocks laid out from the
// maker's published description with their CRC. Once its RTCMv3 output
// is on it sends frames between its blocks.
class SimulatedPtyLink;
class QTimer;

class SimulatedSeptentrioReceiver : public QObject
{
    Q_OBJECT

public:
    struct Pvt {
        uint8_t mode = 4;
        uint8_t error = 0;
        double latitude = 0.8272779; // rad
        double longitude = 0.1483530;
        double height = 535.0;
        float undulation = 47.0f;
        float vn = 1.0f, ve = -2.0f, vu = 0.5f;
        float cog = 90.0f;
        uint8_t nrSV = 14;
        uint16_t hAccuracy = 300, vAccuracy = 500; // 0.01 m
        uint32_t tow = 123456789;                 // ms
        uint16_t wnc = 2300;
    };

    explicit SimulatedSeptentrioReceiver(const QByteArray& port = "COM1", QObject* parent = nullptr);
    ~SimulatedSeptentrioReceiver() override;

    // The pseudo-terminal and the block stream; without it the receiver only
    // answers what answer() is given.
    bool open(QString& errorString);
    QString portName() const;

    // What the receiver sends back to the bytes written.
    QByteArray answer(const QByteArray& written);
    void setPromptShown(bool shown) { _promptShown = shown; }
    // Commands starting with this text are heard but not answered.
    void setUnanswered(const QByteArray& commandStart) { _unanswered = commandStart; }

    QByteArrayList commands() const { return _commands; }

    static QByteArray block(uint16_t id, uint32_t tow, uint16_t wnc, const QByteArray& body);
    static QByteArray pvtGeodetic(const Pvt& pvt);
    static QByteArray dop(uint16_t hdop, uint16_t vdop);
    static QByteArray velCovGeodetic(float vnvn, float veve, float vuvu);
    static uint16_t crc16(const QByteArray& bytes);

signals:
    void rtcmFrameSent(const QByteArray& frame);

private slots:
    void _bytesReceived(const QByteArray& bytes);
    void _stream();

private:
    static constexpr int _streamIntervalMs = 50;

    SimulatedPtyLink* _link = nullptr;
    QTimer* _streamTimer = nullptr;
    int _framesSent = 0;
    QByteArray _port;
    QByteArray _pending;
    QByteArray _unanswered;
    QByteArrayList _commands;
    bool _promptShown = true;
};
