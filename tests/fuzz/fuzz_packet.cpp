// Server datagrams: the decoder with its state and gate entries, the
// reliable channel and rider descriptions, then the same datagrams (the
// input split at each "\xff\xfe" pair) sent over loopback to a client that a
// server accepted and started racing on the test track, two game steps
// after each.
#include "fuzz_support.h"
#include "race/mp.h"

#include <cstring>
#include <vector>

// Claims the full length was sent, though nothing leaves the process.
static int send_nothing(void *, const uint8_t *, int length)
{
    return length;
}

static void apply_message(void *, const uint8_t *packet, int length)
{
    // The message comes as bytes and a length, so it is copied and ended with a zero before it is
    // split as text.
    std::vector<char> text((const char *)packet, (const char *)packet + length);
    text.push_back(0);
    MpRiderDescription desc;
    mp_split_rider_description(text.data(), &desc);
}

static void decode(const uint8_t *data, size_t size)
{
    const MpLink link = {1, 7, send_nothing, apply_message, nullptr};
    MpServerPacket packet;
    if (mp_decode_server_packet(data, (int)size, &packet)) {
        MpStateEntry state;
        MpGateEntry gate;
        for (int i = 0; i < 64; i++) {
            mp_state_entry(&packet, i, &state);
            mp_gate_entry(&packet, i, &gate);
        }
    }
    mp_reliable_receive(&link, data, (int)size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mp_reliable_reset();
    fuzz_split_datagrams(data, size, decode);
    std::vector<char> text((const char *)data, (const char *)data + size);
    text.push_back(0);
    MpRiderDescription desc;
    mp_split_rider_description(text.data(), &desc);
    mp_reliable_reset();

    fuzz_server_connect();
    fuzz_server_handshake();
    fuzz_server_play(data, size);
    return 0;
}
