#pragma once

#include <QList>

#include <optional>

// The answers a vehicle owes to the calibration starts sent to it. A start
// goes out beside the command queue, and its answer, a COMMAND_ACK, names
// only the command. A start goes out only while no answer is owed, so, as
// the vehicle answers in order, an answer is the oldest owed start's, or the
// command queue's calibration command's when no start is owed. A start stays
// owed until its answer comes or its deadline, the vehicle's slowest honest
// answer of the kind, passes. Times are monotonic milliseconds.
//
// An accepted compass-motor start begins a run, which the vehicle follows
// beside this queue (CompassMotorRun): while the run is to close, an
// ACCEPTED is its closing answer, not a start's.
class OwedCalibrationAnswers
{
public:
    // The longest a start stays owed, and a run is followed, however often
    // the vehicle says it still works; an honest compass-motor run, the
    // longest, is over within a few minutes.
    static constexpr qint64 longestOwedMsecs = 10 * 60 * 1000;

    // All that the matching needs of an answer's result.
    enum class Answer { InProgress, Accepted, Refused };

    // The start an answer answered.
    struct Taken {
        int request = 0;
        // A compass-motor start whose run began: the run is followed until
        // the start's own bound.
        bool beginsRun = false;
        qint64 latestDeadline = 0;
    };

    // A start went out under its request; beginsRun for a compass-motor start.
    void owe(int request, int answerMsecs, bool beginsRun, qint64 now);
    bool owesAny() const { return !_owed.isEmpty(); }
    // The start an answer answers; none when it is the command queue's. A
    // progress answer keeps the start owed, with its deadline anew.
    std::optional<Taken> takeAnswer(Answer answer, qint64 now);
    // The vehicle reports a compass-motor run while a compass-motor start is
    // owed: the start's acceptance was lost, and the start began the run.
    std::optional<Taken> takeRunStart();
    // The starts whose deadline passed.
    QList<int> takeExpired(qint64 now);
    QList<int> takeAll();
    // When the first of the deadlines passes; none while nothing is owed.
    std::optional<qint64> nextDeadline() const;

private:
    struct Owed
    {
        int request = 0;
        int answerMsecs = 0;
        qint64 deadline = 0;
        qint64 latestDeadline = 0;
        bool beginsRun = false;
    };

    static void _renew(Owed& owed, qint64 now);

    QList<Owed> _owed;
};
