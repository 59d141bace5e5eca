// The multiplayer wire format between this game (the client) and the race
// server, and the reliable in-order message channel that runs on top of it.
//
// Every datagram is one packet; byte 0 is its type. All integers are 32-bit
// little-endian at fixed byte positions (the state entries of server packet 11
// also hold 16-bit fields). Texts travel without a terminating zero; their
// length is the rest of the datagram. The encoders write every byte of a
// client packet; the decoder reads server packets only as far as the datagram
// reaches. Bike states travel as opaque 39-byte snapshots that the caller
// packs and unpacks.
// Main thread only; nothing here is locked.
#pragma once

#include <cstdint>

// ---- constants ---------------------------------------------------------------

constexpr int MP_DEFAULT_PORT = 19800;
constexpr int32_t MP_PROTOCOL_NUMBER = 14;  // announced in the connect request
constexpr int32_t MP_SERVER_VERSION = 6;    // the only server version accepted
constexpr int MP_SLOT_COUNT = 160;          // slots 0..159
constexpr int MP_SLOT_NONE = 160;
constexpr int MP_RECEIVE_MAX = 1023;        // longest datagram the client reads
constexpr int MP_SEND_MAX = 1022;           // longest datagram the client sends
constexpr int MP_SNAPSHOT_BYTES = 39;       // one bike snapshot, version 5
constexpr int MP_DIGEST_BYTES = 20;
constexpr int MP_STATE_ENTRY_BYTES = 47;    // server packet 11 entry
constexpr int MP_GATE_ENTRY_BYTES = 12;     // server gate-list entry
constexpr int MP_NODE_PACKET_BYTES = 484;   // packet area of a ReliableMessage
constexpr int MP_RELIABLE_HEADER_BYTES = 14;  // client packet 17 before its payload
constexpr int MP_RELIABLE_PAYLOAD_MAX = MP_NODE_PACKET_BYTES - MP_RELIABLE_HEADER_BYTES;
constexpr int MP_CLIENT_INFO_HEADER_BYTES = 41;
// Description spaces count a terminating zero that is not sent.
constexpr int MP_CLIENT_INFO_DESC_SPACE = 982;  // packet 3: at most 981 bytes
constexpr int MP_RELIABLE_DESC_SPACE = 465;     // reliable subtype 3: at most 464
constexpr int MP_CHAT_MAX = 466;                // longer chat text is cut
constexpr double MP_RESEND_SECONDS = 0.5;       // reliable head resend interval
// Ticks from a server (clock, echo, state) further than this from the own
// race tick (about 36 hours), or negative as signed ticks, are dropped.
constexpr int64_t MP_MAX_TICK_GAP = 1 << 24;
// Early server messages held for later: at most this many, and only within
// this distance of the next expected sequence number.
constexpr int MP_HOLD_MAX_COUNT = 128;
constexpr uint32_t MP_HOLD_WINDOW = 1024;
// Where a password for the race server may be given instead of the command
// line (which other users of the machine can read).
constexpr const char *MP_PASSWORD_ENV = "VANTARO_SERVER_PASSWORD";

// Client packet types.
enum : int {
    MP_C_CONNECT = 0,
    MP_C_CLIENT_INFO = 3,
    MP_C_TRACK_ACK = 5,
    MP_C_DESCRIPTION_ACK = 7,
    MP_C_READY = 9,
    MP_C_STATE = 11,
    MP_C_RESTART_REQUEST = 13,
    MP_C_RESTART_ACK = 14,
    MP_C_DISCONNECT = 15,
    MP_C_RELIABLE = 17,
    MP_C_ACK = 18,
};

// Server packet types.
enum : int {
    MP_S_FULL = 1,
    MP_S_ACCEPT = 2,
    MP_S_RACE_SETUP = 4,
    MP_S_DESCRIPTION = 6,
    MP_S_RACE_START = 8,
    MP_S_CLOCK = 10,
    MP_S_STATES = 11,
    MP_S_VALUE = 13,
    MP_S_NEW_RACE = 14,
    MP_S_DISCONNECTED = 15,
    MP_S_KICKED = 16,
    MP_S_RELIABLE = 17,
    MP_S_ACK = 18,
};

// Reliable message subtypes (byte 13 of client packet 17, byte 5 of server 17).
enum : int {
    MP_SUB_MALFORMED = -1,   // decoded server gate list too short for its header
    MP_SUB_DESCRIPTION = 3,  // client: rider description text
    MP_SUB_TEXT = 19,        // client: chat; server: chat or server text
    MP_SUB_GATES = 21,       // client: one gate crossing; server: gate list
    MP_SUB_COMMAND = 24,     // server: setting pushed by the server
};

// ---- rider descriptions ------------------------------------------------------

// The seven texts of a rider description. Formatting treats NULL as an empty
// text; splitting leaves NULL where the text had no such field.
struct MpRiderDescription {
    const char *bike_model;
    const char *gear_texture;    // riding gear
    const char *bike_texture;
    const char *wheel_texture;
    const char *helmet_texture;
    const char *number;          // receivers use its first 3 characters
    const char *name;
};

// Writes "bike|gear|bike texture|wheel|helmet\nnumber\nname" when the seven
// lengths plus 6 stay below `space`, else the short form "bike\nnumber\nname",
// cut to space - 1 bytes when even that does not fit. Always zero-terminated
// when space >= 1. Returns the text's length (0 when space < 1).
int mp_format_rider_description(char *out, int space, const MpRiderDescription *desc);

// Splits a received description in place (the text is cut with zero bytes)
// and points the fields into it; fields the text lacks stay NULL. `number`
// points at the whole number line.
void mp_split_rider_description(char *text, MpRiderDescription *out);

// ---- password ----------------------------------------------------------------

// The server password to prove: `option_value` (the "--password" option) when
// it is a non-empty text, else the non-empty value of MP_PASSWORD_ENV, else
// NULL (no password). Never logs or copies the password.
const char *mp_server_password(const char *option_value);

// The proof for client info bytes 9..12, in wire order: RIPEMD-160 of the
// password's characters followed by the connection id as 4 little-endian
// bytes, digest bytes 3, 2, 1, 0. Four zero bytes when password is NULL.
void mp_password_proof(const char *password, int32_t connection_id, uint8_t out[4]);

// ---- client packets ----------------------------------------------------------
// Each writes the whole packet into `out` and returns its length in bytes.
// Reserved bytes are written as zero. `own_slot` and `connection_id` are the
// values the server handed out in its accept packet.

int mp_encode_connect(uint8_t out[13]);
// Packet 3: password proof (password NULL = none) and the description in its
// long or short form for 982 bytes of space. At most MP_SEND_MAX bytes.
int mp_encode_client_info(uint8_t out[MP_SEND_MAX], int32_t own_slot, int32_t connection_id,
                          const char *password, const MpRiderDescription *desc);
int mp_encode_track_ack(uint8_t out[13], int32_t own_slot, int32_t connection_id,
                        int32_t race_id);
// `last_description_slot`: highest description slot received, 160 = none.
int mp_encode_description_ack(uint8_t out[17], int32_t own_slot, int32_t connection_id,
                              int32_t race_id, int32_t last_description_slot);
int mp_encode_ready(uint8_t out[13], int32_t own_slot, int32_t connection_id, int32_t race_id);
// Packet 11: newest server tick received, own race tick, the own bike's
// snapshot.
int mp_encode_rider_state(uint8_t out[60], int32_t own_slot, int32_t connection_id,
                          int32_t race_id, uint32_t server_tick, int32_t race_tick,
                          const uint8_t snapshot[MP_SNAPSHOT_BYTES]);
int mp_encode_restart_request(uint8_t out[13], int32_t own_slot, int32_t connection_id);
int mp_encode_restart_ack(uint8_t out[13], int32_t own_slot, int32_t connection_id,
                          int32_t new_race_id);
int mp_encode_disconnect(uint8_t out[9], int32_t own_slot, int32_t connection_id);
// Packet 17 with `length` payload bytes into `space` bytes of `out`; 0 when
// length < 0 or the packet does not fit.
int mp_encode_reliable(uint8_t *out, int space, int32_t own_slot, int32_t connection_id,
                       uint32_t sequence, int subtype, const void *payload, int length);
// Packet 18: acknowledges the server's reliable message `sequence`.
int mp_encode_ack(uint8_t out[13], int32_t own_slot, int32_t connection_id, uint32_t sequence);

// ---- server packets ----------------------------------------------------------

// One decoded server packet. Only the fields of its type are set; the rest
// are zero. `entries` and `payload` point into the caller's datagram and are
// valid as long as it is.
struct MpServerPacket {
    int type;
    int32_t race_id;          // 4, 6, 8, 10, 11; 14: the next race; 17/21: the list's race
    int32_t own_slot;         // 2
    int32_t connection_id;    // 2
    int32_t version;          // 2: server version
    int32_t time_limit;       // 4: ticks, 0 = laps only
    int32_t laps;             // 4
    int32_t start_delay;      // 4
    uint8_t track_digest[MP_DIGEST_BYTES];  // 4
    int32_t slot;             // 6: the described slot; 8: own starting position
    uint32_t server_tick;     // 10, 11
    int32_t echo;             // 10, 11: a race tick of ours sent back, 0 = none
    int32_t value;            // 13
    uint32_t sequence;        // 17, 18
    int subtype;              // 17 (MP_SUB_MALFORMED: gate list without its header)
    const uint8_t *payload;   // 17: the bytes from byte 6
    int32_t payload_length;
    // 11 and 17/21: the count as sent, how many entries lie wholly inside the
    // datagram (0 for a negative count), and 1 when the count reaches beyond.
    int32_t entry_count;
    int32_t entries_available;
    int entries_truncated;
    const uint8_t *entries;
    // 4 track folder, 6 and 8 description, 16 kick text, 17/19 and 17/24 text:
    // the received bytes up to the first zero, zero-terminated.
    char text[MP_RECEIVE_MAX + 1];
    int32_t text_length;
};

// Decodes one datagram of `length` bytes. Returns 1 when `out` holds a server
// packet to act on; 0 for a type the client ignores or a datagram shorter than
// its type's fixed fields (then only out->type is set). State and gate entry
// counts are checked against the length before any entry is read.
int mp_decode_server_packet(const uint8_t *data, int length, MpServerPacket *out);

// One entry of server packet 11.
struct MpStateEntry {
    uint16_t slot;
    uint16_t ping;   // ticks
    uint32_t tick;   // tick of the state
    uint8_t snapshot[MP_SNAPSHOT_BYTES];
};

// One entry of a server gate list.
struct MpGateEntry {
    int32_t slot;
    int32_t gate;    // index of the gate crossed
    int32_t tick;
};

// Entry `index` of a decoded packet 11 / gate list. Returns 1, or 0 when the
// packet is of another kind or index is outside 0..entries_available-1.
int mp_state_entry(const MpServerPacket *packet, int index, MpStateEntry *out);
int mp_gate_entry(const MpServerPacket *packet, int index, MpGateEntry *out);

// ---- reliable channel ----------------------------------------------------------

// One queued client message or one held server message.
struct ReliableMessage {
    double next_send_time;  // seconds of the game clock; 0 on creation
    ReliableMessage *next;
    uint32_t sequence;
    int32_t length;         // bytes used of packet
    uint8_t packet[MP_NODE_PACKET_BYTES];  // the whole packet from its type byte
};

// Per connection (cleared by mp_reliable_reset):
extern uint32_t g_mp_send_seq;             // sequence of the next client message
extern uint32_t g_mp_recv_seq;             // sequence of the next server message to apply
extern ReliableMessage *g_mp_send_queue;   // unacknowledged client messages, oldest first
extern ReliableMessage *g_mp_hold_list;    // early server messages by sequence, then arrival

// What the channel needs from the client: the header values, a way to send a
// packet to the server and a way to act on one in-order server message.
struct MpLink {
    int32_t own_slot;
    int32_t connection_id;
    // Sends one datagram; returns the bytes sent or -1, with g_net_error
    // naming the error or NULL when the send would block.
    int (*send)(void *ctx, const uint8_t *packet, int length);
    // Acts on one server packet 17 (the whole packet, `length` bytes).
    void (*apply)(void *ctx, const uint8_t *packet, int length);
    void *ctx;
};

// Queues a client message (nothing is sent yet): takes g_mp_send_seq and
// advances it, appends a node at the tail. Returns 1; 0 with nothing queued
// when length is outside 0..MP_RELIABLE_PAYLOAD_MAX. Out of memory ends the
// program.
int mp_reliable_append(const MpLink *link, int subtype, const void *payload, int length);
// The description in its long or short form for 465 bytes of space.
int mp_queue_description(const MpLink *link, const MpRiderDescription *desc);
// Chat text, cut to MP_CHAT_MAX bytes.
int mp_queue_chat(const MpLink *link, const char *text);
// A gate crossing: race id, index of the gate crossed, tick of the crossing.
int mp_queue_gate_crossing(const MpLink *link, int32_t race_id, int32_t gate, int32_t tick);

// Once per client step: when the queue has a head and `now` is past its next
// send time, sets that to now + 0.5 s and sends it. Only the head is ever
// sent. A send error with a name shows "sendto error (...)". Returns 1 when a
// send was attempted.
int mp_reliable_send_head(const MpLink *link, double now);

// Server packet 18: removes and frees the queue head when its sequence number
// is `sequence`; any other number changes nothing. Returns 1 when removed.
int mp_reliable_acknowledged(uint32_t sequence);

enum : int {
    MP_RELIABLE_APPLIED = 1,    // acknowledged, applied (with any held ones it released)
    MP_RELIABLE_HELD = 2,       // acknowledged, kept until its turn
    MP_RELIABLE_DUPLICATE = 3,  // acknowledged again, not applied
    MP_RELIABLE_REFUSED = 4,    // early but not holdable: not acknowledged, so resent
    MP_RELIABLE_MALFORMED = 0,  // not a server packet 17 of at least 6 bytes: ignored
};

// Server packet 17: acknowledges it at once and applies it and every held
// message whose turn comes in order, each exactly once; early ones are held.
// An early message longer than a node, beyond MP_HOLD_WINDOW or past
// MP_HOLD_MAX_COUNT is neither held nor acknowledged. Returns MP_RELIABLE_*.
int mp_reliable_receive(const MpLink *link, const uint8_t *packet, int length);

// Number of nodes in g_mp_hold_list.
int mp_hold_count();

// Frees every node of both lists and zeroes both sequence counters.
void mp_reliable_reset();
