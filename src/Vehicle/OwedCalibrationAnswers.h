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
// ArduCopter accepts a compass-motor start at once and then runs the
// motors, reporting the run's status, until a COMMAND_ACK of the station, a
// compass fault or a disarm ends it. It then sends a second ACCEPTED, the
// run's closing answer, followed by the text that names the outcome. It
// reads commands during the run and refuses every calibration start at
// once, so while a run goes an ACCEPTED is its closing answer, and any other
// answer is a start's or the queue's. Nothing answers the station's
// COMMAND_ACK itself: while the vehicle shows that it still runs a run the
// station ended, or the closing answer does not come, the end goes out again.
class OwedCalibrationAnswers
{
public:
    // The longest a start stays owed, and a run is followed, however often
    // the vehicle says it still works; an honest compass-motor run, the
    // longest, is over within a few minutes.
    static constexpr qint64 longestOwedMsecs = 10 * 60 * 1000;
    // How often the station sends the end of a run again: the motors run
    // until an end reaches the vehicle, and a lost one leaves them running.
    static constexpr int runEndRepeats = 3;

    // What a calibration answer was.
    struct Taken {
        // The start it answers; 0 for the closing answer of a run that no
        // start of this station began.
        int request = 0;
        // A run's closing answer: the text naming its outcome follows.
        bool closesRun = false;
    };

    // What ended without its answer by a deadline.
    struct Expired {
        QList<int> starts;
        // A run given up: its closing answer or outcome did not come,
        // however often the station sent its end; or, for a run no start of
        // this station began (0), the vehicle stopped reporting it.
        std::optional<int> run;
        // The station is to send the end of a run (again): a run of its own
        // that the vehicle stopped reporting, or that outlived its bound, is
        // ended as Next ends it, and an end whose closing answer did not
        // come may have been lost.
        bool endRun = false;
    };

    // What a status report of a run showed.
    struct RunReport {
        // The owed compass-motor start whose acceptance was lost, which
        // began the run; 0 for none.
        int startTaken = 0;
        // The vehicle still runs a run the station ended, later than it
        // leaves one: the end was lost, and is to go out again.
        bool endLost = false;
    };

    // How long a run goes without a status report before the station ends
    // it; how long its closing answer, with its outcome text, may take once
    // the station ended the run or the vehicle sent it; and how late after
    // the station's end a status report of the run still comes from a
    // vehicle that got the end.
    void setRunMsecs(int statusMsecs, int closingMsecs, int leaveMsecs);

    // A start went out under its request; beginsRun for a compass-motor start.
    void owe(int request, int answerMsecs, bool beginsRun, qint64 now);
    // Whether a start sent now would have an owed answer first: a start's,
    // or the closing answer of a run that the station ended. A run going on
    // owes none: the vehicle refuses a start at once meanwhile.
    bool owesAny() const;
    // All that the matching needs of an answer's result.
    enum class Answer { InProgress, Accepted, Refused };

    // The request an answer answers; none when it is the command queue's. A
    // progress answer keeps the start owed, with its deadline anew; the
    // acceptance of a compass-motor start begins its run.
    std::optional<Taken> takeAnswer(Answer answer, qint64 now);
    // The vehicle reports a run's status: the run goes on, its deadline anew.
    // An owed compass-motor start whose acceptance was lost begins its run
    // so.
    RunReport runReported(qint64 now);
    // The station sent the COMMAND_ACK that ends the run of the request (or
    // of its start, not yet answered): the closing answer is owed from now.
    void runEndedByStation(int request, qint64 now);
    // Whether the closing answer came and the text naming the outcome is due.
    bool awaitsRunOutcome() const;
    // The outcome came: the run is over. Returns its request, 0 for none.
    int takeRunOutcome();
    // What passed its deadline; a run whose end is to go out (again) waits
    // for its closing answer anew.
    Expired takeExpired(qint64 now);
    Expired takeAll();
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
        // The station ended the run before the start's acceptance came.
        bool runEnded = false;
    };

    enum class RunPhase {
        // The vehicle runs the motors; its status reports renew the deadline.
        Going,
        // The station ended it: the closing answer is owed.
        EndedByStation,
        // The closing answer came: the outcome text is owed.
        Closed,
    };

    struct Run
    {
        int request = 0;
        RunPhase phase = RunPhase::Going;
        qint64 deadline = 0;
        qint64 latestDeadline = 0;
        // When the station last sent the end, and how often it sent it again.
        qint64 endSent = 0;
        int endRepeats = 0;
    };

    static void _renew(Owed& owed, qint64 now);
    void _beginRun(const Owed& start, qint64 now);
    void _renewRun(qint64 now);
    // The station sends the end now: the closing answer is owed from now.
    void _endRun(qint64 now);
    bool _mayEndRunAgain() const;
    void _endRunAgain(qint64 now);

    QList<Owed> _owed;
    std::optional<Run> _run;
    int _runStatusMsecs = 0;
    int _runClosingMsecs = 0;
    int _runLeaveMsecs = 0;
};
