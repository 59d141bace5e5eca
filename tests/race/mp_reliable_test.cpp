/*
 * Drives the reliable message channel without a socket: hand-built packets go in through
 * mp_reliable_receive, and the channel answers through the two callbacks of an MpLink, which
 * record what it sends and applies. The receiving tests follow a packet from arrival to being
 * applied, held for later, refused or dropped as a duplicate. The sending tests queue messages,
 * move a made-up clock forward and feed in acknowledgements. Sequence counters, hold list and send
 * queue are globals of the channel, so they are reset around each test, and a test that starts
 * numbering again half way calls the reset itself.
 */
#include "race/mp.h"

#include "platform/net.h"
#include "util/util.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

static uint32_t u32_at(const Bytes &b, size_t at)
{
    // Low byte first: 44 33 22 11 (hex) reads as 0x11223344. The casts come before the shifts
    // because a plain uint8_t would widen to a signed int. The caller must make sure that at + 3
    // is inside b.
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 |
           (uint32_t)b[at + 3] << 24;
}

// Stands in for the client: records what the channel sends and applies.
struct FakeClient {
    std::vector<Bytes> sent;
    std::vector<Bytes> applied;
    const char *send_error = nullptr;  // when set, every send fails with it
    int reset_on_apply = -1;           // reset the channel when applying this sequence
    MpLink link;

    FakeClient()
    {
        link.own_slot = 7;
        link.connection_id = 0x11223344;
        link.send = [](void *ctx, const uint8_t *p, int n) -> int {
            FakeClient *c = (FakeClient *)ctx;
            // Recorded before the result is decided, so a send that fails with send_error is in
            // the list too.
            c->sent.emplace_back(p, p + n);
            g_net_error = c->send_error;
            return c->send_error ? -1 : n;
        };
        link.apply = [](void *ctx, const uint8_t *p, int n) {
            FakeClient *c = (FakeClient *)ctx;
            c->applied.emplace_back(p, p + n);
            // Bytes 1 to 4 of a server message are its sequence. The reset runs inside the
            // channel's own call to apply, after the bytes are recorded.
            if ((int)u32_at(c->applied.back(), 1) == c->reset_on_apply)
                mp_reliable_reset();
        };
        // The callbacks capture nothing and find their client through this pointer, so a copied
        // FakeClient would still record into the original.
        link.ctx = this;
    }

    // Sequence numbers of the acknowledgements sent so far.
    std::vector<uint32_t> acks() const
    {
        std::vector<uint32_t> out;
        for (const Bytes &b : sent) {
            // An acknowledgement is 13 bytes: type, slot, connection id and sequence, the last
            // three of 4 bytes each. Any other kind of packet in `sent` fails here, so call this
            // only when nothing queued has been sent.
            EXPECT_EQ(b.size(), 13u);
            EXPECT_EQ(b[0], MP_C_ACK);
            EXPECT_EQ(u32_at(b, 1), 7u);
            EXPECT_EQ(u32_at(b, 5), 0x11223344u);
            out.push_back(u32_at(b, 9));
        }
        return out;
    }

    std::vector<uint32_t> applied_sequences() const
    {
        std::vector<uint32_t> out;
        for (const Bytes &b : applied)
            out.push_back(u32_at(b, 1));
        return out;
    }
};

// Server packet 17 with sequence s and a payload that names it.
static Bytes server_message(uint32_t s, size_t length = 12)
{
    // The length must be at least 6, since byte 5 is written whatever the length; 6 gives an empty
    // payload.
    Bytes b(length, 0);
    b[0] = MP_S_RELIABLE;
    for (int k = 0; k < 4; k++)
        b[1 + (size_t)k] = (uint8_t)(s >> (8 * k));
    b[5] = MP_SUB_TEXT;
    // The letters shift with the sequence: at index 6 message 2 has 'i' and message 3 has 'j', so
    // swapped payloads show up in a comparison.
    for (size_t i = 6; i < length; i++)
        b[i] = (uint8_t)('a' + (s + i) % 26);
    return b;
}

static int receive(FakeClient &c, const Bytes &b)
{
    // A copy of just the packet's size lets a memory checker notice a read past the end, even for
    // a vector that was shrunk. It is gone on return, so a held message must own its bytes.
    std::vector<uint8_t> exact(b);
    return mp_reliable_receive(&c.link, exact.data(), (int)exact.size());
}

class MpReliable : public ::testing::Test {
protected:
    void SetUp() override { mp_reliable_reset(); }
    void TearDown() override { mp_reliable_reset(); }
};

TEST_F(MpReliable, ArrivalsOutOfOrderApplyEachOnceInOrder)
{
    FakeClient c;
    // After 0 the channel wants 1, so both copies of 2 are held. The 1 releases the first copy and
    // the spare one is dropped; the last 0 is behind the counter and counts as a duplicate.
    const uint32_t arrivals[] = {0, 2, 2, 1, 0};
    const int results[] = {MP_RELIABLE_APPLIED, MP_RELIABLE_HELD, MP_RELIABLE_HELD,
                           MP_RELIABLE_APPLIED, MP_RELIABLE_DUPLICATE};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(receive(c, server_message(arrivals[i])), results[i]) << i;
    EXPECT_EQ(c.applied_sequences(), (std::vector<uint32_t>{0, 1, 2}));
    // Held and duplicate arrivals are acknowledged as well: if the first acknowledgement got lost,
    // the sender needs another one to stop resending.
    EXPECT_EQ(c.acks(), (std::vector<uint32_t>{0, 2, 2, 1, 0}));
    EXPECT_EQ(g_mp_recv_seq, 3u);
    EXPECT_EQ(mp_hold_count(), 0);
    EXPECT_EQ(g_mp_hold_list, nullptr);
    // Held messages are applied with their own bytes.
    EXPECT_EQ(c.applied[2], server_message(2));
}

TEST_F(MpReliable, HoldListSortedWithCopiesInArrivalOrder)
{
    FakeClient c;
    // Sequence 0 is not among them, so nothing is in turn and the five stay held. The different
    // lengths tell the two copies of 3 apart.
    const uint32_t seqs[] = {5, 3, 4, 3, 9};
    const int lens[] = {20, 21, 22, 23, 24};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(receive(c, server_message(seqs[i], (size_t)lens[i])), MP_RELIABLE_HELD);
    std::vector<uint32_t> order;
    std::vector<int32_t> lengths;
    for (ReliableMessage *m = g_mp_hold_list; m; m = m->next) {
        order.push_back(m->sequence);
        lengths.push_back(m->length);
        EXPECT_EQ(m->next_send_time, 0.0);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 3, 4, 5, 9}));
    EXPECT_EQ(lengths, (std::vector<int32_t>{21, 23, 22, 20, 24}));
    EXPECT_EQ(mp_hold_count(), 5);
    // 0 and 1 are applied alone; 2 then releases 3, 4 and 5 in the same call and discards the
    // second 3.
    for (uint32_t s : {0u, 1u, 2u})
        receive(c, server_message(s));
    EXPECT_EQ(c.applied_sequences(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(c.applied[3].size(), 21u);  // the first copy of 3 is the one applied
    EXPECT_EQ(g_mp_recv_seq, 6u);
    EXPECT_EQ(mp_hold_count(), 1);  // 9 waits for 6..8
}

TEST_F(MpReliable, WhatCannotBeHeldIsNotAcknowledged)
{
    FakeClient c;
    // Longer than a node: neither copied nor acknowledged.
    EXPECT_EQ(receive(c, server_message(1, MP_NODE_PACKET_BYTES + 1)), MP_RELIABLE_REFUSED);
    // The size limit is inclusive. The refused try left no trace, so the same sequence can still
    // be taken.
    EXPECT_EQ(receive(c, server_message(1, MP_NODE_PACKET_BYTES)), MP_RELIABLE_HELD);
    // In turn, a long message is applied straight from the datagram.
    EXPECT_EQ(receive(c, server_message(0, MP_RECEIVE_MAX)), MP_RELIABLE_APPLIED);
    EXPECT_EQ(c.applied.size(), 2u);
    EXPECT_EQ(c.applied[0].size(), (size_t)MP_RECEIVE_MAX);
    EXPECT_EQ(c.applied[1].size(), (size_t)MP_NODE_PACKET_BYTES);
    // The refused copy of 1 has no entry. An acknowledgement would make the sender drop a message
    // that was not kept.
    EXPECT_EQ(c.acks(), (std::vector<uint32_t>{1, 0}));

    // Beyond the sequence window.
    c.sent.clear();
    uint32_t next = g_mp_recv_seq;
    EXPECT_EQ(receive(c, server_message(next + MP_HOLD_WINDOW)), MP_RELIABLE_REFUSED);
    // The sum wraps: with next at 2 it is 0xFFFFFFF2, which as an unsigned number lies far ahead
    // of the counter, so it is refused and not taken for an old duplicate.
    EXPECT_EQ(receive(c, server_message(next + 0xFFFFFFF0u)), MP_RELIABLE_REFUSED);
    // The last number inside the window, which runs from next to next + MP_HOLD_WINDOW - 1.
    EXPECT_EQ(receive(c, server_message(next + MP_HOLD_WINDOW - 1)), MP_RELIABLE_HELD);
    EXPECT_EQ(c.acks(), (std::vector<uint32_t>{next + MP_HOLD_WINDOW - 1}));
    mp_reliable_reset();

    // Past the count limit.
    c.sent.clear();
    c.applied.clear();
    // Starting at 1 leaves a gap at 0, so the list fills up to its limit without anything being
    // applied.
    for (uint32_t s = 1; s <= (uint32_t)MP_HOLD_MAX_COUNT; s++)
        ASSERT_EQ(receive(c, server_message(s)), MP_RELIABLE_HELD);
    EXPECT_EQ(receive(c, server_message(MP_HOLD_MAX_COUNT + 1)), MP_RELIABLE_REFUSED);
    EXPECT_EQ(c.sent.size(), (size_t)MP_HOLD_MAX_COUNT);
    // The missing 0 drains the whole list in one call: itself plus MP_HOLD_MAX_COUNT held
    // messages.
    EXPECT_EQ(receive(c, server_message(0)), MP_RELIABLE_APPLIED);
    EXPECT_EQ(c.applied.size(), (size_t)MP_HOLD_MAX_COUNT + 1);
    EXPECT_EQ(mp_hold_count(), 0);
    // The refused one, sent again, is now in turn.
    EXPECT_EQ(receive(c, server_message(MP_HOLD_MAX_COUNT + 1)), MP_RELIABLE_APPLIED);
}

TEST_F(MpReliable, MalformedPacketsAreIgnored)
{
    FakeClient c;
    Bytes shortp = server_message(0);
    // Five bytes cover the type and the sequence but not the sub-type; the last check shows that
    // six are enough.
    shortp.resize(5);
    EXPECT_EQ(receive(c, shortp), MP_RELIABLE_MALFORMED);
    Bytes other = server_message(0);
    other[0] = MP_S_ACK;
    EXPECT_EQ(receive(c, other), MP_RELIABLE_MALFORMED);
    EXPECT_TRUE(c.sent.empty());
    EXPECT_TRUE(c.applied.empty());
    EXPECT_EQ(receive(c, server_message(0, 6)), MP_RELIABLE_APPLIED);  // empty payload
}

TEST_F(MpReliable, ResetWhileApplyingIsSafe)
{
    FakeClient c;
    // Message 0 releases 1, whose apply resets the channel while 2 and 3 are still queued behind
    // it. The release loop must then stop without touching the old list, and must not count on
    // from the old sequence: the counter stays 0.
    c.reset_on_apply = 1;
    receive(c, server_message(2));
    receive(c, server_message(3));
    receive(c, server_message(1));
    EXPECT_EQ(receive(c, server_message(0)), MP_RELIABLE_APPLIED);
    EXPECT_EQ(c.applied_sequences(), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(g_mp_recv_seq, 0u);
    EXPECT_EQ(mp_hold_count(), 0);
}

TEST_F(MpReliable, SendQueueHeadOnlyResentUntilAcknowledged)
{
    FakeClient c;
    ASSERT_EQ(mp_queue_chat(&c.link, "first"), 1);
    ASSERT_EQ(mp_queue_gate_crossing(&c.link, 9, -1, -1), 1);
    EXPECT_EQ(g_mp_send_seq, 2u);
    EXPECT_TRUE(c.sent.empty());  // queuing sends nothing

    struct Step { double now; int sent; };
    // The head goes out at the first step, then every 0.5 s of clock.
    const Step steps[] = {{10.0, 1}, {10.25, 0}, {10.5, 0}, {10.5001, 1}, {10.9, 0}};
    for (const Step &s : steps)
        EXPECT_EQ(mp_reliable_send_head(&c.link, s.now), s.sent) << s.now;
    ASSERT_EQ(c.sent.size(), 2u);
    for (const Bytes &b : c.sent)
        EXPECT_EQ(b, c.sent[0]);
    // Type, slot 7, connection id and sequence 0, low byte first, then the sub-type and the text
    // without a closing zero.
    const Bytes chat = {17, 7, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 19,
                        'f', 'i', 'r', 's', 't'};
    EXPECT_EQ(c.sent[0], chat);

    // An acknowledgement of another number changes nothing; the second
    // message keeps waiting for the first.
    EXPECT_EQ(mp_reliable_acknowledged(1), 0);
    EXPECT_EQ(mp_reliable_acknowledged(7), 0);
    EXPECT_EQ(mp_reliable_send_head(&c.link, 11.1), 1);
    EXPECT_EQ(c.sent.back(), chat);

    EXPECT_EQ(mp_reliable_acknowledged(0), 1);
    // Only 0.1 s after the last send: the waiting time belongs to the message, not to the queue.
    EXPECT_EQ(mp_reliable_send_head(&c.link, 11.2), 1);  // new head: due at once
    const Bytes gate = {17, 7, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 1, 0, 0, 0, 21,
                        9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(c.sent.back(), gate);
    EXPECT_EQ(mp_reliable_acknowledged(0), 0);  // a late second ack of the old head
    EXPECT_EQ(mp_reliable_acknowledged(1), 1);
    EXPECT_EQ(g_mp_send_queue, nullptr);
    size_t before = c.sent.size();
    EXPECT_EQ(mp_reliable_send_head(&c.link, 20.0), 0);
    EXPECT_EQ(c.sent.size(), before);
    EXPECT_EQ(mp_reliable_acknowledged(2), 0);  // empty queue
}

TEST_F(MpReliable, PayloadLimits)
{
    FakeClient c;
    std::string chat(600, 'c');
    ASSERT_EQ(mp_queue_chat(&c.link, chat.c_str()), 1);
    // Chat that is too long is cut and still queued, unlike an oversized raw append, which is
    // refused further down.
    EXPECT_EQ(g_mp_send_queue->length, MP_RELIABLE_HEADER_BYTES + MP_CHAT_MAX);

    std::string name(1000, 'n');
    MpRiderDescription d = {"bike", "g", "b", "w", "h", "12", name.c_str()};
    ASSERT_EQ(mp_queue_description(&c.link, &d), 1);
    ReliableMessage *desc = g_mp_send_queue->next;
    EXPECT_EQ(desc->length, MP_RELIABLE_HEADER_BYTES + MP_RELIABLE_DESC_SPACE - 1);
    EXPECT_EQ(desc->packet[13], MP_SUB_DESCRIPTION);
    // On the wire the number and the rider's name follow the bike directly, although the struct
    // has the textures in between.
    EXPECT_EQ(memcmp(desc->packet + 14, "bike\n12\nnnn", 11), 0);

    Bytes big(MP_RELIABLE_PAYLOAD_MAX + 1, 1);
    EXPECT_EQ(mp_reliable_append(&c.link, 19, big.data(), (int)big.size()), 0);
    EXPECT_EQ(mp_reliable_append(&c.link, 19, big.data(), -1), 0);
    EXPECT_EQ(g_mp_send_seq, 2u);  // refused appends take no number
    EXPECT_EQ(mp_reliable_append(&c.link, 19, big.data(), MP_RELIABLE_PAYLOAD_MAX), 1);
    EXPECT_EQ(g_mp_send_queue->next->next->length, MP_NODE_PACKET_BYTES);
}

TEST_F(MpReliable, SendErrorsAreShownWouldBlockIsSilent)
{
    FakeClient c;
    mp_queue_chat(&c.link, "x");
    c.send_error = "WSAECONNRESET";
    int before = g_console_next;
    mp_reliable_send_head(&c.link, 1.0);
    ASSERT_NE(g_console_next, before);
    // The newest line is one before g_console_next in a ring. Adding CON_LINES - 1 instead of
    // subtracting 1 keeps the index from going negative: next 0 gives the last line.
    int last = (g_console_next + CON_LINES - 1) % CON_LINES;
    EXPECT_EQ(std::string(g_console_lines[last]), "sendto error (WSAECONNRESET)");

    // A would-block send (-1, no error name) shows nothing; the head stays.
    c.send_error = nullptr;
    // The recording callback reports success when no error name is set, so a -1 without a name
    // needs a callback of its own.
    c.link.send = [](void *, const uint8_t *, int) -> int {
        g_net_error = nullptr;
        return -1;
    };
    before = g_console_next;
    mp_reliable_send_head(&c.link, 2.0);
    // The acknowledgement for this message goes out through the same failing link, which covers
    // the second way of sending.
    receive(c, server_message(0));
    EXPECT_EQ(g_console_next, before);
    EXPECT_NE(g_mp_send_queue, nullptr);
}

TEST_F(MpReliable, RandomArrivalsUnderTheSanitizer)
{
    // A fixed seed makes a failing round repeat exactly.
    std::mt19937 rng(777u);
    for (int round = 0; round < 50; round++) {
        mp_reliable_reset();
        FakeClient c;
        const uint32_t total = 40;
        // Each message arrives several times in random order, some too long
        // to hold; the server resends whatever was not acknowledged.
        std::vector<bool> acked(total, false);
        for (int attempt = 0; attempt < 200 && g_mp_recv_seq < total; attempt++) {
            uint32_t s = rng() % total;
            // Three out of four repeats of an acknowledged message are skipped; the rest go
            // through as if the acknowledgement had been lost. A skipped turn still uses up an
            // attempt.
            if (acked[s] && rng() % 4)
                continue;
            size_t length = 6 + rng() % 700;
            size_t acks_before = c.sent.size();
            int r = receive(c, server_message(s, length));
            ASSERT_NE(r, MP_RELIABLE_MALFORMED);
            if (c.sent.size() > acks_before)
                acked[s] = true;
            ASSERT_LE(mp_hold_count(), MP_HOLD_MAX_COUNT);
        }
        // Whatever got through was applied once each, in order.
        std::vector<uint32_t> seq = c.applied_sequences();
        for (size_t i = 0; i < seq.size(); i++)
            ASSERT_EQ(seq[i], (uint32_t)i);
        // Compared with the counter and not with total, because a round may run out of its 200
        // attempts before the last message gets through.
        ASSERT_EQ(seq.size(), (size_t)g_mp_recv_seq);
    }
}
