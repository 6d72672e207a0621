#pragma once

// How long a test waits for something that will come: an answer from a
// peer, a socket, a process, another thread or a window. The bound only ends
// a hung test, so it is generous: a loaded or a two-core machine must never
// outrun it. A wait that checks that something does NOT happen is not this
// one; it stays short.
namespace TavTestWaits {

constexpr int arrivalMs = 60000;

} // namespace TavTestWaits
