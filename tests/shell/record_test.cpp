// The PPM image writer of the video stream and the raw audio file.
#include "shell/record.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Checks the recording functions through the bytes they leave in real files and through their
// results when the output fails. The image test compares a whole file, the pipe test writes with
// no reader left, and the audio test opens, appends and closes before it measures the file.
TEST(Record, ImageHeaderAndRowsTopFirst)
{
    // Two rows of two pixels, bottom row first as the frame buffer reads.
    const uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::string path = test_make_dir("ppm") + "/f.ppm";
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(record_write_ppm(f, pixels, 2, 2), 1);
    fclose(f);
    std::string want = "P6\n2 2\n255\n";
    want += std::string("\x07\x08\x09\x0a\x0b\x0c\x01\x02\x03\x04\x05\x06", 12);
    EXPECT_EQ(test_read_file(path), want);
}

TEST(Record, ClosedPipeIsAWriteErrorNotAnEnd)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    FILE *out = fdopen(fds[1], "wb");
    ASSERT_NE(out, nullptr);
    record_video_start(out);
    EXPECT_EQ(record_video_active(), 1);
    EXPECT_EQ(record_text_stream(), stderr);
    // 12288 bytes exceed a usual 4096-byte stdio buffer, so the broken pipe shows during the call
    // and not first at fclose.
    std::vector<uint8_t> pixels(64 * 64 * 3, 7);
    EXPECT_EQ(record_write_ppm(out, pixels.data(), 64, 64), 0);
    fclose(out);
}

TEST(Record, AudioBlocksAppendRawBytes)
{
    std::string path = test_make_dir("audio") + "/sound.raw";
    ASSERT_EQ(record_audio_open(path.c_str()), 1);
    std::vector<uint8_t> block(RECORD_BLOCK_BYTES, 0x80);
    // Marks the start of a block: finding 1 at offset 1380 shows that the second block follows the
    // first directly and the null one added nothing.
    block[0] = 1;
    record_audio_block(block.data());
    record_audio_block(nullptr);
    record_audio_block(block.data());
    record_audio_close();
    EXPECT_EQ(record_audio_active(), 0);
    std::string data = test_read_file(path);
    ASSERT_EQ(data.size(), 2u * 1380u);
    EXPECT_EQ(data[1380], 1);
    // A folder cannot be the recording file.
    EXPECT_EQ(record_audio_open(test_make_dir("audio").c_str()), 0);
    EXPECT_EQ(record_audio_active(), 0);
    record_audio_block(block.data());
}

}  // namespace
