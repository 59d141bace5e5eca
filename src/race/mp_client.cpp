// The multiplayer client's state machine: connecting, the handshake of
// race setup, descriptions and race start, the running race's clock and
// states, the periodic packets of each state, and the disconnect.
#include "race/mp_client.h"

#include "platform/log.h"
#include "race/lap.h"
#include "platform/time.h"
#include "sim/bike.h"
#include "sim/snapshot.h"
#include "track/track.h"
#include "util/util.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Runs the client from mp_client_tick, which opens the socket once a server name is set, records
// the own bike's state, drains the waiting datagrams and then sends. Incoming packets pass through
// handle_packet, whose cases move g_mp_state, and periodic_packet repeats the packet that belongs
// to the current state until a reply moves it on. In the running state each tick goes to
// running_step instead. The race reads slots, looks and recorded states through s_online, which
// sync_online must refresh after the globals change. mp_disconnect_reset brings the connection
// back to its starting values.
MpClientHooks g_mp_client_hooks;

const char *g_mp_server_name = nullptr;
const char *g_mp_password = nullptr;
double g_fake_lag_seconds = 0;
int g_fake_loss_percent = 0;

// Negative means no connection. The send, receive and tick code test for this, so
// mp_disconnect_reset has to put -1 back after closing.
int g_mp_socket = -1;
NetAddress g_mp_server_addr;
int g_mp_state = MP_STATE_CONTACTING;
int32_t g_mp_own_slot = MP_SLOT_NONE;
int32_t g_mp_connection_id = 0;
int32_t g_mp_race_id = 0;
int32_t g_mp_race_limit = 0, g_mp_race_laps = 0, g_mp_race_delay = 0;
uint8_t g_mp_race_digest[MP_DIGEST_BYTES];
const char *g_mp_track_dir = nullptr;
int32_t g_mp_race_slot = MP_SLOT_NONE;
int32_t g_mp_slot_kinds[MP_SLOT_COUNT];
// The highest slot whose description was accepted in this setup, MP_SLOT_NONE before the first
// one. It is also the number sent back in the description acknowledgment.
int32_t g_mp_last_desc_slot = MP_SLOT_NONE;
// Tick of the newest state accepted for each remote slot. States that are not newer are dropped,
// so it has to return to 0 for every race setup.
int32_t g_mp_last_update[MP_SLOT_COUNT];
int32_t g_mp_ping[MP_SLOT_COUNT];
// Highest server tick accepted so far, 0 while no clock of this race has arrived. It goes back to
// the server with each own state.
uint32_t g_mp_server_tick = 0;
// Follows the server's tick: set from each newer clock and counted up by one per mp_client_tick in
// between. 0 keeps it standing still.
int32_t g_mp_target_tick = 0;
// Value of g_game_clock at the last periodic send. Handlers set it to 0 after a change of state so
// that the next packet does not wait out the rest of the period.
double g_mp_last_send = 0;
int32_t g_mp_reported_gates = 0;
int32_t g_mp_description_dirty = 0;
int32_t g_mp_no_arcade = 0;
int32_t g_mp_server_value = 0;
MpSlotDescription g_mp_descriptions[MP_SLOT_COUNT];

namespace {

// Holds the client's own copy of the server name. g_mp_server_name points in here, so the caller's
// string need not outlive mp_connect.
char s_server_text[256];
RaceOnline s_online;

FakeLagRecord s_fake_records[MP_FAKE_QUEUE_RECORDS];
// Order of the records: the first s_fake_count pointers are the queued datagrams, oldest first,
// and the rest are free records. Moving pointers avoids copying the data.
FakeLagRecord *s_fake_table[MP_FAKE_QUEUE_RECORDS];
int s_fake_count = 0;
bool s_fake_ready = false;

bool slot_valid(int32_t slot) { return slot >= 0 && slot < MP_SLOT_COUNT; }
bool own_slot_set() { return g_mp_own_slot != MP_SLOT_NONE; }

Bike *bike_in(int32_t slot) { return slot_valid(slot) ? g_race_bikes[slot] : nullptr; }

// A server text made printable: control characters dropped.
std::string printable(const char *text)
{
    std::string out;
    // The unsigned test keeps bytes from 0x80 up, which a signed char would make negative and
    // drop. Line breaks go as well, and a null text gives an empty string.
    for (const char *p = text; p && *p; p++)
        if ((unsigned char)*p >= 0x20 && *p != 0x7f)
            out += *p;
    return out;
}

int send_packet(const uint8_t *data, int length)
{
    if (g_mp_socket < 0)
        return -1;
    return net_send_to(g_mp_socket, data, length, &g_mp_server_addr);
}

// Sends one periodic packet and shows `message` on success (NULL: none).
void send_with_message(const uint8_t *data, int length, const char *message)
{
    // A failed send is reported when g_net_error names a reason. With no socket open, or no named
    // reason, nothing new needs to be wrong for the text to be missing, so silence is not proof of
    // sending.
    if (send_packet(data, length) >= 0) {
        if (message)
            con_print(message);
    } else if (g_net_error) {
        con_printf("sendto error (%.100s)", g_net_error);
    }
}

int link_send(void *, const uint8_t *packet, int length) { return send_packet(packet, length); }

void link_apply(void *, const uint8_t *packet, int length)
{
    mp_apply_reliable_message(packet, length);
}

// The link carries copies of the slot and connection id. It is built anew for each use because an
// accept or a disconnect changes both.
MpLink make_link()
{
    MpLink link = {};
    link.own_slot = g_mp_own_slot;
    link.connection_id = g_mp_connection_id;
    link.send = link_send;
    link.apply = link_apply;
    return link;
}

// ---- what the race reads ----

int online_rider_look(int slot, RaceRiderLook *out)
{
    if (!slot_valid(slot))
        return 0;
    const MpSlotDescription &d = g_mp_descriptions[slot];
    // Empty names are handed out as null. The other pointers lead into the strings of
    // g_mp_descriptions, so they hold just until that slot is parsed again or cleared.
    auto or_null = [](const std::string &s) { return s.empty() ? nullptr : s.c_str(); };
    *out = {d.number, or_null(d.bike), or_null(d.gear_texture), or_null(d.helmet_texture),
            or_null(d.bike_texture), or_null(d.wheel_texture)};
    return 1;
}

int online_state_at_tick(int slot, int32_t tick, uint8_t out[SNAPSHOT_BYTES])
{
    if (!slot_valid(slot))
        return 0;
    const SnapshotHistory &h = g_snapshot_states[slot];
    // A slot with neither a recorded state, its newest tick being negative, nor a bike has nothing
    // to give. Either one is enough to go on.
    if (h.entries[h.newest].tick < 0 && !g_race_bikes[slot])
        return 0;
    snapshot_at_tick(slot, out, tick);
    return 1;
}

// The arrays are shared by pointer and stay current by themselves, but the race delay, track
// folder and slots are copied. Those go stale unless this runs again after they change.
void sync_online()
{
    s_online.slot_kinds = g_mp_slot_kinds;
    s_online.race_delay = g_mp_race_delay;
    s_online.track_dir = g_mp_track_dir;
    s_online.race_slot = g_mp_race_slot;
    s_online.own_slot = g_mp_own_slot;
    s_online.last_update = g_mp_last_update;
    s_online.rider_look = online_rider_look;
    s_online.state_at_tick = online_state_at_tick;
}

// ---- race setup ----

void clear_descriptions()
{
    for (int s = 0; s < MP_SLOT_COUNT; s++) {
        g_mp_descriptions[s] = MpSlotDescription();
        memset(g_mp_descriptions[s].number, 0, sizeof g_mp_descriptions[s].number);
        g_mp_slot_kinds[s] = RACE_KIND_NONE;
        g_mp_last_update[s] = 0;
        g_mp_ping[s] = 0;
    }
}

// The discovered track folder equal to `name`, NULL when none is.
const char *find_track(const char *name)
{
    // The result is the local list's own string, not the server's text, so a name that matches no
    // discovered folder never gets used as a path.
    for (int i = 0; i < g_track_count; i++)
        if (g_track_dirs[i] && strcmp(g_track_dirs[i], name) == 0)
            return g_track_dirs[i];
    return nullptr;
}

// Laps, time limit and start delay a race can use.
bool race_setup_usable(const MpServerPacket &p)
{
    return p.laps >= 0 && p.laps <= RACE_MAX_LAPS && p.time_limit >= 0 &&
           p.time_limit <= RACE_MAX_TIME_LIMIT && p.start_delay >= 0 &&
           p.start_delay <= RACE_MAX_TIME_LIMIT;
}

void handle_race_setup(const MpServerPacket &p)
{
    // The limits are tested before anything is stored, so a refused setup leaves the current race
    // id, laps and delay as they were.
    if (!race_setup_usable(p)) {
        con_printf("Server's race of %d laps, %d ticks and a start delay of %d ticks refused\n",
                   (int)p.laps, (int)p.time_limit, (int)p.start_delay);
        g_mp_state = MP_STATE_DISCONNECTING;
        return;
    }
    g_mp_race_id = p.race_id;
    g_mp_race_limit = p.time_limit;
    g_mp_race_laps = p.laps;
    g_mp_race_delay = p.start_delay;
    memcpy(g_mp_race_digest, p.track_digest, MP_DIGEST_BYTES);
    const char *dir = find_track(p.text);
    if (!dir) {
        con_printf("Can't find track '%.150s'\n", printable(p.text).c_str());
        g_mp_state = MP_STATE_DISCONNECTING;
        return;
    }
    g_mp_track_dir = str_pool_intern(dir);
    g_mp_state = MP_STATE_TRACK;
    // Lets the track acknowledgment go out without waiting for the rest of the current period.
    g_mp_last_send = 0;
    // Everything counted per race starts over here. A last update left at tick 9000, for example,
    // would make handle_states drop a new race's states until they passed 9000.
    clear_descriptions();
    g_mp_target_tick = 0;
    g_mp_race_slot = MP_SLOT_NONE;
    g_mp_last_desc_slot = MP_SLOT_NONE;
    g_mp_server_tick = 0;
    g_mp_reported_gates = 0;
    snapshot_history_clear();
}

void handle_race_start(const MpServerPacket &p)
{
    // MP_SLOT_NONE itself is let through: the race then runs without a race slot, and
    // mp_send_state and the gate reports stay quiet.
    if (p.slot < 0 || p.slot > MP_SLOT_NONE) {
        log_printf("Race start with a bad race slot %d ignored\n", (int)p.slot);
        return;
    }
    // The server's descriptions mark their slots as remote, so the own slot is set last and stays
    // human even if one of them named it.
    g_mp_slot_kinds[g_mp_own_slot] = RACE_KIND_HUMAN;
    mp_parse_rider_description(g_mp_own_slot, p.text);
    g_mp_race_slot = p.slot;
    // race_start must find the new race slot in s_online, so the copy is refreshed first.
    sync_online();
    const int record = g_mp_client_hooks.record_demo ? g_mp_client_hooks.record_demo() : 0;
    race_start(g_mp_slot_kinds, 0, record, g_mp_race_limit, g_mp_race_laps, 0);
    g_mp_state = MP_STATE_READY;
    g_mp_last_send = 0;
    // This test comes after the state was set to ready and overrides it, so a differing track
    // leads to a disconnect although the race has been started.
    if (memcmp(g_track_digest, g_mp_race_digest, MP_DIGEST_BYTES) != 0) {
        con_printf("Client track modified - does not match server's track (%.100s)\n",
                   g_mp_track_dir ? g_mp_track_dir : "");
        g_mp_state = MP_STATE_DISCONNECTING;
    }
}

// ---- the running race ----

// A tick of the server that this race can have reached: not negative as a
// signed tick and near the own race tick.
bool tick_near(uint32_t tick)
{
    // The subtraction is done in 64 bits because an unsigned tick above INT32_MAX minus a signed
    // race tick would not fit in 32.
    const int64_t gap = (int64_t)tick - g_race_tick;
    return tick <= (uint32_t)INT32_MAX && gap >= -MP_MAX_TICK_GAP && gap <= MP_MAX_TICK_GAP;
}

void clock_update(uint32_t server_tick)
{
    if (!tick_near(server_tick))
        return;
    // The first clock sets the race's own tick, so this must be tested before g_mp_server_tick is
    // stored. If the first is 40 and within the gap, race, server and target tick all become 40; a
    // late 36 then changes nothing.
    if (g_mp_server_tick == 0)
        g_race_tick = (int32_t)server_tick;
    if (server_tick > g_mp_server_tick) {
        g_mp_server_tick = server_tick;
        g_mp_target_tick = (int32_t)server_tick;
    }
}

// The race length, once per race: at the first clock after the race start.
void race_message()
{
    // Callers switch to the running state after this call, not before it. Setting the state first
    // would suppress the message altogether.
    if (g_mp_state != MP_STATE_READY)
        return;
    if (g_race_time_limit < 1) {
        con_printf("%d laps", (int)g_race_laps);
        return;
    }
    // Race ticks are 1/128 second, and the 0.5 rounds to the nearest minute. A limit of 38400
    // ticks is 300 seconds, which gives 5.5 and is cut to 5.
    const int minutes = (int)(g_race_time_limit * (1.0 / 128) / 60 + 0.5);
    if (g_race_laps < 1)
        con_printf("%d minutes", minutes);
    else
        con_printf("%d minutes + %d laps", minutes, (int)g_race_laps);
}

void own_ping_from_echo(int32_t echo)
{
    // Ping is counted in race ticks: at tick 1000 an echo of 984 gives 16, or 125 ms. An echo of 0
    // counts as no measurement, and values outside the gap are dropped.
    const int64_t ping = (int64_t)g_race_tick - echo;
    if (echo != 0 && slot_valid(g_mp_own_slot) && ping >= -MP_MAX_TICK_GAP && ping <= MP_MAX_TICK_GAP)
        g_mp_ping[g_mp_own_slot] = (int32_t)ping;
}

void push_ring(int slot, const uint8_t bytes[SNAPSHOT_BYTES], int32_t tick)
{
    const SnapshotHistory &h = g_snapshot_states[slot];
    // The tick can be pushed again while the race tick stands still, so a state with the newest
    // entry's tick is skipped and does not take a second place in the ring.
    if (h.entries[h.newest].tick != tick)
        snapshot_history_push(slot, bytes, tick);
}

void handle_states(const MpServerPacket &p)
{
    const int32_t count = p.entry_count > 0 ? p.entry_count : 0;
    for (int32_t i = 0; i < count; i++) {
        MpStateEntry e;
        // A packet cut short ends here, before the clock and the state change. Entries already
        // handled keep their effect.
        if (!mp_state_entry(&p, i, &e)) {
            con_print("State packet too small");
            return;
        }
        const int slot = e.slot;
        Bike *bike = slot < MP_SLOT_COUNT ? g_race_bikes[slot] : nullptr;
        // Just bikes under remote control are moved, so an entry for the own bike cannot pull it
        // about. tick_near runs first and rules out ticks that are negative when signed, which
        // makes the cast to int32_t below exact.
        if (bike && g_race_control[slot] == RACE_CONTROL_REMOTE && tick_near(e.tick) &&
            e.tick > (uint32_t)g_mp_last_update[slot]) {
            // Without a race slot of its own the client leaves the bike alone here and just
            // records the state in the ring.
            if (g_mp_race_slot != MP_SLOT_NONE) {
                // Ticks since the last state of this slot, for example 8 from 512 to 520. For the
                // first state the last update is 0, so the count equals the tick itself.
                const uint32_t steps = e.tick - (uint32_t)g_mp_last_update[slot];
                snapshot_decode(bike, e.snapshot, SNAPSHOT_BYTES, 5,
                                steps > 0x7fffffffu ? 0x7fffffff : (int)steps);
            }
            g_mp_ping[slot] = e.ping;
            g_mp_last_update[slot] = (int32_t)e.tick;
            push_ring(slot, e.snapshot, (int32_t)e.tick);
        }
        own_ping_from_echo(p.echo);
    }
    // The entries above were judged against the race tick as it was before this clock, which may
    // set it anew.
    clock_update(p.server_tick);
    race_message();
    g_mp_state = MP_STATE_RUNNING;
}

void handle_packet(const uint8_t *data, int length)
{
    MpServerPacket p;
    if (!mp_decode_server_packet(data, length, &p))
        return;
    // Taken once, so the guards below judge the packet by the state in which it arrived.
    const int state = g_mp_state;
    const bool racing = own_slot_set() && (state == MP_STATE_READY || state == MP_STATE_RUNNING);
    const bool setup = own_slot_set() && (state == MP_STATE_TRACK || state == MP_STATE_DESCRIPTIONS);
    switch (p.type) {
    case MP_S_FULL:
        con_print("Server is full\n");
        break;
    case MP_S_ACCEPT:
        // A repeated accept arriving later would throw the handshake back, so it counts just while
        // contacting.
        if (state != MP_STATE_CONTACTING)
            break;
        g_mp_last_send = 0;
        if (!slot_valid(p.own_slot)) {
            con_printf("Server sent a bad slot number\n");
            g_mp_state = MP_STATE_DISCONNECTING;
            break;
        }
        // Slot and connection id are stored before the version test because the disconnect packet
        // sent after a mismatch carries both.
        g_mp_own_slot = p.own_slot;
        g_mp_connection_id = p.connection_id;
        if (p.version == MP_SERVER_VERSION) {
            g_mp_state = MP_STATE_ACCEPTED;
        } else {
            con_print("Server version does not match client version\n");
            g_mp_state = MP_STATE_DISCONNECTING;
        }
        break;
    case MP_S_RACE_SETUP:
        // A race id of 0 means that none is known yet and any setup will do. After a new-race
        // packet the id is already set and the setup has to match it.
        if (own_slot_set() && (state == MP_STATE_ACCEPTED || state == MP_STATE_NEW_RACE) &&
            (g_mp_race_id == 0 || g_mp_race_id == p.race_id))
            handle_race_setup(p);
        break;
    case MP_S_DESCRIPTION:
        // Descriptions are taken in rising slot order. After slot 3, a repeated 3 or a late 2 is
        // dropped, and the periodic acknowledgment goes on naming 3.
        if (setup && p.race_id == g_mp_race_id && slot_valid(p.slot) &&
            (g_mp_last_desc_slot == MP_SLOT_NONE || g_mp_last_desc_slot < p.slot)) {
            mp_parse_rider_description(p.slot, p.text);
            g_mp_last_desc_slot = p.slot;
            g_mp_slot_kinds[p.slot] = RACE_KIND_REMOTE;
            g_mp_state = MP_STATE_DESCRIPTIONS;
            g_mp_last_send = 0;
        }
        break;
    case MP_S_RACE_START:
        if (setup && p.race_id == g_mp_race_id)
            handle_race_start(p);
        break;
    case MP_S_CLOCK:
        if (racing && p.race_id == g_mp_race_id) {
            own_ping_from_echo(p.echo);
            clock_update(p.server_tick);
            race_message();
            g_mp_state = MP_STATE_RUNNING;
        }
        break;
    case MP_S_STATES:
        if (racing && p.race_id == g_mp_race_id)
            handle_states(p);
        break;
    case MP_S_VALUE:
        if (racing)
            g_mp_server_value = p.value;
        break;
    case MP_S_NEW_RACE:
        // Only a higher id starts a change of race, so a repeated or delayed announcement has no
        // effect. The id is stored at once and sent back in the restart packet.
        if (racing && (uint32_t)p.race_id > (uint32_t)g_mp_race_id) {
            g_mp_race_id = p.race_id;
            g_mp_state = MP_STATE_NEW_RACE;
        }
        break;
    case MP_S_DISCONNECTED:
        con_print("Disconnected\n");
        // Closes the socket in the middle of receiving. mp_receive_packets and mp_client_tick test
        // the socket again for this reason.
        mp_disconnect_reset();
        break;
    case MP_S_KICKED:
        con_printf("%s\n", printable(p.text).c_str());
        g_mp_state = MP_STATE_DISCONNECTING;
        g_mp_last_send = 0;
        break;
    case MP_S_RELIABLE: {
        // Reliable packets are taken without a look at the state. Once handed on, the text, gates
        // or command comes back through link_apply.
        const MpLink link = make_link();
        mp_reliable_receive(&link, data, length);
        break;
    }
    case MP_S_ACK:
        mp_reliable_acknowledged(p.sequence);
        break;
    default:
        break;
    }
}

// ---- receiving ----

// The next datagram through the fake-lag queue: 1 with it in `out`, 0 when
// none is due. *error is set when the socket reported a named error.
int next_fake_datagram(uint8_t *out, int *length, NetAddress *from, bool *error)
{
    if (!s_fake_ready) {
        for (int i = 0; i < MP_FAKE_QUEUE_RECORDS; i++)
            s_fake_table[i] = &s_fake_records[i];
        s_fake_ready = true;
    }
    // Reads everything that is waiting, up to the queue's size, before releasing anything, so that
    // arrival is stamped near the real time of receipt.
    while (s_fake_count < MP_FAKE_QUEUE_RECORDS) {
        FakeLagRecord *r = s_fake_table[s_fake_count];
        r->arrival = g_game_clock;
        const int n = net_recv_from(g_mp_socket, r->data, MP_FAKE_RECORD_BYTES, &r->sender);
        if (n < 0) {
            *error = g_net_error != nullptr;
            break;
        }
        r->length = n;
        // The runtime generator's range 0..32767 from the program's own.
        const int draw = (int)(rng_next() >> 17);
        // One percent is taken as 327 of the 32768 possible draws: 5 percent drops draws below
        // 1635. A dropped datagram does not raise the count, so the next read reuses its record.
        if (draw < g_fake_loss_percent * 327)
            continue;
        s_fake_count++;
    }
    // The delay is the same for all records and they queue in order of arrival, so testing the
    // oldest is enough.
    while (s_fake_count > 0 && g_game_clock > s_fake_table[0]->arrival + g_fake_lag_seconds) {
        FakeLagRecord *r = s_fake_table[0];
        // The released record goes to the first free place. A queue of A, B, C becomes B, C with A
        // behind them and a count of 2, so no pointer is lost.
        memmove(s_fake_table, s_fake_table + 1, sizeof(FakeLagRecord *) * (size_t)(s_fake_count - 1));
        s_fake_table[--s_fake_count] = r;
        // Longer than the client reads: lost, as without the queue.
        if (r->length > MP_RECEIVE_MAX)
            continue;
        memcpy(out, r->data, (size_t)r->length);
        *length = r->length;
        *from = r->sender;
        return 1;
    }
    return 0;
}

}  // namespace

// ---- descriptions ----------------------------------------------------------------

void mp_parse_rider_description(int slot, const char *text)
{
    if (!slot_valid(slot) || !text)
        return;
    std::string all(text);
    MpSlotDescription &d = g_mp_descriptions[slot];
    const size_t nl = all.find('\n');
    // The text has up to three lines: the bike with its textures, the number, and the name. Lines
    // that are missing leave the slot's earlier number or name alone.
    const std::string first = all.substr(0, nl);
    if (nl != std::string::npos) {
        std::string rest = all.substr(nl + 1);
        const size_t nl2 = rest.find('\n');
        const std::string number = printable(rest.substr(0, nl2).c_str());
        memset(d.number, 0, sizeof d.number);
        // At most three characters, padded with zeros: \"7\" becomes 7, 0, 0 and \"1234\" keeps
        // 123. With three characters there may be no terminator inside the copied part.
        memcpy(d.number, number.data(), number.size() < 3 ? number.size() : 3);
        if (nl2 != std::string::npos) {
            std::string name = rest.substr(nl2 + 1);
            d.name = printable(name.substr(0, name.find('\n')).c_str());
        }
    }
    std::string fields[5];
    int found = 0;
    size_t at = 0;
    // Splits the first line at the bars into at most five fields, and found ends as their number.
    // Text without a bar still gives one field, the bike.
    for (; found < 5; found++) {
        const size_t bar = first.find('|', at);
        fields[found] = first.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        if (bar == std::string::npos) {
            found++;
            break;
        }
        at = bar + 1;
    }
    // The bike has to be set before the textures because the livery check below is asked with its
    // name.
    d.bike = printable(fields[0].c_str());
    std::string *textures[4] = {&d.gear_texture, &d.bike_texture, &d.wheel_texture,
                                &d.helmet_texture};
    // Runs parallel to the texture pointers above, in the order of the fields in the text.
    // Changing one order without the other would check a file against the wrong list.
    const int kinds[4] = {MP_LIVERY_GEAR, MP_LIVERY_BIKE, MP_LIVERY_WHEEL, MP_LIVERY_HELMET};
    // Textures for which the text has no field keep their old value: with three fields, just gear
    // and bike texture are set. An empty or unknown one is cleared.
    for (int i = 0; i < 4 && i + 1 < found; i++) {
        const std::string &file = fields[i + 1];
        // A name from the server is a file to open: only the local lists.
        const bool known = !file.empty() && g_mp_client_hooks.livery_known &&
                           g_mp_client_hooks.livery_known(kinds[i], d.bike.c_str(), file.c_str());
        if (!file.empty() && !known)
            log_printf("Rider texture not in the local lists ignored\n");
        *textures[i] = known ? file : std::string();
    }
}

int mp_build_rider_description(char *buffer, int space)
{
    // Without the hook the description stays all zero and is formatted like that.
    MpRiderDescription desc = {};
    if (g_mp_client_hooks.local_description)
        g_mp_client_hooks.local_description(&desc);
    return mp_format_rider_description(buffer, space, &desc);
}

// ---- sending -----------------------------------------------------------------------

void mp_send_client_info()
{
    MpRiderDescription desc = {};
    if (g_mp_client_hooks.local_description)
        g_mp_client_hooks.local_description(&desc);
    uint8_t packet[MP_SEND_MAX];
    const int n = mp_encode_client_info(packet, g_mp_own_slot, g_mp_connection_id, g_mp_password,
                                        &desc);
    send_with_message(packet, n, "Sending client info\n");
    // The packet just built holds the current description, so no separate update is due. If it
    // gets lost, the accepted state builds and sends it again next period.
    g_mp_description_dirty = 0;
}

void mp_send_state()
{
    // States go out on race ticks divisible by 4, such as 0, 4 and 8, which makes 32 per second at
    // 128 ticks.
    if (g_mp_race_slot == MP_SLOT_NONE || !own_slot_set() || (g_race_tick & 3) != 0)
        return;
    Bike *bike = bike_in(g_mp_own_slot);
    if (!bike)
        return;
    uint8_t snap[SNAPSHOT_BYTES];
    snapshot_encode(bike, snap);
    uint8_t packet[60];
    const int n = mp_encode_rider_state(packet, g_mp_own_slot, g_mp_connection_id, g_mp_race_id,
                                        g_mp_server_tick, g_race_tick, snap);
    send_with_message(packet, n, nullptr);
}

int mp_send_chat(const char *text)
{
    if (g_mp_socket < 0 || !own_slot_set())
        return 0;
    const MpLink link = make_link();
    return mp_queue_chat(&link, text);
}

// ---- reliable messages ---------------------------------------------------------------

void mp_apply_reliable_message(const uint8_t *packet, int length)
{
    MpServerPacket p;
    // Decodes the packet again from its bytes, since it arrives through the link's callback and
    // not with handle_packet's decoded form.
    if (!mp_decode_server_packet(packet, length, &p) || p.type != MP_S_RELIABLE)
        return;
    if (p.subtype == MP_SUB_TEXT) {
        con_printf("%s\n", printable(p.text).c_str());
    } else if (p.subtype == MP_SUB_GATES) {
        // A delayed gate message of an earlier race would otherwise mark gates in the present one.
        if (p.race_id != g_mp_race_id)
            return;
        for (int i = 0; i < p.entries_available; i++) {
            MpGateEntry e;
            mp_gate_entry(&p, i, &e);
            // The own gates are counted by the local race, so the server's entry for the own slot
            // is passed over.
            if (!slot_valid(e.slot) || e.slot == g_mp_own_slot || !g_race_bikes[e.slot])
                continue;
            // A position no race reaches would only grow the crossing list.
            if (e.gate < -1 || e.gate >= LAP_MAX_POSITION)
                continue;
            lap_set_gate_tick(g_race_bikes[e.slot], e.gate, e.tick);
            // Gates count from 0 and progress is how many were crossed: gate 4 gives progress 5,
            // and gate -1 gives 0, no gate yet.
            lap_set_progress(g_race_bikes[e.slot], e.gate + 1);
        }
        // The results are worked out once, after all entries, so they do not rest on half of the
        // message.
        race_update_results();
    } else if (p.subtype == MP_SUB_COMMAND) {
        float value = 0;
        if (strcmp(p.text, "no_arcade") == 0) {
            g_mp_no_arcade = 1;
            // The setting decides just whether the player is told. Local bikes lose arcade physics
            // either way.
            if (g_mp_client_hooks.arcade_setting && g_mp_client_hooks.arcade_setting())
                con_print("Arcade physics disabled");
            for (int s = 0; s < MP_SLOT_COUNT; s++)
                if (g_race_bikes[s] && g_race_control[s] == RACE_CONTROL_LOCAL)
                    bike_set_arcade(g_race_bikes[s], 0);
        } else if (sscanf(p.text, "off_course_bias %f", &value) == 1) {
            // sscanf reads \"nan\" and \"inf\" as valid floats, so a successful parse alone would
            // let them into the physics values.
            if (std::isfinite(value))
                g_off_course_bias = value;
        } else if (sscanf(p.text, "off_course_scale %f", &value) == 1) {
            if (std::isfinite(value))
                g_off_course_scale = value;
        }
    }
}

// ---- receiving -----------------------------------------------------------------------

void mp_receive_packets()
{
    static uint8_t buffer[MP_RECEIVE_MAX + 1];
    const bool fake = g_fake_lag_seconds > 0 || g_fake_loss_percent > 0;
    // The socket is tested on each pass because a handled packet can close it through
    // mp_disconnect_reset.
    while (g_mp_socket >= 0) {
        NetAddress from = {};
        int length = 0;
        bool error = false;
        if (fake) {
            if (!next_fake_datagram(buffer, &length, &from, &error)) {
                if (error)
                    con_printf("%s", g_net_error);
                return;
            }
        } else {
            length = net_recv_from(g_mp_socket, buffer, MP_RECEIVE_MAX, &from);
            if (length < 0) {
                if (g_net_error)
                    con_printf("%s", g_net_error);
                return;
            }
        }
        // The socket takes datagrams from any sender. Those from other addresses are dropped here
        // and reading goes on with the next.
        if (!net_address_equal(&from, &g_mp_server_addr))
            continue;
        handle_packet(buffer, length);
    }
}

// ---- the step ------------------------------------------------------------------------

void mp_connect(const char *server)
{
    // Clearing the name makes mp_client_tick return at once, but an open socket stays open. The
    // disconnect functions are what close it.
    if (!server || !*server) {
        g_mp_server_name = nullptr;
        return;
    }
    // Names longer than 255 characters are cut. Nothing is opened here; the next mp_client_tick
    // does that.
    snprintf(s_server_text, sizeof s_server_text, "%s", server);
    g_mp_server_name = s_server_text;
}

static bool open_connection()
{
    if (!net_resolve(&g_mp_server_addr, g_mp_server_name, MP_DEFAULT_PORT)) {
        con_print("Can't resolve address\n");
        // Without clearing the name, every tick would try again and print the same error.
        g_mp_server_name = nullptr;
        return false;
    }
    g_mp_socket = net_udp_open();
    if (g_mp_socket < 0) {
        con_print("Can't create socket\n");
        g_mp_server_name = nullptr;
        return false;
    }
    g_mp_state = MP_STATE_CONTACTING;
    // The connect packet goes out below, so the period starts now and the same tick does not send
    // a second one.
    g_mp_last_send = g_game_clock;
    sync_online();
    g_race_online = &s_online;
    uint8_t packet[13];
    send_with_message(packet, mp_encode_connect(packet), "Contacting server\n");
    return true;
}

// Gate reports, the own state and description updates of a running client.
static void running_step()
{
    const MpLink link = make_link();
    Bike *own = bike_in(g_mp_own_slot);
    if (own && g_mp_race_slot != MP_SLOT_NONE) {
        const int n = lap_get_progress(own);
        // Any difference is reported, a fall in progress too. Progress 3 reports gate 2 with its
        // tick, and progress 0 reports gate -1 with tick -1.
        if (n != g_mp_reported_gates) {
            g_mp_reported_gates = n;
            mp_queue_gate_crossing(&link, g_mp_race_id, n - 1, n > 0 ? lap_gate_tick(own, n - 1) : -1);
        }
    }
    mp_send_state();
    const int page = g_mp_client_hooks.menu_page ? g_mp_client_hooks.menu_page() : -1;
    // On menu pages 2 and 7 the update is held back with its flag still set, and goes out once the
    // page changes. Without the hook the page is -1 and nothing is held.
    if (g_mp_description_dirty && page != 2 && page != 7) {
        MpRiderDescription desc = {};
        if (g_mp_client_hooks.local_description)
            g_mp_client_hooks.local_description(&desc);
        mp_queue_description(&link, &desc);
        g_mp_description_dirty = 0;
    }
}

static void periodic_packet()
{
    uint8_t packet[17];
    // Repeating these packets is what makes up for lost datagrams: each goes out every period
    // until the server's answer changes the state.
    switch (g_mp_state) {
    case MP_STATE_CONTACTING:
        send_with_message(packet, mp_encode_connect(packet), "Contacting server\n");
        break;
    case MP_STATE_ACCEPTED:
        mp_send_client_info();
        break;
    case MP_STATE_TRACK:
        send_with_message(packet,
                          mp_encode_track_ack(packet, g_mp_own_slot, g_mp_connection_id, g_mp_race_id),
                          "Sending track acknowledgment\n");
        break;
    case MP_STATE_DESCRIPTIONS: {
        char message[64];
        snprintf(message, sizeof message, "Sending bike acknowledgment %d\n", (int)g_mp_last_desc_slot);
        send_with_message(packet,
                          mp_encode_description_ack(packet, g_mp_own_slot, g_mp_connection_id,
                                                    g_mp_race_id, g_mp_last_desc_slot),
                          message);
        break;
    }
    case MP_STATE_READY:
        send_with_message(packet, mp_encode_ready(packet, g_mp_own_slot, g_mp_connection_id, g_mp_race_id),
                          nullptr);
        break;
    case MP_STATE_NEW_RACE:
        send_with_message(packet,
                          mp_encode_restart_ack(packet, g_mp_own_slot, g_mp_connection_id, g_mp_race_id),
                          "Sending restart\n");
        break;
    // Repeats until the server confirms with its disconnected packet, which triggers the reset.
    case MP_STATE_DISCONNECTING:
        send_with_message(packet, mp_encode_disconnect(packet, g_mp_own_slot, g_mp_connection_id),
                          "Disconnecting\n");
        break;
    default:
        break;
    }
}

void mp_client_tick()
{
    if (!g_mp_server_name)
        return;
    if (g_mp_socket < 0 && !open_connection())
        return;
    // Counted before receiving, so a newer clock in this tick replaces the estimate and is not
    // counted up on top.
    if (g_mp_target_tick > 0)
        g_mp_target_tick++;
    Bike *own = bike_in(g_mp_own_slot);
    if (slot_valid(g_mp_race_slot) && own) {
        uint8_t snap[SNAPSHOT_BYTES];
        snapshot_encode(own, snap);
        // The own states go into the same ring as the remote ones, so online_state_at_tick can
        // serve either kind.
        push_ring(g_mp_own_slot, snap, g_race_tick);
    }
    mp_receive_packets();
    if (g_mp_socket < 0)
        return;
    // Receiving may have changed slots, track or delay, so the race's view is refreshed after it.
    sync_online();
    const MpLink link = make_link();
    mp_reliable_send_head(&link, g_game_clock);
    // A running client passes on every tick; the other states wait until MP_PERIODIC_SECONDS have
    // gone by since the last send.
    if (g_mp_state != MP_STATE_RUNNING && g_game_clock < g_mp_last_send + MP_PERIODIC_SECONDS)
        return;
    g_mp_last_send = g_game_clock;
    if (g_mp_state == MP_STATE_RUNNING)
        running_step();
    else
        periodic_packet();
}

// ---- disconnect ----------------------------------------------------------------------

void mp_disconnect_reset()
{
    if (g_mp_socket >= 0)
        net_close(g_mp_socket);
    g_mp_socket = -1;
    g_mp_server_name = nullptr;
    g_mp_state = MP_STATE_CONTACTING;
    g_mp_own_slot = MP_SLOT_NONE;
    g_mp_race_slot = MP_SLOT_NONE;
    g_mp_connection_id = 0;
    g_mp_race_id = 0;
    g_mp_target_tick = 0;
    g_mp_server_tick = 0;
    g_mp_last_send = 0;
    g_mp_race_limit = g_mp_race_laps = g_mp_race_delay = 0;
    g_mp_reported_gates = 0;
    g_mp_description_dirty = 0;
    g_mp_no_arcade = 0;
    // Server commands can change both off-course values, so the defaults return here and do not
    // carry over into later races.
    g_off_course_scale = 1.5f;
    g_off_course_bias = 10.0f;
    mp_reliable_reset();
    // Emptying the queue needs just the count: the pointer table still holds every record once, in
    // whatever order.
    s_fake_count = 0;
    // Withdrawn only if the race still points at this client's record, so another one set
    // meanwhile is left in place.
    if (g_race_online == &s_online)
        g_race_online = nullptr;
}

void mp_request_disconnect()
{
    // Once the server has answered, leaving is left to the periodic disconnect packet and its
    // confirmation. While still contacting there is no slot to give up, so the reset follows at
    // once.
    if (g_mp_socket >= 0 && g_mp_state != MP_STATE_CONTACTING) {
        g_mp_state = MP_STATE_DISCONNECTING;
        g_mp_last_send = 0;
        return;
    }
    con_print("Disconnected\n");
    mp_disconnect_reset();
}

void mp_disconnect_now()
{
    if (g_mp_socket >= 0) {
        uint8_t packet[9];
        // Sent once without waiting for an answer. It has to come before the reset, which clears
        // the slot and connection id it carries and closes the socket.
        send_with_message(packet, mp_encode_disconnect(packet, g_mp_own_slot, g_mp_connection_id),
                          "Disconnecting\n");
    }
    mp_disconnect_reset();
}

int mp_fake_queue_count() { return s_fake_count; }
