#pragma once

#include <QList>
#include <QVariant>

// The sends of one value to a peer that answers each of them, in order,
// with the value it then holds: a parameter write, a camera setting write.
// Every send belongs to a write (a change by the user, numbered from 1);
// the sends outlive their write, so that their late answers are not taken
// for a later write's. An answer that carries a send's value answers the
// oldest such send, and the sends before it will get no answer any more:
// they or their answers were lost. Any other answer (a refusal, a value the
// peer chose instead) answers the oldest send still awaited.
class UnansweredSends
{
public:
    // Sends kept; older ones are long answered or lost.
    static constexpr int capacity = 16;

    void add(const QVariant& value, quint64 write);
    // Every send so far had time for its answer: one that still comes is
    // known by the value it carries, and no other answer is taken for it.
    void timedOut();
    // Takes the send the answer answers and returns its write, 0 for none.
    // The value carried is invalid for an answer that carries no value sent.
    quint64 takeAnswered(const QVariant& carried);

private:
    struct Send
    {
        QVariant value;
        quint64 write = 0;
        // Its answer is still expected in order. A send answered by its
        // place in the order only, or timed out, keeps its value: a late
        // answer carrying it may still be its own.
        bool awaited = true;
    };

    QList<Send> _sends;
};
