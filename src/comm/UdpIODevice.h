#pragma once

#include <QByteArray>
#include <QUdpSocket>

// A UDP socket read as a line-oriented device: datagrams are gathered and
// handed out line by line, for NMEA sentences. Its owner connects readyRead
// to _readAvailableData.
class UdpIODevice : public QUdpSocket
{
    Q_OBJECT

public:
    explicit UdpIODevice(QObject* parent = nullptr);

    bool canReadLine() const override;

public slots:
    void _readAvailableData();

protected:
    qint64 readLineData(char* data, qint64 maxSize) override;

private:
    // Gathered across datagrams until its lines are read; past this the
    // oldest bytes go, so an unread or endless stream cannot grow it.
    static constexpr int _maxBufferBytes = 64 * 1024;

    QByteArray _buffer;
};
