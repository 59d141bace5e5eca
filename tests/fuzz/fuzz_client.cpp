// The online client driven by a hostile server on 127.0.0.1: the input is
// the server's whole side of a session, one datagram per piece between
// "\xff\xfe" pairs (the first 48), each followed by two game steps (client
// tick and race tick once it races); from the handshake
// through the race setup on the test track (an all-zero digest is the
// track's own), descriptions, the race start and the running race.
#include "fuzz_support.h"
#include "race/mp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_server_connect();
    fuzz_server_play(data, size);
    // Leaving as the player does: a disconnect request, answered or not.
    mp_request_disconnect();
    for (int i = 0; i < 2; i++)
        fuzz_server_step();
    mp_disconnect_now();
    return 0;
}
