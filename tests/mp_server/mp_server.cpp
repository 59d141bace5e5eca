// The test race server: answers each client packet with what the client
// needs next, so that lost packets are made good by the client's periodic
// repeats.
#include "mp_server.h"

#include "track/track.h"
#include "util/ripemd160.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// One order to spoil outgoing datagrams. `count` falls by one for each datagram it matches, a
// negative `type` matches any packet, and `argument` is a length for MP_FAULT_CUT and a byte index
// for MP_FAULT_CORRUPT.
struct Fault {
    MpServerFault kind;
    int count;
    int type;
    int argument;
};

// Builds a packet by chained appends, low byte first: i32(0x1234) adds 34 12 00 00. Strings go in
// without length or terminator, so text has to be the last field of a packet.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes &u8(int v)
    {
        b.push_back((uint8_t)v);
        return *this;
    }
    Bytes &i32(uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Bytes &u16(uint32_t v)
    {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
        return *this;
    }
    Bytes &raw(const void *p, size_t n)
    {
        const uint8_t *q = (const uint8_t *)p;
        b.insert(b.end(), q, q + n);
        return *this;
    }
    Bytes &text(const std::string &s) { return raw(s.data(), s.size()); }
};

// Reads back what Bytes::i32 writes. It checks no length, so the caller must have tested the
// datagram size first.
uint32_t get_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

}  // namespace

struct MpServer {
    MpServerOptions options;
    int socket = -1;
    int port = 0;
    uint32_t tick = 1;
    // Tick of the latest state broadcast, which mp_server_step compares with `tick` to space them
    // out.
    uint32_t last_broadcast = 0;
    double now = 0;
    uint32_t race_id = 1;
    int32_t next_connection_id = 0x1234;
    // A position in this list is the client number taken by the public calls. Adding or erasing a
    // client can invalidate pointers to entries, and erasing shifts the later numbers down.
    std::vector<MpServerClient> clients;
    std::vector<int> received_types;
    std::vector<Fault> faults;
    std::vector<uint8_t> held;  // a datagram kept back by MP_FAULT_REORDER
    NetAddress held_to = {};
    bool holding = false;
    int sent = 0;
};

// The single way out to the socket, behind the faults: a duplicated datagram counts twice in
// `sent`, a dropped one not at all.
static void raw_send(MpServer *s, const std::vector<uint8_t> &d, const NetAddress &to)
{
    net_send_to(s->socket, d.data(), (int)d.size(), &to);
    s->sent++;
}

// Passes a datagram through the faults. Only the first fault that matches and has count left is
// applied, so faults for the same type take effect one after another in the order they were added.
// The copy in `d` lets cut and corrupt leave the caller's bytes intact, which matters for reliable
// messages that are sent again from the queue.
static void send(MpServer *s, const std::vector<uint8_t> &data, const NetAddress &to)
{
    std::vector<uint8_t> d = data;
    const int type = d.empty() ? -1 : d[0];
    for (Fault &f : s->faults) {
        if (f.count <= 0 || (f.type >= 0 && f.type != type))
            continue;
        f.count--;
        switch (f.kind) {
        case MP_FAULT_DROP:
            return;
        case MP_FAULT_DUPLICATE:
            raw_send(s, d, to);
            break;
        case MP_FAULT_REORDER:
            // There is room for one held datagram. With a count of 2, A is held, B uses up the
            // second count but goes out normally, and A follows it.
            if (!s->holding) {
                s->held = d;
                s->held_to = to;
                s->holding = true;
                return;
            }
            break;
        case MP_FAULT_CUT:
            if ((int)d.size() > f.argument)
                d.resize((size_t)(f.argument > 0 ? f.argument : 0));
            break;
        case MP_FAULT_CORRUPT:
            if (f.argument >= 0 && f.argument < (int)d.size())
                d[(size_t)f.argument] ^= 0xff;
            break;
        }
        break;
    }
    raw_send(s, d, to);
    // The held datagram follows the first one that really goes out; a drop returns earlier and
    // leaves it waiting. It goes by raw_send, so no fault touches it a second time.
    if (s->holding) {
        s->holding = false;
        raw_send(s, s->held, s->held_to);
    }
}

static void send_to(MpServer *s, const MpServerClient &c, const Bytes &b) { send(s, b.b, c.addr); }

// Clients are recognised by address alone here; handle() then checks the slot and connection id as
// well. The pointer holds only until the client list changes.
static MpServerClient *find_client(MpServer *s, const NetAddress &from)
{
    for (MpServerClient &c : s->clients)
        if (net_address_equal(&c.addr, &from))
            return &c;
    return nullptr;
}

static void send_race_setup(MpServer *s, const MpServerClient &c)
{
    Bytes b;
    b.u8(MP_S_RACE_SETUP).i32(s->race_id).i32((uint32_t)s->options.time_limit)
        .i32((uint32_t)s->options.laps).i32((uint32_t)s->options.start_delay)
        .raw(s->options.digest, MP_DIGEST_BYTES).text(s->options.track);
    send_to(s, c, b);
}

// Descriptions of the other clients above `after` (160: all), ascending.
static bool send_descriptions(MpServer *s, const MpServerClient &c, int32_t after)
{
    bool any = false;
    // Walking the slots on the outside gives ascending order whatever the order of the client
    // list.
    for (int32_t slot = 0; slot < MP_SLOT_COUNT; slot++) {
        // MP_SLOT_NONE means nothing is acknowledged yet, so it must bypass the comparison and let
        // every slot through.
        if (after != MP_SLOT_NONE && slot <= after)
            continue;
        for (const MpServerClient &o : s->clients) {
            if (o.slot != slot || &o == &c || o.description.empty())
                continue;
            Bytes b;
            b.u8(MP_S_DESCRIPTION).i32(s->race_id).i32((uint32_t)o.slot).text(o.description);
            send_to(s, c, b);
            any = true;
        }
    }
    return any;
}

// The text returned is the receiver's own description, together with its starting position.
static void send_race_start(MpServer *s, const MpServerClient &c)
{
    Bytes b;
    b.u8(MP_S_RACE_START).i32(s->race_id).i32((uint32_t)c.grid).text(c.description);
    send_to(s, c, b);
}

// Tells handle() when a client has acknowledged enough. It skips the client itself and empty
// descriptions just as send_descriptions does; otherwise the setup could wait for a slot that is
// not sent.
static int32_t highest_other_slot(const MpServer *s, const MpServerClient &c)
{
    int32_t h = MP_SLOT_NONE;
    for (const MpServerClient &o : s->clients)
        if (&o != &c && !o.description.empty() && (h == MP_SLOT_NONE || o.slot > h))
            h = o.slot;
    return h;
}

// The proof depends on the connection id, so the same password gives a separate expected value for
// each connection. Without a password set, the proof bytes are ignored.
static bool password_ok(const MpServer *s, const MpServerClient &c, const uint8_t *proof)
{
    if (!s->options.password)
        return true;
    uint8_t want[4];
    mp_password_proof(s->options.password, c.connection_id, want);
    return memcmp(want, proof, 4) == 0;
}

static void broadcast_gates(MpServer *s, const MpServerClient &from, const uint8_t *payload)
{
    // payload: race id, gate, tick
    Bytes b;
    // The sender's 12 bytes become 20: race id, the value 1, the sender's slot, then gate and tick
    // copied unchanged.
    b.raw(payload, 4).i32(1).i32((uint32_t)from.slot).raw(payload + 4, 8);
    for (size_t i = 0; i < s->clients.size(); i++)
        if (&s->clients[i] != &from)
            mp_server_queue_reliable(s, (int)i, MP_SUB_GATES, b.b.data(), (int)b.b.size());
}

static void handle(MpServer *s, const uint8_t *d, int n, const NetAddress &from)
{
    if (n < 1)
        return;
    const int type = d[0];
    // Recorded before any checks, so packets that are ignored further down appear in the list too.
    s->received_types.push_back(type);
    MpServerClient *c = find_client(s, from);
    if (type == MP_C_CONNECT) {
        if (n != 13)
            return;
        // A repeated connect from a known address skips this block and gets the same slot and
        // connection id again, which makes good a lost accept.
        if (!c) {
            if ((int)s->clients.size() >= s->options.max_clients) {
                send(s, Bytes().u8(MP_S_FULL).b, from);
                return;
            }
            MpServerClient nc = {};
            nc.addr = from;
            nc.slot = s->options.first_slot + (int32_t)s->clients.size();
            nc.grid = (int32_t)s->clients.size();
            nc.connection_id = s->next_connection_id++;
            nc.last_desc_slot_acked = MP_SLOT_NONE;
            s->clients.push_back(nc);
            // push_back may move the whole list, so the pointer is taken afresh from the stored
            // entry.
            c = &s->clients.back();
        }
        c->phase = MP_C_CONNECT;
        send_to(s, *c, Bytes().u8(MP_S_ACCEPT).i32((uint32_t)c->slot).i32((uint32_t)c->connection_id)
                           .i32((uint32_t)s->options.version));
        return;
    }
    // The length test comes first because the ids fill bytes 1 to 8. Both must match the client
    // known at this address, or the packet is ignored.
    if (!c || n < 9 || (int32_t)get_u32(d + 1) != c->slot ||
        (int32_t)get_u32(d + 5) != c->connection_id)
        return;
    switch (type) {
    case MP_C_CLIENT_INFO:
        if (n < MP_CLIENT_INFO_HEADER_BYTES)
            return;
        c->password_ok = password_ok(s, *c, d + 9);
        if (!c->password_ok) {
            // The kick erases the entry `c` points to, so nothing may use `c` after it.
            mp_server_kick(s, (int)(c - s->clients.data()), "Wrong password");
            return;
        }
        c->description.assign((const char *)d + MP_CLIENT_INFO_HEADER_BYTES,
                              (size_t)(n - MP_CLIENT_INFO_HEADER_BYTES));
        c->phase = type;
        c->race_id = s->race_id;
        send_race_setup(s, *c);
        break;
    case MP_C_TRACK_ACK:
    case MP_C_DESCRIPTION_ACK: {
        // An acknowledgement that names another race is ignored, so late packets from before a new
        // race cannot advance the setup.
        if (n < 13 || get_u32(d + 9) != s->race_id)
            return;
        c->phase = type;
        // A track acknowledgement carries no slot and counts as nothing acknowledged, which makes
        // the descriptions start from the lowest slot.
        const int32_t acked = type == MP_C_DESCRIPTION_ACK && n >= 17 ? (int32_t)get_u32(d + 13)
                                                                      : MP_SLOT_NONE;
        c->last_desc_slot_acked = acked;
        if (s->options.hold_setup)
            break;
        const int32_t high = highest_other_slot(s, *c);
        // Example: for the client in slot 1, with described clients in 0 and 2, `high` is 2. The
        // track acknowledgement brings descriptions 0 and 2, an acknowledgement of 0 brings 2
        // again, and one of 2 brings the race start. A client with no described rivals starts at
        // once.
        if (high == MP_SLOT_NONE || (acked != MP_SLOT_NONE && acked >= high))
            send_race_start(s, *c);
        else
            send_descriptions(s, *c, acked);
        break;
    }
    case MP_C_READY:
        if (n < 13 || get_u32(d + 9) != s->race_id)
            return;
        // This phase makes the client a receiver of broadcast_states, even before it has reported
        // a state of its own.
        c->phase = type;
        send_to(s, *c, Bytes().u8(MP_S_CLOCK).i32(s->race_id).i32(s->tick).i32(0));
        break;
    case MP_C_STATE:
        if (n < 60 || get_u32(d + 9) != s->race_id)
            return;
        c->phase = type;
        c->last_tick = (int32_t)get_u32(d + 17);
        memcpy(c->snapshot, d + 21, MP_SNAPSHOT_BYTES);
        c->has_state = 1;
        break;
    case MP_C_RESTART_ACK:
        if (n < 13 || get_u32(d + 9) != s->race_id)
            return;
        c->phase = type;
        // The race id below becomes current again, so only this flag keeps the snapshot of the
        // previous race out of the next broadcasts.
        c->has_state = 0;
        c->last_tick = 0;
        c->race_id = s->race_id;
        send_race_setup(s, *c);
        break;
    case MP_C_DISCONNECT:
        // The answer needs the address in `c`, so it must go out before the entry is erased.
        send_to(s, *c, Bytes().u8(MP_S_DISCONNECTED));
        s->clients.erase(s->clients.begin() + (c - s->clients.data()));
        break;
    case MP_C_RELIABLE: {
        if (n < MP_RELIABLE_HEADER_BYTES)
            return;
        const uint32_t seq = get_u32(d + 9);
        // Acknowledged before the sequence check, so a repeat whose first acknowledgement was lost
        // is answered again. With recv_seq at 3, a repeated 2 is acknowledged but not applied,
        // while 3 is applied and moves recv_seq to 4.
        send_to(s, *c, Bytes().u8(MP_S_ACK).i32(seq));
        if (seq != c->recv_seq)
            return;
        c->recv_seq++;
        c->received.emplace_back(d, d + n);
        // 26 is the 14 bytes before the payload plus the 12 that broadcast_gates reads.
        if (d[13] == MP_SUB_GATES && n >= 26)
            broadcast_gates(s, *c, d + 14);
        else if (d[13] == MP_SUB_DESCRIPTION)
            c->description.assign((const char *)d + 14, (size_t)(n - 14));
        break;
    }
    case MP_C_ACK:
        // Queued messages keep their sequence number in bytes 1 to 4. Only an acknowledgement of
        // the head removes it, so late repeats do no harm, and the zero time lets the next message
        // leave in the next step.
        if (n >= 13 && !c->send_queue.empty() &&
            get_u32(d + 9) == get_u32(c->send_queue.front().data() + 1)) {
            c->send_queue.erase(c->send_queue.begin());
            c->next_resend = 0;
        }
        break;
    default:
        break;
    }
}

// Each receiver gets its own packet, with its own last tick and without its own state. With no
// rivals to report, the packet still goes out with a count of 0 and carries the server tick.
static void broadcast_states(MpServer *s)
{
    for (MpServerClient &c : s->clients) {
        if (c.phase != MP_C_READY && c.phase != MP_C_STATE)
            continue;
        Bytes b;
        int count = 0;
        // The count comes before the records, so it needs a pass of its own. Its filter must stay
        // the same as in the loop below, or the count and the records would disagree.
        for (const MpServerClient &o : s->clients)
            if (&o != &c && o.has_state && o.race_id == s->race_id)
                count++;
        b.u8(MP_S_STATES).i32(s->race_id).i32(s->tick).i32((uint32_t)c.last_tick).i32((uint32_t)count);
        for (const MpServerClient &o : s->clients) {
            if (&o == &c || !o.has_state || o.race_id != s->race_id)
                continue;
            b.u16((uint32_t)o.slot).u16(8).i32((uint32_t)o.last_tick).raw(o.snapshot, MP_SNAPSHOT_BYTES);
        }
        send_to(s, c, b);
    }
}

MpServer *mp_server_open(const MpServerOptions &options)
{
    MpServer *s = new MpServer;
    s->options = options;
    s->socket = net_udp_open();
    NetAddress local = {};
    if (s->socket < 0 || !net_resolve(&local, "127.0.0.1", options.port) ||
        net_bind(s->socket, &local) != 0) {
        // mp_server_close copes with a socket that was never opened, so one path serves all three
        // failures.
        mp_server_close(s);
        return nullptr;
    }
    NetAddress bound = {};
    net_local_address(s->socket, &bound);
    // The port is read back because options.port may be 0. The high byte comes first: 0x1f and
    // 0x90 give 8080.
    s->port = bound.bytes[2] << 8 | bound.bytes[3];
    return s;
}

void mp_server_close(MpServer *server)
{
    if (!server)
        return;
    if (server->socket >= 0)
        net_close(server->socket);
    delete server;
}

int mp_server_port(const MpServer *server) { return server->port; }
// The options stay live: a change to laps, track or hold_setup shows in the next packet that uses
// it, but the port is read only on opening.
MpServerOptions *mp_server_options(MpServer *server) { return &server->options; }
uint32_t mp_server_tick(const MpServer *server) { return server->tick; }
uint32_t mp_server_race_id(const MpServer *server) { return server->race_id; }
int mp_server_client_count(const MpServer *server) { return (int)server->clients.size(); }
int mp_server_sent_count(const MpServer *server) { return server->sent; }

MpServerClient *mp_server_client(MpServer *server, int i)
{
    return i >= 0 && i < (int)server->clients.size() ? &server->clients[(size_t)i] : nullptr;
}

const std::vector<int> &mp_server_received_types(const MpServer *server)
{
    return server->received_types;
}

void mp_server_clear_received(MpServer *server) { server->received_types.clear(); }

void mp_server_step(MpServer *server, double now)
{
    server->now = now;
    const double ticks = std::floor(now * 128);
    // At 0.5 s the tick is 1 + 64 = 65. Times below zero are held at tick 1.
    server->tick = 1 + (uint32_t)(ticks > 0 ? ticks : 0);
    uint8_t buffer[2048];
    for (;;) {
        NetAddress from = {};
        const int n = net_recv_from(server->socket, buffer, sizeof buffer, &from);
        if (n < 0) {
            if (g_net_error)
                continue;  // an oversize datagram was consumed
            break;
        }
        handle(server, buffer, n, from);
    }
    // Only the head of each queue is sent, so a client has one unacknowledged reliable message at
    // a time and order is kept. Running after the receive loop, it already sees the
    // acknowledgements that arrived in this step.
    for (MpServerClient &c : server->clients) {
        if (!c.send_queue.empty() && now >= c.next_resend) {
            c.next_resend = now + MP_RESEND_SECONDS;
            send(server, c.send_queue.front(), c.addr);
        }
    }
    // A long gap brings one broadcast, not several: after one at tick 65, a step to tick 80 sends
    // once and the next is due at 84.
    if (server->tick >= server->last_broadcast + 4) {
        server->last_broadcast = server->tick;
        broadcast_states(server);
    }
}

void mp_server_new_race(MpServer *server)
{
    server->race_id++;
    for (MpServerClient &c : server->clients)
        if (c.phase == MP_C_READY || c.phase == MP_C_STATE) {
            // Leaving the racing phases stops the state broadcasts to this client until it reports
            // ready or sends a state for the new race.
            c.phase = MP_C_RESTART_REQUEST;
            send_to(server, c, Bytes().u8(MP_S_NEW_RACE).i32(server->race_id));
        }
}

// Only queues the message; mp_server_step sends it once those before it are acknowledged. The
// sequence number is fixed here, so resends carry the same one. An unknown client number is
// ignored and uses up no number.
void mp_server_queue_reliable(MpServer *server, int client, int subtype, const void *payload,
                              int length)
{
    MpServerClient *c = mp_server_client(server, client);
    if (!c)
        return;
    Bytes b;
    b.u8(MP_S_RELIABLE).i32(c->send_seq++).u8(subtype).raw(payload, (size_t)length);
    c->send_queue.push_back(b.b);
}

// Raw bytes still pass through the faults, and their first byte counts as the packet type there.
void mp_server_send_raw(MpServer *server, int client, const void *data, int length)
{
    MpServerClient *c = mp_server_client(server, client);
    if (!c)
        return;
    const uint8_t *p = (const uint8_t *)data;
    send(server, std::vector<uint8_t>(p, p + length), c->addr);
}

void mp_server_send_to(MpServer *server, const NetAddress *to, const void *data, int length)
{
    const uint8_t *p = (const uint8_t *)data;
    send(server, std::vector<uint8_t>(p, p + length), *to);
}

void mp_server_kick(MpServer *server, int client, const char *text)
{
    MpServerClient *c = mp_server_client(server, client);
    if (!c)
        return;
    send_to(server, *c, Bytes().u8(MP_S_KICKED).text(text));
    // Clients after this one move down: number 2 becomes 1 once 1 is kicked. Pointers from
    // mp_server_client to this or later entries must be fetched again.
    server->clients.erase(server->clients.begin() + client);
}

// Appended behind earlier faults: a drop with count 2 followed by a cut, both for any type, drops
// two datagrams before the cut applies.
void mp_server_fault(MpServer *server, MpServerFault fault, int count, int type, int argument)
{
    server->faults.push_back({fault, count, type, argument});
}

int mp_server_track_digest(const char *dir, uint8_t out[MP_DIGEST_BYTES])
{
    // g_track_dir keeps a bare pointer into this string after the call returns, so the string has
    // to be static.
    static std::string folder;
    if (!g_track_dir || strcmp(g_track_dir, dir) != 0) {
        folder = dir;
        if (g_track_dir)
            track_unload();
        g_track_dir = folder.c_str();
        if (!track_load())
            return 0;
    }
    memcpy(out, g_track_digest, MP_DIGEST_BYTES);
    return 1;
}
