#include "ImageProtocolManager.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(ImageProtocolManagerLog, "ImageProtocolManagerLog")

ImageProtocolManager::ImageProtocolManager(QObject* parent)
    : QObject(parent)
{
}

void ImageProtocolManager::mavlinkMessageReceived(const mavlink_message_t& /*message*/)
{
    // The transfers are assembled by the image-protocol service.
}
