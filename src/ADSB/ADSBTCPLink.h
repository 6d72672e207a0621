#pragma once

#include "ADSBVehicle.h"

#include <QString>
#include <QThread>

#include <optional>

class QTcpSocket;

// Reads an SBS-1 (BaseStation) text server's "MSG" lines and turns them
// into traffic reports. The socket lives in this thread; reports and the
// connection failure leave it through queued signals.
class ADSBTCPLink : public QThread
{
    Q_OBJECT

public:
    // Starts the thread at once.
    ADSBTCPLink(const QString& hostAddress, int port, QObject* parent);
    ~ADSBTCPLink() override;

    // The report one line carries, none for a line that is dropped.
    static std::optional<ADSBVehicle::ADSBVehicleInfo_t> _parseLine(const QString& line);

    static constexpr int connectTimeoutMs = 1000;
    // A peer that sends this much without a line end sends no SBS-1 lines;
    // a longer line is dropped.
    static constexpr qint64 maxLineBytes = 4096;

signals:
    void adsbVehicleUpdate(const ADSBVehicle::ADSBVehicleInfo_t& vehicleInfo);
    void error(const QString& errorMsg);

protected:
    void run() override;

private:
    void _hardwareConnect();
    void _readBytes();
    // Drops the rest of a line longer than maxLineBytes, up to its line end.
    void _skipRestOfLine();

    const QString _hostAddress;
    const int _port;
    // Created, used and deleted in this thread only.
    QTcpSocket* _socket = nullptr;
};
