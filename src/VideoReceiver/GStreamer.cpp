#include "GStreamer.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(GStreamerLog, "GStreamerLog")
TAV_LOGGING_CATEGORY(GStreamerAPILog, "GStreamerAPILog")
TAV_LOGGING_CATEGORY(VideoReceiverLog, "VideoReceiverLog")

namespace GStreamer {

void initialize(int argc, char* argv[], int debuglevel)
{
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    qCDebug(GStreamerLog) << "Video support is not built in; debug level" << debuglevel << "ignored";
}

} // namespace GStreamer
