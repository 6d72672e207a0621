#include "UnansweredSends.h"

#include <algorithm>

void UnansweredSends::add(const QVariant& value, quint64 write)
{
    _sends.append(Send{value, write});
    if (_sends.size() > capacity) {
        _sends.removeFirst();
    }
}

void UnansweredSends::timedOut()
{
    for (Send& send : _sends) {
        send.awaited = false;
    }
}

quint64 UnansweredSends::takeAnswered(const QVariant& carried)
{
    const auto oldest = [this](const auto& answers) { return std::find_if(_sends.begin(), _sends.end(), answers); };
    if (carried.isValid()) {
        const auto answered = oldest([&carried](const Send& send) { return send.value == carried; });
        if (answered != _sends.end()) {
            const quint64 write = answered->write;
            const bool awaited = answered->awaited;
            _sends = _sends.mid(int(answered - _sends.begin()) + 1);
            // A late answer, or the answer of the next send of that value:
            // of the two answers only one is still to come, if any.
            const auto sameValue =
                oldest([&carried](const Send& send) { return send.awaited && send.value == carried; });
            if (!awaited && sameValue != _sends.end()) {
                sameValue->awaited = false;
            }
            return write;
        }
    }
    const auto answered = oldest([](const Send& send) { return send.awaited; });
    if (answered == _sends.end()) {
        return 0;
    }
    answered->awaited = false;
    return answered->write;
}
