#pragma once

#include "MAVLinkLib.h"

#include <QByteArray>
#include <QImage>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>

Q_DECLARE_LOGGING_CATEGORY(ImageProtocolManagerLog)

// Assembles the images a vehicle sends over the MAVLink image-transfer
// protocol, one at a time. Packets are known by their sequence numbers, so a
// repeated packet cannot stand in for a lost one.
class ImageProtocolManager : public QObject
{
    Q_OBJECT

public:
    explicit ImageProtocolManager(QObject* parent);

    void mavlinkMessageReceived(const mavlink_message_t& message);
    // Null unless a whole image of a supported type is held.
    QImage getImage() const;

signals:
    void imageReady();

private:
    void _handleHandshake(const mavlink_message_t& message);
    void _handleData(const mavlink_message_t& message);

    // packets counts the ones still expected: 0 when no transfer runs.
    mavlink_data_transmission_handshake_t _imageHandshake{};
    QByteArray _imageBytes;
    QSet<uint16_t> _receivedPackets;
};
