#include "MAVLinkParser.h"
#include "MAVLinkChannels.h"
#include "MAVLinkCrc.h"
#include "MAVLinkMessageInfo.h"
#include "MAVLinkSigning.h"

#include <cstring>

namespace {

constexpr uint8_t inputFlags =
    MAVLINK_STATUS_FLAG_IN_MAVLINK1 | MAVLINK_STATUS_FLAG_IN_SIGNED | MAVLINK_STATUS_FLAG_IN_BADSIG;

// The MAVLink state machine over one parser state (receive buffer and status).
class FrameParser
{
public:
    FrameParser(mavlink_message_t* rx, mavlink_status_t* status, mavlink_message_t* output)
        : _rx(rx)
        , _status(status)
        , _output(output)
    {
    }

    mavlink_framing_t parseByte(uint8_t c)
    {
        switch (_status->parse_state) {
        case MAVLINK_PARSE_STATE_UNINIT:
        case MAVLINK_PARSE_STATE_IDLE:
            if (c == MAVLINK_STX || c == MAVLINK_STX_MAVLINK1) {
                _startFrame(c);
            }
            return MAVLINK_FRAMING_INCOMPLETE;
        case MAVLINK_PARSE_STATE_GOT_STX:
            _rx->len = c;
            // MAVLink 1 has no flag bytes.
            return _advance(c, _isMavlink1() ? MAVLINK_PARSE_STATE_GOT_COMPAT_FLAGS : MAVLINK_PARSE_STATE_GOT_LENGTH);
        case MAVLINK_PARSE_STATE_GOT_LENGTH:
            if (c & ~MAVLINK_IFLAG_MASK) {
                return _dropFrame(c, MAVLINK_FRAMING_INCOMPLETE);
            }
            _rx->incompat_flags = c;
            return _advance(c, MAVLINK_PARSE_STATE_GOT_INCOMPAT_FLAGS);
        case MAVLINK_PARSE_STATE_GOT_INCOMPAT_FLAGS:
            _rx->compat_flags = c;
            return _advance(c, MAVLINK_PARSE_STATE_GOT_COMPAT_FLAGS);
        case MAVLINK_PARSE_STATE_GOT_COMPAT_FLAGS:
            _rx->seq = c;
            return _advance(c, MAVLINK_PARSE_STATE_GOT_SEQ);
        case MAVLINK_PARSE_STATE_GOT_SEQ:
            _rx->sysid = c;
            return _advance(c, MAVLINK_PARSE_STATE_GOT_SYSID);
        case MAVLINK_PARSE_STATE_GOT_SYSID:
            _rx->compid = c;
            return _advance(c, MAVLINK_PARSE_STATE_GOT_COMPID);
        case MAVLINK_PARSE_STATE_GOT_COMPID:
            _rx->msgid = c;
            _rx->checksum = MAVLinkCrc::accumulate(c, _rx->checksum);
            if (_isMavlink1()) {
                return _headerComplete(c);
            }
            _status->parse_state = MAVLINK_PARSE_STATE_GOT_MSGID1;
            return MAVLINK_FRAMING_INCOMPLETE;
        case MAVLINK_PARSE_STATE_GOT_MSGID1:
            _rx->msgid |= uint32_t(c) << 8;
            return _advance(c, MAVLINK_PARSE_STATE_GOT_MSGID2);
        case MAVLINK_PARSE_STATE_GOT_MSGID2:
            _rx->msgid |= uint32_t(c) << 16;
            _rx->checksum = MAVLinkCrc::accumulate(c, _rx->checksum);
            return _headerComplete(c);
        case MAVLINK_PARSE_STATE_GOT_MSGID3:
            _payload()[_status->packet_idx++] = c;
            return _advance(c, _status->packet_idx == _rx->len ? MAVLINK_PARSE_STATE_GOT_PAYLOAD
                                                               : MAVLINK_PARSE_STATE_GOT_MSGID3);
        case MAVLINK_PARSE_STATE_GOT_PAYLOAD:
            return _checksumLow(c);
        case MAVLINK_PARSE_STATE_GOT_CRC1:
        case MAVLINK_PARSE_STATE_GOT_BAD_CRC1:
            return _checksumHigh(c);
        case MAVLINK_PARSE_STATE_SIGNATURE_WAIT:
            return _signatureByte(c);
        }
        // Only a caller writing parse_state itself gets here.
        _status->parse_state = MAVLINK_PARSE_STATE_IDLE;
        return MAVLINK_FRAMING_INCOMPLETE;
    }

    // Whether a byte parsed so far completed or dropped a frame.
    bool frameEnded() const { return _frameEnded; }

    // Parses until a good packet completes; answers the bytes used.
    size_t parseBuffer(const uint8_t* data, size_t length, bool* received)
    {
        size_t used = 0;
        while (used < length) {
            const mavlink_parse_state_t state = _status->parse_state;
            if (state == MAVLINK_PARSE_STATE_IDLE || state == MAVLINK_PARSE_STATE_UNINIT) {
                used += _bytesBeforeStart(data + used, length - used);
                if (used == length) {
                    break;
                }
            } else if (state == MAVLINK_PARSE_STATE_GOT_MSGID3) {
                used += _payloadBytes(data + used, length - used);
                continue;
            }
            if (parseByte(data[used++]) == MAVLINK_FRAMING_OK) {
                *received = true;
                return used;
            }
        }
        *received = false;
        return used;
    }

private:
    uint8_t* _payload() { return reinterpret_cast<uint8_t*>(_rx->payload64); }

    bool _isMavlink1() const { return _rx->magic == MAVLINK_STX_MAVLINK1; }

    mavlink_framing_t _advance(uint8_t c, mavlink_parse_state_t next)
    {
        _rx->checksum = MAVLinkCrc::accumulate(c, _rx->checksum);
        _status->parse_state = next;
        return MAVLINK_FRAMING_INCOMPLETE;
    }

    // Sets the IN_* flags, with atomic writes because packing threads read the flags.
    void _setInputFlags(uint8_t bits)
    {
        if ((MAVLinkChannels::flags(_status) & inputFlags) == bits) {
            return;
        }
        MAVLinkChannels::clearFlags(_status, inputFlags & ~bits);
        MAVLinkChannels::setFlags(_status, bits);
    }

    void _startFrame(uint8_t magic)
    {
        _rx->magic = magic;
        _rx->len = 0;
        _rx->incompat_flags = 0;
        _rx->compat_flags = 0;
        _rx->msgid = 0;
        _rx->checksum = MAVLinkCrc::initial;
        _status->packet_idx = 0;
        _status->signature_wait = 0;
        _status->msg_received = MAVLINK_FRAMING_INCOMPLETE;
        _status->parse_state = MAVLINK_PARSE_STATE_GOT_STX;
        _setInputFlags(magic == MAVLINK_STX_MAVLINK1 ? MAVLINK_STATUS_FLAG_IN_MAVLINK1 : 0);
    }

    mavlink_framing_t _dropFrame(uint8_t c, mavlink_framing_t result)
    {
        _frameEnded = true;
        ++_status->parse_error;
        ++_status->packet_rx_drop_count;
        _status->parse_state = MAVLINK_PARSE_STATE_IDLE;
        if (c == MAVLINK_STX) {
            _startFrame(c);
        }
        _status->msg_received = result;
        return result;
    }

    mavlink_framing_t _headerComplete(uint8_t c)
    {
        const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(_rx->msgid);
        if (entry != nullptr && _rx->len > entry->max_msg_len) {
            return _dropFrame(c, MAVLINK_FRAMING_INCOMPLETE);
        }
        _status->packet_idx = 0;
        _status->parse_state = _rx->len == 0 ? MAVLINK_PARSE_STATE_GOT_PAYLOAD : MAVLINK_PARSE_STATE_GOT_MSGID3;
        return MAVLINK_FRAMING_INCOMPLETE;
    }

    mavlink_framing_t _checksumLow(uint8_t c)
    {
        _rx->ck[0] = c;
        // Without its CRC extra a message of an unknown id cannot be checked.
        const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(_rx->msgid);
        if (entry == nullptr) {
            _status->parse_state = MAVLINK_PARSE_STATE_GOT_BAD_CRC1;
            return MAVLINK_FRAMING_INCOMPLETE;
        }
        _rx->checksum = MAVLinkCrc::accumulate(entry->crc_extra, _rx->checksum);
        _status->parse_state =
            c == (_rx->checksum & 0xFF) ? MAVLINK_PARSE_STATE_GOT_CRC1 : MAVLINK_PARSE_STATE_GOT_BAD_CRC1;
        if (_rx->len < entry->max_msg_len) {
            std::memset(_payload() + _rx->len, 0, entry->max_msg_len - _rx->len);
        }
        return MAVLINK_FRAMING_INCOMPLETE;
    }

    mavlink_framing_t _checksumHigh(uint8_t c)
    {
        _rx->ck[1] = c;
        if (_status->parse_state == MAVLINK_PARSE_STATE_GOT_BAD_CRC1 || c != (_rx->checksum >> 8)) {
            return _dropFrame(c, MAVLINK_FRAMING_BAD_CRC);
        }
        if (!_isMavlink1() && (_rx->incompat_flags & MAVLINK_IFLAG_SIGNED)) {
            _status->signature_wait = MAVLINK_SIGNATURE_BLOCK_LEN;
            _status->parse_state = MAVLINK_PARSE_STATE_SIGNATURE_WAIT;
            return MAVLINK_FRAMING_INCOMPLETE;
        }
        if (_status->signing != nullptr && !_acceptUnsigned()) {
            return _dropFrame(c, MAVLINK_FRAMING_BAD_SIGNATURE);
        }
        return _completeFrame();
    }

    mavlink_framing_t _signatureByte(uint8_t c)
    {
        _rx->signature[MAVLINK_SIGNATURE_BLOCK_LEN - _status->signature_wait] = c;
        if (--_status->signature_wait > 0) {
            return MAVLINK_FRAMING_INCOMPLETE;
        }
        if (!_signatureAccepted()) {
            _setInputFlags(MAVLINK_STATUS_FLAG_IN_SIGNED | MAVLINK_STATUS_FLAG_IN_BADSIG);
            return _dropFrame(c, MAVLINK_FRAMING_BAD_SIGNATURE);
        }
        _setInputFlags(MAVLINK_STATUS_FLAG_IN_SIGNED);
        return _completeFrame();
    }

    bool _acceptUnsigned() const
    {
        const mavlink_accept_unsigned_t accept = _status->signing->accept_unsigned_callback;
        return accept != nullptr && accept(_status, _rx->msgid);
    }

    bool _signatureAccepted()
    {
        if (_status->signing == nullptr) {
            return true;
        }
        // Packing threads advance the same signing timestamp.
        std::unique_lock<std::mutex> lock;
        if (std::mutex* mutex = MAVLinkChannels::signingMutex(_status)) {
            lock = std::unique_lock<std::mutex>(*mutex);
        }
        return mavlink_signature_check(_status->signing, _status->signing_streams, _rx) || _acceptUnsigned();
    }

    mavlink_framing_t _completeFrame()
    {
        _frameEnded = true;
        _status->msg_received = MAVLINK_FRAMING_OK;
        _status->parse_state = MAVLINK_PARSE_STATE_IDLE;
        _status->current_rx_seq = _rx->seq;
        ++_status->packet_rx_success_count;
        if (_output != nullptr) {
            *_output = *_rx;
        }
        return MAVLINK_FRAMING_OK;
    }

    static size_t _bytesBeforeStart(const uint8_t* data, size_t length)
    {
        size_t skipped = 0;
        while (skipped < length && data[skipped] != MAVLINK_STX && data[skipped] != MAVLINK_STX_MAVLINK1) {
            ++skipped;
        }
        return skipped;
    }

    size_t _payloadBytes(const uint8_t* data, size_t length)
    {
        const size_t missing = size_t(_rx->len) - _status->packet_idx;
        const size_t take = length < missing ? length : missing;
        std::memcpy(_payload() + _status->packet_idx, data, take);
        _rx->checksum = MAVLinkCrc::accumulate(data, take, _rx->checksum);
        _status->packet_idx = static_cast<uint8_t>(_status->packet_idx + take);
        if (_status->packet_idx == _rx->len) {
            _status->parse_state = MAVLINK_PARSE_STATE_GOT_PAYLOAD;
        }
        return take;
    }

    mavlink_message_t* _rx;
    mavlink_status_t* _status;
    mavlink_message_t* _output;
    bool _frameEnded = false;
};

void copyStatus(const mavlink_status_t* status, mavlink_status_t* copy)
{
    if (copy != nullptr) {
        *copy = MAVLinkChannels::copyOf(status);
    }
}

} // namespace

uint8_t mavlink_frame_char_buffer(mavlink_message_t* rxmsg, mavlink_status_t* status, uint8_t c,
                                  mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status)
{
    FrameParser parser(rxmsg, status, r_message);
    const mavlink_framing_t result = parser.parseByte(c);
    if (parser.frameEnded()) {
        copyStatus(status, r_mavlink_status);
    }
    return result;
}

uint8_t mavlink_frame_char(uint8_t chan, uint8_t c, mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status)
{
    return mavlink_frame_char_buffer(MAVLinkChannels::buffer(chan), MAVLinkChannels::status(chan), c, r_message,
                                     r_mavlink_status);
}

uint8_t mavlink_parse_char(uint8_t chan, uint8_t c, mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status)
{
    return mavlink_frame_char(chan, c, r_message, r_mavlink_status) == MAVLINK_FRAMING_OK ? 1 : 0;
}

uint8_t mavlink_parse_buffer(uint8_t chan, const uint8_t* buffer, size_t length, size_t* consumed,
                             mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status)
{
    mavlink_status_t* status = MAVLinkChannels::status(chan);
    bool received = false;
    *consumed = FrameParser(MAVLinkChannels::buffer(chan), status, r_message).parseBuffer(buffer, length, &received);
    copyStatus(status, r_mavlink_status);
    return received ? 1 : 0;
}
