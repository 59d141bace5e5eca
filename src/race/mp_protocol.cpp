// Client packet encoders, server packet decoder, rider descriptions and the
// password proof.
#include "race/mp.h"

#include "util/ripemd160.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- byte order --------------------------------------------------------------

static void put_u32(uint8_t *p, uint32_t v)
{
    // Least significant byte first whatever the host's byte order, one byte at a time so p needs
    // no alignment: 0x01020304 goes out as 04 03 02 01.
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

static void put_i32(uint8_t *p, int32_t v)
{
    put_u32(p, (uint32_t)v);
}

static uint32_t get_u32(const uint8_t *p)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 128 or more
    // shifted by 24 would not fit the sign bit.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int32_t get_i32(const uint8_t *p)
{
    return (int32_t)get_u32(p);
}

static uint16_t get_u16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

// ---- rider descriptions ------------------------------------------------------

static const char *or_empty(const char *s)
{
    return s ? s : "";
}

// Returns the length of the text stored, terminator not counted, so at most space - 1. A NULL
// description, or a NULL field in one, is written as empty text, but its separators stay.
int mp_format_rider_description(char *out, int space, const MpRiderDescription *desc)
{
    if (!out || space < 1)
        return 0;
    static const MpRiderDescription none = {};
    const MpRiderDescription *d = desc ? desc : &none;
    const char *bike = or_empty(d->bike_model), *gear = or_empty(d->gear_texture),
               *bike_tex = or_empty(d->bike_texture), *wheel = or_empty(d->wheel_texture),
               *helmet = or_empty(d->helmet_texture), *number = or_empty(d->number),
               *name = or_empty(d->name);
    // size_t sums cannot overflow for texts that exist in memory.
    size_t total = strlen(bike) + strlen(gear) + strlen(bike_tex) + strlen(wheel) +
                   strlen(helmet) + strlen(number) + strlen(name) + 6;
    int n;
    // The 6 in the total is four bars and two newlines, and the strict comparison leaves room for
    // the terminator. Bike "A", number "7", name "Bo" and no textures make 10 characters, so the
    // long form needs a space of 11. With 10 the four textures are dropped together and "A\n7\nBo"
    // is written.
    if (total < (size_t)space)
        n = snprintf(out, (size_t)space, "%s|%s|%s|%s|%s\n%s\n%s", bike, gear, bike_tex, wheel,
                     helmet, number, name);
    else
        n = snprintf(out, (size_t)space, "%s\n%s\n%s", bike, number, name);
    if (n < 0) {
        out[0] = 0;
        return 0;
    }
    // snprintf returns the length it wanted, not what it stored. With a space of 5, "A\n7\nBo"
    // gives n = 6 but only 4 characters are in the buffer; returning 6 would make the packet
    // encoders copy past the text.
    return n < space ? n : space - 1;
}

// Ends s at the first c and returns the text after it, or NULL when c does not occur, which lets
// callers tell a missing field from an empty one.
static char *cut_at(char *s, char c)
{
    char *p = strchr(s, c);
    if (p)
        *p++ = 0;
    return p;
}

// Splits in place: text is modified and the fields of out point into it, so it must outlive them.
// Fields that are absent stay NULL, while fields present but empty become "". Both the long and
// the short form are accepted.
void mp_split_rider_description(char *text, MpRiderDescription *out)
{
    memset(out, 0, sizeof *out);
    if (!text)
        return;
    // The lines are separated before the bars, so a bar inside the number or name is left alone.
    // "A|g||w\n7\nBo" gives bike "A", gear "g", an empty bike texture, wheel "w", a NULL helmet,
    // number "7" and name "Bo".
    char *rest = cut_at(text, '\n');
    if (rest) {
        char *second = cut_at(rest, '\n');
        out->number = rest;
        if (second) {
            // Ends the name at a further newline; whatever follows is dropped.
            cut_at(second, '\n');
            out->name = second;
        }
    }
    // This order must match the long format string in mp_format_rider_description, since the
    // pieces carry no labels.
    const char **pieces[] = {&out->gear_texture, &out->bike_texture, &out->wheel_texture,
                             &out->helmet_texture};
    char *piece = cut_at(text, '|');
    out->bike_model = text;
    for (const char **field : pieces) {
        if (!piece)
            break;
        // Cutting before moving on ends the current field; after the helmet, any further bar ends
        // that text and the rest is ignored.
        char *next = cut_at(piece, '|');
        *field = piece;
        piece = next;
    }
}

// ---- password ----------------------------------------------------------------

const char *mp_server_password(const char *option_value)
{
    // The option wins over the environment variable, and an empty value counts as not set in both.
    // The result is not a copy: it is the caller's pointer or the environment's own storage.
    if (option_value && option_value[0])
        return option_value;
    const char *env = getenv(MP_PASSWORD_ENV);
    if (env && env[0])
        return env;
    return nullptr;
}

void mp_password_proof(const char *password, int32_t connection_id, uint8_t out[4])
{
    // Without a password the proof field is four zero bytes, so the packet keeps its layout.
    if (!password) {
        memset(out, 0, 4);
        return;
    }
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    // The hash runs over the password without its terminator, then the connection id as four
    // bytes, low byte first. The id makes the proof differ between connections with the same
    // password; order and byte layout must be the same on both ends.
    ripemd160_update(&ctx, password, strlen(password));
    uint8_t id[4];
    put_i32(id, connection_id);
    ripemd160_update(&ctx, id, 4);
    ripemd160_final(&ctx);
    // Only digest elements 3 down to 0 are sent, in that reversed order.
    out[0] = ctx.digest[3];
    out[1] = ctx.digest[2];
    out[2] = ctx.digest[1];
    out[3] = ctx.digest[0];
}

// ---- client packets ----------------------------------------------------------

static void put_header(uint8_t *out, int type, int32_t own_slot, int32_t connection_id)
{
    // Nine bytes: type at 0, slot at 1, connection id at 5. Whatever a client packet adds
    // therefore begins at byte 9.
    out[0] = (uint8_t)type;
    put_i32(out + 1, own_slot);
    put_i32(out + 5, connection_id);
}

static int encode_value_packet(uint8_t *out, int type, int32_t own_slot, int32_t connection_id,
                               int32_t value)
{
    put_header(out, type, own_slot, connection_id);
    put_i32(out + 9, value);
    return 13;
}

int mp_encode_connect(uint8_t out[13])
{
    // Slot and connection id stay zero here, because the server only assigns them in its accept
    // packet.
    memset(out, 0, 13);
    out[0] = MP_C_CONNECT;
    put_i32(out + 9, MP_PROTOCOL_NUMBER);
    return 13;
}

int mp_encode_client_info(uint8_t out[MP_SEND_MAX], int32_t own_slot, int32_t connection_id,
                          const char *password, const MpRiderDescription *desc)
{
    // Clears the whole header, so any byte of it not written below goes out as zero instead of
    // leftover memory.
    memset(out, 0, MP_CLIENT_INFO_HEADER_BYTES);
    put_header(out, MP_C_CLIENT_INFO, own_slot, connection_id);
    mp_password_proof(password, connection_id, out + 9);
    char text[MP_CLIENT_INFO_DESC_SPACE];
    int n = mp_format_rider_description(text, sizeof text, desc);
    // The text is copied without its terminator; the returned packet length marks its end.
    memcpy(out + MP_CLIENT_INFO_HEADER_BYTES, text, (size_t)n);
    return MP_CLIENT_INFO_HEADER_BYTES + n;
}

int mp_encode_track_ack(uint8_t out[13], int32_t own_slot, int32_t connection_id,
                        int32_t race_id)
{
    return encode_value_packet(out, MP_C_TRACK_ACK, own_slot, connection_id, race_id);
}

int mp_encode_description_ack(uint8_t out[17], int32_t own_slot, int32_t connection_id,
                              int32_t race_id, int32_t last_description_slot)
{
    // Writes bytes 0 to 12; the returned 13 is ignored because another value follows at byte 13.
    encode_value_packet(out, MP_C_DESCRIPTION_ACK, own_slot, connection_id, race_id);
    put_i32(out + 13, last_description_slot);
    return 17;
}

int mp_encode_ready(uint8_t out[13], int32_t own_slot, int32_t connection_id, int32_t race_id)
{
    return encode_value_packet(out, MP_C_READY, own_slot, connection_id, race_id);
}

int mp_encode_rider_state(uint8_t out[60], int32_t own_slot, int32_t connection_id,
                          int32_t race_id, uint32_t server_tick, int32_t race_tick,
                          const uint8_t snapshot[MP_SNAPSHOT_BYTES])
{
    encode_value_packet(out, MP_C_STATE, own_slot, connection_id, race_id);
    put_u32(out + 13, server_tick);
    put_i32(out + 17, race_tick);
    memcpy(out + 21, snapshot, MP_SNAPSHOT_BYTES);
    // The fixed part ends at byte 21, which leaves 39 bytes for the snapshot. The 60 is written
    // out, not computed, so a change of MP_SNAPSHOT_BYTES must be carried over here and to the
    // callers' buffers.
    return 60;
}

int mp_encode_restart_request(uint8_t out[13], int32_t own_slot, int32_t connection_id)
{
    return encode_value_packet(out, MP_C_RESTART_REQUEST, own_slot, connection_id, 1);
}

int mp_encode_restart_ack(uint8_t out[13], int32_t own_slot, int32_t connection_id,
                          int32_t new_race_id)
{
    return encode_value_packet(out, MP_C_RESTART_ACK, own_slot, connection_id, new_race_id);
}

int mp_encode_disconnect(uint8_t out[9], int32_t own_slot, int32_t connection_id)
{
    put_header(out, MP_C_DISCONNECT, own_slot, connection_id);
    return 9;
}

int mp_encode_reliable(uint8_t *out, int space, int32_t own_slot, int32_t connection_id,
                       uint32_t sequence, int subtype, const void *payload, int length)
{
    // Returns 0 and writes nothing when the message cannot fit. The header size is subtracted from
    // space only after space is known to cover it, so a huge length cannot overflow the check as a
    // sum could.
    if (!out || length < 0 || space < MP_RELIABLE_HEADER_BYTES ||
        length > space - MP_RELIABLE_HEADER_BYTES || (length > 0 && !payload))
        return 0;
    put_header(out, MP_C_RELIABLE, own_slot, connection_id);
    put_u32(out + 9, sequence);
    out[13] = (uint8_t)subtype;
    if (length > 0)
        memcpy(out + MP_RELIABLE_HEADER_BYTES, payload, (size_t)length);
    return MP_RELIABLE_HEADER_BYTES + length;
}

int mp_encode_ack(uint8_t out[13], int32_t own_slot, int32_t connection_id, uint32_t sequence)
{
    // The cast to signed and back in put_i32 keeps all 32 bits, so sequence numbers above the
    // signed range survive.
    return encode_value_packet(out, MP_C_ACK, own_slot, connection_id, (int32_t)sequence);
}

// ---- server packets ----------------------------------------------------------

// Copies the text from byte `from` to the end of the datagram (or its first
// zero) and terminates it.
static void take_text(MpServerPacket *out, const uint8_t *data, int length, int from)
{
    int n = length - from;
    // Leaves room for the terminator, which lands at index MP_RECEIVE_MAX at the latest.
    if (n > MP_RECEIVE_MAX)
        n = MP_RECEIVE_MAX;
    if (n < 0)
        n = 0;
    memcpy(out->text, data + from, (size_t)n);
    out->text[n] = 0;
    // Measured again because a zero inside the datagram ends the text early: the bytes 'a', 'b',
    // 0, 'c' give n = 4 but a length of 2.
    out->text_length = (int32_t)strlen(out->text);
}

// Sets the entry fields for `count` entries of `size` bytes from byte
// `first`, in 64-bit arithmetic so that no count can wrap the check.
static void take_entries(MpServerPacket *out, const uint8_t *data, int length, int first,
                         int32_t count, int size)
{
    // This is the count the sender claims, possibly negative or far too large. Loops must be
    // bounded by entries_available. The entries pointer refers to the datagram itself, so that
    // buffer must stay unchanged while entries are read.
    out->entry_count = count;
    out->entries = data + first;
    // Only whole entries count. With length 50, first 14 and size 12 there is room for 3, so a
    // claimed 5 gives 3 available and sets the truncated flag.
    int64_t room = ((int64_t)length - first) / size;
    if (room < 0)
        room = 0;
    int64_t wanted = count > 0 ? count : 0;
    out->entries_available = (int32_t)(wanted < room ? wanted : room);
    out->entries_truncated = wanted > room;
}

// Fixed fields of each server packet type; 0 marks a type the client ignores.
static int server_minimum_length(int type)
{
    // The minimum covers fixed fields only; a following text or entry list may be empty. Race
    // setup, for example, is the type byte, four 4-byte values and 20 digest bytes, 37 in all.
    switch (type) {
    case MP_S_FULL: return 1;
    case MP_S_ACCEPT: return 13;
    case MP_S_RACE_SETUP: return 37;
    case MP_S_DESCRIPTION: return 9;
    case MP_S_RACE_START: return 9;
    case MP_S_CLOCK: return 13;
    case MP_S_STATES: return 17;
    case MP_S_VALUE: return 5;
    case MP_S_NEW_RACE: return 5;
    case MP_S_DISCONNECTED: return 1;
    case MP_S_KICKED: return 1;
    case MP_S_RELIABLE: return 6;
    case MP_S_ACK: return 5;
    default: return 0;
    }
}

int mp_decode_server_packet(const uint8_t *data, int length, MpServerPacket *out)
{
    // Fields that a packet type does not carry read as zero or NULL.
    memset(out, 0, sizeof *out);
    out->type = -1;
    if (!data || length < 1)
        return 0;
    // A type byte read as signed is negative above 127: ignored like any
    // other unknown type.
    int type = (int8_t)data[0];
    // Stored even when the packet is then rejected as unknown or too short, so callers must go by
    // the return value and not by the type.
    out->type = type;
    int minimum = server_minimum_length(type);
    if (minimum == 0 || length < minimum)
        return 0;

    switch (type) {
    case MP_S_ACCEPT:
        // Values are passed on as received; slots, race ids and gates get no range check in this
        // decoder.
        out->own_slot = get_i32(data + 1);
        out->connection_id = get_i32(data + 5);
        out->version = get_i32(data + 9);
        break;
    case MP_S_RACE_SETUP:
        out->race_id = get_i32(data + 1);
        out->time_limit = get_i32(data + 5);
        out->laps = get_i32(data + 9);
        out->start_delay = get_i32(data + 13);
        memcpy(out->track_digest, data + 17, MP_DIGEST_BYTES);
        take_text(out, data, length, 37);
        break;
    case MP_S_DESCRIPTION:
    case MP_S_RACE_START:
        out->race_id = get_i32(data + 1);
        out->slot = get_i32(data + 5);
        take_text(out, data, length, 9);
        break;
    case MP_S_CLOCK:
        out->race_id = get_i32(data + 1);
        out->server_tick = get_u32(data + 5);
        out->echo = get_i32(data + 9);
        break;
    case MP_S_STATES:
        out->race_id = get_i32(data + 1);
        out->server_tick = get_u32(data + 5);
        out->echo = get_i32(data + 9);
        take_entries(out, data, length, 17, get_i32(data + 13), MP_STATE_ENTRY_BYTES);
        break;
    case MP_S_VALUE:
        out->value = get_i32(data + 1);
        break;
    case MP_S_NEW_RACE:
        out->race_id = get_i32(data + 1);
        break;
    case MP_S_KICKED:
        take_text(out, data, length, 1);
        break;
    case MP_S_RELIABLE:
        out->sequence = get_u32(data + 1);
        out->subtype = data[5];
        // Points into the datagram, past the type, the sequence number and the subtype;
        // payload_length may be 0.
        out->payload = data + 6;
        out->payload_length = length - 6;
        if (out->subtype == MP_SUB_TEXT || out->subtype == MP_SUB_COMMAND) {
            take_text(out, data, length, 6);
        } else if (out->subtype == MP_SUB_GATES) {
            // The general minimum of 6 does not cover the race id at byte 6 and the count at byte
            // 10. A shorter message is marked malformed but still decodes with its sequence
            // number, and mp_gate_entry refuses it by its subtype.
            if (length < 14) {
                out->subtype = MP_SUB_MALFORMED;
            } else {
                out->race_id = get_i32(data + 6);
                take_entries(out, data, length, 14, get_i32(data + 10), MP_GATE_ENTRY_BYTES);
            }
        }
        break;
    case MP_S_ACK:
        out->sequence = get_u32(data + 1);
        break;
    default:  // 1 server full, 15 disconnected: the type says it all
        break;
    }
    return 1;
}

int mp_state_entry(const MpServerPacket *packet, int index, MpStateEntry *out)
{
    // Staying below entries_available guarantees that the whole entry lies inside the datagram. On
    // 0, out is left untouched.
    if (!packet || packet->type != MP_S_STATES || index < 0 ||
        index >= packet->entries_available)
        return 0;
    const uint8_t *e = packet->entries + (size_t)index * MP_STATE_ENTRY_BYTES;
    out->slot = get_u16(e);
    out->ping = get_u16(e + 2);
    out->tick = get_u32(e + 4);
    memcpy(out->snapshot, e + 8, MP_SNAPSHOT_BYTES);
    return 1;
}

int mp_gate_entry(const MpServerPacket *packet, int index, MpGateEntry *out)
{
    // The subtype is checked too, because the entry fields are shared with state packets, whose
    // entries have another size and layout.
    if (!packet || packet->type != MP_S_RELIABLE || packet->subtype != MP_SUB_GATES ||
        index < 0 || index >= packet->entries_available)
        return 0;
    const uint8_t *e = packet->entries + (size_t)index * MP_GATE_ENTRY_BYTES;
    // Slot and gate are signed 32-bit here, unlike the 16-bit slot of a state entry, so a caller's
    // range check must also cover negative values.
    out->slot = get_i32(e);
    out->gate = get_i32(e + 4);
    out->tick = get_i32(e + 8);
    return 1;
}
