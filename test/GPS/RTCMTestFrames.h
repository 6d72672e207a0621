#pragma once

#include <QByteArray>

namespace RTCMTestFrames {

// A whole RTCM3 frame around a payload of the given size, the payload's
// bytes counting up from seed, with a correct CRC-24Q.
QByteArray frame(int payloadSize, int seed = 0);
// A frame whose declared size is the total frame size given.
QByteArray frameOfSize(int frameSize, int seed = 0);

} // namespace RTCMTestFrames
