#pragma once

#include <QByteArray>

namespace RTCMTestFrames {

// A whole RTCM3 frame around a payload of the given size, the payload's
// bytes counting up from seed, with a correct CRC-24Q.
QByteArray frame(int payloadSize, int seed = 0);
// A frame whose declared size is the total frame size given.
QByteArray frameOfSize(int frameSize, int seed = 0);

// The columns and rows of a receiver test's stray-preamble table: the
// "stray" bytes put before the stream's pieces, and "beforeFrames", whether
// they go before the RTCM frames too. A plausible header announces a frame
// that fails and swallows what follows it, so it is put before the
// receiver's own messages only: losing a frame behind it is accepted.
void addStrayPreambleRows();

} // namespace RTCMTestFrames
