#pragma once

#include <QString>

#include <gst/gst.h>

// A stream sender on 127.0.0.1 built from a pipeline description.
class TestStreamSender
{
public:
    explicit TestStreamSender(const QString& description);
    ~TestStreamSender();

    bool play();
    void halt();
    bool isValid() const { return _pipeline != nullptr; }
    // The port a server element of the pipeline listens on, once playing.
    int currentPort(const char* elementName) const;

private:
    GstElement* _pipeline = nullptr;
};
