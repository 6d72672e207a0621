#include "GStreamer.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

// Starts GStreamer as the program does, with the debug level of the first
// argument, logs one GStreamer warning and reports on standard output what
// came of it: "threshold=", "pluginPath=" and one "qt=" line per message
// that reached the program's log.
namespace {

void report(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    std::printf("qt=%d %s %s\n", int(type), context.category ? context.category : "",
                message.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(report);
    const int level = argc > 1 ? std::atoi(argv[1]) : 0;
    GStreamer::initialize(argc, argv, level);

    GstDebugCategory* category = nullptr;
    GST_DEBUG_CATEGORY_INIT(category, "orvaneprobe", 0, "probe");
    GST_CAT_WARNING(category, "probe warning");

    std::printf("threshold=%d\n", int(gst_debug_get_default_threshold()));
    std::printf("pluginPath=%s\n", qgetenv("GST_PLUGIN_PATH").constData());
    return 0;
}
