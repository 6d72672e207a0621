/*
 * Collects an image from a handshake and the numbered data packets that follow it. The handshake
 * resets all state and says how many packets to expect; each new packet is copied to the place its
 * number gives and lowers that count. At zero, imageReady() goes out and getImage() can decode the
 * bytes, which stay until the next handshake.
 */
#include "ImageProtocolManager.h"

#include "TavLoggingCategory.h"

#include <algorithm>

TAV_LOGGING_CATEGORY(ImageProtocolManagerLog, "ImageProtocolManagerLog")

namespace {

constexpr int maxDataPerPacket = MAVLINK_MSG_ENCAPSULATED_DATA_FIELD_DATA_LEN;
constexpr int pgmMaxGrey = 255;

} // namespace

ImageProtocolManager::ImageProtocolManager(QObject* parent)
    : QObject(parent)
{
}

void ImageProtocolManager::mavlinkMessageReceived(const mavlink_message_t& message)
{
    switch (message.msgid) {
    case MAVLINK_MSG_ID_DATA_TRANSMISSION_HANDSHAKE:
        _handleHandshake(message);
        break;
    case MAVLINK_MSG_ID_ENCAPSULATED_DATA:
        _handleData(message);
        break;
    default:
        break;
    }
}

void ImageProtocolManager::_handleHandshake(const mavlink_message_t& message)
{
    // A count above zero means that packets of the previous image are still outstanding; that
    // image is given up.
    if (_imageHandshake.packets != 0) {
        qCWarning(ImageProtocolManagerLog) << "DATA_TRANSMISSION_HANDSHAKE: Previous image transmission incomplete.";
    }
    // Cleared before the new handshake is checked, so a rejected one leaves no transfer running
    // and no old image behind.
    _imageBytes.clear();
    _receivedPackets.clear();
    _imageHandshake = {};

    mavlink_data_transmission_handshake_t handshake;
    mavlink_msg_data_transmission_handshake_decode(&message, &handshake);
    // Without data in its packets a transfer could never fill its image.
    if (handshake.packets != 0 && handshake.payload == 0) {
        qCWarning(ImageProtocolManagerLog) << "DATA_TRANSMISSION_HANDSHAKE: packets without payload, ignored.";
        return;
    }
    _imageHandshake = handshake;
    qCDebug(ImageProtocolManagerLog) << QStringLiteral("DATA_TRANSMISSION_HANDSHAKE: type(%1) width(%2) height (%3)")
                                            .arg(handshake.type)
                                            .arg(handshake.width)
                                            .arg(handshake.height);
}

void ImageProtocolManager::_handleData(const mavlink_message_t& message)
{
    // Also catches packets that arrive after the last expected one, since the count is then back
    // at 0.
    if (_imageHandshake.packets == 0) {
        qCWarning(ImageProtocolManagerLog) << "ENCAPSULATED_DATA: received with no prior DATA_TRANSMISSION_HANDSHAKE.";
        return;
    }

    mavlink_encapsulated_data_t data;
    mavlink_msg_encapsulated_data_decode(&message, &data);
    const int length = std::min<int>(_imageHandshake.payload, maxDataPerPacket);
    // At most 65535 × 253 bytes: bounded whatever size the handshake named.
    const qint64 position = qint64(_imageHandshake.payload) * data.seqnr;
    // Numbers start at 0. With a payload of 253 and a size of 600, packet 2 starts at 506 and is
    // taken, while packet 3 would start at 759 and is dropped.
    if (position >= qint64(_imageHandshake.size)) {
        qCWarning(ImageProtocolManagerLog) << "ENCAPSULATED_DATA: seqnr is past end of image size. seqnr:" << data.seqnr
                                           << "_imageHandshake.size" << _imageHandshake.size;
        return;
    }
    // Counting a repeat would bring the count to zero while another packet is still missing.
    if (_receivedPackets.contains(data.seqnr)) {
        qCDebug(ImageProtocolManagerLog) << "ENCAPSULATED_DATA: repeated seqnr ignored:" << data.seqnr;
        return;
    }

    // Packets may come out of order: if packet 2 of the example comes first, the buffer grows to
    // 759 bytes and packets 0 and 1 fill the front later.
    const int end = int(position) + length;
    if (_imageBytes.size() < end) {
        _imageBytes.resize(end);
    }
    std::copy_n(reinterpret_cast<const char*>(data.data), length, _imageBytes.begin() + int(position));
    _receivedPackets.insert(data.seqnr);
    // The count reaches 0 before the signal, so a slot may call getImage() at once.
    if (--_imageHandshake.packets == 0) {
        emit imageReady();
    }
}

QImage ImageProtocolManager::getImage() const
{
    if (_imageBytes.isEmpty()) {
        qCWarning(ImageProtocolManagerLog) << "getImage: Called when no image available";
        return {};
    }
    if (_imageHandshake.packets != 0) {
        qCWarning(ImageProtocolManagerLog) << "getImage: Called when image is imcomplete. _imageHandshake.packets:"
                                           << _imageHandshake.packets;
        return {};
    }

    QImage image;
    switch (_imageHandshake.type) {
    case MAVLINK_DATA_STREAM_IMG_RAW8U: {
        // Raw grey pixels have no header of their own, so a binary PGM header is put in front,
        // such as "P5", "320 240" and "255" on three lines.
        const QByteArray header = QStringLiteral("P5\n%1 %2\n%3\n")
                                      .arg(_imageHandshake.width)
                                      .arg(_imageHandshake.height)
                                      .arg(pgmMaxGrey)
                                      .toLatin1();
        if (!image.loadFromData(header + _imageBytes, "PGM")) {
            qCWarning(ImageProtocolManagerLog) << "getImage: IMG_RAW8U QImage::loadFromData failed";
        }
        break;
    }
    case MAVLINK_DATA_STREAM_IMG_JPEG:
    case MAVLINK_DATA_STREAM_IMG_BMP:
    case MAVLINK_DATA_STREAM_IMG_PGM:
    case MAVLINK_DATA_STREAM_IMG_PNG:
        // These formats carry their own header, from which QImage finds the decoder.
        if (!image.loadFromData(_imageBytes)) {
            qCWarning(ImageProtocolManagerLog) << "getImage: Known header QImage::loadFromData failed";
        }
        break;
    default:
        // Raw 32-bit pixels have no layout the protocol pins down.
        qCWarning(ImageProtocolManagerLog) << "getImage: Unsupported image type:" << _imageHandshake.type;
        break;
    }
    return image;
}
