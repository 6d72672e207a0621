#include "UnansweredSends.h"

#include <algorithm>
#include <utility>

void UnansweredSends::add(const QVariant& value, quint64 write)
{
    _sends.append(Send{value, write});
    if (_sends.size() > capacity) {
        // A peer that is slow to answer may still answer it; by its place,
        // that answer is still the dropped send's, not the next one's.
        if (_sends.first().awaited()) {
            ++_droppedAwaited;
            _droppedWrite = _sends.first().write;
        }
        _sends.removeFirst();
    }
}

void UnansweredSends::timedOut()
{
    QList<Send> kept;
    for (const Send& send : std::as_const(_sends)) {
        if (!send.waitedOut) {
            kept.append(send);
            kept.last().waitedOut = true;
        }
    }
    _sends = kept;
    _droppedAwaited = 0;
}

quint64 UnansweredSends::takeAnswered(const QVariant& carried)
{
    if (carried.isValid()) {
        const auto answerableEnd = _answerableEnd();
        const auto answered = std::find_if(_sends.begin(), answerableEnd,
                                           [&carried](const Send& send) { return send.value == carried; });
        if (answered != answerableEnd) {
            return _takeCarrying(answered, answerableEnd, carried);
        }
    }
    return _takeByPlace();
}

QList<UnansweredSends::Send>::iterator UnansweredSends::_answerableEnd()
{
    if (_carried == Carried::Taken) {
        return _sends.end();
    }
    // A send dropped for room is older than every send kept.
    if (_droppedAwaited > 0) {
        return _sends.begin();
    }
    const auto awaited = std::find_if(_sends.begin(), _sends.end(), [](const Send& send) { return send.awaited(); });
    return awaited == _sends.end() ? awaited : awaited + 1;
}

quint64 UnansweredSends::_takeCarrying(QList<Send>::iterator answered, QList<Send>::iterator answerableEnd,
                                       const QVariant& carried)
{
    const auto carries = [&carried](const Send& send) { return send.value == carried; };
    // When every send this may answer carries the value, the peer holds it
    // whichever of them this answers, and so it holds what the latest of
    // them asks for; it answers one that had no answer yet rather than one
    // that may have. A send of another value among them may have changed
    // what the peer holds after the one answered.
    if (std::all_of(answered, answerableEnd, carries)) {
        const auto unanswered =
            std::find_if(answered, answerableEnd, [](const Send& send) { return !send.maybeAnswered; });
        const quint64 latestWrite = (answerableEnd - 1)->write;
        return _take(unanswered != answerableEnd ? unanswered : answered, latestWrite);
    }
    return _take(answered, answered->write);
}

quint64 UnansweredSends::_take(QList<Send>::iterator answered, quint64 write)
{
    const bool expected = answered->awaited();
    const QVariant value = answered->value;
    _sends = _sends.mid(int(answered - _sends.begin()) + 1);
    _droppedAwaited = 0;
    // A late answer, or the answer of the next send of that value: of the
    // two answers only one is still to come, if any.
    if (!expected) {
        const auto next = std::find_if(_sends.begin(), _sends.end(), [&value](const Send& send) {
            return send.awaited() && send.value == value;
        });
        if (next != _sends.end()) {
            next->maybeAnswered = true;
        }
    }
    return write;
}

quint64 UnansweredSends::_takeByPlace()
{
    if (_droppedAwaited > 0) {
        --_droppedAwaited;
        return _droppedWrite;
    }
    const auto answered = std::find_if(_sends.begin(), _sends.end(), [](const Send& send) { return send.awaited(); });
    if (answered == _sends.end()) {
        return 0;
    }
    // Should this answer not be the send's own (a duplicate, or the peer
    // changing the value on its own), its own may still come.
    answered->maybeAnswered = true;
    return answered->write;
}
