#pragma once

#include <QRandomGenerator>

// Decides which packets of one direction a simulated link loses: none,
// every Nth (packets N, 2N, 3N, ...), the first N only, or each with a
// probability drawn from a seeded generator, so that a test sees the same
// losses on every run.
class SimulatedPacketLoss
{
public:
    static SimulatedPacketLoss none();
    static SimulatedPacketLoss everyNth(int n);
    static SimulatedPacketLoss firstN(int n);
    static SimulatedPacketLoss random(double probability, quint32 seed);

    // Counts one packet and answers whether it is lost.
    bool dropNext();

private:
    enum class Mode { None, EveryNth, FirstN, Random };

    SimulatedPacketLoss(Mode mode, int n, double probability, quint32 seed);

    Mode _mode;
    int _n;
    double _probability;
    QRandomGenerator _random;
    int _count = 0;
};
