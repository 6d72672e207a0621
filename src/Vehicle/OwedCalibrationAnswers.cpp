#include "OwedCalibrationAnswers.h"

#include <algorithm>
#include <limits>

int OwedCalibrationAnswers::owe(int kind, int answerMsecs, bool queuedCommandFirst, qint64 now)
{
    _lastRequest = _lastRequest == std::numeric_limits<int>::max() ? 1 : _lastRequest + 1;
    _owed.append(
        Owed{_lastRequest, kind, answerMsecs, now + answerMsecs, now + longestOwedMsecs, queuedCommandFirst});
    return _lastRequest;
}

std::optional<int> OwedCalibrationAnswers::takeAnswer(bool inProgress, qint64 now)
{
    if (_owed.isEmpty() || _owed.first().queuedCommandFirst) {
        return std::nullopt;
    }
    if (inProgress) {
        _renew(_owed.first(), now);
        return _owed.first().request;
    }
    return _owed.takeFirst().request;
}

void OwedCalibrationAnswers::queuedCommandEnded()
{
    for (Owed& owed : _owed) {
        owed.queuedCommandFirst = false;
    }
}

void OwedCalibrationAnswers::renewKind(int kind, qint64 now)
{
    for (Owed& owed : _owed) {
        if (owed.kind == kind) {
            _renew(owed, now);
        }
    }
}

// A vehicle that keeps saying it works on a start is believed for so long
// only: a wait it can stretch without end would hold every later start and
// command of the component with it.
void OwedCalibrationAnswers::_renew(Owed& owed, qint64 now)
{
    owed.deadline = std::min(now + owed.answerMsecs, owed.latestDeadline);
}

QList<int> OwedCalibrationAnswers::takeExpired(qint64 now)
{
    QList<int> expired;
    QList<Owed> kept;
    for (const Owed& owed : std::as_const(_owed)) {
        if (owed.deadline <= now) {
            expired.append(owed.request);
        } else {
            kept.append(owed);
        }
    }
    _owed = kept;
    return expired;
}

QList<int> OwedCalibrationAnswers::takeAll()
{
    QList<int> requests;
    for (const Owed& owed : std::as_const(_owed)) {
        requests.append(owed.request);
    }
    _owed.clear();
    return requests;
}

std::optional<qint64> OwedCalibrationAnswers::nextDeadline() const
{
    if (_owed.isEmpty()) {
        return std::nullopt;
    }
    return std::min_element(_owed.cbegin(), _owed.cend(),
                            [](const Owed& first, const Owed& second) { return first.deadline < second.deadline; })
        ->deadline;
}
