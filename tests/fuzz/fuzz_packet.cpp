// Server datagrams: the decoder with its state and gate entries, the
// reliable channel (the input split into datagrams at each "\xff\xfe"
// pair), and rider descriptions from the applied messages.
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

static void decode(const uint8_t *data, int length, const MpLink *link)
{
    MpServerPacket packet;
    if (mp_decode_server_packet(data, length, &packet)) {
        MpStateEntry state;
        MpGateEntry gate;
        // Asks for 64 entries whatever the packet holds, so indexes past its real entries are
        // tried too.
        for (int i = 0; i < 64; i++) {
            mp_state_entry(&packet, i, &state);
            mp_gate_entry(&packet, i, &gate);
        }
    }
    mp_reliable_receive(link, data, length);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MpLink link = {1, 7, send_nothing, apply_message, nullptr};
    // The channel keeps state between calls; resetting it before and after makes each run depend
    // on its own input alone.
    mp_reliable_reset();
    size_t start = 0;
    for (size_t i = 0; i + 1 < size; i++) {
        // Bytes 01 ff fe 02 give the datagrams 01 and 02; two pairs in a row give an empty one
        // between them.
        if (data[i] == 0xff && data[i + 1] == 0xfe) {
            decode(data + start, (int)(i - start), &link);
            start = i + 2;
            i++;
        }
    }
    if (start <= size)
        decode(data + start, (int)(size - start), &link);
    std::vector<char> text((const char *)data, (const char *)data + size);
    text.push_back(0);
    MpRiderDescription desc;
    mp_split_rider_description(text.data(), &desc);
    mp_reliable_reset();
    return 0;
}
