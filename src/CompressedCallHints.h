#pragma once

#include <QHash>
#include <QMutex>

class QEvent;
class QMetaCallEvent;
class QObject;
class QPostEvent;
class QPostEventList;

// Remembers where in a thread's posted-event list the pending queued call of
// a compressed signal sits, so that compressing the next call of a burst
// does not walk every pending event of the thread. A hint is only trusted
// after checking it against the list; Qt moves entries when it delivers,
// compacts or inserts by priority, and then the list is walked once.
// Called from any thread, always under the lock of the list it is given.
class CompressedCallHints
{
public:
    // The pending call of the same receiver, sender, signal and slot that
    // call replaces, or nullptr when call goes to the end of the list as a
    // new event. Either way, where call ends up is remembered.
    QPostEvent* pendingCallFor(QPostEventList* postedEvents, QObject* receiver, const QMetaCallEvent* call);

private:
    struct _CallKey
    {
        const QObject* receiver;
        const QObject* sender;
        int signalId;
        int methodId;

        friend bool operator==(const _CallKey& first, const _CallKey& second)
        {
            return first.receiver == second.receiver && first.sender == second.sender &&
                   first.signalId == second.signalId && first.methodId == second.methodId;
        }
        friend uint qHash(const _CallKey& key, uint seed)
        {
            QtPrivate::QHashCombine combine;
            seed = combine(seed, key.receiver);
            seed = combine(seed, key.sender);
            seed = combine(seed, key.signalId);
            return combine(seed, key.methodId);
        }
    };

    struct _Hint
    {
        int index;
        const QEvent* event;
    };
    using _ListHints = QHash<_CallKey, _Hint>;

    static _CallKey _keyOf(QObject* receiver, const QMetaCallEvent* call);
    static bool _isPendingCall(const QPostEvent& posted, const _CallKey& key);
    static bool _holds(const QPostEventList* postedEvents, const _CallKey& key, const _Hint& hint);
    static int _find(const QPostEventList* postedEvents, const _CallKey& key);
    static void _pruneStale(const QPostEventList* postedEvents, _ListHints& hints);

    // Below this many hints for one list, stale ones are left alone; past it,
    // pruning when hints outnumber twice the list's events keeps the cost
    // of pruning proportional to the hints it drops.
    static constexpr int _minimumHintsToPrune = 64;

    // Guards the hints of every posted-event list: lists of different
    // threads are compressed concurrently.
    QMutex _mutex;
    QHash<const QPostEventList*, _ListHints> _hints;
};
