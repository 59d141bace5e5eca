// A race server for the tests and for trying the game by hand: it speaks the
// server side of the multiplayer protocol on 127.0.0.1 (connect and slot,
// race setup, descriptions in ascending slot order, race start, clock and
// states about every 4 ticks, the reliable channel both ways, new race,
// disconnect) and can drop, duplicate, reorder, cut and corrupt what it sends.
//
// Single-threaded and stepped: the caller passes its clock to
// mp_server_step. Not part of the game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "race/mp.h"
#include "platform/net.h"

struct MpServerOptions {
    int port = 0;                 // 0: the system picks one (see mp_server_port)
    int32_t version = MP_SERVER_VERSION;
    std::string track = "rabbithill";
    uint8_t digest[MP_DIGEST_BYTES] = {};
    int32_t time_limit = 0;       // ticks, 0 = laps only
    int32_t laps = 2;
    int32_t start_delay = 256;    // ticks
    int max_clients = 8;          // more get "server full"
    int32_t first_slot = 0;       // slots are handed out upwards from here
    const char *password = nullptr;  // proof checked when set
    // Answers track and description acknowledgements with nothing, so that
    // a test can send the setup packets itself.
    bool hold_setup = false;
};

// Faults applied to the datagrams the server sends, each to the next `count`
// datagrams (of `type` only when type >= 0).
enum MpServerFault : int {
    MP_FAULT_DROP,       // not sent
    MP_FAULT_DUPLICATE,  // sent twice
    MP_FAULT_REORDER,    // held and sent after the next one
    MP_FAULT_CUT,        // cut to `argument` bytes
    MP_FAULT_CORRUPT,    // byte `argument` inverted
};

struct MpServerClient {
    NetAddress addr;
    int32_t slot;
    int32_t connection_id;
    int32_t grid;                 // starting position in the race
    int phase;                    // the client packet type last acted on
    std::string description;
    uint32_t race_id;             // race the client is in
    int32_t last_tick;            // its newest reported race tick, 0 none
    uint8_t snapshot[MP_SNAPSHOT_BYTES];
    int has_state;
    int32_t last_desc_slot_acked;
    std::vector<std::vector<uint8_t>> send_queue;  // server reliable messages
    uint32_t send_seq;
    double next_resend;
    uint32_t recv_seq;
    std::vector<std::vector<uint8_t>> received;     // client reliable messages applied
    int password_ok;
};

struct MpServer;

// Opens the server on 127.0.0.1 (NULL when the socket cannot be opened).
MpServer *mp_server_open(const MpServerOptions &options);
void mp_server_close(MpServer *server);
int mp_server_port(const MpServer *server);
MpServerOptions *mp_server_options(MpServer *server);

// Receives and answers everything waiting, resends reliable heads every
// 0.5 s and, about every 4 ticks, sends each racing client the clock and
// the other riders' states. `now`: seconds of the caller's clock; the
// server tick is 1 + now * 128.
void mp_server_step(MpServer *server, double now);
uint32_t mp_server_tick(const MpServer *server);

// Announces a new race (packet 14) to every racing client.
void mp_server_new_race(MpServer *server);
uint32_t mp_server_race_id(const MpServer *server);

// Queues a server reliable message (subtype and payload) to client i.
void mp_server_queue_reliable(MpServer *server, int client, int subtype, const void *payload,
                              int length);
// Sends raw bytes to client i (or to `to` from the server's socket).
void mp_server_send_raw(MpServer *server, int client, const void *data, int length);
// Sends raw bytes to any address.
void mp_server_send_to(MpServer *server, const NetAddress *to, const void *data, int length);
// Sends packet 16 with `text` and forgets client i.
void mp_server_kick(MpServer *server, int client, const char *text);

void mp_server_fault(MpServer *server, MpServerFault fault, int count, int type = -1,
                     int argument = 0);

int mp_server_client_count(const MpServer *server);
MpServerClient *mp_server_client(MpServer *server, int i);
// Client packet types received so far, in order.
const std::vector<int> &mp_server_received_types(const MpServer *server);
void mp_server_clear_received(MpServer *server);
// Datagrams sent (after the faults).
int mp_server_sent_count(const MpServer *server);

// The digest of a track folder as the game computes it: loads the track
// with the game's own track code (left loaded) and copies g_track_digest.
// 1 loaded.
int mp_server_track_digest(const char *dir, uint8_t out[MP_DIGEST_BYTES]);
