#include "MAVLinkParser.h"
#include "MAVLinkChannels.h"
#include "MAVLinkCrc.h"
#include "MAVLinkMessageInfo.h"
#include "MAVLinkSigning.h"

#include <cstring>

namespace {

constexpr uint8_t inputFlags =
    MAVLINK_STATUS_FLAG_IN_MAVLINK1 | MAVLINK_STATUS_FLAG_IN_SIGNED | MAVLINK_STATUS_FLAG_IN_BADSIG;
constexpr uint16_t mavlink1HeaderLength = MAVLINK_CORE_HEADER_MAVLINK1_LEN + 1;

const uint8_t* findStart(const uint8_t* begin, const uint8_t* end)
{
    while (begin != end && !mavlink_is_start_byte(*begin)) {
        ++begin;
    }
    return begin;
}

// Tells status readers how far the held frame has come: nothing held, a
// start byte, part of a header, or a whole header and what follows it.
void describeHeld(mavlink_status_t* status)
{
    const uint32_t held = status->rx_length;
    if (held == 0) {
        status->parse_state = MAVLINK_PARSE_STATE_IDLE;
    } else if (held == 1) {
        status->parse_state = MAVLINK_PARSE_STATE_GOT_STX;
    } else if (held < mavlink_header_length(status->rx_bytes[0])) {
        status->parse_state = MAVLINK_PARSE_STATE_GOT_LENGTH;
    } else {
        status->parse_state = MAVLINK_PARSE_STATE_GOT_MSGID3;
    }
}

// What the bytes from a start byte on make of a frame.
struct Examination {
    enum Verdict {
        Incomplete, // length: the bytes needed to go on
        Corrupt,    // not a frame: the next one may start after the start byte
        Refused,    // an intact frame, of length bytes, that the signing setup turns away
        Accepted,   // a good frame of length bytes, decoded
    };
    Verdict verdict;
    uint16_t length;
};

// The MAVLink framing over one parser state (receive buffer and status).
// Frames are checked once all their bytes are there, in place when a read
// holds them whole and otherwise in the status's byte store. A rejected
// frame hands all but its start byte back to the search, so a good frame
// that noise reached into is still found.
class FrameParser
{
public:
    FrameParser(mavlink_message_t* rx, mavlink_status_t* status, mavlink_message_t* output)
        : _rx(rx)
        , _status(status)
        , _output(output)
    {
    }

    // Takes a byte that mavlink_take_char_quickly turned down.
    mavlink_framing_t parseByte(uint8_t c)
    {
        _status->rx_bytes[_status->rx_length++] = c;
        if (_status->rx_length >= _status->rx_need) {
            _resolveHeld();
        }
        describeHeld(_status);
        return _result;
    }

    // Parses until a good packet completes; answers the bytes used.
    size_t parseBuffer(const uint8_t* data, size_t length, bool* received)
    {
        size_t used = 0;
        for (;;) {
            if (_status->rx_length > 0) {
                used += _takeNeeded(data + used, length - used);
                if (_status->rx_length < _status->rx_need) {
                    break;
                }
                if (_resolveHeld()) {
                    break;
                }
                continue;
            }
            used = size_t(findStart(data + used, data + length) - data);
            if (used == length || _parseInPlace(data, length, &used)) {
                break;
            }
        }
        describeHeld(_status);
        *received = _result == MAVLINK_FRAMING_OK;
        return used;
    }

    // Whether a byte parsed so far completed or dropped a frame.
    bool frameEnded() const { return _frameEnded; }

private:
    // Where a frame is decoded: straight into the caller's record when there is one.
    mavlink_message_t* _target() const { return _output != nullptr ? _output : _rx; }

    // Takes the bytes the held frame needs next; answers how many.
    size_t _takeNeeded(const uint8_t* data, size_t length)
    {
        const size_t missing =
            _status->rx_need > _status->rx_length ? size_t(_status->rx_need - _status->rx_length) : 0;
        const size_t take = length < missing ? length : missing;
        if (take == 0) {
            return 0; // data may be null when there is nothing to read
        }
        std::memcpy(_status->rx_bytes + _status->rx_length, data, take);
        _status->rx_length = static_cast<uint32_t>(_status->rx_length + take);
        return take;
    }

    // Looks at the frame starting at data[*used], which is a start byte,
    // and moves *used past what it settled. Answers true for a good frame.
    bool _parseInPlace(const uint8_t* data, size_t length, size_t* used)
    {
        const size_t available = length - *used;
        const Examination examination = _examine(data + *used, available);
        switch (examination.verdict) {
        case Examination::Incomplete:
            std::memcpy(_status->rx_bytes, data + *used, available);
            _status->rx_length = static_cast<uint32_t>(available);
            _status->rx_need = examination.length;
            *used = length;
            return false;
        case Examination::Corrupt:
            *used += 1;
            return false;
        case Examination::Refused:
            *used += examination.length;
            return false;
        case Examination::Accepted:
            *used += examination.length;
            return true;
        }
        return false;
    }

    // Settles the held bytes as far as they go; answers true when a good
    // frame completed (the bytes after it stay held).
    bool _resolveHeld()
    {
        while (_status->rx_length > 0 && _status->rx_length >= _status->rx_need) {
            const Examination examination = _examine(_status->rx_bytes, _status->rx_length);
            switch (examination.verdict) {
            case Examination::Incomplete:
                _status->rx_need = examination.length;
                break;
            case Examination::Corrupt:
                _dropHeld(1);
                break;
            case Examination::Refused:
                _dropHeld(examination.length);
                break;
            case Examination::Accepted:
                _dropHeld(examination.length);
                return true;
            }
        }
        return false;
    }

    // Drops count held bytes and what follows them up to the next start byte.
    void _dropHeld(size_t count)
    {
        const uint8_t* end = _status->rx_bytes + _status->rx_length;
        const uint8_t* start = findStart(_status->rx_bytes + count, end);
        _status->rx_length = static_cast<uint32_t>(end - start);
        std::memmove(_status->rx_bytes, start, _status->rx_length);
        _status->rx_need = 0;
    }

    Examination _examine(const uint8_t* frame, size_t available)
    {
        const bool mavlink1 = frame[0] == MAVLINK_STX_MAVLINK1;
        const uint16_t header = mavlink_header_length(frame[0]);
        if (available < header) {
            return {Examination::Incomplete, header};
        }
        if (!mavlink1 && (frame[2] & ~MAVLINK_IFLAG_MASK)) {
            return _corrupt(MAVLINK_FRAMING_INCOMPLETE);
        }
        const uint32_t msgid =
            mavlink1 ? frame[5] : uint32_t(frame[7]) | uint32_t(frame[8]) << 8 | uint32_t(frame[9]) << 16;
        const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(msgid);
        const uint8_t payloadLength = frame[1];
        // Without its CRC extra a message of an unknown id cannot be checked.
        if (entry == nullptr) {
            return _corrupt(MAVLINK_FRAMING_BAD_CRC);
        }
        if (payloadLength > entry->max_msg_len) {
            return _corrupt(MAVLINK_FRAMING_INCOMPLETE);
        }
        const bool isSigned = !mavlink1 && (frame[2] & MAVLINK_IFLAG_SIGNED);
        const uint16_t payloadEnd = static_cast<uint16_t>(header + payloadLength);
        const auto length = static_cast<uint16_t>(payloadEnd + MAVLINK_NUM_CHECKSUM_BYTES +
                                                  (isSigned ? MAVLINK_SIGNATURE_BLOCK_LEN : 0));
        if (available < length) {
            return {Examination::Incomplete, length};
        }
        uint16_t crc = MAVLinkCrc::accumulate(frame + 1, payloadEnd - 1u, MAVLinkCrc::initial);
        crc = MAVLinkCrc::accumulate(&entry->crc_extra, 1, crc);
        if (frame[payloadEnd] != (crc & 0xFF) || frame[payloadEnd + 1] != (crc >> 8)) {
            return _corrupt(MAVLINK_FRAMING_BAD_CRC);
        }
        _decode(frame, header, *entry, crc);
        return {_signingAdmits(isSigned) ? Examination::Accepted : Examination::Refused, length};
    }

    Examination _corrupt(mavlink_framing_t result)
    {
        _reject(result);
        return {Examination::Corrupt, 0};
    }

    void _reject(mavlink_framing_t result)
    {
        _frameEnded = true;
        _result = result;
        ++_status->parse_error;
        ++_status->packet_rx_drop_count;
        _status->msg_received = result;
    }

    // A short MAVLink 2 payload reads as zero-extended to its message's length.
    void _decode(const uint8_t* frame, uint16_t headerLength, const mavlink_msg_entry_t& entry, uint16_t crc)
    {
        mavlink_message_t* message = _target();
        auto* payload = reinterpret_cast<uint8_t*>(message->payload64);
        const bool mavlink1 = headerLength == mavlink1HeaderLength;
        message->magic = frame[0];
        message->len = frame[1];
        message->incompat_flags = mavlink1 ? 0 : frame[2];
        message->compat_flags = mavlink1 ? 0 : frame[3];
        const uint8_t* ids = frame + headerLength - (mavlink1 ? 4 : 6);
        message->seq = ids[0];
        message->sysid = ids[1];
        message->compid = ids[2];
        message->msgid = entry.msgid;
        message->checksum = crc;
        std::memcpy(payload, frame + headerLength, message->len);
        if (message->len < entry.max_msg_len) {
            std::memset(payload + message->len, 0, entry.max_msg_len - message->len);
        }
        const uint8_t* checksum = frame + headerLength + message->len;
        message->ck[0] = checksum[0];
        message->ck[1] = checksum[1];
        if (message->incompat_flags & MAVLINK_IFLAG_SIGNED) {
            std::memcpy(message->signature, checksum + MAVLINK_NUM_CHECKSUM_BYTES, MAVLINK_SIGNATURE_BLOCK_LEN);
        }
    }

    // Decides on the intact frame in the receive buffer; accepts it when the
    // signing setup lets it in, and refuses it whole otherwise.
    bool _signingAdmits(bool isSigned)
    {
        uint8_t flags = _target()->magic == MAVLINK_STX_MAVLINK1 ? MAVLINK_STATUS_FLAG_IN_MAVLINK1 : 0;
        bool admitted = true;
        if (isSigned) {
            admitted = _signatureAccepted();
            flags = admitted ? MAVLINK_STATUS_FLAG_IN_SIGNED
                             : MAVLINK_STATUS_FLAG_IN_SIGNED | MAVLINK_STATUS_FLAG_IN_BADSIG;
        } else if (_status->signing != nullptr) {
            admitted = _acceptUnsigned();
        }
        _setInputFlags(flags);
        if (!admitted) {
            _reject(MAVLINK_FRAMING_BAD_SIGNATURE);
            return false;
        }
        _completeFrame();
        return true;
    }

    // Sets the IN_* flags with one atomic write, because packing threads
    // change the other flags meanwhile. Only the parser changes these, so
    // flipping the ones that differ leaves exactly bits set.
    void _setInputFlags(uint8_t bits)
    {
        const uint8_t differing = (MAVLinkChannels::flags(_status) & inputFlags) ^ bits;
        if (differing != 0) {
            MAVLinkChannels::toggleFlags(_status, differing);
        }
    }

    bool _acceptUnsigned() const
    {
        const mavlink_accept_unsigned_t accept = _status->signing->accept_unsigned_callback;
        return accept != nullptr && accept(_status, _target()->msgid);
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
        return mavlink_signature_check(_status->signing, _status->signing_streams, _target()) || _acceptUnsigned();
    }

    void _completeFrame()
    {
        _frameEnded = true;
        _result = MAVLINK_FRAMING_OK;
        _status->msg_received = MAVLINK_FRAMING_OK;
        _status->current_rx_seq = _target()->seq;
        ++_status->packet_rx_success_count;
    }

    mavlink_message_t* _rx;
    mavlink_status_t* _status;
    mavlink_message_t* _output;
    mavlink_framing_t _result = MAVLINK_FRAMING_INCOMPLETE;
    bool _frameEnded = false;
};

void copyStatus(const mavlink_status_t* status, mavlink_status_t* copy)
{
    if (copy != nullptr && copy != status) {
        MAVLinkChannels::copyTo(status, copy);
    }
}

} // namespace

uint8_t mavlink_frame_char_full(mavlink_message_t* rxmsg, mavlink_status_t* status, uint8_t c,
                                mavlink_message_t* r_message, mavlink_status_t* r_mavlink_status)
{
    FrameParser parser(rxmsg, status, r_message);
    const mavlink_framing_t result = parser.parseByte(c);
    if (parser.frameEnded()) {
        copyStatus(status, r_mavlink_status);
    }
    return result;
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
