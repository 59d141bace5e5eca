// The client side of online races: the connection state machine that walks
// through the race server's handshake, starts each online race, feeds the
// remote riders' states into the race, reports the own rider's state and gate
// crossings, carries chat and server commands, and disconnects. The packets
// and the reliable channel are those of race/mp.h.
//
// Everything a server sends is outside input: slot numbers are checked before
// they index a table, gate numbers are bounded, texture names are accepted
// only from the local livery lists, texts are printed as data with their
// control characters removed. A race setup with laps, time limit or start
// delay outside what a race can use disconnects with a console line; clock
// ticks, echoes and state ticks far from the own race tick
// (MP_MAX_TICK_GAP) are dropped. Datagrams from any address but the
// server's are dropped unread.
// Main thread only, once per simulation step; the socket never blocks.
#pragma once

#include <cstdint>
#include <string>

#include "race/mp.h"
#include "race/race.h"
#include "platform/net.h"

// ---- client states -------------------------------------------------------------------

enum : int {
    MP_STATE_CONTACTING = 0,    // connect request every second
    MP_STATE_ACCEPTED = 3,      // client info every second
    MP_STATE_TRACK = 5,         // race setup received, track found
    MP_STATE_DESCRIPTIONS = 7,  // receiving rider descriptions
    MP_STATE_READY = 9,         // race started, waiting for the clock
    MP_STATE_RUNNING = 11,      // racing or watching
    MP_STATE_NEW_RACE = 14,     // the server announced a new race
    MP_STATE_DISCONNECTING = 15,
};

constexpr double MP_PERIODIC_SECONDS = 1.0;  // periodic state packets
constexpr int MP_FAKE_QUEUE_RECORDS = 1024;
constexpr int MP_FAKE_RECORD_BYTES = 1024;
constexpr int MP_NUMBER_CHARS = 3;  // rider number characters kept

// Livery kinds of a rider description's texture fields.
enum : int {
    MP_LIVERY_GEAR = 0,
    MP_LIVERY_BIKE = 1,
    MP_LIVERY_WHEEL = 2,
    MP_LIVERY_HELMET = 3,
};

// What the client needs from the player's settings and the menus, set once
// at start-up by the shell. Every entry may be NULL: then the description is
// the empty one, no texture name from a server is accepted (the model's
// default is drawn), demos are not recorded, arcade is off and no menu page
// is open.
struct MpClientHooks {
    // The local rider's description from the settings ("Bike", the four
    // livery choices as texture files or empty, "Number", "Name"); the texts
    // stay valid until the next call. 1 filled.
    int (*local_description)(MpRiderDescription *out);
    // 1 when `file` is in the local livery list of `kind` (MP_LIVERY_*) for
    // bike model `bike_model` (which may be NULL).
    int (*livery_known)(int kind, const char *bike_model, const char *file);
    int (*record_demo)();     // the "Record Demo" setting is Yes
    int (*arcade_setting)();  // the "Arcade Physics" setting is Yes
    int (*menu_page)();       // the open menu page, -1 none
};
extern MpClientHooks g_mp_client_hooks;

// One delayed datagram of the fake-lag queue.
struct FakeLagRecord {
    double arrival;  // game clock when taken from the socket
    uint8_t data[MP_FAKE_RECORD_BYTES];
    int length;
    NetAddress sender;
};

// ---- per program ---------------------------------------------------------------------

extern const char *g_mp_server_name;  // server text, NULL = offline (mp_connect sets it)
extern const char *g_mp_password;     // password to prove, NULL = none (not owned)
extern double g_fake_lag_seconds;     // "--fake-lag"
extern int g_fake_loss_percent;       // "--fake-loss", 0..100

// ---- per connection (mp_disconnect_reset clears them) -----------------------------------

extern int g_mp_socket;  // -1 = not connected
extern NetAddress g_mp_server_addr;
extern int g_mp_state;   // MP_STATE_*
extern int32_t g_mp_own_slot;       // from the accept packet, 160 = none
extern int32_t g_mp_connection_id;
extern int32_t g_mp_race_id;        // 0 = none
extern int32_t g_mp_race_limit, g_mp_race_laps, g_mp_race_delay;
extern uint8_t g_mp_race_digest[MP_DIGEST_BYTES];
extern const char *g_mp_track_dir;  // pooled, NULL = none
extern int32_t g_mp_race_slot;      // own starting position, 160 = warm-up
extern int32_t g_mp_slot_kinds[MP_SLOT_COUNT];  // RACE_KIND_NONE / HUMAN / REMOTE
extern int32_t g_mp_last_desc_slot; // 160 = none this setup
extern int32_t g_mp_last_update[MP_SLOT_COUNT];  // server tick of the newest applied state
extern int32_t g_mp_ping[MP_SLOT_COUNT];         // round trip in ticks
extern uint32_t g_mp_server_tick;   // newest server tick, 0 = none yet
extern int32_t g_mp_target_tick;    // estimated server tick, 0 = no clock yet
extern double g_mp_last_send;       // game clock of the last periodic packet
extern int32_t g_mp_reported_gates;
extern int32_t g_mp_description_dirty;
extern int32_t g_mp_no_arcade;
extern int32_t g_mp_server_value;   // server packet 13, kept unused

// Rider descriptions per slot, owned here (cleared at each race setup). The
// texture fields hold only names from the local livery lists, else "".
struct MpSlotDescription {
    std::string bike, name, gear_texture, helmet_texture, bike_texture, wheel_texture;
    char number[MP_NUMBER_CHARS + 1];
};
extern MpSlotDescription g_mp_descriptions[MP_SLOT_COUNT];

// ---- the client ---------------------------------------------------------------------

// Names the server to connect to ("host" or "host:port", copied); NULL or an
// empty text stays offline. The next mp_client_tick opens the connection.
void mp_connect(const char *server);

// The per-step client work, before the race tick: opens the connection when
// a server is named, counts the target tick, records the own state, handles
// every received packet, sends the reliable head and the state's packets.
void mp_client_tick();

// Drains the socket (through the fake-lag queue when fake lag or loss is
// set) and acts on every datagram from the server.
void mp_receive_packets();

// Acts on one in-order server reliable message (the whole packet 17).
void mp_apply_reliable_message(const uint8_t *packet, int length);

// Splits `text` into the tables of `slot` (0..159; others ignored).
void mp_parse_rider_description(int slot, const char *text);

// Writes the local rider's description for `space` bytes (long or short
// form). Returns its length.
int mp_build_rider_description(char *buffer, int space);

// Sends packet 3 with the local description; clears g_mp_description_dirty.
void mp_send_client_info();

// Sends packet 11 when racing and g_race_tick is a multiple of 4.
void mp_send_state();

// Queues a chat text (cut to MP_CHAT_MAX) on the reliable channel. 0 when
// not connected.
int mp_send_chat(const char *text);

// Asks to leave: state 15 while connected past state 0 (packet 15 repeats
// until the server answers); in state 0 or offline the reset at once.
void mp_request_disconnect();

// Sends packet 15 once (console "Disconnecting\n" or the send error), closes
// the socket and resets. Offline it only resets. Program exit and leaving
// online play.
void mp_disconnect_now();

// Closes the socket and brings every connection value back to its
// disconnected state; frees both reliable lists; points g_race_online away.
void mp_disconnect_reset();

// ---- test access ----------------------------------------------------------------------

// Datagrams waiting in the fake-lag queue.
int mp_fake_queue_count();
