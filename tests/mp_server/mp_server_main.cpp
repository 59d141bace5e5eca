// The test race server as a program: "vantaro_test_server [port [track]]"
// serves 127.0.0.1 until interrupted, for trying the game by hand with
// "--connect 127.0.0.1:port".
#include "mp_server.h"

#include "files/vfs.h"
#include "platform/time.h"
#include "shell/discover.h"
#include "sim/collide.h"
#include "sim/physics.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    MpServerOptions options;
    options.port = argc > 1 ? atoi(argv[1]) : MP_DEFAULT_PORT;
    if (argc > 2)
        options.track = argv[2];
    if (!vfs_startup_find_data() || discover_tracks(0) == 0) {
        fprintf(stderr, "No game data or tracks found\n");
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
    for (;;) {
        mp_server_step(server, time_now_seconds() - start);
        time_sleep_for(0, 2000);
    }
}
