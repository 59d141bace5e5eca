// The data generator: writes every file the game reads, byte for byte the
// same on every run. Each data group is one function (one file under tools/)
// listed in the group table of datagen.cpp; it writes its files with the
// game's own writers through the two openers below.
#pragma once

#include "files/vfs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Opens the member `name` of the main archive "zzzz.saf" for writing (a '/'
// separated relative name). Close it with datagen_close. NULL on failure.
VfsFile *datagen_open_member(const char *name);

// Opens the file `name` of the game folder (beside "zzzz.saf", e.g. a track
// folder's file) for writing. Close it with datagen_close. NULL on failure.
VfsFile *datagen_open_game_file(const char *name);

// Closes a file opened above; false (and a message) when a write failed.
bool datagen_close(VfsFile *f);

// Writes `n` bytes as the archive member `name`. False on failure.
bool datagen_add_member(const char *name, const void *data, size_t n);

// The bytes of a predictive image ("Z6" for 3 channels, "Z7" for 4): per
// channel the residual of each pixel from the clamped planar prediction of
// its left, upper and upper-left neighbours. `pixels` is row-major.
std::string datagen_predictive_image(int width, int height, int channels,
                                     const std::vector<uint8_t> &pixels);

// The bytes of a binary PPM ("P6") of `width` x `height` RGB pixels.
std::string datagen_ppm_image(int width, int height, const std::vector<uint8_t> &rgb);

// Writes `pixels` (row-major, 3 or 4 channels) as the PNG archive member
// `name`, with one "options" text chunk when `options` is not empty. False
// (and a message) on failure.
bool datagen_write_png(const char *name, int width, int height, int channels,
                       const std::vector<uint8_t> &pixels, const char *options);

// ---- data groups (one per file) ----------------------------------------------

// What identifies the data set: a small text member.
bool datagen_group_base();
// The small test track folder "testtrack" (gen_test_track.cpp).
bool datagen_group_test_track();
// The default track folder "rabbithill", the start-gate, tree and banner
// models and shapes, and the test track's timing (gen_default_track.cpp).
bool datagen_group_default_track();
// The archive textures tracks name without shipping them: the default sky
// box and the roost clod (gen_textures.cpp).
bool datagen_group_textures();
// Every part file the bike catalogue names: collision shapes, part models
// and textures of the bikes and the rider (gen_bike.cpp).
bool datagen_group_bike();
// The racing lines of the generated tracks (gen_lines.cpp); runs after the
// track groups.
bool datagen_group_lines();
// The staging folder of the game folder's files (for readers of staged data).
const char *datagen_game_root();
// The livery textures of the robot riders (gen_liveries.cpp).
bool datagen_group_liveries();
