#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

// The display path as one sink: glupload ! glcolorconvert ! qmlglsink behind
// a ghost "sink" pad. Its properties are qmlglsink's, read and written there.
#define GST_TYPE_TAV_VIDEO_SINK_BIN (gst_tav_video_sink_bin_get_type())

struct GstTavVideoSinkBin {
    GstBin bin;
    GstElement* glupload;
    GstElement* qmlglsink;
};

struct GstTavVideoSinkBinClass {
    GstBinClass parent_class;
};

GType gst_tav_video_sink_bin_get_type(void);

// The statically linked plugin "tav" that holds the element.
GST_PLUGIN_EXPORT void gst_plugin_tav_register(void);
GST_PLUGIN_EXPORT const GstPluginDesc* gst_plugin_tav_get_desc(void);

G_END_DECLS
