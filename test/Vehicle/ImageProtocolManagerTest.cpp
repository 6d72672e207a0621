/*
 * Splits pictures into MAVLink image transfers and checks what comes out, first from an
 * ImageProtocolManager alone and then from a connected Vehicle. A transfer is one handshake
 * announcing type, size and packet count, followed by numbered data packets, and the handshake has
 * to come first because data without it is dropped. The manager tests call
 * mavlinkMessageReceived() directly and then look at imageReady and getImage(). The vehicle tests
 * send the same messages through a simulated vehicle and look at the flow image index and the
 * application's image provider, where the picture ends up upside down.
 */
#include "ImageProtocolManager.h"

#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "TavApplication.h"
#include "TavImageProvider.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

constexpr uint8_t systemId = 1;
constexpr uint8_t componentId = MAV_COMP_ID_AUTOPILOT1;
// The whole data field of one packet, 253 bytes, which still fits the handshake's uint8_t payload
// field.
constexpr int fullPayload = MAVLINK_MSG_ENCAPSULATED_DATA_FIELD_DATA_LEN;

// Builds the announcement of a transfer. The size counts the bytes of the encoded image, not its
// pixels, and payload is the number of image bytes each packet carries, so packet n starts at byte
// n * payload.
mavlink_message_t handshake(uint8_t type, uint32_t size, uint16_t width, uint16_t height, uint16_t packets,
                            uint8_t payload)
{
    mavlink_data_transmission_handshake_t record{};
    record.type = type;
    record.size = size;
    record.width = width;
    record.height = height;
    record.packets = packets;
    record.payload = payload;
    mavlink_message_t message;
    mavlink_msg_data_transmission_handshake_encode(systemId, componentId, &message, &record);
    return message;
}

// Builds one data packet. A chunk shorter than the data field leaves zeros behind it, since the
// record starts zeroed, and a longer one is cut at 253 bytes. The receiver therefore can't tell
// from a packet how many of its bytes count and needs the handshake for that.
mavlink_message_t packet(uint16_t seqnr, const QByteArray& bytes)
{
    mavlink_encapsulated_data_t record{};
    record.seqnr = seqnr;
    std::copy_n(bytes.constData(), std::min<int>(bytes.size(), fullPayload), record.data);
    mavlink_message_t message;
    mavlink_msg_encapsulated_data_encode(systemId, componentId, &message, &record);
    return message;
}

// The packets of an image, as a vehicle splits it.
QList<mavlink_message_t> packetsOf(const QByteArray& bytes, int payload)
{
    QList<mavlink_message_t> packets;
    // The payload must be above zero or the loop never ends. The last chunk holds the rest: 300
    // bytes at 253 give packet 0 with 253 bytes and packet 1 with 47. Empty input gives no
    // packets.
    for (int position = 0, seqnr = 0; position < bytes.size(); position += payload, ++seqnr) {
        packets.append(packet(uint16_t(seqnr), bytes.mid(position, payload)));
    }
    return packets;
}

// A picture whose pixels differ, so that a misplaced packet shows.
QImage testPicture()
{
    QImage picture(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // The unsigned product wraps modulo 2^32, and its top three bytes become red, green
            // and blue. Noise like this hardly compresses, which keeps the encoded picture long
            // enough to need several packets.
            const uint hash = uint(x * 7919 + y * 104729) * 2654435761U;
            picture.setPixel(x, y, qRgb(int(hash >> 24), int((hash >> 16) & 0xff), int((hash >> 8) & 0xff)));
        }
    }
    return picture;
}

// Encodes through an in-memory buffer that writes straight into the returned array, so the tests
// send the same bytes an image file would hold.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Hands the messages over in list order, each handled directly by the manager with no link or
// event loop between.
void deliver(ImageProtocolManager& manager, const QList<mavlink_message_t>& messages)
{
    for (const mavlink_message_t& message : messages) {
        manager.mavlinkMessageReceived(message);
    }
}

} // namespace

// Qt Test runs a slot that has a _data partner once for each row, and cleanup() after each of
// those runs.
class ImageProtocolManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void imageArrives_data();
    void imageArrives();
    void rawGreyImage();
    void faultyTransfers();
    void rawColourImageRefused();
    void vehicleKeepsFlippedImage_data();
    void vehicleKeepsFlippedImage();
    void failedDecodeKeepsTheLastImage_data();
    void failedDecodeKeepsTheLastImage();
};

void ImageProtocolManagerTest::initTestCase()
{
    // The vehicle tests need the booted application with its toolbox. If this fails, Qt Test runs
    // none of the cases.
    QVERIFY(tavApp()->_initNormalBoot());
}

void ImageProtocolManagerTest::cleanup()
{
    // A failed case leaves no vehicle behind for the next one.
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void ImageProtocolManagerTest::imageArrives_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("payload");
    QTest::addColumn<bool>("reversed");
    // Tells whether the decoded pixels must equal the original. JPEG is lossy, so its row compares
    // only the size.
    QTest::addColumn<bool>("exactPixels");

    QTest::newRow("PNG in full packets") << QByteArray("PNG") << int(MAVLINK_DATA_STREAM_IMG_PNG) << fullPayload
                                         << false << true;
    QTest::newRow("PNG in short packets, last first")
        << QByteArray("PNG") << int(MAVLINK_DATA_STREAM_IMG_PNG) << 100 << true << true;
    QTest::newRow("JPEG") << QByteArray("JPG") << int(MAVLINK_DATA_STREAM_IMG_JPEG) << fullPayload << false << false;
}

void ImageProtocolManagerTest::imageArrives()
{
    QFETCH(QByteArray, format);
    QFETCH(int, type);
    QFETCH(int, payload);
    QFETCH(bool, reversed);
    QFETCH(bool, exactPixels);

    const QImage picture = testPicture();
    const QByteArray bytes = encoded(picture, format.constData());
    // More than 506 bytes means at least three packets even at full payload, so holding one back
    // and reversing the order both test something.
    QVERIFY(bytes.size() > 2 * fullPayload);
    QList<mavlink_message_t> packets = packetsOf(bytes, payload);
    if (reversed) {
        // The short tail packet now comes first and packet 0 last, so the manager has to place
        // each chunk by its number and not by arrival. At 100 bytes a packet, number 2 belongs at
        // byte 200 whenever it comes.
        std::reverse(packets.begin(), packets.end());
    }

    ImageProtocolManager manager(nullptr);
    QSignalSpy readySpy(&manager, &ImageProtocolManager::imageReady);
    manager.mavlinkMessageReceived(handshake(uint8_t(type), uint32_t(bytes.size()), uint16_t(picture.width()),
                                             uint16_t(picture.height()), uint16_t(packets.size()), uint8_t(payload)));
    // Everything but the final message in the list, which in the reversed row is packet 0.
    deliver(manager, packets.mid(0, packets.size() - 1));
    QCOMPARE(readySpy.count(), 0);
    // Asked for while the last packet is on its way: nothing, and the
    // transfer goes on.
    QVERIFY(manager.getImage().isNull());
    deliver(manager, packets.mid(packets.size() - 1));
    QCOMPARE(readySpy.count(), 1);

    const QImage image = manager.getImage();
    QCOMPARE(image.size(), picture.size());
    if (exactPixels) {
        // The decoder may choose another pixel format, and QImage's comparison would also see the
        // unused alpha of a different format, so both sides are brought to RGB32.
        QCOMPARE(image.convertToFormat(QImage::Format_RGB32), picture);
    }
    // The image stays until the next transfer.
    QCOMPARE(manager.getImage(), image);
}

void ImageProtocolManagerTest::rawGreyImage()
{
    ImageProtocolManager manager(nullptr);
    QSignalSpy readySpy(&manager, &ImageProtocolManager::imageReady);
    // The explicit length is needed because the first pixel is a zero byte, which would otherwise
    // end the string at once.
    const QByteArray pixels("\x00\x40\x80\xff", 4);
    manager.mavlinkMessageReceived(handshake(MAVLINK_DATA_STREAM_IMG_RAW8U, 4, 2, 2, 1, fullPayload));
    manager.mavlinkMessageReceived(packet(0, pixels));
    QCOMPARE(readySpy.count(), 1);

    const QImage image = manager.getImage();
    QCOMPARE(image.size(), QSize(2, 2));
    // Raw pixels run row by row from the top: bytes 0 and 1 are the upper row, bytes 2 and 3 the
    // lower. The manager itself doesn't flip the image.
    QCOMPARE(qGray(image.pixel(0, 0)), 0x00);
    QCOMPARE(qGray(image.pixel(1, 0)), 0x40);
    QCOMPARE(qGray(image.pixel(0, 1)), 0x80);
    QCOMPARE(qGray(image.pixel(1, 1)), 0xff);
}

void ImageProtocolManagerTest::faultyTransfers()
{
    ImageProtocolManager manager(nullptr);
    QSignalSpy readySpy(&manager, &ImageProtocolManager::imageReady);
    const QByteArray filler(fullPayload, 'x');

    // Data with no transfer announced is dropped.
    manager.mavlinkMessageReceived(packet(0, filler));
    QCOMPARE(readySpy.count(), 0);
    QVERIFY(manager.getImage().isNull());

    // 1000 bytes in four packets: number 4 would start at byte 1012, past
    // the end, and does not count.
    manager.mavlinkMessageReceived(handshake(MAVLINK_DATA_STREAM_IMG_RAW8U, 1000, 40, 25, 4, fullPayload));
    // Four packets arrive and four were announced, so a manager that merely counted arrivals would
    // report the image here, although bytes 759 to 999 are still missing.
    for (const uint16_t seqnr : {0, 1, 2, 4}) {
        manager.mavlinkMessageReceived(packet(seqnr, filler));
    }
    QCOMPARE(readySpy.count(), 0);

    // A packet received again is no stand-in for the one still missing.
    for (int i = 0; i < 3; ++i) {
        manager.mavlinkMessageReceived(packet(1, filler));
    }
    QCOMPARE(readySpy.count(), 0);
    QVERIFY(manager.getImage().isNull());

    // Packet 3 starts at byte 759, so only 241 of its 253 bytes belong to the image and the other
    // 12 fall past the end.
    manager.mavlinkMessageReceived(packet(3, filler));
    QCOMPARE(readySpy.count(), 1);
    const QImage image = manager.getImage();
    QCOMPARE(image.size(), QSize(40, 25));
    // Pixel (39, 24) is byte 24 * 40 + 39 = 999, the very last one, so the tail of the cut packet
    // did arrive.
    QCOMPARE(qGray(image.pixel(39, 24)), int('x'));

    // A new announcement starts over: the old image is gone.
    manager.mavlinkMessageReceived(handshake(MAVLINK_DATA_STREAM_IMG_RAW8U, 4, 2, 2, 1, fullPayload));
    // The new transfer has no data yet, so the null image shows that the announcement alone
    // discards the finished one.
    QVERIFY(manager.getImage().isNull());
}

void ImageProtocolManagerTest::rawColourImageRefused()
{
    ImageProtocolManager manager(nullptr);
    QSignalSpy readySpy(&manager, &ImageProtocolManager::imageReady);
    // Four bytes for each of 2 x 2 pixels make 16, so the transfer is complete and consistent, and
    // only its type keeps it from becoming an image.
    manager.mavlinkMessageReceived(handshake(MAVLINK_DATA_STREAM_IMG_RAW32U, 16, 2, 2, 1, fullPayload));
    manager.mavlinkMessageReceived(packet(0, QByteArray(16, '\x7f')));
    // The signal tells that all bytes came, not that they could be decoded. Whoever handles it
    // must still check getImage() for null.
    QCOMPARE(readySpy.count(), 1);
    QVERIFY(manager.getImage().isNull());
}

void ImageProtocolManagerTest::vehicleKeepsFlippedImage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QImage>("expected");

    const QImage picture = testPicture();
    // mirrored(false, true) swaps top and bottom and leaves left and right alone.
    QTest::newRow("PNG") << int(MAVLINK_DATA_STREAM_IMG_PNG) << encoded(picture, "PNG") << picture.mirrored(false, true);
    QImage grey(2, 2, QImage::Format_RGB32);
    // The expected picture has the sent rows swapped: 0x00 0x40 over 0x80 0xff becomes 0x80 0xff
    // over 0x00 0x40.
    grey.setPixel(0, 0, qRgb(0x80, 0x80, 0x80));
    grey.setPixel(1, 0, qRgb(0xff, 0xff, 0xff));
    grey.setPixel(0, 1, qRgb(0x00, 0x00, 0x00));
    grey.setPixel(1, 1, qRgb(0x40, 0x40, 0x40));
    QTest::newRow("raw grey 2 x 2") << int(MAVLINK_DATA_STREAM_IMG_RAW8U) << QByteArray("\x00\x40\x80\xff", 4) << grey;
}

void ImageProtocolManagerTest::vehicleKeepsFlippedImage()
{
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);
    QFETCH(QImage, expected);

    ConnectedSimulatedVehicle connection;
    QVERIFY(BringUpTestSetUp::connectAfterInitialConnect(connection));
    Vehicle* vehicle = connection.vehicle();
    SimulatedVehicle* simulated = connection.simulated();
    const int indexBefore = vehicle->flowImageIndex();
    QSignalSpy indexSpy(vehicle, &Vehicle::flowImageIndexChanged);

    const QList<mavlink_message_t> packets = packetsOf(bytes, fullPayload);
    const mavlink_message_t announcementMessage =
        handshake(uint8_t(type), uint32_t(bytes.size()), uint16_t(expected.width()), uint16_t(expected.height()),
                  uint16_t(packets.size()), fullPayload);
    mavlink_data_transmission_handshake_t announcement;
    // The simulated vehicle sends from a payload struct, not from a finished message, so the
    // helpers' messages are unpacked again here and in the loop.
    mavlink_msg_data_transmission_handshake_decode(&announcementMessage, &announcement);
    simulated->sendMessage(MAVLINK_MSG_ID_DATA_TRANSMISSION_HANDSHAKE, announcement);
    for (const mavlink_message_t& message : packets) {
        mavlink_encapsulated_data_t data;
        mavlink_msg_encapsulated_data_decode(&message, &data);
        simulated->sendMessage(MAVLINK_MSG_ID_ENCAPSULATED_DATA, data);
    }
    // The wait also runs the event loop in which the messages arrive. It sees only signals emitted
    // after it starts.
    QVERIFY(indexSpy.wait(TavTestWaits::arrivalMs));
    // One step for the whole transfer, however many packets it took.
    QCOMPARE(vehicle->flowImageIndex(), indexBefore + 1);
    QCOMPARE(tavApp()->toolbox()->imageProvider()->image().convertToFormat(QImage::Format_RGB32), expected);

    // The connection goes before everything is closed. A failed check keeps the same order,
    // because the local is destroyed on return and cleanup() runs after that.
    connection = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void ImageProtocolManagerTest::failedDecodeKeepsTheLastImage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("raw colour") << int(MAVLINK_DATA_STREAM_IMG_RAW32U) << QByteArray(16, '\x7f');
    // The bytes lack the PNG signature, so this row fails in decoding and not by its type. Its 300
    // bytes also take two packets, where the raw row needs one.
    QTest::newRow("corrupt PNG") << int(MAVLINK_DATA_STREAM_IMG_PNG) << QByteArray(300, '\x5a');
}

void ImageProtocolManagerTest::failedDecodeKeepsTheLastImage()
{
    QFETCH(int, type);
    QFETCH(QByteArray, bytes);

    ConnectedSimulatedVehicle connection;
    QVERIFY(BringUpTestSetUp::connectAfterInitialConnect(connection));
    Vehicle* vehicle = connection.vehicle();
    // Sends a whole transfer as the autopilot component. Nothing waits after a call, so the checks
    // below count on each message having been handled by the time deliverFrom() returns.
    const auto transfer = [&connection](uint8_t imageType, const QByteArray& imageBytes, uint16_t width,
                                        uint16_t height) {
        const QList<mavlink_message_t> packets = packetsOf(imageBytes, fullPayload);
        const mavlink_message_t announcement = handshake(imageType, uint32_t(imageBytes.size()), width, height,
                                                         uint16_t(packets.size()), fullPayload);
        mavlink_data_transmission_handshake_t record;
        mavlink_msg_data_transmission_handshake_decode(&announcement, &record);
        connection.deliverFrom(componentId, MAVLINK_MSG_ID_DATA_TRANSMISSION_HANDSHAKE, record);
        for (const mavlink_message_t& message : packets) {
            mavlink_encapsulated_data_t data;
            mavlink_msg_encapsulated_data_decode(&message, &data);
            connection.deliverFrom(componentId, MAVLINK_MSG_ID_ENCAPSULATED_DATA, data);
        }
    };
    const QImage picture = testPicture();
    transfer(MAVLINK_DATA_STREAM_IMG_PNG, encoded(picture, "PNG"), uint16_t(picture.width()),
             uint16_t(picture.height()));
    const int indexOfGoodImage = vehicle->flowImageIndex();
    // Attached after the good image, so any count comes from the transfer that can't be decoded.
    QSignalSpy indexSpy(vehicle, &Vehicle::flowImageIndexChanged);

    transfer(uint8_t(type), bytes, 2, 2);

    QCOMPARE(indexSpy.count(), 0);
    QCOMPARE(vehicle->flowImageIndex(), indexOfGoodImage);
    // The provider still holds the good picture, flipped as the vehicle stores it, not an empty or
    // partly decoded one.
    QCOMPARE(tavApp()->toolbox()->imageProvider()->image().convertToFormat(QImage::Format_RGB32),
             picture.mirrored(false, true));

    connection = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

#include "ImageProtocolManagerTest.moc"

TAV_REGISTER_APP_TEST(ImageProtocolManagerTest)
