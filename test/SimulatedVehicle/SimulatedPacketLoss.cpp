/*
 * Decides call by call whether to drop a packet, from a fixed mode and either a running count or a
 * seeded generator, so equal set-ups give equal sequences.
 */
#include "SimulatedPacketLoss.h"

#include <algorithm>

SimulatedPacketLoss::SimulatedPacketLoss(Mode mode, int n, double probability, quint32 seed)
    : _mode(mode)
    , _n(n)
    , _probability(probability)
    , _random(seed)
{
}

SimulatedPacketLoss SimulatedPacketLoss::none()
{
    return SimulatedPacketLoss(Mode::None, 0, 0.0, 0);
}

SimulatedPacketLoss SimulatedPacketLoss::everyNth(int n)
{
    // Keeps zero out of the modulo in dropNext.
    return n > 0 ? SimulatedPacketLoss(Mode::EveryNth, n, 0.0, 0) : none();
}

SimulatedPacketLoss SimulatedPacketLoss::firstN(int n)
{
    return n > 0 ? SimulatedPacketLoss(Mode::FirstN, n, 0.0, 0) : none();
}

SimulatedPacketLoss SimulatedPacketLoss::random(double probability, quint32 seed)
{
    return SimulatedPacketLoss(Mode::Random, 0, probability, seed);
}

bool SimulatedPacketLoss::dropNext()
{
    switch (_mode) {
    case Mode::None:
        return false;
    case Mode::EveryNth:
        _count = (_count + 1) % _n;
        return _count == 0;
    case Mode::FirstN:
        // Stops counting at _n + 1: with _n = 2 it goes 1, 2, 3, 3, dropping the first two.
        _count = std::min(_count + 1, _n + 1);
        return _count <= _n;
    case Mode::Random:
        // The draw is below 1, so probability 1 drops everything and 0 nothing.
        return _random.generateDouble() < _probability;
    }
    return false;
}
