#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(GStreamerLog)
Q_DECLARE_LOGGING_CATEGORY(GStreamerAPILog)
Q_DECLARE_LOGGING_CATEGORY(VideoReceiverLog)

namespace GStreamer {

// Prepares the video pipeline support once per process; failures are only
// logged, the program runs without video then.
void initialize(int argc, char* argv[], int debuglevel);

} // namespace GStreamer
