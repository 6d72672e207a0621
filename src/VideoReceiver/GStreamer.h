#pragma once

#include "VideoSettings.h"

#include <QLoggingCategory>

class QQuickItem;

#include <gst/gst.h>

Q_DECLARE_LOGGING_CATEGORY(GStreamerLog)
Q_DECLARE_LOGGING_CATEGORY(GStreamerAPILog)
Q_DECLARE_LOGGING_CATEGORY(VideoReceiverLog)

namespace GStreamer {

// Points GST_PLUGIN_PATH at the program's own plugin folder, replacing any
// value the user gave. getenv on other threads is not safe against a write to
// the environment, so the application calls this before the base class of its
// object starts the platform's threads; initialize then finds the value in
// place and writes nothing.
void setPluginPath();

// Prepares GStreamer once per process, on the GUI thread before any receiver
// exists; failures are only logged, the program runs without video then.
void initialize(int argc, char* argv[], int debuglevel);

// The display element showing video in widget, with one reference that the
// caller owns and gives back with releaseVideoSink; null when it cannot be made.
void* createVideoSink(QQuickItem* widget);
void releaseVideoSink(void* sink);

// Raises the decoders of the chosen option above the others, so that the
// automatic decoder choice picks them.
void blacklist(VideoSettings::VideoDecoderOptions option);

// The message type a GStreamer debug level is logged as.
QtMsgType messageTypeForLevel(GstDebugLevel level);

// Routes GStreamer's debug messages into "GStreamerAPILog"; called on any thread.
void gstLogFunction(GstDebugCategory* category, GstDebugLevel level, const gchar* file,
                    const gchar* function, gint line, GObject* object, GstDebugMessage* message,
                    gpointer data);

} // namespace GStreamer
