// The reliable, in-order message channel: the client's send queue (only its
// head is in flight, resent until acknowledged) and the receive side that
// acknowledges every server message and applies them in sequence order.
#include "race/mp.h"

#include "platform/net.h"
#include "util/util.h"

#include <cstdlib>
#include <cstring>

uint32_t g_mp_send_seq = 0;
uint32_t g_mp_recv_seq = 0;
ReliableMessage *g_mp_send_queue = nullptr;
ReliableMessage *g_mp_hold_list = nullptr;

static int s_hold_count = 0;

static ReliableMessage *new_node()
{
    ReliableMessage *node = (ReliableMessage *)mem_alloc_or_die(sizeof(ReliableMessage));
    memset(node, 0, sizeof *node);
    return node;
}

static void free_list(ReliableMessage *node)
{
    while (node) {
        ReliableMessage *next = node->next;
        free(node);
        node = next;
    }
}

static void report_send_failure()
{
    if (g_net_error)
        con_printf("sendto error (%.100s)", g_net_error);
}

int mp_reliable_append(const MpLink *link, int subtype, const void *payload, int length)
{
    if (!link || length < 0 || length > MP_RELIABLE_PAYLOAD_MAX || (length > 0 && !payload))
        return 0;
    ReliableMessage *node = new_node();
    node->sequence = g_mp_send_seq++;
    node->length = mp_encode_reliable(node->packet, MP_NODE_PACKET_BYTES, link->own_slot,
                                      link->connection_id, node->sequence, subtype, payload,
                                      length);
    ReliableMessage **tail = &g_mp_send_queue;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    return 1;
}

int mp_queue_description(const MpLink *link, const MpRiderDescription *desc)
{
    char text[MP_RELIABLE_DESC_SPACE];
    int n = mp_format_rider_description(text, sizeof text, desc);
    return mp_reliable_append(link, MP_SUB_DESCRIPTION, text, n);
}

int mp_queue_chat(const MpLink *link, const char *text)
{
    if (!text)
        text = "";
    size_t n = strlen(text);
    if (n > (size_t)MP_CHAT_MAX)
        n = MP_CHAT_MAX;
    return mp_reliable_append(link, MP_SUB_TEXT, text, (int)n);
}

int mp_queue_gate_crossing(const MpLink *link, int32_t race_id, int32_t gate, int32_t tick)
{
    const int32_t values[3] = {race_id, gate, tick};
    uint8_t payload[12];
    for (int i = 0; i < 3; i++) {
        uint32_t v = (uint32_t)values[i];
        payload[4 * i] = (uint8_t)v;
        payload[4 * i + 1] = (uint8_t)(v >> 8);
        payload[4 * i + 2] = (uint8_t)(v >> 16);
        payload[4 * i + 3] = (uint8_t)(v >> 24);
    }
    return mp_reliable_append(link, MP_SUB_GATES, payload, sizeof payload);
}

int mp_reliable_send_head(const MpLink *link, double now)
{
    ReliableMessage *head = g_mp_send_queue;
    if (!link || !head || !(now > head->next_send_time))
        return 0;
    head->next_send_time = now + MP_RESEND_SECONDS;
    if (link->send(link->ctx, head->packet, head->length) < 0)
        report_send_failure();
    return 1;
}

int mp_reliable_acknowledged(uint32_t sequence)
{
    ReliableMessage *head = g_mp_send_queue;
    if (!head || head->sequence != sequence)
        return 0;
    g_mp_send_queue = head->next;
    free(head);
    return 1;
}

static void send_ack(const MpLink *link, uint32_t sequence)
{
    uint8_t packet[13];
    int n = mp_encode_ack(packet, link->own_slot, link->connection_id, sequence);
    if (link->send(link->ctx, packet, n) < 0)
        report_send_failure();
}

// Keeps an early message: after every held node whose sequence number is not
// above it, so copies of one number stay in arrival order.
static void hold(const uint8_t *packet, int length, uint32_t sequence)
{
    ReliableMessage *node = new_node();
    node->sequence = sequence;
    node->length = length;
    memcpy(node->packet, packet, (size_t)length);
    ReliableMessage **at = &g_mp_hold_list;
    while (*at && (*at)->sequence <= sequence)
        at = &(*at)->next;
    node->next = *at;
    *at = node;
    s_hold_count++;
}

int mp_reliable_receive(const MpLink *link, const uint8_t *packet, int length)
{
    if (!link || !packet || length < 6 || packet[0] != MP_S_RELIABLE)
        return MP_RELIABLE_MALFORMED;
    uint32_t s = (uint32_t)packet[1] | (uint32_t)packet[2] << 8 | (uint32_t)packet[3] << 16 |
                 (uint32_t)packet[4] << 24;

    if (s > g_mp_recv_seq) {
        // A message we cannot keep is left unacknowledged: the server sends it
        // again, and by then it may be next in turn and applied directly.
        if (length > MP_NODE_PACKET_BYTES || s - g_mp_recv_seq >= MP_HOLD_WINDOW ||
            s_hold_count >= MP_HOLD_MAX_COUNT)
            return MP_RELIABLE_REFUSED;
        send_ack(link, s);
        hold(packet, length, s);
        return MP_RELIABLE_HELD;
    }

    send_ack(link, s);
    if (s < g_mp_recv_seq)
        return MP_RELIABLE_DUPLICATE;

    g_mp_recv_seq++;
    link->apply(link->ctx, packet, length);
    // Applying may reset the channel (a disconnect); the loop then sees an
    // empty list. Each node is off the list before it is applied.
    while (g_mp_hold_list && g_mp_hold_list->sequence <= g_mp_recv_seq) {
        ReliableMessage *node = g_mp_hold_list;
        g_mp_hold_list = node->next;
        s_hold_count--;
        if (node->sequence == g_mp_recv_seq) {
            g_mp_recv_seq++;
            link->apply(link->ctx, node->packet, node->length);
        }
        free(node);
    }
    return MP_RELIABLE_APPLIED;
}

int mp_hold_count()
{
    return s_hold_count;
}

void mp_reliable_reset()
{
    free_list(g_mp_send_queue);
    free_list(g_mp_hold_list);
    g_mp_send_queue = nullptr;
    g_mp_hold_list = nullptr;
    s_hold_count = 0;
    g_mp_send_seq = 0;
    g_mp_recv_seq = 0;
}
