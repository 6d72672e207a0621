/*
 * Sends datagrams over the loopback to a UdpIODevice and checks that it offers them as one stream
 * of lines, wherever the datagrams were split. Each test goes through _send, which waits for
 * readyRead, so the bytes can be read once it returns.
 */
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "UdpIODevice.h"

#include <QSignalSpy>
#include <QTest>

class UdpIODeviceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void linesSpanDatagrams();
    void shortReadTakesOnlyWhatFits();
    void endlessLineIsBounded();

private:
    void _send(const QByteArray& bytes);

    UdpIODevice* _device = nullptr;
    QUdpSocket _sender;
};

void UdpIODeviceTest::init()
{
    _device = new UdpIODevice(this);
    QVERIFY(_device->bind(QHostAddress(QHostAddress::LocalHost), 0));
    // Connected before the spy in _send, so this slot has buffered the bytes when the spy ends the
    // wait.
    connect(_device, &UdpIODevice::readyRead, _device, &UdpIODevice::_readAvailableData);
}

void UdpIODeviceTest::cleanup()
{
    delete _device;
    _device = nullptr;
}

void UdpIODeviceTest::_send(const QByteArray& bytes)
{
    QSignalSpy readSpy(_device, &UdpIODevice::readyRead);
    _sender.writeDatagram(bytes, QHostAddress::LocalHost, _device->localPort());
    QVERIFY(readSpy.wait(TavTestWaits::arrivalMs));
}

void UdpIODeviceTest::linesSpanDatagrams()
{
    _send("$GPGGA,1*00\r\n$GPGGA,2*00\r\n$GPR");
    QVERIFY(_device->canReadLine());
    QCOMPARE(_device->readLine(), QByteArray("$GPGGA,1*00\r\n"));
    QCOMPARE(_device->readLine(), QByteArray("$GPGGA,2*00\r\n"));
    QVERIFY(!_device->canReadLine());
    QCOMPARE(_device->readLine(), QByteArray());

    _send("MC,3*00\r\n");
    QCOMPARE(_device->readLine(), QByteArray("$GPRMC,3*00\r\n"));
}

void UdpIODeviceTest::shortReadTakesOnlyWhatFits()
{
    _send("ABCDEFGH\n");
    char buffer[5];
    // QIODevice keeps one byte for the closing zero, so a buffer of 5 yields 4.
    QCOMPARE(_device->readLine(buffer, sizeof(buffer)), qint64(4));
    QCOMPARE(QByteArray(buffer, 4), QByteArray("ABCD"));
    QCOMPARE(_device->readLine(), QByteArray("EFGH\n"));
}

void UdpIODeviceTest::endlessLineIsBounded()
{
    for (int i = 0; i < 3; ++i) {
        _send(QByteArray(30000, 'a'));
    }
    _send("\n");
    const QByteArray line = _device->readLine();
    // 90001 bytes went in and 65536 come out, newline included, so the cut fell on the letters
    // before it.
    QCOMPARE(line.size(), 64 * 1024);
    QVERIFY(line.endsWith('\n'));
}

TAV_REGISTER_TEST(UdpIODeviceTest)
#include "UdpIODeviceTest.moc"
