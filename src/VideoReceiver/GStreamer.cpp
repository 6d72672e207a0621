/*
 * Brings GStreamer up inside the Qt program, sends its log messages to Qt logging, makes the video
 * sinks and steers which decoder is picked. initialize must run before sinks are created or ranks
 * changed, and within it the plugin path and log setup precede the library's own start. Ranks live
 * in the process-wide registry, so blacklist affects pipelines that choose their decoder
 * afterwards. Sinks leave here as untyped pointers that carry a reference, to be given back
 * through releaseVideoSink.
 */
#include "GStreamer.h"

#include "TavLoggingCategory.h"
#include "VideoReceiver.h"
#include "gsttavvideosinkbin.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>

#include <array>
#include <vector>

TAV_LOGGING_CATEGORY(GStreamerLog, "GStreamerLog")
TAV_LOGGING_CATEGORY(GStreamerAPILog, "GStreamerAPILog")
TAV_LOGGING_CATEGORY(VideoReceiverLog, "VideoReceiverLog")

namespace GStreamer {

namespace {

// Automatic decoder selection prefers the highest rank among the elements that fit.
// GST_RANK_PRIMARY is 256, so 257 puts a decoder ahead of those with the usual top rank.
constexpr guint preferredDecoderRank = GST_RANK_PRIMARY + 1;
constexpr const char* qmlGlSinkFactory = "qmlglsink";
constexpr const char* videoSinkFactory = "tavvideosinkbin";

// The option's numeric value is the row index, so the rows must follow the enum's order. An empty
// row changes no ranks. at() throws beyond the sixth row, which is why blacklist checks the range
// first.
const std::vector<const char*>& decodersOf(VideoSettings::VideoDecoderOptions option)
{
    static const std::array<std::vector<const char*>, 6> rows{{
        {},
        {"avdec_h264", "avdec_h265"},
        {"nvh265dec", "nvh265sldec", "nvh264dec", "nvh264sldec"},
        {"vaapimpeg2dec", "vaapimpeg4dec", "vaapih263dec", "vaapih264dec", "vaapih265dec", "vaapivc1dec"},
        {"d3d11vp9dec", "d3d11h265dec", "d3d11h264dec"},
        {"vtdec"},
    }};
    return rows.at(static_cast<size_t>(option));
}

void changeFeatureRank(GstRegistry* registry, const char* featureName, guint16 rank)
{
    GstPluginFeature* feature = gst_registry_lookup_feature(registry, featureName);
    if (!feature) {
        // A decoder missing from this system is an ordinary case, as the rows name elements from
        // optional plugins; hence only a debug message.
        qCDebug(GStreamerLog) << "Failed to change ranking of feature. Featuer does not exist:" << featureName;
        return;
    }
    qCDebug(GStreamerLog) << "Changing feature (" << featureName << ") to use rank:" << rank;
    gst_plugin_feature_set_rank(feature, rank);
    gst_registry_add_feature(registry, feature);
    // The lookup returned a reference of its own. The registry holds another, so the feature
    // outlives this release.
    gst_object_unref(feature);
}

// The folder of the running program, as QCoreApplication::applicationDirPath
// gives it on Linux, also before the application object exists.
QString programFolder()
{
    // The canonical path follows the link to the real program file, and absolutePath then drops
    // the file name: a program at /opt/app/bin/prog gives /opt/app/bin.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

// Making an element also loads its plugin, so a plugin that is listed but cannot be loaded counts
// as missing too.
bool qmlGlSinkAvailable()
{
    GstElement* sink = gst_element_factory_make(qmlGlSinkFactory, nullptr);
    if (!sink) {
        return false;
    }
    gst_object_unref(sink);
    return true;
}

} // namespace

// Has to run before GStreamer starts, because the plugin scan at that point reads the variable. A
// different value already set is replaced, not extended.
void setPluginPath()
{
    const QByteArray pluginPath = QFile::encodeName(programFolder() + QLatin1String("/gstreamer-plugins"));
    if (qgetenv("GST_PLUGIN_PATH") != pluginPath) {
        qputenv("GST_PLUGIN_PATH", pluginPath);
    }
}

void initialize(int argc, char* argv[], int debuglevel)
{
    // Queued signals look their argument types up by the name written in the signal, so the short
    // name is registered.
    qRegisterMetaType<VideoReceiver::STATUS>("STATUS");

    setPluginPath();

    // A GST_DEBUG set by the user wins: GStreamer then keeps its own levels and its own output,
    // and debuglevel is ignored.
    if (qEnvironmentVariableIsEmpty("GST_DEBUG")) {
        if (debuglevel < GST_LEVEL_NONE || debuglevel >= GST_LEVEL_COUNT) {
            qCWarning(GStreamerLog) << "Ignoring GStreamer debug level out of range:" << debuglevel;
            debuglevel = GST_LEVEL_NONE;
        }
        gst_debug_set_default_threshold(static_cast<GstDebugLevel>(debuglevel));
        // Without this removal the default function would go on printing the same messages to
        // stderr.
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(gstLogFunction, nullptr, nullptr);
    }

    GError* error = nullptr;
    // Unlike gst_init, the checking variant returns on failure instead of ending the program. The
    // error may still be null, which the message allows for.
    if (!gst_init_check(&argc, &argv, &error)) {
        qCCritical(GStreamerLog) << "gst_init_check() failed: " << (error ? error->message : "");
        g_clear_error(&error);
    }

    // Debian ships the Qt/QML GL sink only as a loadable plugin, so there is
    // no static copy to register when it is missing.
    if (!qmlGlSinkAvailable()) {
        qCCritical(GStreamerLog) << "unable to find qmlglsink - you need to build it yourself and add to GST_PLUGIN_PATH";
    }

    gst_plugin_tav_register();
}

void* createVideoSink(QQuickItem* widget)
{
    GstElement* sink = gst_element_factory_make(videoSinkFactory, nullptr);
    if (!sink) {
        qCCritical(GStreamerLog) << "gst_element_factory_make('tavvideosinkbin') failed";
        return nullptr;
    }
    // The caller's reference is a plain one: pipelines the sink joins take their own.
    gst_object_ref_sink(sink);
    // The arguments are variadic: the cast passes a plain pointer and the closing nullptr ends the
    // property list.
    g_object_set(sink, "widget", static_cast<gpointer>(widget), nullptr);
    return sink;
}

// Gives up only the caller's reference, so a sink still in a pipeline lives on. Null is accepted,
// which covers a createVideoSink that failed.
void releaseVideoSink(void* sink)
{
    if (sink) {
        gst_object_unref(static_cast<GstElement*>(sink));
    }
}

void blacklist(VideoSettings::VideoDecoderOptions option)
{
    GstRegistry* registry = gst_registry_get();
    if (!registry) {
        qCCritical(GStreamerLog) << "Failed to get gstreamer registry.";
        return;
    }
    // Done ahead of the option check, so this decoder drops out of automatic selection whatever
    // option is given.
    changeFeatureRank(registry, "bcmdec", GST_RANK_NONE);
    if (option < VideoSettings::ForceVideoDecoderDefault || option > VideoSettings::ForceVideoDecoderVideoToolbox) {
        qCWarning(GStreamerLog) << "Can't handle decode option:"
                                << QMetaEnum::fromType<VideoSettings::VideoDecoderOptions>().valueToKey(option);
        return;
    }
    // Ranks raised by an earlier call are not lowered again; a second call with another option
    // adds its decoders at the same rank.
    for (const char* decoder : decodersOf(option)) {
        changeFeatureRank(registry, decoder, preferredDecoderRank);
    }
}

QtMsgType messageTypeForLevel(GstDebugLevel level)
{
    switch (level) {
    case GST_LEVEL_ERROR:
        return QtCriticalMsg;
    case GST_LEVEL_WARNING:
        return QtWarningMsg;
    case GST_LEVEL_FIXME:
    case GST_LEVEL_INFO:
        return QtInfoMsg;
    case GST_LEVEL_DEBUG:
    case GST_LEVEL_LOG:
    case GST_LEVEL_TRACE:
    case GST_LEVEL_MEMDUMP:
        return QtDebugMsg;
    // A level outside the named ones is reported as critical, so it is not lost among debug
    // output.
    default:
        return QtCriticalMsg;
    }
}

void gstLogFunction(GstDebugCategory* category, GstDebugLevel level, const gchar* file,
                    const gchar* function, gint line, GObject* object, GstDebugMessage* message,
                    gpointer /*data*/)
{
    // GStreamer leaves the threshold check to the log function. Higher numbers mean more detail:
    // with a category threshold of warning (2), an info message (4) is dropped here.
    if (level > gst_debug_category_get_threshold(category)) {
        return;
    }
    const QMessageLogger logger(file, line, function, GStreamerAPILog().categoryName());
    // Both branches allocate, so the single g_free at the end fits either case. The message text
    // below belongs to the message and is not freed.
    gchar* objectText = object ? g_strdup_printf("%" GST_PTR_FORMAT, static_cast<void*>(object)) : g_strdup("");
    const char* text = gst_debug_message_get(message);
    switch (messageTypeForLevel(level)) {
    case QtCriticalMsg:
        // The text goes in as an argument, never as the format, so percent signs within it are
        // printed as they are.
        logger.critical(GStreamerAPILog, "%s %s", objectText, text);
        break;
    case QtWarningMsg:
        logger.warning(GStreamerAPILog, "%s %s", objectText, text);
        break;
    case QtInfoMsg:
        logger.info(GStreamerAPILog, "%s %s", objectText, text);
        break;
    default:
        logger.debug(GStreamerAPILog, "%s %s", objectText, text);
        break;
    }
    g_free(objectText);
}

} // namespace GStreamer
