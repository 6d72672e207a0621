/*
 * Defines and registers a GStreamer bin that draws video through OpenGL by chaining glupload,
 * glcolorconvert and qmlglsink behind one ghost sink pad. Buffers enter at the ghost pad and run
 * down the chain, while caps and context queries are handed straight to the child that can answer
 * them. The bin's properties are those of qmlglsink, read and written through to it. Set-up
 * happens in the instance initialiser, which cannot report an error, so a null qmlglsink pointer
 * marks a bin whose set-up failed, and the property functions test for it.
 */
#include "gsttavvideosinkbin.h"

#include <initializer_list>

GST_DEBUG_CATEGORY_STATIC(gst_tav_video_sink_bin_debug);
#define GST_CAT_DEFAULT gst_tav_video_sink_bin_debug

namespace {

// GObject reserves id 0, so real properties start at 1. Keep the order in step with propertyNames,
// and PROP_SYNC last, because the range checks end there.
enum {
    PROP_0,
    PROP_ENABLE_LAST_SAMPLE,
    PROP_LAST_SAMPLE,
    PROP_WIDGET,
    PROP_FORCE_ASPECT_RATIO,
    PROP_PIXEL_ASPECT_RATIO,
    PROP_SYNC,
};

// Indexed by property id: PROP_WIDGET is 3 and entry 3 is "widget". The same names are used on
// qmlglsink, so each must exist there too.
constexpr const char* propertyNames[] = {
    nullptr, "enable-last-sample", "last-sample", "widget", "force-aspect-ratio", "pixel-aspect-ratio", "sync",
};

GstBinClass* parentClass = nullptr;

void logFailure(GstTavVideoSinkBin* vsb, const char* message)
{
    GST_CAT_LEVEL_LOG(GST_CAT_DEFAULT, GST_LEVEL_ERROR, vsb, "%s", message);
}

// Answers queries on the ghost pad by picking a child and repeating the query on that child's sink
// pad. Other query types take GStreamer's default path.
gboolean _vsb_sink_pad_query(GstPad* pad, GstObject* parent, GstQuery* query)
{
    auto* vsb = reinterpret_cast<GstTavVideoSinkBin*>(parent);
    GstElement* element = nullptr;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS:
        // Upstream must negotiate formats that glupload can take in, as it is the first element to
        // receive the buffers.
        element = vsb->glupload;
        break;
    case GST_QUERY_CONTEXT:
        // The OpenGL context lives in the sink that draws.
        element = vsb->qmlglsink;
        break;
    default:
        return gst_pad_query_default(pad, parent, query);
    }
    // Null after a failed set-up or once disposed; FALSE tells the asker that the query went
    // unanswered.
    if (!element) {
        GST_CAT_ERROR_OBJECT(GST_CAT_DEFAULT, vsb, "No element found");
        return FALSE;
    }
    GstPad* sinkPad = gst_element_get_static_pad(element, "sink");
    if (!sinkPad) {
        GST_CAT_ERROR_OBJECT(GST_CAT_DEFAULT, vsb, "No sink pad found");
        return FALSE;
    }
    const gboolean answered = gst_pad_query(sinkPad, query);
    // gst_element_get_static_pad() returned a new reference, which ends here whatever the answer
    // was.
    gst_object_unref(sinkPad);
    return answered;
}

// Releases the bin's own references and nulls the pointers, so a second call does nothing. That
// matters because dispose may run more than once, and may follow a failed set-up.
void dropChildren(GstTavVideoSinkBin* vsb)
{
    gst_clear_object(&vsb->qmlglsink);
    gst_clear_object(&vsb->glupload);
}

// Builds the chain in two stages: first everything that can be missing is obtained, then the
// elements are added, linked and exposed. Until the bin takes the elements, each early return has
// to free those made so far.
void _vsb_init(GTypeInstance* instance, gpointer /*klass*/)
{
    auto* vsb = reinterpret_cast<GstTavVideoSinkBin*>(instance);
    vsb->glupload = nullptr;
    vsb->qmlglsink = nullptr;
    GstElement* glupload = gst_element_factory_make("glupload", nullptr);
    if (!glupload) {
        logFailure(vsb, "gst_element_factory_make('glupload') failed");
        return;
    }
    GstElement* qmlglsink = gst_element_factory_make("qmlglsink", nullptr);
    if (!qmlglsink) {
        logFailure(vsb, "gst_element_factory_make('qmlglsink') failed");
        // A factory-made element starts with a floating reference. Sinking it turns that into an
        // owned one, which the unref then gives up, freeing the element.
        gst_object_unref(gst_object_ref_sink(glupload));
        return;
    }
    GstElement* glcolorconvert = gst_element_factory_make("glcolorconvert", nullptr);
    if (!glcolorconvert) {
        logFailure(vsb, "gst_element_factory_make('glcolorconvert' failed)");
        gst_object_unref(gst_object_ref_sink(glupload));
        gst_object_unref(gst_object_ref_sink(qmlglsink));
        return;
    }
    GstPad* uploadPad = gst_element_get_static_pad(glupload, "sink");
    if (!uploadPad) {
        logFailure(vsb, "gst_element_get_static_pad(glupload, 'sink') failed");
        for (GstElement* element : {glupload, qmlglsink, glcolorconvert}) {
            gst_object_unref(gst_object_ref_sink(element));
        }
        return;
    }
    // These references are the bin's own, beside the ones gst_bin_add_many() takes, so both
    // pointers stay valid until dropChildren(). The converter is never addressed later and is left
    // to the bin alone.
    vsb->glupload = GST_ELEMENT(gst_object_ref_sink(glupload));
    vsb->qmlglsink = GST_ELEMENT(gst_object_ref_sink(qmlglsink));
    gst_bin_add_many(GST_BIN(vsb), glupload, glcolorconvert, qmlglsink, nullptr);

    const char* failure = nullptr;
    GstPad* ghost = nullptr;
    if (!gst_element_link_many(glupload, glcolorconvert, qmlglsink, nullptr)) {
        failure = "gst_element_link_many() failed";
    } else if (!(ghost = gst_ghost_pad_new("sink", uploadPad))) {
        failure = "gst_ghost_pad_new('sink') failed";
    } else {
        // Installed before the pad is added, so that no peer can query the pad while it still has
        // the default handler.
        gst_pad_set_query_function(ghost, _vsb_sink_pad_query);
        if (!gst_element_add_pad(GST_ELEMENT(vsb), ghost)) {
            failure = "gst_element_add_pad() failed";
        }
    }
    // The ghost pad holds its target by itself, so this reference is dropped on success and
    // failure alike.
    gst_object_unref(uploadPad);
    if (failure) {
        logFailure(vsb, failure);
        // Nulling the pointers is what makes later queries and property accesses see the failed
        // set-up.
        dropChildren(vsb);
    }
}

void _vsb_dispose(GObject* object)
{
    dropChildren(reinterpret_cast<GstTavVideoSinkBin*>(object));
    G_OBJECT_CLASS(parentClass)->dispose(object);
}

// An element whose set-up failed has no child to ask: reads give the
// property's declared default, writes are ignored.
void _vsb_get_property(GObject* object, guint propId, GValue* value, GParamSpec* pspec)
{
    auto* vsb = reinterpret_cast<GstTavVideoSinkBin*>(object);
    // Also guards the table lookup below: ids 1 to 6 pass, 0 and 7 only warn.
    if (propId <= PROP_0 || propId > PROP_SYNC) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, propId, pspec);
        return;
    }
    if (!vsb->qmlglsink) {
        g_param_value_set_default(pspec, value);
        return;
    }
    const char* name = propertyNames[propId];
    switch (propId) {
    case PROP_LAST_SAMPLE: {
        GstSample* sample = nullptr;
        g_object_get(vsb->qmlglsink, name, &sample, nullptr);
        gst_value_set_sample(value, sample);
        // g_object_get() handed over a reference and the value took its own, so this one is
        // released. The sample is null when qmlglsink has none to give.
        if (sample) {
            gst_sample_unref(sample);
        }
        break;
    }
    case PROP_WIDGET: {
        gpointer widget = nullptr;
        g_object_get(vsb->qmlglsink, name, &widget, nullptr);
        g_value_set_pointer(value, widget);
        break;
    }
    case PROP_PIXEL_ASPECT_RATIO: {
        gint numerator = 0;
        gint denominator = 1;
        // The fraction is fetched through a typed GValue and then split; 0/1 stands if the value
        // turns out not to hold a fraction.
        GValue ratio = G_VALUE_INIT;
        g_value_init(&ratio, GST_TYPE_FRACTION);
        g_object_get_property(G_OBJECT(vsb->qmlglsink), name, &ratio);
        if (GST_VALUE_HOLDS_FRACTION(&ratio)) {
            numerator = gst_value_get_fraction_numerator(&ratio);
            denominator = gst_value_get_fraction_denominator(&ratio);
        }
        g_value_unset(&ratio);
        gst_value_set_fraction(value, numerator, denominator);
        break;
    }
    // Covers the three boolean properties. One of another type needs its own case, since
    // g_object_get() writes through the pointer according to the property's type.
    default: {
        gboolean flag = FALSE;
        g_object_get(vsb->qmlglsink, name, &flag, nullptr);
        g_value_set_boolean(value, flag);
        break;
    }
    }
}

void _vsb_set_property(GObject* object, guint propId, const GValue* value, GParamSpec* pspec)
{
    auto* vsb = reinterpret_cast<GstTavVideoSinkBin*>(object);
    if (propId <= PROP_0 || propId > PROP_SYNC || propId == PROP_LAST_SAMPLE) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, propId, pspec);
        return;
    }
    if (!vsb->qmlglsink) {
        return;
    }
    // The value is passed on as it came, so no switch over types is needed here, unlike in the
    // getter.
    g_object_set_property(G_OBJECT(vsb->qmlglsink), propertyNames[propId], value);
}

void _vsb_class_init(gpointer klass, gpointer /*data*/)
{
    // Kept for _vsb_dispose(), which must chain up so that GstBin can release its children.
    parentClass = static_cast<GstBinClass*>(g_type_class_peek_parent(klass));
    auto* objectClass = G_OBJECT_CLASS(klass);
    objectClass->dispose = _vsb_dispose;
    objectClass->get_property = _vsb_get_property;
    objectClass->set_property = _vsb_set_property;

    constexpr auto readWrite = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    constexpr auto readOnly = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(objectClass, PROP_ENABLE_LAST_SAMPLE,
        g_param_spec_boolean("enable-last-sample", "Enable Last Buffer", "Enable the last-sample property", TRUE,
                             readWrite));
    g_object_class_install_property(objectClass, PROP_LAST_SAMPLE,
        g_param_spec_boxed("last-sample", "Last Sample", "The last sample received in the sink", GST_TYPE_SAMPLE,
                           readOnly));
    g_object_class_install_property(objectClass, PROP_WIDGET,
        g_param_spec_pointer("widget", "QQuickItem", "The QQuickItem to place in the object hierarchy", readWrite));
    g_object_class_install_property(objectClass, PROP_FORCE_ASPECT_RATIO,
        g_param_spec_boolean("force-aspect-ratio", "Force aspect ratio",
                             "When enabled, scaling will respect original aspect ratio", TRUE, readWrite));
    // The numbers are pairs: minimum 0/1, maximum G_MAXINT/1, default 1/1.
    g_object_class_install_property(objectClass, PROP_PIXEL_ASPECT_RATIO,
        gst_param_spec_fraction("pixel-aspect-ratio", "Pixel Aspect Ratio", "The pixel aspect ratio of the device", 0,
                                1, G_MAXINT, 1, 1, 1, readWrite));
    g_object_class_install_property(objectClass, PROP_SYNC,
        g_param_spec_boolean("sync", "Sync", "Sync on the clock", TRUE, readWrite));

    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Tav Video Sink Bin", "Sink/Video/Bin",
                                          "Video rendering for Tav", "Orvane developers");
}

gboolean _vsb_plugin_init(GstPlugin* plugin)
{
    if (!gst_tav_video_sink_bin_debug) {
        GST_DEBUG_CATEGORY_INIT(gst_tav_video_sink_bin_debug, "tavvideosinkbin", 0, "Tav Video Sink Bin");
    }
    // Rank none keeps autoplugging from choosing this element; a pipeline has to ask for it by
    // name.
    return gst_element_register(plugin, "tavvideosinkbin", GST_RANK_NONE, GST_TYPE_TAV_VIDEO_SINK_BIN);
}

} // namespace

GType gst_tav_video_sink_bin_get_type(void)
{
    static gsize type = 0;
    // One thread registers the type while others arriving meanwhile wait; after
    // g_once_init_leave() stores the non-zero id, later calls skip the block.
    if (g_once_init_enter(&type)) {
        const GType registered = g_type_register_static_simple(
            GST_TYPE_BIN, g_intern_static_string("GstTavVideoSinkBin"), sizeof(GstTavVideoSinkBinClass),
            _vsb_class_init, sizeof(GstTavVideoSinkBin), _vsb_init, static_cast<GTypeFlags>(0));
        g_once_init_leave(&type, registered);
    }
    return type;
}

// GST_PLUGIN_DEFINE reads PACKAGE, so it must be defined first.
#define PACKAGE "Tav Video Receiver"
GST_PLUGIN_DEFINE(1, 18, tav, "Tav Video Receiver plugin", _vsb_plugin_init, "current", "LGPL",
                  "GStreamer plugin for Tav's Video Receiver", "https://orvane.invalid")
