#pragma once

#include <QtGlobal>

#include <optional>

// ArduCopter's compass-motor run, as the station follows it. ArduCopter
// accepts a compass-motor start at once and then runs the motors, reporting
// the run's status, until a COMMAND_ACK of the station, a compass fault or a
// disarm ends it. It then sends a second ACCEPTED, the run's closing answer,
// and the text that names the outcome. The text goes out from inside the
// run's routine and the closing answer once it returns, so, on a link that
// reorders or delays them, the text may come first: once the station ended
// the run, or the vehicle ended it and stopped reporting, either order ends
// it. It reads commands during the
// run and refuses every calibration start at once, so while a run goes an
// ACCEPTED is its closing answer, and any other answer is a start's or the
// command queue's. Nothing answers the station's COMMAND_ACK itself: while
// the vehicle shows that it still runs a run the station ended, or the
// closing answer does not come, the end goes out again: on every report
// that shows the run still going, for as long as the run is the station's
// to follow, and a few times into silence.
//
// A run of the station's that went silent after its end, as when the link
// is down both ways, is given up after a few ends, but the vehicle may
// still run it: when its reports come back, the station ends it again, and
// again while they go on, as a radio that recovers its downlink first has
// them do before any end gets through. Times are monotonic milliseconds.
class CompassMotorRun
{
public:
    // How often the station sends the end of a run again while the vehicle
    // is silent: the motors run until an end reaches the vehicle, and a lost
    // one leaves them running. A vehicle that reports the run has its end
    // sent again however often, up to the run's bound.
    static constexpr int endRepeats = 3;

    // A run that is over: the start that began it, 0 for a run that no
    // start of this station began, and the outcome its text named.
    struct Ended {
        int request = 0;
        int outcome = 0;
        // The run was given up while the link was lost, and ended once the
        // link returned.
        bool afterLinkReturned = false;
    };

    // What passed its deadline.
    struct Expired {
        // A run given up: its closing answer or outcome did not come,
        // however often the station sent its end; or, for a run no start of
        // this station began (0), the vehicle stopped reporting it.
        std::optional<int> givenUp;
        // The station is to send the end of the run (again): a run of its
        // own that the vehicle stopped reporting, or that outlived its
        // bound, is ended as Next ends it, and an end whose closing answer
        // did not come may have been lost.
        bool endRun = false;
    };

    // How long a run goes without a status report before the station ends
    // it; how long its closing answer, with its outcome text, may take once
    // the station ended the run or the vehicle sent it; and how late after
    // the station's end a status report of the run still comes from a
    // vehicle that got the end.
    void setMsecs(int statusMsecs, int closingMsecs, int leaveMsecs);

    // A start of the station began the run, its acceptance came or its
    // report showed it; the run is followed until latestDeadline.
    void begin(int request, qint64 latestDeadline, qint64 now);
    // Whether the vehicle is known to be in a run, or to close one.
    bool follows() const { return _run.has_value(); }
    // Whether a start sent now would have the run's closing answer first: a
    // run that the station ended. A run going on owes none: the vehicle
    // refuses a start at once meanwhile.
    bool owesClosingAnswer() const;
    // Whether an ACCEPTED now is the run's closing answer.
    bool awaitsClosingAnswer() const;
    // The closing answer came: the run is over if the text naming its
    // outcome came first, else that text is due.
    std::optional<Ended> takeClosingAnswer(qint64 now);
    // The vehicle reports a run's status: the run goes on, its deadline
    // anew. A report of a run not followed is of the station's run given up
    // while the vehicle was silent, which is then ended, or else of a run
    // that no start of this station began. Returns whether the end is to go
    // out (again): the vehicle still runs a run the station ended, later
    // than it leaves one and within the run's bound, or a run of the
    // station's given up.
    bool reported(qint64 now);
    // The station sent the COMMAND_ACK that ends the run of the request (or
    // of its start, not yet answered): the closing answer is owed from now.
    void endByStation(int request, qint64 now);
    // A text named the run's outcome: the run is over once its closing
    // answer came too. While the run goes, the text is its outcome only if
    // the vehicle ended the run itself: its closing answer then comes
    // before any report.
    std::optional<Ended> takeOutcome(int outcome);
    // What passed its deadline; a run whose end is to go out (again) waits
    // for its closing answer anew.
    Expired takeExpired(qint64 now);
    // The run given up, if one is followed; a run given up before is
    // forgotten.
    std::optional<int> takeAll();
    // When the run's deadline passes; none while no run is followed.
    std::optional<qint64> deadline() const;

private:
    enum class Phase {
        // The vehicle runs the motors; its status reports renew the deadline.
        Going,
        // The station ended it: the closing answer is owed.
        EndedByStation,
        // The closing answer came: the outcome text is owed.
        Closed,
        // The outcome text of a run the station ended came: the closing
        // answer is owed.
        OutcomeCame,
    };

    struct Run
    {
        int request = 0;
        Phase phase = Phase::Going;
        qint64 deadline = 0;
        qint64 latestDeadline = 0;
        // When the station last sent the end, and how often it sent it again
        // since the vehicle last showed that it still runs the run.
        qint64 endSent = 0;
        int endRepeats = 0;
        // The vehicle reported the run after the station last sent the end.
        bool reportedSinceEnd = false;
        int outcome = 0;
        // The outcome a text named while the run went: the vehicle may have
        // ended the run itself and sent its closing answer after the text.
        std::optional<int> outcomeWhileGoing;
        bool afterLinkReturned = false;
    };

    // A run of the station's given up while the vehicle was silent: it is
    // the station's for as long as the station would have followed it.
    struct LostRun
    {
        int request = 0;
        qint64 latestDeadline = 0;
    };

    void _renew(qint64 now);
    // The station sends the end now: the closing answer is owed from now.
    void _end(qint64 now);
    bool _mayEndAgain() const;
    void _endAgain(qint64 now);
    bool _reportedAfterItsEnd(qint64 now) const;
    bool _resumeLost(qint64 now);
    Ended _takeEnded(int outcome);
    int _takeRequest();

    std::optional<Run> _run;
    std::optional<LostRun> _lost;
    // The start the station ended before its acceptance came.
    int _endedBeforeBegun = 0;
    int _statusMsecs = 0;
    int _closingMsecs = 0;
    int _leaveMsecs = 0;
};
