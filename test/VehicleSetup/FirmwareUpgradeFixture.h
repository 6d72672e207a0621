#pragma once

#include "FirmwareUpgradeController.h"
#include "SimulatedBootloader.h"
#include "TavSerialPortInfo.h"
#include "TavTestWaits.h"
#include "TestHttpServer.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class PX4FirmwareUpgradeThreadController;
class QQmlEngine;
class TavFileDownload;

// What the firmware upgrade controller's test classes share: a server with
// the catalogues and firmware files, the ports the system shows, boards in
// their bootloader, and for each case a controller with a page's status log
// and progress bar.
class FirmwareUpgradeFixture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

protected:
    using Controller = FirmwareUpgradeController;
    using Device = SimulatedBootloaderDevice;

    // The ports the system shows as the test plugs and unplugs boards; read
    // on the flashing thread.
    class PortList
    {
    public:
        void set(const QList<TavSerialPortInfo>& ports);
        QList<TavSerialPortInfo> list();

    private:
        QMutex _mutex;
        QList<TavSerialPortInfo> _ports;
    };

    // Generous: the board search steps every 500 ms, and the sanitizer build
    // on a shared machine is slow.
    static constexpr int signalTimeoutMs = TavTestWaits::arrivalMs;
    // Replies get a second each on a busy machine.
    static constexpr double flashingTimeoutScale = 0.5;

    static constexpr quint16 px4VendorId = 9900;
    static constexpr quint16 fmuV2ProductId = 17;
    static constexpr quint16 sikVendorId = 1027;
    static constexpr quint16 sikProductId = 24597;
    static constexpr quint16 ubloxVendorId = 5446;
    static constexpr quint16 ubloxRtkProductId = 424;
    static constexpr quint32 upgradeFmuV2BoardId = 9;
    static constexpr quint32 radioBoardId = 78;
    static constexpr quint32 boardFlashSize = 1024;
    static constexpr quint16 radioBlockAddress = 0x100;

    static const QString cancelledLine;
    static const QString completeLine;
    static const QString hyphenLine;
    static const QByteArray px4Path;
    static const QByteArray radioPath;

    static QByteArray px4Content();
    static QByteArray radioBlock();
    static TavSerialPortInfo usbPort(const QString& portName, quint16 vendorId, quint16 productId,
                                     const QString& description = QString());

    Controller::Services _services(const QString& host) const;
    PX4FirmwareUpgradeThreadController* _thread() const;
    // The worker's reports of a board whose bootloader answered.
    void _reportBoard(int boardClass, quint32 boardId, quint32 flashSize = boardFlashSize, bool firstAttempt = false,
                      const QString& description = QString());
    QStringList _lines() const;
    // Flashes a reported board from an address the server takes but never
    // answers; the one download it started, or null.
    TavFileDownload* _startSilentDownload();
    bool _startBoard(const Device::Config& config);
    TavSerialPortInfo _boardPort() const { return usbPort(_board->portName(), px4VendorId, fmuV2ProductId); }
    void _verifyCancelled(const QString& reason, int errors);

    TestHttpServer _server;
    QString _manifestUrlBase;
    QQmlEngine* _engine = nullptr;
    std::unique_ptr<QTemporaryDir> _dir;
    std::shared_ptr<PortList> _ports;
    std::unique_ptr<SimulatedBootloader> _board;
    std::unique_ptr<QObject> _page;
    std::unique_ptr<Controller> _controller;
};
