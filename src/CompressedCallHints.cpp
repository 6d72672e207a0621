#include "CompressedCallHints.h"

#include <QMutexLocker>

#include <private/qobject_p.h>
#include <private/qthread_p.h>

QPostEvent* CompressedCallHints::pendingCallFor(QPostEventList* postedEvents, QObject* receiver,
                                                const QMetaCallEvent* call)
{
    const _CallKey key = _keyOf(receiver, call);
    QMutexLocker locker(&_mutex);
    _ListHints& hints = _hints[postedEvents];

    const auto hint = hints.find(key);
    if (hint != hints.end() && _holds(postedEvents, key, *hint)) {
        hint->event = call;
        return &(*postedEvents)[hint->index];
    }

    const int pendingIndex = _find(postedEvents, key);
    if (hints.size() > qMax(_minimumHintsToPrune, 2 * postedEvents->size())) {
        _pruneStale(postedEvents, hints);
    }
    if (pendingIndex == -1) {
        // A call posted anew has normal priority, which Qt appends; where it
        // inserts by priority instead, the hint fails its check and costs
        // one walk of the list.
        hints.insert(key, {postedEvents->size(), call});
        return nullptr;
    }
    hints.insert(key, {pendingIndex, call});
    return &(*postedEvents)[pendingIndex];
}

CompressedCallHints::_CallKey CompressedCallHints::_keyOf(QObject* receiver, const QMetaCallEvent* call)
{
    return {receiver, call->sender(), call->signalId(), call->id()};
}

bool CompressedCallHints::_isPendingCall(const QPostEvent& posted, const _CallKey& key)
{
    // Qt clears the event of an entry it has delivered or removed.
    if (posted.receiver != key.receiver || !posted.event || posted.event->type() != QEvent::MetaCall) {
        return false;
    }
    const auto* pendingCall = static_cast<const QMetaCallEvent*>(posted.event);
    return pendingCall->sender() == key.sender && pendingCall->signalId() == key.signalId &&
           pendingCall->id() == key.methodId;
}

bool CompressedCallHints::_holds(const QPostEventList* postedEvents, const _CallKey& key, const _Hint& hint)
{
    // Only the list's own entry is read: the hinted event may have been
    // delivered and freed since.
    if (hint.index >= postedEvents->size()) {
        return false;
    }
    const QPostEvent& posted = postedEvents->at(hint.index);
    return posted.event == hint.event && _isPendingCall(posted, key);
}

int CompressedCallHints::_find(const QPostEventList* postedEvents, const _CallKey& key)
{
    for (int index = 0; index < postedEvents->size(); ++index) {
        if (_isPendingCall(postedEvents->at(index), key)) {
            return index;
        }
    }
    return -1;
}

void CompressedCallHints::_pruneStale(const QPostEventList* postedEvents, _ListHints& hints)
{
    for (auto hint = hints.begin(); hint != hints.end();) {
        hint = _holds(postedEvents, hint.key(), *hint) ? std::next(hint) : hints.erase(hint);
    }
}
