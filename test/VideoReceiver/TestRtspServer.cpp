/*
 * Runs a GStreamer RTSP server on a GLib context of its own. The constructor binds the socket and
 * reads the port before it starts the thread, so the port is known once it returns. If no source
 * can be made, it stops early: the port stays 0 and no thread runs. The destructor stops and joins
 * the thread before it releases what the loop uses.
 */
#include "TestRtspServer.h"

#include <gst/rtsp-server/rtsp-server.h>

TestRtspServer::TestRtspServer(const QString& path, const QString& launch)
{
    _context = g_main_context_new();
    _loop = g_main_loop_new(_context, FALSE);
    _server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(_server, "127.0.0.1");
    // Service "0" lets the system pick a free port, which can be read back once the socket is
    // bound.
    gst_rtsp_server_set_service(_server, "0");

    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch.toUtf8().constData());
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(_server);
    // The mount points take over the factory's reference, so only mounts is released here.
    gst_rtsp_mount_points_add_factory(mounts, path.toUtf8().constData(), factory);
    g_object_unref(mounts);

    GError* error = nullptr;
    _source = gst_rtsp_server_create_source(_server, nullptr, &error);
    if (!_source) {
        g_clear_error(&error);
        return;
    }
    g_source_attach(_source, _context);
    _port = gst_rtsp_server_get_bound_port(_server);
    _thread = std::thread([this] {
        g_main_context_push_thread_default(_context);
        g_main_loop_run(_loop);
        g_main_context_pop_thread_default(_context);
    });
}

TestRtspServer::~TestRtspServer()
{
    if (_thread.joinable()) {
        // Quitting from inside the loop: a quit before the loop has begun
        // to run would be lost.
        GSource* quit = g_idle_source_new();
        g_source_set_callback(
            quit,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            _loop, nullptr);
        g_source_attach(quit, _context);
        g_source_unref(quit);
        _thread.join();
    }
    // Null where the constructor stopped early.
    if (_source) {
        g_source_destroy(_source);
        g_source_unref(_source);
    }
    // Sessions the server still holds end with it.
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(_server);
    gst_rtsp_session_pool_cleanup(pool);
    g_object_unref(pool);
    g_object_unref(_server);
    g_main_loop_unref(_loop);
    g_main_context_unref(_context);
}

QString TestRtspServer::uri(const QString& path) const
{
    return QStringLiteral("rtsp://127.0.0.1:%1%2").arg(_port).arg(path);
}
