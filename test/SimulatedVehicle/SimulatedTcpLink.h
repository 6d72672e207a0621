#pragma once

#include "SimulatedVehicleLink.h"

#include <QPointer>

class QTcpServer;
class QTcpSocket;

// A TCP server on 127.0.0.1 serving one ground station at a time: a new
// connection replaces the previous one, as when a ground station reconnects.
class SimulatedTcpLink : public SimulatedVehicleLink
{
    Q_OBJECT

public:
    explicit SimulatedTcpLink(QObject* parent = nullptr);

    // Listens on a free port of 127.0.0.1.
    bool open(QString& errorString);
    quint16 port() const;

    void writeBytes(const QByteArray& bytes) override;

private slots:
    void _acceptConnection();

private:
    QTcpServer* _server;
    QPointer<QTcpSocket> _client;
};
