// The multiplayer client through every state against the test server, the
// servers it refuses, descriptions, state packets, the reliable messages and
// hostile input.
#include "mp_client_fixture.h"

#include <cmath>

namespace {

// The address the client's socket receives on, as the server sees it.
NetAddress client_address()
{
    NetAddress a = {};
    net_local_address(g_mp_socket, &a);
    a.bytes[4] = 127;
    a.bytes[5] = 0;
    a.bytes[6] = 0;
    a.bytes[7] = 1;
    return a;
}

// Starts a reliable message; callers append the payload. The sequence number must follow on from
// g_mp_recv_seq, otherwise the client holds the message back instead of acting on it.
Pkt reliable(uint32_t seq, int subtype) { return Pkt().u8(MP_S_RELIABLE).i32(seq).u8(subtype); }

}  // namespace

TEST_F(MpClientTest, HappyPathThroughEveryStateToANewRaceAndDisconnect)
{
    open_server();
    RawPeer peer;
    // The peer joins first and takes slot 0, which is why the client is expected in slot 1.
    ASSERT_TRUE(peer.join(server_, "ko125"));
    ASSERT_TRUE(run_until([] { return g_mp_state == MP_STATE_RUNNING; }, 10));
    // The whole list is compared, so a state that is skipped, repeated or entered out of order
    // fails even though the client reaches RUNNING.
    EXPECT_EQ(states_, (std::vector<int>{0, 3, 5, 7, 9, 11}));
    EXPECT_EQ(g_mp_own_slot, 1);
    EXPECT_EQ(g_mp_race_slot, 1);
    ASSERT_NE(g_race_bikes[1], nullptr);
    EXPECT_EQ(g_race_control[1], RACE_CONTROL_LOCAL);
    ASSERT_NE(g_race_bikes[0], nullptr);
    EXPECT_EQ(g_race_control[0], RACE_CONTROL_REMOTE);
    EXPECT_EQ(g_mp_descriptions[0].name, "Peer");
    EXPECT_STREQ(g_mp_descriptions[0].number, "7");
    EXPECT_EQ(g_mp_descriptions[1].gear_texture, "@rider_body-alt1.png");
    EXPECT_EQ(g_mp_descriptions[1].name, "Tester");
    EXPECT_STREQ(g_mp_track_dir, "rabbithill");
    for (const char *m : {"Contacting server", "Sending client info", "Sending track acknowledgment",
                          "Sending bike acknowledgment 0", "2 laps"})
        EXPECT_EQ(console_count(m), 1) << m;
    EXPECT_GE(g_mp_server_tick, 1u);
    EXPECT_LE(std::abs(g_race_tick - (int32_t)mp_server_tick(server_)), 2);

    // Racing: the own state every fourth tick, the clock keeps up.
    mp_server_clear_received(server_);
    run_for(1.0);
    int states = 0;
    for (int t : mp_server_received_types(server_))
        states += t == MP_C_STATE;
    // At 128 ticks a second, one state in four ticks gives 32. One more or less depends on where
    // in the group of four the second begins.
    EXPECT_NEAR(states, 32, 1);
    EXPECT_TRUE(mp_server_client(server_, own_client())->has_state);
    EXPECT_LE(std::abs(g_mp_target_tick - (int32_t)mp_server_tick(server_)), 4);

    // A new race: acknowledged, then set up anew.
    mp_server_new_race(server_);
    ASSERT_TRUE(run_until([] { return g_mp_state == MP_STATE_TRACK; }, 3));
    EXPECT_EQ(g_mp_race_id, 2);
    // The six states checked above fill indices 0 to 5, so the next entry must be the new race
    // state, passed through before the client returns to the track state.
    EXPECT_EQ(states_[6], MP_STATE_NEW_RACE);
    EXPECT_EQ(console_count("Sending restart"), 1);
    EXPECT_EQ(g_mp_race_slot, MP_SLOT_NONE);

    mp_request_disconnect();
    // The socket stays open until the server has answered the request, and a negative handle is
    // the sign that the client is offline.
    ASSERT_TRUE(run_until([] { return g_mp_socket < 0; }, 3));
    EXPECT_EQ(console_count("Disconnected"), 1);
    EXPECT_EQ(g_mp_server_name, nullptr);
    EXPECT_EQ(g_race_online, nullptr);
    EXPECT_EQ(mp_server_client_count(server_), 1);  // the peer stays
}

TEST_F(MpClientTest, RefusedServersEndInDisconnecting)
{
    struct Case {
        const char *what;
        int32_t version;
        const char *track;
        bool zero_digest;
        const char *message;
        // The defaults describe a race the client accepts, so the rows only name what they change.
        // The first three fail on version, track or digest and leave the race settings alone.
        int32_t laps = 2, time_limit = 0, start_delay = 128;
    };
    const char *const kLaps = "Server's race of 1001 laps, 0 ticks and a start delay of 128 ticks refused";
    // The limits are hit just past their edge, as with (1 << 24) + 1 = 16777217 ticks, and at the
    // ends of the integer range, where adding or negating could overflow.
    const Case cases[] = {
        {"version", 5, "rabbithill", false, "Server version does not match client version"},
        {"track", 6, "nosuch", false, "Can't find track 'nosuch'"},
        {"digest", 6, "rabbithill", true, "Client track modified - does not match server's track (rabbithill)"},
        // Races no race can use.
        {"laps", 6, "rabbithill", false, kLaps, 1001},
        {"laps max", 6, "rabbithill", false,
         "Server's race of 2147483647 laps, 0 ticks and a start delay of 128 ticks refused", INT32_MAX},
        {"laps negative", 6, "rabbithill", false,
         "Server's race of -1 laps, 0 ticks and a start delay of 128 ticks refused", -1},
        {"time limit", 6, "rabbithill", false,
         "Server's race of 0 laps, 16777217 ticks and a start delay of 128 ticks refused", 0, (1 << 24) + 1},
        {"time limit negative", 6, "rabbithill", false,
         "Server's race of 0 laps, -2147483648 ticks and a start delay of 128 ticks refused", 0, INT32_MIN},
        {"start delay", 6, "rabbithill", false,
         "Server's race of 2 laps, 0 ticks and a start delay of -2147483648 ticks refused", 2, 0, INT32_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The console is cleared for each case, because the message is expected exactly once and
        // two rows could otherwise count each other's output.
        con_clear();
        MpServerOptions o = options_;
        o.version = c.version;
        o.track = c.track;
        o.laps = c.laps;
        o.time_limit = c.time_limit;
        o.start_delay = c.start_delay;
        if (c.zero_digest)
            memset(o.digest, 0, sizeof o.digest);
        options_ = o;
        open_server();
        // A refusal is not an immediate close. The client first goes to DISCONNECTING, tells the
        // server, and closes the socket on the answer.
        ASSERT_TRUE(run_until([] { return g_mp_state == MP_STATE_DISCONNECTING; }, 5));
        EXPECT_EQ(console_count(c.message), 1);
        // The server answers the disconnect; the client goes offline.
        ASSERT_TRUE(run_until([] { return g_mp_socket < 0; }, 3));
        EXPECT_GE(console_count("Disconnecting"), 1);
        mp_server_close(server_);
        server_ = nullptr;
    }
}

TEST_F(MpClientTest, ServerFullKeepsContactingEverySecond)
{
    // With room for nobody the server turns down each request, so the client never leaves its
    // first state.
    options_.max_clients = 0;
    open_server();
    run_for(3.5);
    EXPECT_EQ(states_, (std::vector<int>{0}));
    // Requests go out at about 0, 1, 2 and 3 seconds. Stopping at 3.5 keeps the count clear of the
    // moment when a fifth would be due.
    EXPECT_EQ(console_count("Server is full"), 4);
    EXPECT_EQ(console_count("Contacting server"), 4);
    int connects = 0;
    for (int t : mp_server_received_types(server_))
        connects += t == MP_C_CONNECT;
    EXPECT_EQ(connects, 4);
}

TEST_F(MpClientTest, FakeLagDelaysAndFullLossDropsDatagrams)
{
    options_.max_clients = 0;
    open_server();
    g_fake_lag_seconds = 0.5;
    // The answer to the first request is taken from the socket in step 2.
    run_for(0.49);
    EXPECT_EQ(console_count("Server is full"), 0);
    // The answer has already left the socket and waits in the fake queue, so the silence on the
    // console is the delay at work and not a lost packet.
    EXPECT_GT(mp_fake_queue_count(), 0);
    run_for(0.05);
    EXPECT_EQ(console_count("Server is full"), 1);

    // The delay is switched off again so that the answers that survive the loss show up in the
    // same step.
    g_fake_lag_seconds = 0;
    g_fake_loss_percent = 100;
    // A fixed seed lets the same datagrams through in each run. The bound of 8 below leaves room
    // above the two or so expected.
    rng_seed(5489);
    con_clear();
    // 1000 answers: about 2 in 1000 survive 100 %.
    const NetAddress to = client_address();
    // The answers go out in ten batches of 100, each followed by a step that reads the socket, so
    // they do not all have to wait in its buffer at once.
    for (int k = 0; k < 10; k++) {
        for (int i = 0; i < 100; i++)
            mp_server_send_to(server_, &to, "\x01", 1);
        step(false);
    }
    const int through = console_count("Server is full");
    EXPECT_LE(through, 8);
    EXPECT_EQ(g_mp_state, MP_STATE_CONTACTING);
}

TEST_F(MpClientTest, DescriptionsAboveTheHighestOnly)
{
    // The server is kept from sending its own setup packets, which would mix with the handmade
    // ones.
    options_.hold_setup = true;
    open_server();
    ASSERT_TRUE(run_until([] { return g_mp_state == MP_STATE_TRACK; }, 5));
    // 4 is taken as the first, 2 is dropped because it lies below the highest seen, and 7 is
    // taken. The order matters: sent as 2, 4, 7 all three would be stored.
    for (int slot : {4, 2, 7}) {
        char text[64];
        snprintf(text, sizeof text, "ko125|||||\n%d\nRider%d", slot, slot);
        send_raw(Pkt().u8(MP_S_DESCRIPTION).i32(g_mp_race_id).i32(slot).text(text));
    }
    step(false);
    EXPECT_EQ(g_mp_state, MP_STATE_DESCRIPTIONS);
    EXPECT_EQ(g_mp_last_desc_slot, 7);
    EXPECT_EQ(g_mp_descriptions[4].name, "Rider4");
    EXPECT_EQ(g_mp_descriptions[2].name, "");
    EXPECT_EQ(g_mp_descriptions[7].name, "Rider7");
    EXPECT_EQ(g_mp_slot_kinds[4], RACE_KIND_REMOTE);
    EXPECT_EQ(g_mp_slot_kinds[2], RACE_KIND_NONE);
    EXPECT_EQ(g_mp_slot_kinds[7], RACE_KIND_REMOTE);
    run_for(0.1);
    EXPECT_EQ(mp_server_client(server_, own_client())->last_desc_slot_acked, 7);
    // The acknowledgment names the highest slot, so one for 7 stands for all descriptions up to
    // it.
    EXPECT_EQ(console_count("Sending bike acknowledgment 7"), 1);
}

// Reaches the running state with the peer in slot 0, then stops the server
// so that only the test's own datagrams arrive.
class MpRunningTest : public MpClientTest {
protected:
    // A member, not a local of SetUp, so the peer outlives it and slot 0 stays taken during the
    // test.
    RawPeer peer_;
    void SetUp() override
    {
        MpClientTest::SetUp();
        open_server();
        ASSERT_TRUE(peer_.join(server_, "ko125"));
        ASSERT_TRUE(run_until([] { return g_mp_state == MP_STATE_RUNNING; }, 10));
        ASSERT_NE(g_race_bikes[0], nullptr);
        // Setup prints its own lines; clearing them lets the tests compare exact counts.
        con_clear();
    }
    // Builds the head of a state packet with no entries. The count is written as given and need
    // not match what is appended, which the tests use for cut and oversized packets.
    static Pkt states(uint32_t server_tick, int32_t count)
    {
        return Pkt().u8(MP_S_STATES).i32(g_mp_race_id).i32(server_tick).i32(0).i32(count);
    }
    static Pkt &entry(Pkt &p, int slot, uint32_t tick)
    {
        uint8_t snap[SNAPSHOT_BYTES];
        // The snapshot is taken from the bike in slot 0 whatever slot the entry names, so each
        // entry carries a valid pose and only slot and tick are under test. The 3 written after
        // the slot is the rider's ping, checked later.
        snapshot_encode(g_race_bikes[0], snap);
        return p.u16(slot).u16(3).i32(tick).raw(snap, sizeof snap);
    }
};

TEST_F(MpRunningTest, StatePacketsMoveTheClockAndTheRings)
{
    const int32_t update = g_mp_last_update[0];
    const SnapshotHistory &ring = g_snapshot_states[0];
    const int newest = ring.newest;
    // A packet without entries still moves the clock but must leave the ring and the last update
    // alone.
    send_raw(states(100000, 0));
    step(false);
    EXPECT_EQ(g_mp_server_tick, 100000u);
    EXPECT_EQ(g_mp_last_update[0], update);
    EXPECT_EQ(ring.newest, newest);

    // Two entries are announced, one is complete and ten stray bytes follow. The complete one is
    // used, while the clock stays at 100000 because the packet did not read through to its end.
    Pkt cut = states(100020, 2);
    entry(cut, 0, 100010);
    cut.raw("0123456789", 10);
    send_raw(cut);
    step(false);
    EXPECT_EQ(g_mp_last_update[0], 100010);
    EXPECT_EQ(ring.entries[ring.newest].tick, 100010);
    EXPECT_EQ(g_mp_server_tick, 100000u);  // no clock update from a cut packet
    EXPECT_EQ(console_count("State packet too small"), 1);
    EXPECT_EQ(g_mp_ping[0], 3);

    // The packet is newer than the last one but its entry, 100005, is older than the stored
    // 100010. The clock moves and the entry is ignored, so a ring stays in tick order.
    Pkt old = states(100030, 1);
    entry(old, 0, 100005);
    send_raw(old);
    step(false);
    EXPECT_EQ(g_mp_last_update[0], 100010);
    EXPECT_EQ(ring.entries[ring.newest].tick, 100010);
    EXPECT_EQ(g_mp_server_tick, 100030u);

    const int before = ring.newest;
    // More entries than the ring holds, so it wraps once. The newest is 100010 + 130 = 100140, and
    // the slot after it holds the oldest one left, 100140 - 127 = 100013.
    for (int i = 1; i <= 130; i++) {
        Pkt p = states(100030 + (uint32_t)i, 1);
        entry(p, 0, 100010 + (uint32_t)i);
        send_raw(p);
    }
    step(false);
    EXPECT_EQ(ring.newest, (before + 130) % SNAPSHOT_HISTORY);
    EXPECT_EQ(ring.entries[ring.newest].tick, 100140);
    EXPECT_EQ(ring.entries[(ring.newest + 1) % SNAPSHOT_HISTORY].tick, 100140 - 127);
    EXPECT_EQ(g_mp_last_update[0], 100140);
}

TEST_F(MpRunningTest, FarOrNegativeServerTicksAreDropped)
{
    const int32_t own = g_race_tick;
    const uint32_t server = g_mp_server_tick, near = (uint32_t)own + 1000;
    const int32_t update = g_mp_last_update[0];
    const int32_t ping = g_mp_ping[g_mp_own_slot];
    // Clock ticks and echoes that no race reaches change neither the clock
    // nor the ping.
    const uint32_t far[] = {0x80000000u, 0xffffffffu, 0x7fffffffu, (uint32_t)own + (1u << 24) + 1};
    for (uint32_t tick : far) {
        send_raw(Pkt().u8(MP_S_CLOCK).i32(g_mp_race_id).i32(tick).i32(INT32_MIN));
        send_raw(Pkt().u8(MP_S_CLOCK).i32(g_mp_race_id).i32(tick).i32(INT32_MAX));
        Pkt p = states(tick, 1);
        entry(p, 0, tick);
        send_raw(p);
        // A far state entry in a packet with a good clock.
        Pkt q = states(server, 1);
        // The packet's clock is acceptable here, so the entry's tick has to be judged by itself; a
        // check of the packet head alone would let it into the ring.
        entry(q, 0, tick);
        send_raw(q);
    }
    step(false);
    EXPECT_EQ(g_mp_server_tick, server);
    EXPECT_EQ(g_mp_last_update[0], update);
    EXPECT_EQ(g_mp_ping[g_mp_own_slot], ping);
    EXPECT_EQ(g_mp_state, MP_STATE_RUNNING);

    // Near ones are taken.
    send_raw(Pkt().u8(MP_S_CLOCK).i32(g_mp_race_id).i32(near).i32(g_race_tick - 6));
    Pkt p = states(near, 1);
    entry(p, 0, near);
    send_raw(p);
    step(false);
    EXPECT_EQ(g_mp_server_tick, near);
    EXPECT_EQ(g_mp_last_update[0], (int32_t)near);
    // The echo is six ticks old when it is sent, so the ping is at least 6. The race may advance
    // during the step, which accounts for the two ticks above that.
    EXPECT_GE(g_mp_ping[g_mp_own_slot], 6);
    EXPECT_LE(g_mp_ping[g_mp_own_slot], 8);
}

TEST_F(MpRunningTest, ReliableTextsCommandsAndGates)
{
    // A local copy counts along with the messages sent, so that g_mp_recv_seq can be compared with
    // it afterwards.
    uint32_t seq = g_mp_recv_seq;
    send_raw(reliable(seq++, MP_SUB_TEXT).text("hi\x07 the\x1b[2Jre"));
    send_raw(reliable(seq++, MP_SUB_COMMAND).text("off_course_bias nan"));
    send_raw(reliable(seq++, MP_SUB_COMMAND).text("off_course_scale 2.5"));
    send_raw(reliable(seq++, MP_SUB_COMMAND).text("no_arcade"));
    send_raw(reliable(seq++, MP_SUB_GATES).i32(g_mp_race_id).i32(1).i32(0).i32(2).i32(300));
    // Another race's gates change nothing.
    send_raw(reliable(seq++, MP_SUB_GATES).i32(g_mp_race_id + 1).i32(1).i32(0).i32(9).i32(400));
    step(false);
    // All six messages were consumed, including the refused value and the gates of another race. A
    // message without effect must still move the sequence on, or the ones after it would wait
    // forever.
    EXPECT_EQ(g_mp_recv_seq, seq);
    // The bell and escape characters are removed and the rest of the escape sequence stays as
    // plain text.
    EXPECT_EQ(console_count("hi the[2Jre"), 1);
    // "nan" is not taken as a number here, so the bias keeps its value of 10.
    EXPECT_FLOAT_EQ(g_off_course_bias, 10.0f);
    EXPECT_FLOAT_EQ(g_off_course_scale, 2.5f);
    EXPECT_EQ(g_mp_no_arcade, 1);
    EXPECT_EQ(bike_get_arcade(g_race_bikes[1]), 0);
    // Passing gate 2 means three gates are done, so progress is the gate index plus one. Had the
    // message for the other race counted, it would be 10.
    EXPECT_EQ(lap_get_progress(g_race_bikes[0]), 3);
    EXPECT_EQ(lap_gate_tick(g_race_bikes[0], 2), 300);

    // The client's own reliable messages: a chat goes out and is
    // acknowledged by the server.
    ASSERT_TRUE(mp_send_chat("hello"));
    run_for(0.1);
    // A message stays queued until the server acknowledges it, so an empty queue shows the full
    // round trip.
    EXPECT_EQ(g_mp_send_queue, nullptr);
    const MpServerClient *c = mp_server_client(server_, own_client());
    ASSERT_FALSE(c->received.empty());
    EXPECT_EQ(c->received.back()[13], MP_SUB_TEXT);

    // A changed description and an own gate crossing go out in order.
    g_mp_description_dirty = 1;
    Bike *own = g_race_bikes[g_mp_own_slot];
    lap_set_gate_tick(own, 1, 777);
    lap_set_progress(own, 2);
    step();
    EXPECT_EQ(g_mp_reported_gates, 2);
    EXPECT_EQ(g_mp_description_dirty, 0);
    run_for(0.2);
    // The server has handled more messages since the first lookup, so its record is fetched again
    // instead of relying on the old pointer.
    c = mp_server_client(server_, own_client());
    ASSERT_GE(c->received.size(), 3u);
    const std::vector<uint8_t> &gate = c->received[c->received.size() - 2];
    const std::vector<uint8_t> &desc = c->received.back();
    // The subtype is byte 13 and three 4-byte values follow it, 14 + 12 = 26. The last two are the
    // gate index and its tick, low byte first; 777 needs two bytes, so reading the lower two is
    // enough.
    ASSERT_EQ(gate.size(), 26u);
    EXPECT_EQ(gate[13], MP_SUB_GATES);
    EXPECT_EQ(gate[18] | gate[19] << 8, 1);     // gate index
    EXPECT_EQ(gate[22] | gate[23] << 8, 777);   // its tick
    EXPECT_EQ(desc[13], MP_SUB_DESCRIPTION);
    EXPECT_EQ(std::string(desc.begin() + 14, desc.end()), "ko125|@rider_body-alt1.png|||\n12\nTester");
}

TEST_F(MpRunningTest, DisconnectDatagramAtShutdown)
{
    mp_server_clear_received(server_);
    // Unlike mp_request_disconnect this does not wait for an answer. The datagram is sent and the
    // socket closed in the same call, and the server finds it in its next step.
    mp_disconnect_now();
    EXPECT_EQ(g_mp_socket, -1);
    EXPECT_EQ(console_count("Disconnecting"), 1);
    mp_server_step(server_, server_time());
    EXPECT_EQ(mp_server_received_types(server_), (std::vector<int>{MP_C_DISCONNECT}));
    EXPECT_EQ(mp_server_client_count(server_), 1);  // only the peer is left
    EXPECT_EQ(g_mp_own_slot, MP_SLOT_NONE);
    EXPECT_FLOAT_EQ(g_off_course_bias, 10.0f);
}

TEST_F(MpRunningTest, HostileInputChangesNothingItShouldNot)
{
    Bike *remote = g_race_bikes[0];
    const int progress = lap_get_progress(remote);
    uint32_t seq = g_mp_recv_seq;
    struct Gate {
        int32_t slot, gate;
    };
    // Three slots outside the table, two gates outside the track, and the client's own slot with a
    // plausible gate. The last one matters because the own progress comes from riding and must
    // still be 0 at the end.
    for (Gate g : {Gate{500, 3}, Gate{-1, 3}, Gate{160, 3}, Gate{0, 0x7fffffff}, Gate{0, -2},
                   Gate{g_mp_own_slot, 5}})
        send_raw(reliable(seq++, MP_SUB_GATES).i32(g_mp_race_id).i32(1).i32(g.slot).i32(g.gate).i32(9));
    // A count far beyond the message: only the entries present are read.
    send_raw(reliable(seq++, MP_SUB_GATES).i32(g_mp_race_id).i32(0x7fffffff).i32(0).i32(0x7ffffffe).i32(1));
    // State entries for slots without a table entry, and a huge count.
    Pkt p = states(200000, 0x7fffffff);
    entry(p, 0xffff, 200000);
    entry(p, 160, 200000);
    send_raw(p);
    step(false);
    // Early reliable messages far ahead: held only within bounds.
    for (uint32_t i = 0; i < 2000; i++) {
        // The message numbered seq is never sent, so none of these can be delivered and each has
        // to be held or dropped. That is also why g_mp_recv_seq must still equal seq at the end.
        send_raw(reliable(seq + 1 + i, MP_SUB_TEXT).text("early"));
        if (i % 100 == 99)
            step(false);
    }
    // A datagram longer than the client reads.
    std::vector<uint8_t> big(2000, 0x11);
    // The long datagram begins like a kick. If the client cut it to its buffer size and went on,
    // it would leave the race; it reports the size and drops it.
    big[0] = MP_S_KICKED;
    mp_server_send_raw(server_, own_client(), big.data(), (int)big.size());
    // A kick from a stranger is dropped unread.
    RawPeer stranger;
    stranger.sock = net_udp_open();
    const NetAddress to = client_address();
    // The literal is split because a hex escape takes in as many hex digits as follow, and the b
    // of "bye" is one. Joined, it would no longer be the byte 0x10.
    net_send_to(stranger.sock, (const uint8_t *)"\x10" "bye", 4, &to);
    for (int i = 0; i < 4; i++)
        step(false);
    EXPECT_EQ(g_mp_state, MP_STATE_RUNNING);
    EXPECT_EQ(lap_get_progress(remote), progress);
    EXPECT_EQ(lap_get_progress(g_race_bikes[g_mp_own_slot]), 0);
    EXPECT_EQ(g_mp_recv_seq, seq);
    EXPECT_LE(mp_hold_count(), MP_HOLD_MAX_COUNT);
    // The packet with the huge count is read up to its end and reported once, not once for each
    // missing entry.
    EXPECT_EQ(console_count("State packet too small"), 1);
    EXPECT_EQ(console_count("WSAEMSGSIZE"), 1);
    EXPECT_GE(g_mp_socket, 0);
}

TEST_F(MpClientTest, HostileSetupPackets)
{
    options_.hold_setup = true;
    open_server();
    ASSERT_TRUE(run_until([] { return g_mp_state == MP_STATE_TRACK; }, 5));
    const int32_t race = g_mp_race_id;
    for (int64_t slot : {160LL, 0x7fffffffLL, -1LL, 1000LL})
        send_raw(Pkt().u8(MP_S_DESCRIPTION).i32(race).i32(slot).text("ko125\n1\nBad"));
    // MP_SLOT_NONE is a valid slot in a race start, as the warm-up test below shows, so this list
    // differs from the one for descriptions.
    for (int64_t slot : {161LL, -1LL, 0x7fffffffLL})
        send_raw(Pkt().u8(MP_S_RACE_START).i32(race).i32(slot).text("ko125\n1\nBad"));
    step(false);
    EXPECT_EQ(g_mp_state, MP_STATE_TRACK);
    EXPECT_EQ(g_mp_last_desc_slot, MP_SLOT_NONE);

    // Texture names are files: only the local lists count; texts lose
    // their control characters.
    send_raw(Pkt().u8(MP_S_DESCRIPTION).i32(race).i32(3).text(
        "ko125|/etc/passwd|@../x.png|@rider_body-alt1.png|@rider_body-alt1.png\n1\x1b" "23\nA\x1b[2JB"));
    // Slot 5 comes after slot 3 because a lower slot would be dropped. It shows that a texture
    // from the local list is kept, so the empty names in slot 3 are refusals and not a field that
    // is never filled.
    send_raw(Pkt().u8(MP_S_DESCRIPTION).i32(race).i32(5).text(
        "ko125|@rider_body-alt1.png|||\n5\nOk"));
    step(false);
    const MpSlotDescription &d = g_mp_descriptions[3];
    EXPECT_EQ(d.gear_texture, "");
    EXPECT_EQ(d.bike_texture, "");
    EXPECT_EQ(d.wheel_texture, "");  // a gear texture is not a wheel texture
    EXPECT_EQ(d.helmet_texture, "");
    // The escape character between 1 and 23 is dropped and the digits close up.
    EXPECT_STREQ(d.number, "123");
    EXPECT_EQ(d.name, "A[2JB");
    EXPECT_EQ(g_mp_descriptions[5].gear_texture, "@rider_body-alt1.png");

    // An accept is only taken while contacting.
    send_raw(Pkt().u8(MP_S_ACCEPT).i32(1000).i32(1).i32(6));
    step(false);
    // No peer joined in this test, so the client has slot 0. The late accept names slot 1000 and
    // must not replace it.
    EXPECT_EQ(g_mp_own_slot, 0);
}

TEST_F(MpClientTest, AcceptWithABadSlotDisconnects)
{
    // The server admits nobody, so the client is still contacting when the handmade accept
    // arrives; in a later state it would be ignored.
    options_.max_clients = 0;
    open_server();
    step();
    const NetAddress to = client_address();
    // The version is the one the client accepts, which leaves the slot, 160, as the reason for the
    // refusal.
    const Pkt accept = Pkt().u8(MP_S_ACCEPT).i32(160).i32(77).i32(6);
    mp_server_send_to(server_, &to, accept.b.data(), (int)accept.b.size());
    step(false);
    EXPECT_EQ(g_mp_state, MP_STATE_DISCONNECTING);
    EXPECT_EQ(g_mp_own_slot, MP_SLOT_NONE);
    EXPECT_EQ(console_count("Server sent a bad slot number"), 1);
}

TEST_F(MpClientTest, WarmUpRidersAreShownFromTheirReceivedStates)
{
    options_.hold_setup = true;
    open_server();
    ASSERT_TRUE(run_until([] { return g_mp_state == MP_STATE_TRACK; }, 5));
    const int32_t race = g_mp_race_id;
    send_raw(Pkt().u8(MP_S_DESCRIPTION).i32(race).i32(3).text("ko125\n3\nWarm"));
    // No race slot is given, so the client's rider only warms up, yet it still needs a bike of its
    // own to ride.
    send_raw(Pkt().u8(MP_S_RACE_START).i32(race).i32(MP_SLOT_NONE).text("ko125\n12\nTester"));
    step(false);
    ASSERT_EQ(g_mp_state, MP_STATE_READY);
    ASSERT_NE(g_race_bikes[3], nullptr);
    ASSERT_NE(own_bike(), nullptr);
    float parked[3], own[3];
    frame_position(g_race_bikes[3], parked);
    frame_position(own_bike(), own);
    // The two bikes must start well apart, or the move checked at the end could not be told from
    // standing still.
    ASSERT_GT(std::hypot(parked[0] - own[0], parked[2] - own[2]), 10.0f);

    // States of the warm-up rider where the own bike stands: the race shows
    // it from its history (a second behind), the client does not pose it.
    uint8_t snap[SNAPSHOT_BYTES];
    ASSERT_TRUE(snapshot_encode(own_bike(), snap));
    // The clock says 1000 while the twenty entries run from 700 in steps of 4, so the last is 700
    // + 4 * 19 = 776.
    Pkt p = Pkt().u8(MP_S_STATES).i32(race).i32(1000).i32(0).i32(20);
    for (int i = 0; i < 20; i++)
        p.u16(3).u16(0).i32(700 + 4 * i).raw(snap, sizeof snap);
    send_raw(p);
    g_game_clock += g_tick_seconds;
    // The client is ticked by hand without race_tick, which allows a look at the bike in between:
    // the states are stored, but the parked bike has not moved.
    mp_client_tick();
    EXPECT_EQ(g_mp_state, MP_STATE_RUNNING);
    EXPECT_EQ(g_race_tick, 1000);
    EXPECT_EQ(g_mp_last_update[3], 776);
    float now[3];
    frame_position(g_race_bikes[3], now);
    EXPECT_FLOAT_EQ(now[0], parked[0]);
    race_tick();
    frame_position(g_race_bikes[3], now);
    // Only race_tick poses the bike from its history. It now stands where the own bike was when
    // the snapshot was taken.
    EXPECT_LT(std::hypot(now[0] - own[0], now[2] - own[2]), 1.0f);
}
