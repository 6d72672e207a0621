#pragma once

#include "MAVLinkLib.h"

#include <QObject>
#include <QString>

// One video stream of a MAVLink camera as its VIDEO_STREAM_INFORMATION
// describes it; VIDEO_STREAM_STATUS keeps its state fresh. Its identity
// (id, name, address, type) never changes after it is made.
class TavVideoStreamInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString uri READ uri NOTIFY infoChanged)
    Q_PROPERTY(QString name READ name NOTIFY infoChanged)
    Q_PROPERTY(int streamID READ streamID NOTIFY infoChanged)
    Q_PROPERTY(int type READ type NOTIFY infoChanged)
    Q_PROPERTY(qreal aspectRatio READ aspectRatio NOTIFY infoChanged)
    Q_PROPERTY(qreal hfov READ hfov NOTIFY infoChanged)
    Q_PROPERTY(bool isThermal READ isThermal NOTIFY infoChanged)

public:
    TavVideoStreamInfo(QObject* parent, const mavlink_video_stream_information_t& info);

    QString uri() const;
    QString name() const;
    int streamID() const { return _info.stream_id; }
    int type() const { return _info.type; }
    qreal aspectRatio() const;
    qreal hfov() const { return _info.hfov; }
    bool isThermal() const { return (_info.flags & VIDEO_STREAM_STATUS_FLAGS_THERMAL) != 0; }

    // Takes the state a VIDEO_STREAM_STATUS reports; true when any of it changed.
    bool update(const mavlink_video_stream_status_t& status);

signals:
    void infoChanged();

private:
    mavlink_video_stream_information_t _info;
};
