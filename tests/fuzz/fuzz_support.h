// What the harnesses share: a private home and install folder for the file
// layer, files written into the install folder, and bundles of several files
// (in the ".saf" header form) unpacked into one folder of it; for harnesses
// that race, the generated game folder as the install folder with a private
// home folder, and a loaded track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Points HOME, XDG_DATA_HOME and KT_HOME at new temporary folders (once; they
// are removed when the program exits) and forgets the file index. Returns the
// install folder, ending in '/'.
const std::string &fuzz_setup();

// Writes `size` bytes to `name` below the install folder (creating folders)
// and forgets the file index so the next open sees it. Returns the path.
std::string fuzz_write(const std::string &name, const uint8_t *data, size_t size);

// Removes `folder` below the install folder with everything in it.
void fuzz_remove(const std::string &folder);

// Writes `size` bytes to the absolute path `path` (creating folders) and
// forgets the file index; removes the folder at `path` with everything in it.
void fuzz_write_at(const std::string &path, const uint8_t *data, size_t size);
void fuzz_remove_at(const std::string &path);

// Empties `folder` below the install folder, then writes the files of the
// bundle into it: "<size> <name>\n" lines, a "-\n" line, then the bodies in
// order (names of letters, digits, '.', '-' and '_' only; others skipped).
// Returns the number of files written.
int fuzz_unpack(const uint8_t *data, size_t size, const std::string &folder);

// Like fuzz_unpack, into the folder at the absolute path `path`.
int fuzz_unpack_at(const uint8_t *data, size_t size, const std::string &path);

// The generated game folder ($VANTARO_GAME_DIR, else build/game of the source
// tree) as the install folder and new temporary home folders (once, removed
// at exit), the tracks discovered, the physics world and the object collision
// made. Ends the program when the game folder holds no "testtrack". Returns
// the home folder, ending in '/'.
const std::string &fuzz_game_setup();

// Writes `size` bytes to `name` below the home folder of fuzz_game_setup
// (creating folders) and forgets the file index. Returns the path.
std::string fuzz_home_write(const std::string &name, const uint8_t *data, size_t size);

// Race hooks for a headless race on "testtrack": the racing lines and the
// auto pilot, demos and snapshots, and the chosen track.
void fuzz_race_hooks();

// Starts a race on "testtrack" with `robots` auto-pilot riders (skill 0..2)
// and runs `ticks` race ticks. 0 when the race did not start.
int fuzz_robot_race(int robots, int skill, int ticks);

// ---- a hostile race server on 127.0.0.1 -------------------------------------------

// Brings the client and the race back to their start (disconnected, no
// race, game clock and race tick fixed), opens the server's socket (once)
// and points the client at it; the first step sends the connect request.
// Needs fuzz_game_setup.
void fuzz_server_connect();

// One game step: the clock advances 1/128 s, the client ticks (and the race
// once the client races), then the server reads what the client sent (the
// first datagram gives the client's address).
void fuzz_server_step();

// Sends one datagram to the client (nothing before the client's first
// datagram arrived). A race setup (type 4) whose track digest is all zero
// bytes is sent with the digest of the loaded test track in it, so that an
// input need not carry the digest to reach a running race.
void fuzz_server_send(const uint8_t *data, size_t size);

// The handshake of a server that accepts the client into slot 0 and starts
// a race of two laps on the test track at once, each datagram followed by a
// game step.
void fuzz_server_handshake();

// Calls `datagram` for each piece of the input split at each 0xff 0xfe pair.
void fuzz_split_datagrams(const uint8_t *data, size_t size,
                          void (*datagram)(const uint8_t *data, size_t size));

// Sends the first 48 pieces of the input (split as fuzz_split_datagrams
// does) to the client, each followed by two game steps.
void fuzz_server_play(const uint8_t *data, size_t size);

// Reads everything the file-layer name delivers, up to `limit` bytes; the
// bytes read, or -1 when it does not open.
long fuzz_drain(const char *name, size_t limit);
