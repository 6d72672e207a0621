#pragma once

#include <QList>
#include <QPair>

#include <functional>
#include <optional>

// Raises the rates of chosen MAVLink messages on the vehicle and puts them
// back to the vehicle's defaults, with MAV_CMD_SET_MESSAGE_INTERVAL, one
// command at a time: the next command goes out only once the vehicle has
// acknowledged the previous one. It remembers every message it changed, so
// that it restores exactly those. A plain member of the vehicle; GUI thread.
class MessageIntervalConfigurator
{
public:
    enum class State { Idle, RestoringDefaults, Configuring };

    // Message id and interval in microseconds; an interval of 0 asks for the
    // message's default rate.
    using Rate = QPair<int, int>;
    using SendCallback = std::function<void(int messageId, int intervalUs)>;

    explicit MessageIntervalConfigurator(SendCallback send);

    State state() const { return _state; }

    // Asks for every changed rate to be put back.
    void requestRestore();
    // Asks for the rates, after every rate changed so far has been put back.
    // Replaces a new-rates request that has not been started yet.
    void requestRates(const QList<Rate>& rates);
    // Works off the request when idle; a busy configurator picks it up at
    // its next step.
    void start();

    // The steps taken on every acknowledgement of MAV_CMD_SET_MESSAGE_INTERVAL,
    // whatever its result: the first while restoring defaults, the second
    // while configuring.
    void _restoreNextDefault();
    void _nextDesiredRate();
    // Sends the command that got no acknowledgement (refused as a duplicate,
    // no link, no answer) again, so that no rate is skipped. False, and
    // nothing sent, once it has been repeated _maxRepeats times or when
    // nothing is in flight: the owner then takes the next step.
    bool repeatUnacknowledged();

private:
    enum class PendingRequest { None, Restore, RestoreThenConfigure };

    static constexpr int _defaultInterval = 0;
    static constexpr int _maxRepeats = 5;

    void _sendStep(const Rate& rate);

    const SendCallback _send;
    State _state = State::Idle;
    // Still to be sent, from the end.
    QList<Rate> _desiredRates;
    // Set by us and not yet restored; restored from the end.
    QList<int> _changedIds;
    PendingRequest _pendingRequest = PendingRequest::None;
    QList<Rate> _pendingRates;
    // The last command sent, while its acknowledgement is awaited.
    std::optional<Rate> _inFlight;
    int _repeats = 0;
};
