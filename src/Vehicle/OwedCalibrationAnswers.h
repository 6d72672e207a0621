#pragma once

#include <QList>

#include <optional>

// The answers a vehicle owes to the calibration starts sent to it. A start
// goes out beside the command queue, and its answer, a COMMAND_ACK, names
// only the command. The vehicle answers in order: an answer is the oldest
// owed start's, unless the command queue's calibration command went out
// before that start and is still unanswered. A start stays owed until its
// answer comes or its deadline, the vehicle's slowest honest answer of the
// kind, passes. Times are monotonic milliseconds.
class OwedCalibrationAnswers
{
public:
    // The longest a start stays owed, however often the vehicle says it
    // still works on it; an honest compass-motor run, the longest, is over
    // within a few minutes.
    static constexpr qint64 longestOwedMsecs = 10 * 60 * 1000;

    // A start of the kind went out; returns its request, never 0.
    int owe(int kind, int answerMsecs, bool queuedCommandFirst, qint64 now);
    bool owesAny() const { return !_owed.isEmpty(); }
    // The request a calibration answer answers, none when it is the command
    // queue's. A progress answer keeps the start owed, with its deadline anew.
    std::optional<int> takeAnswer(bool inProgress, qint64 now);
    // The command queue's calibration command got its answer or was given
    // up: the next answer is a start's again.
    void queuedCommandEnded();
    // The vehicle shows that it works on the starts of the kind: their
    // deadlines anew.
    void renewKind(int kind, qint64 now);
    // The starts whose answer can no longer come by now, oldest first.
    QList<int> takeExpired(qint64 now);
    QList<int> takeAll();
    // When the first of the deadlines passes; none while nothing is owed.
    std::optional<qint64> nextDeadline() const;

private:
    struct Owed
    {
        int request = 0;
        int kind = 0;
        int answerMsecs = 0;
        qint64 deadline = 0;
        qint64 latestDeadline = 0;
        bool queuedCommandFirst = false;
    };

    static void _renew(Owed& owed, qint64 now);

    QList<Owed> _owed;
    int _lastRequest = 0;
};
