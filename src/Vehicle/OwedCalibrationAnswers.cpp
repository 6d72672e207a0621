/*
 * Keeps the starts in the order they were sent, so an answer concerns the head of the list. Time
 * comes in as an argument and no timer runs here: the caller learns from nextDeadline when to call
 * takeExpired, and without that call an overdue start would stay at the head and take a later
 * answer.
 */
#include "OwedCalibrationAnswers.h"

#include <algorithm>

void OwedCalibrationAnswers::owe(int request, int answerMsecs, bool beginsRun, qint64 now)
{
    _owed.append(Owed{request, answerMsecs, now + answerMsecs, now + longestOwedMsecs, beginsRun});
}

std::optional<OwedCalibrationAnswers::Taken> OwedCalibrationAnswers::takeAnswer(Answer answer, qint64 now)
{
    if (_owed.isEmpty()) {
        return std::nullopt;
    }
    if (answer == Answer::InProgress) {
        _renew(_owed.first(), now);
        return Taken{_owed.first().request, false, 0};
    }
    const Owed start = _owed.takeFirst();
    return Taken{start.request, start.beginsRun && answer == Answer::Accepted, start.latestDeadline};
}

std::optional<OwedCalibrationAnswers::Taken> OwedCalibrationAnswers::takeRunStart()
{
    const auto start =
        std::find_if(_owed.begin(), _owed.end(), [](const Owed& owed) { return owed.beginsRun; });
    if (start == _owed.end()) {
        return std::nullopt;
    }
    const Taken taken{start->request, true, start->latestDeadline};
    _owed.erase(start);
    return taken;
}

// A vehicle that keeps saying it works is believed for so long only: a wait
// it can stretch without end would hold every later start and command of
// the component with it.
void OwedCalibrationAnswers::_renew(Owed& owed, qint64 now)
{
    // With an answerMsecs of 5000, a start owed at 0 that reports progress at 598000 gets the
    // deadline 600000, not 603000.
    owed.deadline = std::min(now + owed.answerMsecs, owed.latestDeadline);
}

QList<int> OwedCalibrationAnswers::takeExpired(qint64 now)
{
    QList<int> expired;
    QList<Owed> kept;
    for (const Owed& owed : std::as_const(_owed)) {
        // A deadline equal to now counts as passed, so a call made exactly at nextDeadline takes
        // that start.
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
    QList<int> expired;
    for (const Owed& owed : std::as_const(_owed)) {
        expired.append(owed.request);
    }
    _owed.clear();
    return expired;
}

std::optional<qint64> OwedCalibrationAnswers::nextDeadline() const
{
    std::optional<qint64> first;
    // Each start has its own answerMsecs, so the oldest need not expire first.
    for (const Owed& owed : _owed) {
        first = std::min(first.value_or(owed.deadline), owed.deadline);
    }
    return first;
}
