// Recording for films: every drawn frame as a binary PPM image on standard
// output ("--record-video"), and the sound of every race step as raw 8-bit
// stereo from the readback mixer ("--record-audio FILE").
#pragma once

#include <cstdint>
#include <cstdio>

// Samples per race step of the readback mixer: (int)(1/128 s x 88320) = 690
// stereo frames, 2 bytes each.
constexpr int RECORD_AUDIO_RATE = 88320;
constexpr int RECORD_SAMPLES_PER_STEP = 690;
constexpr int RECORD_BLOCK_BYTES = 2 * RECORD_SAMPLES_PER_STEP;

// Starts video recording to `out` (standard output in the game): a write to
// a closed pipe then fails instead of ending the program.
void record_video_start(FILE *out);
// 1 while frames are recorded (after a start, until a write error).
int record_video_active();
// Reads the current frame buffer (width x height, bottom row first) and
// writes it as one image. 1 written; 0 when the frame was dropped (no memory,
// bad size); a write error stops the recording (logged) and gives 0.
int record_video_frame(int width, int height);
// Writes one image: the header "P6\n%d %d\n255\n", then the rows of `pixels`
// (width x 3 bytes each, bottom row first) from the top down. 1/0.
int record_write_ppm(FILE *out, const uint8_t *pixels, int width, int height);

// Where text for standard output goes: standard error while video is being
// recorded (the images own standard output), else standard output.
FILE *record_text_stream();

// Opens the audio recording file ("wb"): 1; 0 when it cannot be opened
// (logged; nothing is recorded).
int record_audio_open(const char *name);
// Appends one mixed block of RECORD_BLOCK_BYTES; NULL or no file does
// nothing. A write error closes the file (logged).
void record_audio_block(const uint8_t *block);
// Closes the file when open.
void record_audio_close();
// 1 while the audio file is open.
int record_audio_active();
