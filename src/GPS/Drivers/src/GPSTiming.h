#pragma once

// The waits of the base-station receiver: the provider's port opening and
// receive loop, and the drivers' replies. Tests shorten them before a
// receiver is connected.
struct GPSTiming {
    int openRetries = 60;
    int openRetryPauseMs = 500;
    int receiveTimeoutMs = 1200;
    // A receiver that stops reading fills the port: a write gives up after
    // this, and a configuration that failed is tried again after the pause.
    int writeTimeoutMs = 1000;
    int configureRetryPauseMs = 1000;
    int replyWaitMs = 200;
    // u-blox: the usual acknowledgement, the first answer at a candidate baud
    // rate, the flush after a rate change, and the short read that waits for
    // the other half of a position and velocity pair.
    int ubxAckTimeoutMs = 250;
    int ubxDetectionAckTimeoutMs = 2000;
    int ubxFlushMs = 20;
    int ubxPairWaitMs = 8;
    // Septentrio: the window in which a command's reply is collected.
    int sbfReplyWindowMs = 1000;

    static const GPSTiming& current();
    static void set(const GPSTiming& timing);
};
