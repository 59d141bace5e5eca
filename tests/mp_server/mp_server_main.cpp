// The test race server as a program: "vantaro_test_server [port [track]]"
// serves 127.0.0.1 until interrupted, for trying the game by hand with
// "--connect 127.0.0.1:port". KT_HOME names the game folder.
#include "mp_server.h"

#include "platform/time.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "track/discover.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    MpServerOptions options;
    options.port = argc > 1 ? atoi(argv[1]) : MP_DEFAULT_PORT;
    if (argc > 2)
        options.track = argv[2];
    // The tracks are found like the tests find them: KT_HOME names the
    // game folder.
    if (discover_tracks(0) == 0) {
        fprintf(stderr, "No tracks found (set KT_HOME to the game folder)\n");
        return 1;
    }
    physics_world_create();
    collide_objects_create();
    if (!mp_server_track_digest(options.track.c_str(), options.digest)) {
        fprintf(stderr, "Can't load track %s\n", options.track.c_str());
        return 1;
    }
    MpServer *server = mp_server_open(options);
    if (!server) {
        fprintf(stderr, "Can't open the server socket\n");
        return 1;
    }
    printf("Serving %s on 127.0.0.1:%d\n", options.track.c_str(), mp_server_port(server));
    fflush(stdout);
    const double start = time_now_seconds();
    double next_report = 1;
    for (;;) {
        const double now = time_now_seconds() - start;
        mp_server_step(server, now);
        if (now >= next_report) {
            next_report += 1;
            for (int i = 0; i < mp_server_client_count(server); i++) {
                const MpServerClient *c = mp_server_client(server, i);
                printf("tick %u client slot %d last packet %d race tick %d\n", mp_server_tick(server),
                       (int)c->slot, c->phase, (int)c->last_tick);
            }
            fflush(stdout);
        }
        time_sleep_for(0, 2000);
    }
}
