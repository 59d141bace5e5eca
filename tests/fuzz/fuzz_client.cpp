// The online client driven by a hostile server on 127.0.0.1: the input is
// the server's whole side of a session, one datagram per piece between
// "\xff\xfe" pairs, each sent after the client's previous step, with a few
// game steps (client tick and race tick) after each; from the handshake
// through the race setup on the test track (an all-zero digest is the
// track's own), descriptions, the race start and the running race.
#include "fuzz_support.h"
#include "race/mp_client.h"

static int s_sent;

static void to_client(const uint8_t *data, size_t size)
{
    if (s_sent++ >= 48)
        return;
    fuzz_server_send(data, size);
    for (int i = 0; i < 2; i++)
        fuzz_server_step();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_server_connect();
    s_sent = 0;
    fuzz_split_datagrams(data, size, to_client);
    // Leaving as the player does: a disconnect request, answered or not.
    mp_request_disconnect();
    for (int i = 0; i < 2; i++)
        fuzz_server_step();
    mp_disconnect_now();
    return 0;
}
