/*
 * Keeps the running state of one hash: construct it, feed the message through update in pieces of
 * whatever size, then call finish once.
 */
#pragma once

#include <cstddef>
#include <cstdint>

// SHA-256 (FIPS 180-4), for MAVLink 2 packet signatures.
class MAVLinkSha256
{
public:
    static constexpr size_t digestLength = 32;

    MAVLinkSha256();

    void update(const uint8_t* data, size_t length);
    void finish(uint8_t digest[digestLength]);

private:
    static constexpr size_t _blockLength = 64;

    void _processBlock(const uint8_t* block);

    uint32_t _state[8];
    uint64_t _totalLength = 0;
    uint8_t _block[_blockLength];
    // Below _blockLength between calls, since update empties a full block at once.
    size_t _blockUsed = 0;
};
