/*
 * Keeps its own copy of a stream's information message, from which the property getters read
 * directly. A later status message is merged into that copy by update(), which reports a change
 * through its result and does not emit infoChanged itself.
 */
#include "TavVideoStreamInfo.h"

#include <QQmlEngine>

namespace {

// The stream's texts are fixed-size fields that need not end in a NUL.
template<size_t N>
QString fieldText(const char (&field)[N])
{
    // A field filled to its last byte has no NUL, so the length is capped at N.
    return QString::fromUtf8(field, static_cast<int>(qstrnlen(field, N)));
}

template<typename Value>
bool takeIfChanged(Value& member, Value value)
{
    if (member == value) {
        return false;
    }
    member = value;
    return true;
}

} // namespace

TavVideoStreamInfo::TavVideoStreamInfo(QObject* parent, const mavlink_video_stream_information_t& info)
    : QObject(parent)
    , _info(info)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

QString TavVideoStreamInfo::uri() const
{
    return fieldText(_info.uri);
}

QString TavVideoStreamInfo::name() const
{
    return fieldText(_info.name);
}

qreal TavVideoStreamInfo::aspectRatio() const
{
    // Either size may be zero, and dividing by it must be avoided; 1920 by 1080 gives about 1.78.
    if (_info.resolution_h == 0 || _info.resolution_v == 0) {
        return 1.0;
    }
    return static_cast<qreal>(_info.resolution_h) / _info.resolution_v;
}

// The status's stream id is not compared, so the caller must pass one meant for this stream.
bool TavVideoStreamInfo::update(const mavlink_video_stream_status_t& status)
{
    // Every field is looked at: one change must not hide the next.
    bool changed = takeIfChanged(_info.hfov, status.hfov);
    // The call stands left of ||, since short-circuiting would otherwise skip it once changed is
    // true.
    changed = takeIfChanged(_info.flags, status.flags) || changed;
    changed = takeIfChanged(_info.bitrate, status.bitrate) || changed;
    changed = takeIfChanged(_info.rotation, status.rotation) || changed;
    changed = takeIfChanged(_info.framerate, status.framerate) || changed;
    changed = takeIfChanged(_info.resolution_h, status.resolution_h) || changed;
    changed = takeIfChanged(_info.resolution_v, status.resolution_v) || changed;
    return changed;
}
