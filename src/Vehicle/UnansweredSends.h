#pragma once

#include <QList>
#include <QVariant>

// The sends of one value to a peer that answers each of them: a parameter
// write, a camera setting write. Every send belongs to a write (a change by
// the user, numbered from 1); the sends outlive their write, so that their
// late answers are not taken for a later write's. An answer that carries a
// send's value answers the oldest such send it may be the answer of, and
// the sends before it will get no answer any more: they or their answers
// were lost. When every send it may be the answer of from that one on
// carries the value, the peer holds that value whichever of them it
// answers, and the answer ends the latest of their writes. Any other answer
// (a refusal, a value the peer chose instead) answers the oldest send still
// awaited.
class UnansweredSends
{
public:
    // What the value an answer carries says of the peer.
    enum class Carried {
        // The value the peer holds, whether it took the send's or kept its
        // own; the answers come in the order of the sends. A send after
        // the oldest awaited one is not answered before it: that one may be
        // the send refused.
        Held,
        // Only ever a value the peer took: a refusal carries none. The
        // answer of a slow send may come after a later send's.
        Taken,
    };

    // Sends kept; an older one still awaited is only counted.
    static constexpr int capacity = 16;

    explicit UnansweredSends(Carried carried = Carried::Held)
        : _carried(carried)
    {
    }

    void add(const QVariant& value, quint64 write);
    // Every send so far had time for its answer: one that still comes is
    // known by the value it carries, and no other answer is taken for it.
    // One that had such a time before gets no answer any more. Not for a
    // peer that answers every send, if late.
    void timedOut();
    // Takes the send the answer answers and returns its write, 0 for none.
    // The value carried is invalid for an answer that carries no value sent.
    quint64 takeAnswered(const QVariant& carried);

private:
    struct Send
    {
        QVariant value;
        quint64 write = 0;
        // It may have had its answer already: one of its place, or one its
        // value shares with an earlier send. Its value is kept, as a late
        // answer carrying it may still be its own.
        bool maybeAnswered = false;
        // It went a whole wait without an answer.
        bool waitedOut = false;

        // Its answer is still expected in order.
        bool awaited() const { return !maybeAnswered && !waitedOut; }
    };

    // The send after the last one an answer may be the answer of.
    QList<Send>::iterator _answerableEnd();
    quint64 _takeCarrying(QList<Send>::iterator answered, QList<Send>::iterator answerableEnd,
                          const QVariant& carried);
    // Takes the sends up to the one answered, for that write.
    quint64 _take(QList<Send>::iterator answered, quint64 write);
    quint64 _takeByPlace();

    Carried _carried;
    QList<Send> _sends;
    // Sends dropped for room while still awaited, all older than those
    // kept, and the latest write among them.
    int _droppedAwaited = 0;
    quint64 _droppedWrite = 0;
};
