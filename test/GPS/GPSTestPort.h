#pragma once

#include "GPSHelper.h"
#include "GPSRecords.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QMetaType>

#include <functional>

// The serial port as a driver sees it through its callback, without a
// thread: reads come from a queue the test fills, every write is kept, and
// a read that finds the queue empty moves the clock on by its wait, so that
// waits end without time passing.
class GPSTestPort
{
public:
    // Answers what the driver wrote with what it then reads.
    using Responder = std::function<QByteArray(const QByteArray& written)>;

    static QByteArray sentence(const QByteArray& body, bool lowerCaseChecksum = false);

    void queue(const QByteArray& bytes) { _reads.append(bytes); }
    void setResponder(Responder responder) { _responder = std::move(responder); }

    uint64_t now() const { return _now; }
    // The rate the driver last set; 0 before it set one.
    unsigned baudRate() const { return _baudRate; }
    void advance(uint64_t usec) { _now += usec; }

    QByteArray written() const { return _written; }
    QByteArrayList frames() const { return _frames; }
    QList<SurveyInStatusRecord> statuses() const { return _statuses; }
    int64_t clockSeconds() const { return _clockSeconds; }

    static int callback(GPSCallbackType type, void* data, int length, void* user);

private:
    int _handle(GPSCallbackType type, void* data, int length);

    QByteArrayList _reads;
    QByteArray _written;
    QByteArrayList _frames;
    QList<SurveyInStatusRecord> _statuses;
    Responder _responder;
    // Far from 0, which the driver takes as "no survey-in".
    uint64_t _now = 1000000000;
    int64_t _clockSeconds = 0;
    unsigned _baudRate = 0;
};

// One value of a decoded position, as the driver tests read it out of a record
// in their data tables.
using PositionField = std::function<double(const GPSPositionRecord&)>;
Q_DECLARE_METATYPE(PositionField)
