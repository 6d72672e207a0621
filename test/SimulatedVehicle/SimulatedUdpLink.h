#pragma once

#include "SimulatedVehicleLink.h"

#include <QHostAddress>
#include <QList>
#include <QPair>

class QUdpSocket;

// A UDP socket on 127.0.0.1 that sends every datagram to each peer it was
// given or has heard from.
class SimulatedUdpLink : public SimulatedVehicleLink
{
    Q_OBJECT

public:
    explicit SimulatedUdpLink(QObject* parent = nullptr);

    // Binds a free port on 127.0.0.1.
    bool open(QString& errorString);
    quint16 port() const;
    void addPeer(const QHostAddress& address, quint16 port);

    void writeBytes(const QByteArray& bytes) override;

private slots:
    void _readDatagrams();

private:
    QUdpSocket* _socket;
    QList<QPair<QHostAddress, quint16>> _peers;
};
