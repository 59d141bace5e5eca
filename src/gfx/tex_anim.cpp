// Animated textures: the ".seq" reader, the frame schedule and the per-frame
// update that replaces the shown frame in place.
#include "gfx/tex.h"

#include "files/vfs.h"
#include "gfx/image.h"

#include <GL/gl.h>
#include <cstdlib>
#include <cstring>

// Reads frame sequences into memory and later overwrites a texture with whichever frame is due.
// tex_read_animation builds one record, checking indices and frames as it goes; its caller uploads
// the starting frame, sets the id and lists the record in g_animation_list. From then on
// tex_update_animations turns the tick into a step, looks up its frame and uploads it if it
// differs from shown. Starting and stopping only change fields of the record, so they take effect
// at the next update.
static int half(int n)
{
    return n > 1 ? n / 2 : 1;
}

void tex_free_animation(AnimatedTexture *anim)
{
    if (!anim)
        return;
    for (int i = 0; i < anim->frame_count; i++)
        free(anim->frames[i].pixels);
    free(anim);
}

static bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads frame `index` into `frame`; false after the console message.
static bool read_frame(VfsFile *f, int index, AnimFrame *frame)
{
    char token[16];
    if (vfs_scanf(f, "%15s", token) != 1) {
        con_print("EOF while reading .seq");
        return false;
    }
    if (strcmp(token, "Z7") == 0) {
        if (!img_read_predictive(token, f, 4, &frame->pixels, &frame->width, &frame->height)) {
            con_printf("Error reading .seq frame %d", index);
            return false;
        }
        frame->bytes_per_pixel = 4;
        return true;
    }
    if (strcmp(token, "PNG") != 0) {
        con_printf("Error reading .seq frame %d", index);
        return false;
    }
    char line[1024];
    if (!vfs_gets(f, line, (int)sizeof line)) {
        con_print("EOF while reading .seq");
        return false;
    }
    // The name is the rest of the line after the token, trimmed at both ends: " a.png\r\n" becomes
    // "a.png". It comes from file contents, so it is checked before anything is opened.
    char *name = line;
    while (is_space(*name))
        name++;
    size_t n = strlen(name);
    while (n > 0 && is_space(name[n - 1]))
        name[--n] = 0;
    if (!vfs_name_is_safe(name) ||
        !img_read_png_texture(name, &frame->pixels, &frame->width, &frame->height,
                              &frame->bytes_per_pixel, nullptr)) {
        con_printf("Can't read %.900s", name);
        return false;
    }
    return true;
}

AnimatedTexture *tex_read_animation(VfsFile *f)
{
    int length, frame_count, ticks, loop;
    if (vfs_scanf(f, "%d %d %d %d", &length, &frame_count, &ticks, &loop) != 4) {
        con_print("EOF while reading .seq");
        return nullptr;
    }
    if (length < 1 || length > TEX_SEQ_MAX_LENGTH || frame_count < 1 ||
        frame_count > TEX_SEQ_MAX_FRAMES) {
        con_printf("Bad .seq counts (%d steps, %d frames)", length, frame_count);
        return nullptr;
    }
    if (ticks <= 0) {
        con_printf("Bad .seq ticks per step %d", ticks);
        return nullptr;
    }
    // Rounds up to a multiple of 8, as 52 would become 56, so that the pointers inside the frames
    // are aligned. The sequence follows the frames and needs no padding for its 4-byte entries.
    size_t frames_offset = (sizeof(AnimatedTexture) + 7) & ~size_t(7);
    size_t sequence_offset = frames_offset + sizeof(AnimFrame) * (size_t)frame_count;
    size_t total = sequence_offset + sizeof(int32_t) * (size_t)length;
    char *block = (char *)mem_alloc_or_die(total);
    memset(block, 0, total);
    AnimatedTexture *anim = (AnimatedTexture *)block;
    anim->frames = (AnimFrame *)(block + frames_offset);
    anim->sequence = (int32_t *)(block + sequence_offset);
    anim->length = length;
    anim->ticks_per_step = ticks;
    anim->loop = loop;
    for (int i = 0; i < length; i++) {
        int index;
        if (vfs_scanf(f, "%d ", &index) != 1) {
            con_print("EOF while reading .seq");
            free(anim);
            return nullptr;
        }
        if (index < 0 || index >= frame_count) {
            con_printf("Bad .seq frame index %d", index);
            free(anim);
            return nullptr;
        }
        anim->sequence[i] = index;
    }
    for (int i = 0; i < frame_count; i++) {
        AnimFrame *frame = &anim->frames[i];
        if (!read_frame(f, i, frame)) {
            tex_free_animation(anim);
            return nullptr;
        }
        // Counting the frame before its checks lets tex_free_animation release its pixels when one
        // of them fails.
        anim->frame_count = i + 1;
        const AnimFrame &first = anim->frames[0];
        if (i == 0) {
            // One check is enough because later frames must match the first in size and depth. A
            // 512 × 512 RGBA chain has 349525 pixels, or 1398100 bytes: 192 frames make 268435200
            // and pass, 193 exceed the limit of 268435456. The cast keeps the product in 64 bits.
            int64_t bytes = (int64_t)img_mip_chain_pixels(first.width, first.height) *
                            first.bytes_per_pixel * frame_count;
            if (bytes > TEX_SEQ_MAX_BYTES) {
                con_printf("Bad .seq counts (%d steps, %d frames)", length, frame_count);
                tex_free_animation(anim);
                return nullptr;
            }
        } else if (frame->width != first.width || frame->height != first.height) {
            con_print("Width/height mismatch reading .seq");
            tex_free_animation(anim);
            return nullptr;
        } else if (frame->bytes_per_pixel != first.bytes_per_pixel) {
            con_print("Depth mismatch reading .seq");
            tex_free_animation(anim);
            return nullptr;
        }
    }
    anim->shown = anim->sequence[0];
    return anim;
}

// With tick 250, start 100, 20 ticks per step and length 5, 150 ticks have elapsed and the step is
// 7: looping gives 7 % 5 = 2, otherwise it holds at 4. The subtraction is done in 64 bits so that
// distant ticks cannot overflow.
int tex_animation_step(int tick, int start_tick, int ticks_per_step, int length, int loop)
{
    if (ticks_per_step <= 0 || length <= 0)
        return 0;
    int64_t elapsed = (int64_t)tick - start_tick;
    if (elapsed < 0)
        elapsed = 0;
    int64_t step = elapsed / ticks_per_step;
    if (loop)
        return (int)(step % length);
    return (int)(step < length - 1 ? step : length - 1);
}

static AnimatedTexture *animation_of(int id)
{
    if (!id)
        return nullptr;
    for (int i = 0; i < g_animation_list.count; i++) {
        AnimatedTexture *a = *(AnimatedTexture **)array_get(&g_animation_list, i);
        if (a->id == id)
            return a;
    }
    return nullptr;
}

void tex_update_animations(int tick)
{
    if (tick < 0 || g_animation_list.count == 0 || !tex_gl_available())
        return;
    GLint bound = 0;
    bool changed = false;
    for (int i = 0; i < g_animation_list.count; i++) {
        AnimatedTexture *a = *(AnimatedTexture **)array_get(&g_animation_list, i);
        if (a->stopped)
            continue;
        // The step depends on the tick alone, so steps missed between two calls are skipped, not
        // played late. The reader has checked the indices in sequence, so the frame lookup needs
        // no bounds test.
        int step = tex_animation_step(tick, a->start_tick, a->ticks_per_step, a->length, a->loop);
        int frame = a->sequence[step];
        if (frame == a->shown)
            continue;
        if (!changed) {
            // The binding is saved once, before the first upload, and restored after the loop; an
            // update without changes leaves it untouched.
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            changed = true;
        }
        const AnimFrame &fr = a->frames[frame];
        GLenum format = fr.bytes_per_pixel == 4 ? GL_RGBA : GL_RGB;
        glBindTexture(GL_TEXTURE_2D, (GLuint)a->id);
        const uint8_t *level = fr.pixels;
        int w = fr.width, h = fr.height;
        for (int k = 0;; k++) {
            // Existing levels are overwritten in place, which is why all frames must share one
            // size and depth. A 4 × 2 RGBA frame goes up as 4 × 2, 2 × 1 and 1 × 1 from byte
            // offsets 0, 32 and 40.
            glTexSubImage2D(GL_TEXTURE_2D, k, 0, 0, w, h, format, GL_UNSIGNED_BYTE, level);
            if (w == 1 && h == 1)
                break;
            level += (size_t)w * h * fr.bytes_per_pixel;
            w = half(w);
            h = half(h);
        }
        a->shown = frame;
    }
    if (changed)
        glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
}

// Restarts rather than resumes: steps count from start_tick again, and a start_tick still ahead
// holds sequence[0] until it is reached.
void tex_start_animation(int id, int start_tick)
{
    if (AnimatedTexture *a = animation_of(id)) {
        a->stopped = 0;
        a->start_tick = start_tick;
    }
}

void tex_stop_animation(int id)
{
    if (AnimatedTexture *a = animation_of(id))
        a->stopped = 1;
}
