#pragma once

#include <cstdint>

// The records and constants of the MAVLink C library API (c_library_v2), so
// that code written against that API builds against this library.

constexpr int MAVLINK_MAX_PAYLOAD_LEN = 255;
constexpr int MAVLINK_CORE_HEADER_LEN = 9;
constexpr int MAVLINK_CORE_HEADER_MAVLINK1_LEN = 5;
constexpr int MAVLINK_NUM_HEADER_BYTES = MAVLINK_CORE_HEADER_LEN + 1;
constexpr int MAVLINK_NUM_CHECKSUM_BYTES = 2;
constexpr int MAVLINK_NUM_NON_PAYLOAD_BYTES = MAVLINK_NUM_HEADER_BYTES + MAVLINK_NUM_CHECKSUM_BYTES;
constexpr int MAVLINK_SIGNATURE_BLOCK_LEN = 13;
constexpr int MAVLINK_MAX_PACKET_LEN =
    MAVLINK_MAX_PAYLOAD_LEN + MAVLINK_NUM_NON_PAYLOAD_BYTES + MAVLINK_SIGNATURE_BLOCK_LEN;

constexpr uint8_t MAVLINK_STX = 0xFD;
constexpr uint8_t MAVLINK_STX_MAVLINK1 = 0xFE;

constexpr uint8_t MAVLINK_IFLAG_SIGNED = 0x01;
constexpr uint8_t MAVLINK_IFLAG_MASK = 0x01;

constexpr int MAVLINK_COMM_NUM_BUFFERS = 16;
constexpr int MAVLINK_MAX_SIGNING_STREAMS = 16;

constexpr uint8_t MAVLINK_STATUS_FLAG_IN_MAVLINK1 = 1;  // the last packet parsed was MAVLink 1
constexpr uint8_t MAVLINK_STATUS_FLAG_OUT_MAVLINK1 = 2; // pack in MAVLink 1 framing
constexpr uint8_t MAVLINK_STATUS_FLAG_IN_SIGNED = 4;    // the last packet parsed was signed
constexpr uint8_t MAVLINK_STATUS_FLAG_IN_BADSIG = 8;    // the last signed packet had a bad signature

constexpr uint8_t MAVLINK_SIGNING_FLAG_SIGN_OUTGOING = 1;

enum mavlink_channel_t {
    MAVLINK_COMM_0,
    MAVLINK_COMM_1,
    MAVLINK_COMM_2,
    MAVLINK_COMM_3,
    MAVLINK_COMM_4,
    MAVLINK_COMM_5,
    MAVLINK_COMM_6,
    MAVLINK_COMM_7,
    MAVLINK_COMM_8,
    MAVLINK_COMM_9,
    MAVLINK_COMM_10,
    MAVLINK_COMM_11,
    MAVLINK_COMM_12,
    MAVLINK_COMM_13,
    MAVLINK_COMM_14,
    MAVLINK_COMM_15,
};

enum mavlink_parse_state_t {
    MAVLINK_PARSE_STATE_UNINIT = 0,
    MAVLINK_PARSE_STATE_IDLE,
    MAVLINK_PARSE_STATE_GOT_STX,
    MAVLINK_PARSE_STATE_GOT_LENGTH,
    MAVLINK_PARSE_STATE_GOT_INCOMPAT_FLAGS,
    MAVLINK_PARSE_STATE_GOT_COMPAT_FLAGS,
    MAVLINK_PARSE_STATE_GOT_SEQ,
    MAVLINK_PARSE_STATE_GOT_SYSID,
    MAVLINK_PARSE_STATE_GOT_COMPID,
    MAVLINK_PARSE_STATE_GOT_MSGID1,
    MAVLINK_PARSE_STATE_GOT_MSGID2,
    MAVLINK_PARSE_STATE_GOT_MSGID3,
    MAVLINK_PARSE_STATE_GOT_PAYLOAD,
    MAVLINK_PARSE_STATE_GOT_CRC1,
    MAVLINK_PARSE_STATE_GOT_BAD_CRC1,
    MAVLINK_PARSE_STATE_SIGNATURE_WAIT,
};

enum mavlink_framing_t {
    MAVLINK_FRAMING_INCOMPLETE = 0,
    MAVLINK_FRAMING_OK = 1,
    MAVLINK_FRAMING_BAD_CRC = 2,
    MAVLINK_FRAMING_BAD_SIGNATURE = 3,
};

enum mavlink_message_type_t {
    MAVLINK_TYPE_CHAR = 0,
    MAVLINK_TYPE_UINT8_T = 1,
    MAVLINK_TYPE_INT8_T = 2,
    MAVLINK_TYPE_UINT16_T = 3,
    MAVLINK_TYPE_INT16_T = 4,
    MAVLINK_TYPE_UINT32_T = 5,
    MAVLINK_TYPE_INT32_T = 6,
    MAVLINK_TYPE_UINT64_T = 7,
    MAVLINK_TYPE_INT64_T = 8,
    MAVLINK_TYPE_FLOAT = 9,
    MAVLINK_TYPE_DOUBLE = 10,
};

struct mavlink_message_t {
    uint16_t checksum;      // X.25 checksum of the packet, as sent
    uint8_t magic;          // MAVLINK_STX or MAVLINK_STX_MAVLINK1
    uint8_t len;            // payload length on the wire
    uint8_t incompat_flags; // MAVLINK_IFLAG_*
    uint8_t compat_flags;
    uint8_t seq;
    uint8_t sysid;
    uint8_t compid;
    uint32_t msgid; // 24 bits in MAVLink 2, 8 bits in MAVLink 1
    uint64_t payload64[(MAVLINK_MAX_PAYLOAD_LEN + MAVLINK_NUM_CHECKSUM_BYTES + 7) / 8];
    uint8_t ck[2];
    uint8_t signature[MAVLINK_SIGNATURE_BLOCK_LEN];
};

#define _MAV_PAYLOAD(msg) (reinterpret_cast<const char*>(&((msg)->payload64[0])))
#define _MAV_PAYLOAD_NON_CONST(msg) (reinterpret_cast<char*>(&((msg)->payload64[0])))

struct mavlink_status_t;

// Decides whether an unsigned packet (or one whose signature fails) is
// accepted on a channel that has signing set up.
typedef bool (*mavlink_accept_unsigned_t)(const mavlink_status_t* status, uint32_t msgid);

struct mavlink_signing_t {
    uint8_t flags;      // MAVLINK_SIGNING_FLAG_*
    uint8_t link_id;    // sent in every signature of this channel
    uint64_t timestamp; // 10 microsecond units since 1 January 2015 GMT; never goes back
    uint8_t secret_key[32];
    mavlink_accept_unsigned_t accept_unsigned_callback;
};

// The newest timestamp seen from each (link id, system, component), shared
// by all channels that verify signatures, so that replayed packets fail.
struct mavlink_signing_streams_t {
    uint16_t num_signing_streams;
    struct mavlink_signing_stream_t {
        uint8_t link_id;
        uint8_t sysid;
        uint8_t compid;
        uint8_t timestamp_bytes[6];
    } stream[MAVLINK_MAX_SIGNING_STREAMS];
};

struct mavlink_status_t {
    uint8_t msg_received; // mavlink_framing_t of the last frame
    uint8_t buffer_overrun;
    uint8_t parse_error; // frames dropped, counting up and wrapping
    // IDLE (nothing held), GOT_STX (a start byte), GOT_LENGTH (part of a
    // header) or GOT_MSGID3 (a header and part of what follows it)
    mavlink_parse_state_t parse_state;
    uint8_t current_rx_seq; // sequence number of the last good packet
    uint8_t current_tx_seq; // sequence number of the next packet packed
    uint16_t packet_rx_success_count;
    uint16_t packet_rx_drop_count;
    uint8_t flags;              // MAVLINK_STATUS_FLAG_*
    mavlink_signing_t* signing; // set to verify and sign on this channel
    mavlink_signing_streams_t* signing_streams;
    // The bytes of the frame being received, start byte first, exactly as
    // they came: when the frame is rejected, the next one is looked for
    // among them. After a good frame the bytes that followed it stay here.
    // Both are 32 bits wide: the byte-at-a-time parse stores and reloads
    // rx_length at every byte, and CPUs that pass a stored value straight
    // to the next load (memory renaming) do so only for 32 and 64 bits.
    uint32_t rx_length; // bytes held in rx_bytes
    uint32_t rx_need;   // rx_bytes must hold this many before the frame is looked at again
    uint8_t rx_bytes[MAVLINK_MAX_PACKET_LEN];
};

struct mavlink_msg_entry_t {
    uint32_t msgid;
    uint8_t crc_extra;
    uint8_t min_msg_len; // length of the fields before the extensions
    uint8_t max_msg_len; // length with all extension fields
};

struct mavlink_field_info_t {
    const char* name;
    const char* print_format; // printf format hint from the definitions, or nullptr
    mavlink_message_type_t type;
    unsigned int array_length; // 0 for a single value
    unsigned int wire_offset;
    unsigned int structure_offset;
};

struct mavlink_message_info_t {
    uint32_t msgid;
    const char* name;
    unsigned num_fields;
    const mavlink_field_info_t* fields; // in definition order
};
