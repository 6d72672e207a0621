/*
 * Hashes a byte stream in 64-byte blocks. update gathers input in _block and passes each full
 * block to _processBlock, which folds it into the eight words of _state. finish sends the padding
 * through update as well, then writes the state out as the digest. An object serves one message,
 * because finish resets neither the state nor the length.
 */
#include "MAVLinkSha256.h"

#include <cstring>

namespace {

constexpr uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t initialState[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

uint32_t rotateRight(uint32_t value, int bits)
{
    // bits must lie between 1 and 31; at 0 the left shift would be by 32, which is undefined for a
    // 32-bit value.
    return (value >> bits) | (value << (32 - bits));
}

uint32_t readBigEndian(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

} // namespace

MAVLinkSha256::MAVLinkSha256()
{
    std::memcpy(_state, initialState, sizeof(_state));
}

void MAVLinkSha256::update(const uint8_t* data, size_t length)
{
    _totalLength += length;
    while (length > 0) {
        // Takes only what still fits: with 60 bytes held and 10 given, 4 complete the block and 6
        // start the next.
        const size_t take = length < _blockLength - _blockUsed ? length : _blockLength - _blockUsed;
        std::memcpy(_block + _blockUsed, data, take);
        _blockUsed += take;
        data += take;
        length -= take;
        if (_blockUsed == _blockLength) {
            _processBlock(_block);
            _blockUsed = 0;
        }
    }
}

void MAVLinkSha256::finish(uint8_t digest[digestLength])
{
    // Read before the padding goes in, because update counts the padding bytes in _totalLength
    // too.
    const uint64_t bitLength = _totalLength * 8;
    constexpr size_t lengthFieldBytes = 8;
    const uint8_t endMarker = 0x80;
    update(&endMarker, 1);
    const uint8_t zero = 0;
    // Zeros run until 56 bytes are held, which leaves room for the length. With 60 message bytes
    // in the block the marker makes 61, so 3 zeros complete it and 56 more open another.
    while (_blockUsed != _blockLength - lengthFieldBytes) {
        update(&zero, 1);
    }
    uint8_t lengthBytes[lengthFieldBytes];
    for (size_t i = 0; i < lengthFieldBytes; ++i) {
        // Most significant byte first: a 3-byte message has 24 bits, so the last byte is 24 and
        // the others are 0.
        lengthBytes[i] = static_cast<uint8_t>(bitLength >> (8 * (lengthFieldBytes - 1 - i)));
    }
    // These 8 bytes fill the block, so update processes it and _state is final before it is read
    // below.
    update(lengthBytes, lengthFieldBytes);
    for (size_t i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<uint8_t>(_state[i] >> 24);
        digest[4 * i + 1] = static_cast<uint8_t>(_state[i] >> 16);
        digest[4 * i + 2] = static_cast<uint8_t>(_state[i] >> 8);
        digest[4 * i + 3] = static_cast<uint8_t>(_state[i]);
    }
}

void MAVLinkSha256::_processBlock(const uint8_t* block)
{
    uint32_t schedule[64];
    for (int i = 0; i < 16; ++i) {
        schedule[i] = readBigEndian(block + 4 * i);
    }
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 =
            rotateRight(schedule[i - 15], 7) ^ rotateRight(schedule[i - 15], 18) ^ (schedule[i - 15] >> 3);
        const uint32_t s1 =
            rotateRight(schedule[i - 2], 17) ^ rotateRight(schedule[i - 2], 19) ^ (schedule[i - 2] >> 10);
        // Unsigned sums wrap modulo 2^32, which SHA-256 relies on here and in the rounds.
        schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
    }
    uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];
    uint32_t e = _state[4], f = _state[5], g = _state[6], h = _state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
        const uint32_t choice = (e & f) ^ (~e & g);
        const uint32_t temp1 = h + s1 + choice + roundConstants[i] + schedule[i];
        const uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t temp2 = s0 + majority;
        // Moves from h towards a, so that each variable is read before it is overwritten.
        h = g;
        g = f;
        f = e;
        e = d + temp1;
        d = c;
        c = b;
        b = a;
        a = temp1 + temp2;
    }
    // Adding to the old state instead of replacing it chains this block to the ones before it.
    _state[0] += a;
    _state[1] += b;
    _state[2] += c;
    _state[3] += d;
    _state[4] += e;
    _state[5] += f;
    _state[6] += g;
    _state[7] += h;
}
