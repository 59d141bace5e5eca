// The multiplayer client against the test race server on 127.0.0.1, both
// stepped in this thread with one fake clock of 1/128 s per step.
#pragma once

#include "race_fixture.h"

#include <functional>
#include <string>

#include "mp_server.h"
#include "race/mp_client.h"
#include "shell/loop.h"
#include "sim/snapshot.h"
#include "util/util.h"

// A server datagram built field by field (little-endian).
struct Pkt {
    // The bytes in sending order; the test passes data() and size() on as one datagram.
    std::vector<uint8_t> b;
    // The appending calls return the packet itself so they can be chained. A chain begun on a
    // temporary Pkt() has to be sent or copied within the same statement.
    Pkt &u8(int v)
    {
        b.push_back((uint8_t)v);
        return *this;
    }
    // Takes 64 bits so that signed and unsigned 32-bit values both pass unchanged, and writes the
    // low four bytes: -1 becomes ff ff ff ff and 0x7fffffff becomes ff ff ff 7f.
    Pkt &i32(int64_t v)
    {
        for (int i = 0; i < 4; i++)
            b.push_back((uint8_t)((uint64_t)v >> (8 * i)));
        return *this;
    }
    Pkt &u16(int v)
    {
        b.push_back((uint8_t)v);
        b.push_back((uint8_t)(v >> 8));
        return *this;
    }
    Pkt &raw(const void *p, size_t n)
    {
        b.insert(b.end(), (const uint8_t *)p, (const uint8_t *)p + n);
        return *this;
    }
    Pkt &text(const std::string &s) { return raw(s.data(), s.size()); }
};

// A second connection made by hand: a rider whose description the server
// hands to the client under test.
struct RawPeer {
    int sock = -1;
    NetAddress server = {};
    int32_t slot = MP_SLOT_NONE, id = 0;

    // Runs the whole handshake in one call by stepping the server after each datagram and reading
    // its answer straight away. Returns false if the server did not accept.
    bool join(MpServer *s, const char *description)
    {
        sock = net_udp_open();
        char name[64];
        snprintf(name, sizeof name, "127.0.0.1:%d", mp_server_port(s));
        if (sock < 0 || !net_resolve(&server, name, 0))
            return false;
        uint8_t p[MP_SEND_MAX];
        net_send_to(sock, p, mp_encode_connect(p), &server);
        mp_server_step(s, 0);
        uint8_t in[2048];
        const int n = net_recv_from(sock, in, sizeof in, nullptr);
        MpServerPacket pk;
        // An accept is 13 bytes long: the type byte and three 32-bit values.
        if (n < 13 || !mp_decode_server_packet(in, n, &pk) || pk.type != MP_S_ACCEPT)
            return false;
        slot = pk.own_slot;
        id = pk.connection_id;
        std::string text(description);
        MpRiderDescription d = {};
        // Just the first line of the description is used, or all of it if it has no line break;
        // number and name are fixed. The string must outlive the encoding below because d points
        // into it.
        std::string bike = text.substr(0, text.find('\n'));
        d.bike_model = bike.c_str();
        d.number = "7";
        d.name = "Peer";
        net_send_to(sock, p, mp_encode_client_info(p, slot, id, nullptr, &d), &server);
        mp_server_step(s, 0);
        // Empties the socket, so the server's answers to the description do not pile up there.
        while (net_recv_from(sock, in, sizeof in, nullptr) >= 0) {
        }
        return true;
    }
    ~RawPeer()
    {
        if (sock >= 0)
            net_close(sock);
    }
};

class MpClientTest : public RaceTest {
protected:
    MpServer *server_ = nullptr;
    MpServerOptions options_;
    double start_clock_ = 0;
    // The client states in the order step() saw them, with repeats left out; a state entered and
    // left within a single step does not appear.
    std::vector<int> states_;

    void SetUp() override
    {
        RaceTest::SetUp();
        // The console, the connection and the hooks are globals that outlive a test, so each test
        // resets them before it counts lines or connects.
        con_clear();
        g_console_next = 0;
        mp_disconnect_reset();
        g_fake_lag_seconds = 0;
        g_fake_loss_percent = 0;
        g_mp_client_hooks = MpClientHooks();
        g_mp_client_hooks.local_description = [](MpRiderDescription *d) {
            *d = {"ko125", "@rider_body-alt1.png", "", "", "", "12", "Tester"};
            return 1;
        };
        // One gear file is the only texture known here, so other names, or the same name used for
        // another kind, can be checked to be dropped.
        g_mp_client_hooks.livery_known = [](int kind, const char *, const char *file) {
            return (int)(kind == MP_LIVERY_GEAR && strcmp(file, "@rider_body-alt1.png") == 0);
        };
        // The server must announce the digest of the client's own track, or the client refuses it
        // as modified.
        ASSERT_TRUE(mp_server_track_digest("rabbithill", options_.digest));
        options_.start_delay = 128;
        start_clock_ = g_game_clock;
    }
    void TearDown() override
    {
        // The client lets go of its connection before the server closes, and the race is torn down
        // last.
        mp_disconnect_reset();
        mp_server_close(server_);
        server_ = nullptr;
        g_mp_client_hooks = MpClientHooks();
        g_fake_lag_seconds = 0;
        g_fake_loss_percent = 0;
        RaceTest::TearDown();
    }

    void open_server()
    {
        server_ = mp_server_open(options_);
        ASSERT_NE(server_, nullptr);
        char name[64];
        snprintf(name, sizeof name, "127.0.0.1:%d", mp_server_port(server_));
        mp_connect(name);
    }

    // Until a slot is given, g_mp_own_slot lies outside the table, so it is checked before it is
    // used as an index.
    static Bike *own_bike() { return g_mp_own_slot < 160 ? g_race_bikes[g_mp_own_slot] : nullptr; }

    double server_time() const { return g_game_clock - start_clock_; }

    // One step of the game (client tick, then the race tick once the clock
    // runs) and one of the server. `server`: step the server too.
    void step(bool server = true)
    {
        // Clock, client, race, then server: what the server sends in one step is read by the
        // client in the next.
        g_game_clock += g_tick_seconds;
        mp_client_tick();
        if (g_mp_socket >= 0 && g_mp_target_tick >= 1 && g_track_dir && own_bike())
            race_tick();
        if (server && server_)
            mp_server_step(server_, server_time());
        if (states_.empty() || states_.back() != g_mp_state)
            states_.push_back(g_mp_state);
    }

    // Steps until `done` or `seconds` of clock passed; returns done().
    bool run_until(const std::function<bool()> &done, double seconds, bool server = true)
    {
        // The condition is tested before each step, so one that already holds costs no time.
        // Fractions of a step are cut off: 0.1 s is 12 steps.
        for (int i = 0; i < (int)(seconds * 128) && !done(); i++)
            step(server);
        return done();
    }

    void run_for(double seconds, bool server = true)
    {
        for (int i = 0; i < (int)(seconds * 128); i++)
            step(server);
    }

    static int console_count(const char *text)
    {
        int n = 0;
        for (int i = 0; i < CON_LINES; i++)
            if (strstr(g_console_lines[i], text))
                n++;
        return n;
    }

    void send_raw(const Pkt &p) { mp_server_send_raw(server_, own_client(), p.b.data(), (int)p.b.size()); }

    // The position in the server's client list is not the slot number, so it is looked up each
    // time. Returns -1 while the server has no client with that slot.
    int own_client()
    {
        for (int i = 0; i < mp_server_client_count(server_); i++)
            if (mp_server_client(server_, i)->slot == g_mp_own_slot)
                return i;
        return -1;
    }
};
