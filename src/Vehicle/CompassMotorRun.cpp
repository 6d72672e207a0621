#include "CompassMotorRun.h"

#include "OwedCalibrationAnswers.h"

#include <algorithm>

void CompassMotorRun::setMsecs(int statusMsecs, int closingMsecs, int leaveMsecs)
{
    _statusMsecs = statusMsecs;
    _closingMsecs = closingMsecs;
    _leaveMsecs = leaveMsecs;
}

// A run the station ended before its start's acceptance came counts as
// ended from then on: a report later than the vehicle leaves a run shows
// that the end was lost.
void CompassMotorRun::begin(int request, qint64 latestDeadline, qint64 now)
{
    _run = Run{request, Phase::Going, 0, latestDeadline};
    if (request != 0 && request == _endedBeforeBegun) {
        _end(now);
    } else {
        _renew(now);
    }
    _endedBeforeBegun = 0;
    // The vehicle runs one run at a time: the one given up is over.
    _lost.reset();
}

bool CompassMotorRun::owesClosingAnswer() const
{
    return _run && _run->phase != Phase::Going;
}

bool CompassMotorRun::awaitsClosingAnswer() const
{
    return _run && _run->phase != Phase::Closed;
}

std::optional<CompassMotorRun::Ended> CompassMotorRun::takeClosingAnswer(qint64 now)
{
    if (_run->phase == Phase::OutcomeCame) {
        return _takeEnded(_run->outcome);
    }
    if (_run->phase == Phase::Going && _run->outcomeWhileGoing) {
        return _takeEnded(*_run->outcomeWhileGoing);
    }
    _run->phase = Phase::Closed;
    _run->deadline = now + _closingMsecs;
    return std::nullopt;
}

bool CompassMotorRun::reported(qint64 now)
{
    if (!_run) {
        if (_resumeLost(now)) {
            return true;
        }
        // A run that no start of this station began: its closing answer is
        // nobody's, but must not be taken for a later start's either.
        begin(0, now + OwedCalibrationAnswers::longestOwedMsecs, now);
        return false;
    }
    _run->reportedSinceEnd = true;
    if (_run->phase == Phase::Going) {
        // The run goes on: a text before this report was not its outcome.
        _run->outcomeWhileGoing.reset();
        _renew(now);
    } else if (_reportedAfterItsEnd(now)) {
        // The end was lost: a run that the vehicle still runs is the
        // station's to end for as long as it is the station's to follow.
        _end(now);
        _run->endRepeats = 0;
        return true;
    }
    return false;
}

bool CompassMotorRun::_reportedAfterItsEnd(qint64 now) const
{
    return _run->phase == Phase::EndedByStation && now - _run->endSent > _leaveMsecs && now < _run->latestDeadline;
}

void CompassMotorRun::endByStation(int request, qint64 now)
{
    if (request == 0) {
        return;
    }
    if (!_run || _run->request != request) {
        _endedBeforeBegun = request;
        return;
    }
    if (_run->phase == Phase::Going) {
        _end(now);
    }
}

// The vehicle sends the outcome as it leaves the run: the closing answer is
// owed for as long as it was, and no report shows a lost end any more.
std::optional<CompassMotorRun::Ended> CompassMotorRun::takeOutcome(int outcome)
{
    if (!_run) {
        return std::nullopt;
    }
    if (_run->phase == Phase::Going) {
        _run->outcomeWhileGoing = outcome;
        return std::nullopt;
    }
    if (_run->phase == Phase::EndedByStation) {
        _run->phase = Phase::OutcomeCame;
        _run->outcome = outcome;
        return std::nullopt;
    }
    if (_run->phase != Phase::Closed) {
        return std::nullopt;
    }
    return _takeEnded(outcome);
}

// Its ends are repeated as any run's are; given up in silence again, it is
// ended again when its reports come back once more.
bool CompassMotorRun::_resumeLost(qint64 now)
{
    if (!_lost || now >= _lost->latestDeadline) {
        _lost.reset();
        return false;
    }
    _run = Run{_lost->request, Phase::Going, 0, _lost->latestDeadline};
    _run->afterLinkReturned = true;
    _lost.reset();
    _end(now);
    return true;
}

CompassMotorRun::Ended CompassMotorRun::_takeEnded(int outcome)
{
    const bool afterLinkReturned = _run->afterLinkReturned;
    return Ended{_takeRequest(), outcome, afterLinkReturned};
}

// A text that came before the station's end is no outcome of the run the
// end leaves: the vehicle names that outcome as it leaves.
void CompassMotorRun::_end(qint64 now)
{
    _run->phase = Phase::EndedByStation;
    _run->outcomeWhileGoing.reset();
    _run->endSent = now;
    _run->reportedSinceEnd = false;
    _run->deadline = now + _closingMsecs;
}

bool CompassMotorRun::_mayEndAgain() const
{
    return _run->endRepeats < endRepeats;
}

void CompassMotorRun::_endAgain(qint64 now)
{
    ++_run->endRepeats;
    _end(now);
}

// A vehicle that keeps saying its run goes on is believed for so long only.
void CompassMotorRun::_renew(qint64 now)
{
    _run->deadline = std::min(now + _statusMsecs, _run->latestDeadline);
}

int CompassMotorRun::_takeRequest()
{
    const int request = _run->request;
    _run.reset();
    return request;
}

CompassMotorRun::Expired CompassMotorRun::takeExpired(qint64 now)
{
    if (!_run || _run->deadline > now) {
        return Expired{};
    }
    // A run of this station's that the vehicle stopped reporting, or that
    // outlived its bound, may still run the motors: the station ends it. A
    // run no start of this station began is not the station's to end.
    if (_run->phase == Phase::Going && _run->request != 0) {
        _end(now);
        return Expired{std::nullopt, true};
    }
    if (_run->phase == Phase::EndedByStation && _mayEndAgain()) {
        _endAgain(now);
        return Expired{std::nullopt, true};
    }
    // Silent since its last end, the vehicle may have got none of them: a
    // vehicle that reports on got them, or never will.
    if (_run->phase == Phase::EndedByStation && _run->request != 0 && !_run->reportedSinceEnd) {
        _lost = LostRun{_run->request, _run->latestDeadline};
    }
    return Expired{_takeRequest(), false};
}

std::optional<int> CompassMotorRun::takeAll()
{
    _lost.reset();
    _endedBeforeBegun = 0;
    if (!_run) {
        return std::nullopt;
    }
    return _takeRequest();
}

std::optional<qint64> CompassMotorRun::deadline() const
{
    if (!_run) {
        return std::nullopt;
    }
    return _run->deadline;
}
