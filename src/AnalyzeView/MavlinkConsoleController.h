#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QStringListModel>

#include <cstdint>

class MAVLinkProtocol;
class MultiVehicleManager;
class TavPalette;
class Vehicle;

// The active vehicle's shell over MAVLink SERIAL_CONTROL, one string per
// console line, with the few ANSI sequences the shell redraws with.
class MavlinkConsoleController : public QStringListModel
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    // Follows the toolbox's active vehicle.
    explicit MavlinkConsoleController(QObject* parent = nullptr);
    MavlinkConsoleController(MultiVehicleManager* vehicles, MAVLinkProtocol* protocol, QObject* parent = nullptr);
    ~MavlinkConsoleController() override;

    QString text() const;

    Q_INVOKABLE void sendCommand(const QString& command);
    Q_INVOKABLE QString historyUp(const QString& current);
    Q_INVOKABLE QString historyDown(const QString& current);
    Q_INVOKABLE QString handleClipboard(const QString& commandPre);

    static constexpr int maxLines = 500;
    static constexpr int maxColumns = 1024;
    static constexpr int maxHistory = 100;
    static constexpr int blockSize = 70;

public slots:
    void _setActiveVehicle(Vehicle* vehicle);
    void _receiveData(uint8_t device, uint8_t flags, uint16_t timeout, uint32_t baudrate, const QByteArray& data);

private:
    void _sendSerialData(const QByteArray& data, bool close);
    // Applies the fragment's escape sequences; returns where one starts that
    // the fragment cuts off, or -1.
    int _processEscapes(QByteArray& fragment);
    void _write(const QByteArray& fragment);
    void _writeRow(const QString& text);
    void _ensureRow(int row);

    MAVLinkProtocol* _protocol;
    QPointer<Vehicle> _vehicle;
    QList<QMetaObject::Connection> _connections;
    TavPalette* _palette;
    QByteArray _incoming;
    int _homeRow = -1;
    int _cursorRow = 0;
    int _cursorColumn = 0;
    QStringList _history;
    int _historyIndex = 0;
};
