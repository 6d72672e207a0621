/*
 * Builds a GStreamer pipeline from its text description, runs it and drops it with the object.
 */
#include "TestStreamSender.h"

#include <QtDebug>

TestStreamSender::TestStreamSender(const QString& description)
{
    GError* error = nullptr;
    _pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    // GStreamer may report an error and still return a pipeline, so the two are judged apart.
    if (error) {
        qWarning() << "sender pipeline:" << error->message;
        g_clear_error(&error);
    }
}

TestStreamSender::~TestStreamSender()
{
    if (_pipeline) {
        // An element has to be back in the NULL state before its last reference goes.
        gst_element_set_state(_pipeline, GST_STATE_NULL);
        gst_object_unref(_pipeline);
    }
}

bool TestStreamSender::play()
{
    return _pipeline && gst_element_set_state(_pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

void TestStreamSender::halt()
{
    gst_element_set_state(_pipeline, GST_STATE_NULL);
}

int TestStreamSender::currentPort(const char* elementName) const
{
    GstElement* element = _pipeline ? gst_bin_get_by_name(GST_BIN(_pipeline), elementName) : nullptr;
    if (!element) {
        return 0;
    }
    gint port = 0;
    g_object_get(element, "current-port", &port, nullptr);
    // The lookup by name returned a reference of its own.
    gst_object_unref(element);
    return port;
}
