#pragma once

// The waits of the base-station receiver: the provider's port opening and
// receive loop, and the drivers' replies. Tests shorten them before a
// receiver is connected.
struct GPSTiming {
    int openRetries = 60;
    int openRetryPauseMs = 500;
    int receiveTimeoutMs = 1200;
    int replyWaitMs = 200;

    static const GPSTiming& current();
    static void set(const GPSTiming& timing);
};
