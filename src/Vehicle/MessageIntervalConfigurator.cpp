/*
 * Sends one command at a time, first putting changed messages back to their default, then setting
 * new rates. start() sends the first command; later steps need a call from outside to the method
 * matching the state. Requests only leave a mark that those steps read.
 */
#include "MessageIntervalConfigurator.h"

#include <utility>

MessageIntervalConfigurator::MessageIntervalConfigurator(SendCallback send)
    : _send(std::move(send))
{
}

void MessageIntervalConfigurator::requestRestore()
{
    // Rates requested but not yet started are then never sent.
    _pendingRequest = PendingRequest::Restore;
}

void MessageIntervalConfigurator::requestRates(const QList<Rate>& rates)
{
    _pendingRates = rates;
    _pendingRequest = PendingRequest::RestoreThenConfigure;
}

void MessageIntervalConfigurator::start()
{
    if (_state != State::Idle) {
        return;
    }
    _state = State::RestoringDefaults;
    _restoreNextDefault();
}

void MessageIntervalConfigurator::_sendStep(const Rate& rate)
{
    _inFlight = rate;
    _repeats = 0;
    _send(rate.first, rate.second);
}

bool MessageIntervalConfigurator::repeatUnacknowledged()
{
    // With a limit of 5, one command goes out at most six times.
    if (!_inFlight || _repeats >= _maxRepeats) {
        return false;
    }
    ++_repeats;
    _send(_inFlight->first, _inFlight->second);
    return true;
}

void MessageIntervalConfigurator::_restoreNextDefault()
{
    _inFlight.reset();
    if (!_changedIds.isEmpty()) {
        _sendStep({_changedIds.takeLast(), _defaultInterval});
        return;
    }

    if (_pendingRequest != PendingRequest::RestoreThenConfigure) {
        _pendingRequest = PendingRequest::None;
        _state = State::Idle;
        return;
    }
    _state = State::Configuring;
    _desiredRates = std::exchange(_pendingRates, {});
    // Must be cleared before the call below, which would otherwise return to restoring and recurse
    // without end.
    _pendingRequest = PendingRequest::None;
    _nextDesiredRate();
}

void MessageIntervalConfigurator::_nextDesiredRate()
{
    _inFlight.reset();
    // A newer request drops what is left of the current rates and starts
    // again from the vehicle's defaults.
    if (_pendingRequest != PendingRequest::None) {
        _desiredRates.clear();
        _state = State::RestoringDefaults;
        _restoreNextDefault();
        return;
    }

    if (_desiredRates.isEmpty()) {
        _state = State::Idle;
        return;
    }
    const Rate rate = _desiredRates.takeLast();
    // Noted before any answer, so a refused rate is restored too. Rates A, B go out as B, A and
    // are restored as A, B.
    _changedIds.append(rate.first);
    _sendStep(rate);
}
