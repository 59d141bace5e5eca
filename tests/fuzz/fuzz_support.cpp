/*
 * Gives harnesses a private file tree, unpacks one input into several files, and acts as a race
 * server for a client in the same process. File writes end by resetting the file layer's index, so
 * the next open sees the new tree. On the network side fuzz_server_connect comes first, then the
 * handshake, then the play; they share one static socket, the client's address and the track
 * digest. Each datagram passes through fuzz_server_send and is followed by fuzz_server_step, which
 * runs the client and empties the server's queue. Temporary folders are collected in one list and
 * deleted at exit.
 */
#include "fuzz_support.h"

#include "files/home.h"
#include "files/vfs.h"
#include "platform/net.h"
#include "platform/time.h"
#include "race/ai.h"
#include "race/demo.h"
#include "race/mp.h"
#include "race/mp_client.h"
#include "race/race.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "sound/sound.h"
#include "track/discover.h"
#include "track/track.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// The temporary folders made here, removed when the harness exits.
static std::vector<std::string> s_temporary;

static void remove_temporary()
{
    for (const std::string &path : s_temporary) {
        // Passing an error_code makes remove_all report failure instead of throwing, which must
        // not happen in an exit handler.
        std::error_code error;
        fs::remove_all(path, error);
    }
}

// A new folder /tmp/vantaro-fuzz-XXXXXX, removed at exit.
static std::string make_temporary()
{
    // A writable array, because mkdtemp replaces the X characters in place. The returned pointer
    // refers to this local array, so the path is handed out as a string copy.
    char pattern[] = "/tmp/vantaro-fuzz-XXXXXX";
    const char *root = mkdtemp(pattern);
    if (!root)
        abort();
    // The list is empty only before the first folder, so the handler is registered once however
    // many folders follow.
    if (s_temporary.empty())
        atexit(remove_temporary);
    s_temporary.push_back(root);
    return root;
}

// The environment is set on the first call only, as in fuzz_game_setup. A process that used both
// would stay with the folders of the one whose first call came last, so a harness should keep to
// one.
const std::string &fuzz_setup()
{
    static std::string install;
    if (install.empty()) {
        const std::string base = make_temporary();
        fs::create_directories(base + "/home");
        fs::create_directories(base + "/data/Vantaro");
        fs::create_directories(base + "/install");
        setenv("HOME", (base + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        setenv("KT_HOME", (base + "/install/").c_str(), 1);
        install = base + "/install/";
    }
    vfs_reset_for_test();
    return install;
}

std::string fuzz_write(const std::string &name, const uint8_t *data, size_t size)
{
    std::string path = fuzz_setup() + name;
    fuzz_write_at(path, data, size);
    return path;
}

void fuzz_remove(const std::string &folder)
{
    fuzz_remove_at(fuzz_setup() + folder);
}

void fuzz_remove_at(const std::string &path)
{
    std::error_code error;
    fs::remove_all(path, error);
}

static bool plain_name(const std::string &name)
{
    // With '/' missing from the allowed characters and "." and ".." refused, a file always lands
    // directly in the bundle's folder.
    if (name.empty() || name.size() > 64 || name == "." || name == "..")
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_'))
            return false;
    return true;
}

void fuzz_write_at(const std::string &path, const uint8_t *data, size_t size)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)data, (std::streamsize)size);
    // Closing flushes the data before the index is reset, so a reader opening the file next finds
    // it complete.
    out.close();
    vfs_reset_for_test();
}

int fuzz_unpack(const uint8_t *data, size_t size, const std::string &folder)
{
    return fuzz_unpack_at(data, size, fuzz_setup() + folder);
}

int fuzz_unpack_at(const uint8_t *data, size_t size, const std::string &path)
{
    std::error_code error;
    // Files from the previous input would otherwise stay and mix with this bundle. This happens
    // before parsing, so a malformed header leaves an empty folder.
    fs::remove_all(path, error);
    fs::create_directories(path);
    struct Entry {
        size_t size;
        std::string name;
    };
    Entry entries[32];
    int count = 0;
    size_t at = 0;
    for (;;) {
        size_t end = at;
        while (end < size && data[end] != '\n')
            end++;
        if (end >= size)
            return 0;
        std::string line((const char *)data + at, end - at);
        at = end + 1;
        if (line == "-")
            break;
        char *rest = nullptr;
        unsigned long n = strtoul(line.c_str(), &rest, 10);
        // "12 a.shp" gives size 12 and name "a.shp". A line without a number, without a space
        // after it, or beyond the 32nd entry rejects the whole bundle. So does "-1 x", since
        // strtoul wraps it to a value larger than the input.
        if (rest == line.c_str() || *rest != ' ' || count == 32 || n > size)
            return 0;
        entries[count++] = {n, rest + 1};
    }
    int written = 0;
    for (int i = 0; i < count; i++) {
        // A body is cut to what is left: an entry of 25 with 10 bytes remaining gets 10, and
        // entries after it become empty files that still count as written. This also keeps `at`
        // from passing `size`.
        size_t n = entries[i].size < size - at ? entries[i].size : size - at;
        if (plain_name(entries[i].name)) {
            fuzz_write_at(path + "/" + entries[i].name, data + at, n);
            written++;
        }
        // Skipped names advance too, or the following files would receive the wrong bodies.
        at += n;
    }
    vfs_reset_for_test();
    return written;
}

long fuzz_drain(const char *name, size_t limit)
{
    VfsFile *f = vfs_open(name, "rb");
    if (!f)
        return -1;
    char block[4096];
    size_t total = 0, n;
    // The limit is tested between blocks, so it stops a long stream without cutting the last
    // block: with a limit of 5000 the total can reach 8192.
    while (total < limit && (n = vfs_read(f, block, sizeof block)) > 0)
        total += n;
    vfs_close(f);
    return (long)total;
}

const std::string &fuzz_game_setup()
{
    static std::string home;
    // `home` is assigned last, so a non-empty value means the whole set-up has finished.
    if (!home.empty())
        return home;
    const char *env = getenv("VANTARO_GAME_DIR");
    std::string game = env && *env ? env : std::string(VANTARO_SOURCE_DIR "/build/game");
    if (!fs::is_directory(game + "/testtrack")) {
        fprintf(stderr, "no generated game data in %s (set VANTARO_GAME_DIR)\n", game.c_str());
        exit(1);
    }
    const std::string base = make_temporary();
    fs::create_directories(base + "/home");
    fs::create_directories(base + "/data/Vantaro");
    setenv("HOME", (base + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    setenv("KT_HOME", (game + "/").c_str(), 1);
    home_reset_for_test();
    vfs_reset_for_test();
    if (discover_tracks(0) < 1) {
        fprintf(stderr, "no tracks found in %s\n", game.c_str());
        exit(1);
    }
    physics_world_create();
    collide_objects_create();
    home = home_folder();
    if (home.empty() || home.back() != '/')
        home += '/';
    return home;
}

std::string fuzz_home_write(const std::string &name, const uint8_t *data, size_t size)
{
    std::string path = fuzz_game_setup() + name;
    fuzz_write_at(path, data, size);
    return path;
}

void fuzz_race_hooks()
{
    // Fresh objects drop whatever an earlier race left, so this must come before the installers
    // below fill the hooks in.
    g_race_hooks = RaceHooks();
    g_race_pieces = RacePieces();
    ai_install_race_hooks();
    sound_install_race_hooks();
    g_race_pieces.demos = g_race_pieces.roost = 1;
    g_race_hooks.chosen_track = [] { return (const char *)"testtrack"; };
    g_race_online = nullptr;
}

int fuzz_robot_race(int robots, int skill, int ticks)
{
    static const int numbers[8] = {20, 40, 80, 65, 45, 85, 30, 95};
    int32_t kinds[RACE_MAX_SLOTS] = {};
    // At most eight robots start, whatever `robots` says; the first gets RACE_KIND_SERIES + 20,
    // and unused slots stay 0.
    for (int i = 0; i < robots && i < 8; i++)
        kinds[i] = RACE_KIND_SERIES + numbers[i];
    g_race_tick = 0;
    if (!race_start(kinds, 0, 0, 0, 2, skill))
        return 0;
    for (int t = 0; t < ticks; t++)
        race_tick();
    return 1;
}

static int s_server_socket = -1;
static NetAddress s_client_address;
static bool s_client_known = false;
static uint8_t s_test_track_digest[MP_DIGEST_BYTES];

static int describe_local(MpRiderDescription *out)
{
    *out = {"ko125", "", "", "", "", "12", "Fuzz"};
    return 1;
}

void fuzz_server_connect()
{
    fuzz_game_setup();
    if (s_server_socket < 0) {
        g_track_dir = "testtrack";
        NetAddress local = {};
        s_server_socket = net_udp_open();
        // Port 0 lets the system pick a free port, which is read back further down to build the
        // client's target name.
        if (!track_load() || s_server_socket < 0 || !net_resolve(&local, "127.0.0.1", 0) ||
            net_bind(s_server_socket, &local) != 0) {
            fprintf(stderr, "the test track or the server socket failed\n");
            exit(1);
        }
        // A copy, so fuzz_server_send keeps offering the digest of this load even if
        // g_track_digest changes later.
        memcpy(s_test_track_digest, g_track_digest, MP_DIGEST_BYTES);
    }
    mp_disconnect_reset();
    race_shutdown();
    fuzz_race_hooks();
    // Settings a server pushed to the previous input go back.
    static const float bias = g_off_course_bias, scale = g_off_course_scale;
    // The statics above are initialised on the first call only, before this function has connected
    // a client, so they hold the starting values.
    g_off_course_bias = bias;
    g_off_course_scale = scale;
    g_mp_no_arcade = 0;
    g_mp_client_hooks = MpClientHooks();
    g_mp_client_hooks.local_description = describe_local;
    g_fake_lag_seconds = 0;
    g_fake_loss_percent = 0;
    g_game_clock = 1000.0;
    g_race_tick = 0;
    // What the previous client sent last must not give the address.
    uint8_t stale[2048];
    while (net_recv_from(s_server_socket, stale, sizeof stale, nullptr) >= 0) {
    }
    s_client_known = false;
    NetAddress bound = {};
    net_local_address(s_server_socket, &bound);
    char name[64];
    // The port is stored high byte first: bytes 0x1f and 0x90 give 8080.
    snprintf(name, sizeof name, "127.0.0.1:%d", bound.bytes[2] << 8 | bound.bytes[3]);
    mp_connect(name);
    fuzz_server_step();
}

void fuzz_server_step()
{
    g_game_clock += g_tick_seconds;
    mp_client_tick();
    // Evaluated after the client tick, which may have changed the slot or the bikes. The range
    // test comes before the array is indexed.
    const bool own = g_mp_own_slot >= 0 && g_mp_own_slot < MP_SLOT_COUNT && g_race_bikes[g_mp_own_slot];
    if (g_mp_socket >= 0 && g_mp_target_tick >= 1 && g_track_dir && own)
        race_tick();
    uint8_t buffer[2048];
    NetAddress from = {};
    // The contents are discarded, since this server never reacts to what the client says; reading
    // them keeps the queue from filling.
    while (net_recv_from(s_server_socket, buffer, sizeof buffer, &from) >= 0) {
        if (!s_client_known) {
            s_client_address = from;
            s_client_known = true;
        }
    }
}

void fuzz_server_send(const uint8_t *data, size_t size)
{
    if (!s_client_known || size > MP_RECEIVE_MAX)
        return;
    std::vector<uint8_t> packet(data, data + size);
    if (size >= 37 && data[0] == MP_S_RACE_SETUP) {
        bool zero = true;
        // The digest starts at 17, after the type byte and four 32-bit values, as
        // fuzz_server_handshake lays them out. The change goes into the copy because the input is
        // const.
        for (int i = 0; i < MP_DIGEST_BYTES; i++)
            zero = zero && data[17 + i] == 0;
        if (zero)
            memcpy(packet.data() + 17, s_test_track_digest, MP_DIGEST_BYTES);
    }
    net_send_to(s_server_socket, packet.data(), (int)packet.size(), &s_client_address);
}

static void put_i32(std::vector<uint8_t> &p, int32_t v)
{
    // Lowest byte first: 77 becomes 4d 00 00 00. The cast to unsigned gives negative values a
    // well-defined shift.
    for (int i = 0; i < 4; i++)
        p.push_back((uint8_t)((uint32_t)v >> (8 * i)));
}

void fuzz_server_handshake()
{
    std::vector<uint8_t> accept = {MP_S_ACCEPT};
    put_i32(accept, 0);
    put_i32(accept, 77);
    put_i32(accept, MP_SERVER_VERSION);
    std::vector<uint8_t> setup = {MP_S_RACE_SETUP};
    for (int32_t v : {5, 0, 2, 128})
        put_i32(setup, v);
    // Left zero on purpose: fuzz_server_send puts the real digest in.
    setup.insert(setup.end(), MP_DIGEST_BYTES, 0);
    for (const char *c = "testtrack"; *c; c++)
        setup.push_back((uint8_t)*c);
    std::vector<uint8_t> start = {MP_S_RACE_START};
    put_i32(start, 5);
    put_i32(start, 0);
    for (const char *c = "ko125\n\n\n\n\n12\nFuzz"; *c; c++)
        start.push_back((uint8_t)*c);
    // The order matters, and the step after each datagram lets the client act on it before the
    // next is sent.
    for (const std::vector<uint8_t> *p : {&accept, &setup, &start}) {
        fuzz_server_send(p->data(), p->size());
        fuzz_server_step();
    }
}

void fuzz_split_datagrams(const uint8_t *data, size_t size, void (*datagram)(const uint8_t *, size_t))
{
    size_t start = 0;
    // The bytes 41 ff fe 42 give the pieces 41 and 42. Adjacent pairs, a pair at either end and an
    // empty input yield empty pieces, which are passed on as well. Writing i + 1 < size avoids the
    // wrap that size - 1 would have at size 0.
    for (size_t i = 0; i + 1 < size; i++) {
        if (data[i] == 0xff && data[i + 1] == 0xfe) {
            datagram(data + start, i - start);
            start = i + 2;
            i++;
        }
    }
    datagram(data + start, size - start);
}

// Static because the splitter's callback has no context argument; fuzz_server_play sets it back to
// zero for each input.
static int s_played;

static void play_one(const uint8_t *data, size_t size)
{
    // Pieces 0 to 47 pass, so one input costs at most 96 game steps here however many separators
    // it holds.
    if (s_played++ >= 48)
        return;
    fuzz_server_send(data, size);
    for (int i = 0; i < 2; i++)
        fuzz_server_step();
}

void fuzz_server_play(const uint8_t *data, size_t size)
{
    s_played = 0;
    fuzz_split_datagrams(data, size, play_one);
}
