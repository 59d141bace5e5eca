/*
 * Writes two independent recordings, each switched by one static handle that is null while nothing
 * is recorded. The video stream belongs to the caller and is not closed here; the audio file is
 * opened and closed here. A write error clears the handle concerned, so the frame or block calls
 * that follow return at once until a recording is started again.
 */
#include "shell/record.h"

#include "files/vfs.h"
#include "platform/log.h"
#include "platform/process.h"

#include <GL/gl.h>

#include <cstdlib>
#include <vector>

static FILE *s_video_out;
static VfsFile *s_audio_file;

void record_video_start(FILE *out)
{
    proc_ignore_broken_pipe();
    s_video_out = out;
}

int record_video_active()
{
    return s_video_out != nullptr;
}

FILE *record_text_stream()
{
    return s_video_out ? stderr : stdout;
}

int record_write_ppm(FILE *out, const uint8_t *pixels, int width, int height)
{
    if (fprintf(out, "P6\n%d %d\n255\n", width, height) < 0)
        return 0;
    size_t row = (size_t)width * 3;
    for (int y = height - 1; y >= 0; y--)
        if (fwrite(pixels + (size_t)y * row, 1, row, out) != row)
            return 0;
    // Flushing after each image brings out write errors that buffering could hide until a later
    // frame.
    return fflush(out) == 0;
}

int record_video_frame(int width, int height)
{
    if (!s_video_out || width <= 0 || height <= 0)
        return 0;
    size_t bytes = (size_t)width * (size_t)height * 3;
    uint8_t *pixels = (uint8_t *)malloc(bytes);
    if (!pixels)
        return 0;
    // Rows of width x 3 bytes are packed only with an alignment of 1.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    int ok = record_write_ppm(s_video_out, pixels, width, height);
    free(pixels);
    if (!ok) {
        log_printf("Video recording stopped: write error\n");
        // The stream is dropped, not closed, and record_text_stream gives standard output again
        // from here on.
        s_video_out = nullptr;
    }
    return ok;
}

int record_audio_open(const char *name)
{
    s_audio_file = vfs_open(name, "wb");
    if (!s_audio_file) {
        log_printf("Can't open audio recording file %s\n", name);
        return 0;
    }
    return 1;
}

void record_audio_block(const uint8_t *block)
{
    if (!s_audio_file || !block)
        return;
    if (vfs_write(s_audio_file, block, RECORD_BLOCK_BYTES) != (size_t)RECORD_BLOCK_BYTES) {
        log_printf("Audio recording stopped: write error\n");
        record_audio_close();
    }
}

void record_audio_close()
{
    if (s_audio_file)
        vfs_close(s_audio_file);
    // Clearing the handle lets shutdown call this again after a write error has already closed the
    // file.
    s_audio_file = nullptr;
}

int record_audio_active()
{
    return s_audio_file != nullptr;
}
