#pragma once

#include <QString>

#include <glib.h>

#include <thread>

// Declared here without the server's header: GLib's D-Bus declarations in it
// clash with Qt's keywords in the tests that include this one.
typedef struct _GstRTSPServer GstRTSPServer;

// An RTSP server on a free 127.0.0.1 port, serving one pipeline description
// at one path. It runs its own main loop on a thread of its own, so that it
// answers whatever the test thread is waiting for.
class TestRtspServer
{
public:
    TestRtspServer(const QString& path, const QString& launch);
    ~TestRtspServer();

    TestRtspServer(const TestRtspServer&) = delete;
    TestRtspServer& operator=(const TestRtspServer&) = delete;

    bool isListening() const { return _port > 0; }
    QString uri(const QString& path) const;

private:
    GMainContext* _context = nullptr;
    GMainLoop* _loop = nullptr;
    GstRTSPServer* _server = nullptr;
    GSource* _source = nullptr;
    int _port = 0;
    std::thread _thread;
};
