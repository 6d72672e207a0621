/*
 * Keeps one process-wide set of waits that set() overwrites and current() exposes by reference.
 */
#include "GPSTiming.h"

namespace {

GPSTiming& currentTiming()
{
    static GPSTiming timing;
    return timing;
}

} // namespace

const GPSTiming& GPSTiming::current()
{
    return currentTiming();
}

void GPSTiming::set(const GPSTiming& timing)
{
    currentTiming() = timing;
}
