#pragma once

#include "MAVLinkLib.h"

#include <QLoggingCategory>
#include <QObject>

Q_DECLARE_LOGGING_CATEGORY(ImageProtocolManagerLog)

// Assembles the images a vehicle sends over the MAVLink image-transfer protocol.
class ImageProtocolManager : public QObject
{
    Q_OBJECT

public:
    explicit ImageProtocolManager(QObject* parent);

    void mavlinkMessageReceived(const mavlink_message_t& message);
};
