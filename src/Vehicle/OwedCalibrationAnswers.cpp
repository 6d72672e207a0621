#include "OwedCalibrationAnswers.h"

#include "MAVLinkLib.h"

#include <algorithm>

void OwedCalibrationAnswers::setRunMsecs(int statusMsecs, int closingMsecs)
{
    _runStatusMsecs = statusMsecs;
    _runClosingMsecs = closingMsecs;
}

void OwedCalibrationAnswers::owe(int request, int answerMsecs, bool beginsRun, qint64 now)
{
    _owed.append(Owed{request, answerMsecs, now + answerMsecs, now + longestOwedMsecs, beginsRun, false});
}

bool OwedCalibrationAnswers::owesAny() const
{
    return !_owed.isEmpty() || (_run && _run->phase != RunPhase::Going);
}

std::optional<OwedCalibrationAnswers::Taken> OwedCalibrationAnswers::takeAnswer(int result, qint64 now)
{
    if (_run && _run->phase != RunPhase::Closed && result == MAV_RESULT_ACCEPTED) {
        _run->phase = RunPhase::Closed;
        _run->deadline = now + _runClosingMsecs;
        return Taken{_run->request, true};
    }
    if (_owed.isEmpty()) {
        return std::nullopt;
    }
    if (result == MAV_RESULT_IN_PROGRESS) {
        _renew(_owed.first(), now);
        return Taken{_owed.first().request, false};
    }
    const Owed start = _owed.takeFirst();
    if (start.beginsRun && result == MAV_RESULT_ACCEPTED) {
        _beginRun(start, now);
    }
    return Taken{start.request, false};
}

bool OwedCalibrationAnswers::runReported(qint64 now)
{
    if (_run) {
        if (_run->phase == RunPhase::Going) {
            _renewRun(now);
        }
        return false;
    }
    const auto start =
        std::find_if(_owed.begin(), _owed.end(), [](const Owed& owed) { return owed.beginsRun; });
    if (start != _owed.end()) {
        const Owed taken = *start;
        _owed.erase(start);
        _beginRun(taken, now);
        return true;
    }
    // A run that no start of this station began: its closing answer is
    // nobody's, but must not be taken for a later start's either.
    _run = Run{0, RunPhase::Going, 0, now + longestOwedMsecs};
    _renewRun(now);
    return false;
}

void OwedCalibrationAnswers::runEndedByStation(int request, qint64 now)
{
    if (request == 0) {
        return;
    }
    if (_run && _run->request == request) {
        if (_run->phase == RunPhase::Going) {
            _run->phase = RunPhase::EndedByStation;
            _run->deadline = now + _runClosingMsecs;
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

void OwedCalibrationAnswers::_beginRun(const Owed& start, qint64 now)
{
    _run = Run{start.request, RunPhase::Going, 0, start.latestDeadline};
    if (start.runEnded) {
        _run->phase = RunPhase::EndedByStation;
        _run->deadline = now + _runClosingMsecs;
    } else {
        _renewRun(now);
    }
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
    if (_run && _run->deadline <= now) {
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
