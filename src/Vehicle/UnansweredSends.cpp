#include "UnansweredSends.h"

#include <algorithm>

void UnansweredSends::add(const QVariant& value, quint64 write)
{
    _sends.append(Send{value, write});
    if (_sends.size() > capacity) {
        _sends.removeFirst();
    }
}

quint64 UnansweredSends::takeAnswered(const QVariant& carried)
{
    const auto oldest = [this](const auto& answers) { return std::find_if(_sends.begin(), _sends.end(), answers); };
    if (carried.isValid()) {
        auto answered = oldest([&carried](const Send& send) { return send.value == carried && !send.answeredByOrder; });
        if (answered == _sends.end()) {
            answered = oldest([&carried](const Send& send) { return send.value == carried; });
        }
        if (answered != _sends.end()) {
            const quint64 write = answered->write;
            _sends.erase(_sends.begin(), answered + 1);
            return write;
        }
    }
    const auto answered = oldest([](const Send& send) { return !send.answeredByOrder; });
    if (answered == _sends.end()) {
        return 0;
    }
    answered->answeredByOrder = true;
    return answered->write;
}
