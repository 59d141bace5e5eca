// The data generator: every file the game reads, byte for byte the same on
// every run, made by small independent groups.
//
// A group is one output of the generator: some members of the main archive
// "zzzz.saf" (the bikes, the scenery models, ...) or the files of one track
// folder. Each group is its own program, built from its own sources, run by
// its own build step with its own stamp (tools.cmake), so that editing one
// group regenerates that group alone. A group program defines
// datagen_generate() and writes every file through the openers below into
// its staging folder; the shared main (tools/lib/group_main.cpp) then copies
// its game-folder files into the game folder, leaving files whose bytes did
// not change untouched. The pack step (tools/lib/pack_main.cpp) assembles
// "zzzz.saf" from the staged members of every archive group, sorted by name,
// and writes the identity header (RIPEMD-160 of the archive's first MiB).
//
// A group that reads another group's output (racing lines run the game's
// simulation over a generated track folder) names it after AFTER in its
// registration; it then runs with the game folder as its install folder, so
// the game's own readers find "@<folder>/..." and, after AFTER archive, the
// archive members.
//
// Adding a group: one source file (or a folder of them) defining
// datagen_generate(), and one vantaro_data_group(...) line in tools.cmake.
#pragma once

#include "files/vfs.h"

#include <cstddef>
#include <functional>
#include <string>

// What the group writes: defined once by every group program. False (after a
// message on stderr) on failure, which fails the build step.
bool datagen_generate();

// Opens the member `name` of the main archive for writing (a '/' separated
// relative name). Close it with datagen_close. NULL (and a message) on failure.
VfsFile *datagen_open_member(const char *name);

// Opens the file `name` of the game folder (e.g. "rabbithill/tilemap") for
// writing. Close it with datagen_close. NULL (and a message) on failure.
VfsFile *datagen_open_game_file(const char *name);

// Closes a file opened above; false (and a message) when a write failed.
bool datagen_close(VfsFile *f);

// Opens the member / game file `name`, hands it to `write` (one of the game's
// writers, true or nonzero when every byte was written) and closes it. False
// (and a message naming the file) when any step failed.
bool datagen_write_member(const char *name, const std::function<bool(VfsFile *)> &write);
bool datagen_write_game_file(const char *name, const std::function<bool(VfsFile *)> &write);

// Writes the bytes as the member / game file `name`. False on failure.
bool datagen_add_member(const std::string &name, const std::string &bytes);
bool datagen_add_game_file(const std::string &name, const std::string &bytes);

// Writes `bytes` as the gzip member "<name>.gz" (maximum compression, no file
// name, time 0, so the result depends on the bytes alone), which the file
// layer finds under `name`. False on failure.
bool datagen_add_member_gzip(const std::string &name, const std::string &bytes);
