#include "OwedCalibrationAnswers.h"

#include <algorithm>

void OwedCalibrationAnswers::setRunMsecs(int statusMsecs, int closingMsecs, int leaveMsecs)
{
    _runStatusMsecs = statusMsecs;
    _runClosingMsecs = closingMsecs;
    _runLeaveMsecs = leaveMsecs;
}

void OwedCalibrationAnswers::owe(int request, int answerMsecs, bool beginsRun, qint64 now)
{
    _owed.append(Owed{request, answerMsecs, now + answerMsecs, now + longestOwedMsecs, beginsRun, false});
}

bool OwedCalibrationAnswers::owesAny() const
{
    return !_owed.isEmpty() || (_run && _run->phase != RunPhase::Going);
}

std::optional<OwedCalibrationAnswers::Taken> OwedCalibrationAnswers::takeAnswer(Answer answer, qint64 now)
{
    if (_run && _run->phase != RunPhase::Closed && answer == Answer::Accepted) {
        _run->phase = RunPhase::Closed;
        _run->deadline = now + _runClosingMsecs;
        return Taken{_run->request, true};
    }
    if (_owed.isEmpty()) {
        return std::nullopt;
    }
    if (answer == Answer::InProgress) {
        _renew(_owed.first(), now);
        return Taken{_owed.first().request, false};
    }
    const Owed start = _owed.takeFirst();
    if (start.beginsRun && answer == Answer::Accepted) {
        _beginRun(start, now);
    }
    return Taken{start.request, false};
}

OwedCalibrationAnswers::RunReport OwedCalibrationAnswers::runReported(qint64 now)
{
    if (_run) {
        if (_run->phase == RunPhase::Going) {
            _renewRun(now);
        } else if (_run->phase == RunPhase::EndedByStation && now - _run->endSent > _runLeaveMsecs &&
                   _mayEndRunAgain()) {
            _endRunAgain(now);
            return RunReport{0, true};
        }
        return RunReport{};
    }
    const auto start =
        std::find_if(_owed.begin(), _owed.end(), [](const Owed& owed) { return owed.beginsRun; });
    if (start != _owed.end()) {
        const Owed taken = *start;
        _owed.erase(start);
        _beginRun(taken, now);
        return RunReport{taken.request, false};
    }
    // A run that no start of this station began: its closing answer is
    // nobody's, but must not be taken for a later start's either.
    _run = Run{0, RunPhase::Going, 0, now + longestOwedMsecs};
    _renewRun(now);
    return RunReport{};
}

void OwedCalibrationAnswers::runEndedByStation(int request, qint64 now)
{
    if (request == 0) {
        return;
    }
    if (_run && _run->request == request) {
        if (_run->phase == RunPhase::Going) {
            _endRun(now);
        }
        return;
    }
    for (Owed& owed : _owed) {
        if (owed.request == request && owed.beginsRun) {
            owed.runEnded = true;
        }
    }
}

bool OwedCalibrationAnswers::awaitsRunOutcome() const
{
    return _run && _run->phase == RunPhase::Closed;
}

int OwedCalibrationAnswers::takeRunOutcome()
{
    const int request = _run ? _run->request : 0;
    _run.reset();
    return request;
}

// A run the station ended before its start's acceptance came counts as
// ended from then on: a report later than the vehicle leaves a run shows
// that the end was lost.
void OwedCalibrationAnswers::_beginRun(const Owed& start, qint64 now)
{
    _run = Run{start.request, RunPhase::Going, 0, start.latestDeadline};
    if (start.runEnded) {
        _endRun(now);
    } else {
        _renewRun(now);
    }
}

void OwedCalibrationAnswers::_endRun(qint64 now)
{
    _run->phase = RunPhase::EndedByStation;
    _run->endSent = now;
    _run->deadline = now + _runClosingMsecs;
}

bool OwedCalibrationAnswers::_mayEndRunAgain() const
{
    return _run->endRepeats < runEndRepeats;
}

void OwedCalibrationAnswers::_endRunAgain(qint64 now)
{
    ++_run->endRepeats;
    _endRun(now);
}

// A vehicle that keeps saying it works is believed for so long only: a wait
// it can stretch without end would hold every later start and command of
// the component with it.
void OwedCalibrationAnswers::_renew(Owed& owed, qint64 now)
{
    owed.deadline = std::min(now + owed.answerMsecs, owed.latestDeadline);
}

void OwedCalibrationAnswers::_renewRun(qint64 now)
{
    _run->deadline = std::min(now + _runStatusMsecs, _run->latestDeadline);
}

OwedCalibrationAnswers::Expired OwedCalibrationAnswers::takeExpired(qint64 now)
{
    Expired expired;
    QList<Owed> kept;
    for (const Owed& owed : std::as_const(_owed)) {
        if (owed.deadline <= now) {
            expired.starts.append(owed.request);
        } else {
            kept.append(owed);
        }
    }
    _owed = kept;
    if (!_run || _run->deadline > now) {
        return expired;
    }
    // A run of this station's that the vehicle stopped reporting, or that
    // outlived its bound, may still run the motors: the station ends it. A
    // run no start of this station began is not the station's to end.
    if (_run->phase == RunPhase::Going && _run->request != 0) {
        _endRun(now);
        expired.endRun = true;
    } else if (_run->phase == RunPhase::EndedByStation && _mayEndRunAgain()) {
        _endRunAgain(now);
        expired.endRun = true;
    } else {
        expired.run = takeRunOutcome();
    }
    return expired;
}

OwedCalibrationAnswers::Expired OwedCalibrationAnswers::takeAll()
{
    Expired expired;
    for (const Owed& owed : std::as_const(_owed)) {
        expired.starts.append(owed.request);
    }
    _owed.clear();
    if (_run) {
        expired.run = takeRunOutcome();
    }
    return expired;
}

std::optional<qint64> OwedCalibrationAnswers::nextDeadline() const
{
    std::optional<qint64> first;
    for (const Owed& owed : _owed) {
        first = std::min(first.value_or(owed.deadline), owed.deadline);
    }
    if (_run) {
        first = std::min(first.value_or(_run->deadline), _run->deadline);
    }
    return first;
}
