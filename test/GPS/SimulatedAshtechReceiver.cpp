/*
 * Plays an Ashtech GPS receiver behind a pseudo-terminal. Bytes from the link go through answer(),
 * which cuts them into commands and collects the replies, while a timer streams sentences on its
 * own. The two paths meet in the survey countdown and the corrections switch: commands set them
 * and the stream acts on them. answer() needs no link and so works without open(); the stream
 * starts only once the link has opened.
 */
#include "SimulatedAshtechReceiver.h"

#include "GPSTestPort.h"
#include "RTCMTestFrames.h"
#include "SimulatedPtyLink.h"

#include <QTimer>

SimulatedAshtechReceiver::SimulatedAshtechReceiver(QObject* parent)
    : QObject(parent)
{
}

SimulatedAshtechReceiver::~SimulatedAshtechReceiver() = default;

bool SimulatedAshtechReceiver::open(QString& errorString)
{
    _link = new SimulatedPtyLink(this);
    if (!_link->open(errorString)) {
        return false;
    }
    connect(_link, &SimulatedPtyLink::bytesReceived, this, &SimulatedAshtechReceiver::_bytesReceived);
    _streamTimer = new QTimer(this);
    connect(_streamTimer, &QTimer::timeout, this, &SimulatedAshtechReceiver::_stream);
    _streamTimer->start(_streamIntervalMs);
    return true;
}

QString SimulatedAshtechReceiver::portName() const
{
    return _link ? _link->portName() : QString();
}

QByteArray SimulatedAshtechReceiver::positionSentence()
{
    return GPSTestPort::sentence(
        "$PASHR,POS,0,12,120000.00,4730.0000000,N,00830.0000000,E,500.000,,90.0,1.944,0.5,1.5,0.9,1.2,1.0,");
}

QByteArray SimulatedAshtechReceiver::satellitesSentence()
{
    return GPSTestPort::sentence("$GPGSV,1,1,03,05,45,180,40,13,30,90,35,21,60,270,42");
}

QByteArray SimulatedAshtechReceiver::surveyFinished(bool failed)
{
    return GPSTestPort::sentence(failed ? "$PASHR,RECEIPT,POS,AVG,FINISHED,ERR"
                                            : "$PASHR,RECEIPT,POS,AVG,FINISHED,180,OK,4730.0000000,S,00830.0000000,"
                                              "W,512.250");
}

QList<int> SimulatedAshtechReceiver::frameSizes()
{
    return {6, 100, 179, 180, 500, 720};
}

QByteArray SimulatedAshtechReceiver::answer(const QByteArray& written)
{
    // Input may arrive in pieces, so an unfinished command waits here for its line end: "$PASHQ,"
    // and then "PRT\r\n" make one command.
    _pendingInput += written;
    QByteArray reply;
    int end = -1;
    while ((end = _pendingInput.indexOf("\r\n")) >= 0) {
        const QByteArray command = _pendingInput.left(end);
        _pendingInput.remove(0, end + 2);
        emit commandReceived(command);
        // A silent receiver skips _answerCommand(), so the commands it hears change neither the
        // survey nor the corrections.
        if (!_silent) {
            reply += _answerCommand(command);
        }
    }
    return reply;
}

QByteArray SimulatedAshtechReceiver::_answerCommand(const QByteArray& command)
{
    if (command == "$PASHQ,PRT") {
        return GPSTestPort::sentence(QByteArray("$PASHR,PRT,") + _port + ",9");
    }
    if (command == "$PASHQ,RID") {
        return GPSTestPort::sentence("$PASHR,RID," + _identification);
    }
    if (command.startsWith("$PASHS,POS,AVG,")) {
        _surveyLeft = _surveySentences;
        // A new survey stops the corrections until they are asked for again.
        _correctionsOn = false;
        return GPSTestPort::sentence("$PASHR,RECEIPT,POS,AVG,STARTED");
    }
    // No return here: the command goes on to the general $PASHS branch for its acknowledgement.
    if (command.startsWith("$PASHS,RT3,1087,")) {
        _correctionsOn = true;
    }
    if (command.startsWith("$PASHS,")) {
        return GPSTestPort::sentence("$PASHR,ACK");
    }
    return GPSTestPort::sentence("$PASHR,NAK");
}

void SimulatedAshtechReceiver::_bytesReceived(const QByteArray& bytes)
{
    _write(answer(bytes));
}

void SimulatedAshtechReceiver::_write(const QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        _link->writeBytes(bytes);
    }
}

void SimulatedAshtechReceiver::_stream()
{
    if (_silent) {
        return;
    }
    QByteArray bytes = positionSentence() + satellitesSentence();
    // The count runs down to 0, where the result is added, and on to -1, which means no survey.
    // With 3 sentences set, three ticks send no result and the fourth adds it.
    if (_surveyLeft == 0) {
        bytes += surveyFinished(_surveyFails);
    }
    if (_surveyLeft >= 0) {
        --_surveyLeft;
    }
    if (_correctionsOn) {
        const QList<int> sizes = frameSizes();
        const QByteArray frame = RTCMTestFrames::frameOfSize(sizes[_framesSent % sizes.size()], _framesSent);
        ++_framesSent;
        bytes += frame;
        emit rtcmFrameSent(frame);
    }
    _write(bytes);
}
