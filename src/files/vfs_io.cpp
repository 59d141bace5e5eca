// Reading and writing through an open VfsFile: loose files, archive members
// (a window of bytes inside a bigger file) and gzip streams inflated on the
// fly, plus closing and the end of a save.
#include "files/vfs.h"

#include "platform/log.h"

#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

// Bytes the handle may still deliver below the push-back byte.
static uint32_t bytes_left(const VfsFile *f)
{
    uint32_t limit = (uint32_t)f->size_limit;
    return f->delivered < limit ? limit - f->delivered : 0;
}

int vfs_getc(VfsFile *f)
{
    if (f->pushback >= 0) {
        int c = f->pushback;
        f->pushback = -1;
        return c;
    }
    if (bytes_left(f) == 0)
        return -1;
    int c;
    if (f->gzip) {
        unsigned char byte;
        // The common case is served straight from the output buffer.
        if (f->gz_read_pos < f->gz_stream.next_out)
            byte = *f->gz_read_pos++;
        else if (vfs_gz_read(f, &byte, 1) != 1)
            return -1;
        c = byte;
    } else {
        c = getc_unlocked(f->file);
        if (c == EOF)
            return -1;
    }
    f->delivered++;
    return c;
}

int vfs_peekc(VfsFile *f)
{
    int c = vfs_getc(f);
    if (c >= 0)
        f->pushback = c;
    return c;
}

char *vfs_gets(VfsFile *f, char *buffer, int size)
{
    if (size < 1)
        return nullptr;
    int n = 0;
    bool ended = false;
    while (n < size - 1) {
        int c = vfs_getc(f);
        if (c < 0) {
            ended = true;
            break;
        }
        buffer[n++] = (char)c;
        if (c == '\n')
            break;
    }
    buffer[n] = 0;
    if (ended && n == 0)
        return nullptr;
    return buffer;
}

size_t vfs_read(VfsFile *f, void *buffer, size_t n)
{
    if (n == 0)
        return 0;
    unsigned char *out = (unsigned char *)buffer;
    size_t got = 0;
    if (f->pushback >= 0) {
        out[0] = (unsigned char)f->pushback;
        f->pushback = -1;
        got = 1;
        n--;
    }
    size_t left = bytes_left(f);
    if (n > left)
        n = left;
    size_t r = 0;
    if (n > 0)
        r = f->gzip ? vfs_gz_read(f, out + got, n) : fread(out + got, 1, n, f->file);
    f->delivered += (uint32_t)r;
    return got + r;
}

int vfs_seek(VfsFile *f, int32_t offset)
{
    if (f->gzip || offset < 0 || (uint32_t)offset >= (uint32_t)f->size_limit)
        return 0;
    if (fseeko(f->file, (off_t)f->member_offset + offset, SEEK_SET) != 0)
        return 0;
    f->pushback = -1;
    f->delivered = (uint32_t)offset;
    return 1;
}

// ---- writing ---------------------------------------------------------------------

int vfs_putc(VfsFile *f, int byte)
{
    return fputc(byte, f->file) != EOF ? 1 : 0;
}

int vfs_puts(VfsFile *f, const char *text)
{
    return fputs(text, f->file);
}

size_t vfs_write(VfsFile *f, const void *data, size_t n)
{
    return fwrite(data, 1, n, f->file);
}

int vfs_printf(VfsFile *f, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int r = vfprintf(f->file, format, args);
    va_end(args);
    return r;
}

int vfs_flush(VfsFile *f)
{
    return fflush(f->file);
}

// ---- closing -----------------------------------------------------------------------

// Ends inflation and closes the stream. True when nothing written was lost.
static bool close_stream(VfsFile *f)
{
    if (f->gz_inflating) {
        inflateEnd(&f->gz_stream);
        f->gz_inflating = 0;
    }
    bool ok = true;
    if (f->file) {
        if (f->writing && (ferror(f->file) || fflush(f->file) != 0))
            ok = false;
        if (fclose(f->file) != 0)
            ok = false;
        f->file = nullptr;
    }
    return ok;
}

static void forget_save(VfsFile *f)
{
    free(f->save_temp);
    free(f->save_target);
    f->save_temp = nullptr;
    f->save_target = nullptr;
}

int vfs_close_handle(VfsFile *f)
{
    if (f->save_temp) {
        // A save is only finished by vfs_save_commit; closing it otherwise
        // leaves the old file as it was.
        close_stream(f);
        unlink(f->save_temp);
        forget_save(f);
        return 0;
    }
    return close_stream(f) ? 1 : 0;
}

int vfs_close(VfsFile *f)
{
    if (!f)
        return 1;
    int ok = vfs_close_handle(f);
    free(f);
    return ok;
}

// Flushes, syncs and closes a save's temporary file. False when any write,
// the flush, the sync or the close failed.
static bool save_finish(VfsFile *f)
{
    bool ok = !ferror(f->file) && fflush(f->file) == 0;
    // The new bytes must be on the disk before the name points at them, or a
    // crash right after the rename could leave an empty file.
    if (ok && fsync(fileno(f->file)) != 0)
        ok = false;
    if (!close_stream(f))
        ok = false;
    return ok;
}

// Renames a finished save over its target (or removes the temporary file
// when `ok` is false) and frees the handle.
static bool save_settle(VfsFile *f, bool ok)
{
    if (ok && rename(f->save_temp, f->save_target) != 0)
        ok = false;
    if (!ok)
        unlink(f->save_temp);
    forget_save(f);
    free(f);
    return ok;
}

int vfs_save_commit(VfsFile *f)
{
    if (!f)
        return 0;
    if (!f->save_temp) {
        vfs_close(f);
        return 0;
    }
    bool ok = save_finish(f);
    return save_settle(f, ok) ? 1 : 0;
}

int vfs_save_commit_all(VfsFile **files, int count, int *failed)
{
    int first_failed = -1;
    for (int i = 0; i < count; i++) {
        if (!files[i])
            continue;
        bool finished;
        if (!files[i]->save_temp) {
            vfs_close(files[i]);
            files[i] = nullptr;
            finished = false;
        } else {
            finished = save_finish(files[i]);
        }
        if (!finished && first_failed < 0)
            first_failed = i;
    }
    for (int i = 0; i < count; i++)
        if (files[i] && !save_settle(files[i], first_failed < 0) && first_failed < 0)
            first_failed = i;
    if (failed)
        *failed = first_failed;
    return first_failed < 0 ? 1 : 0;
}

void vfs_save_abort(VfsFile *f)
{
    vfs_close(f);
}

// ---- gzip streams --------------------------------------------------------------------

// Length of the RFC 1952 header at the start of `p`, or -1 when it is not
// one we accept.
static int gzip_header_length(const unsigned char *p, int n)
{
    if (n < 10 || p[0] != 0x1f || p[1] != 0x8b || p[2] != 8 || p[3] >= 32)
        return -1;
    int flags = p[3];
    int i = 10;  // magic, method, flags, time, extra flags, system
    if (flags & 4) {  // FEXTRA
        if (i + 2 > n)
            return -1;
        int length = p[i] | p[i + 1] << 8;
        i += 2;
        if (i + length > n)
            return -1;
        i += length;
    }
    for (int field = 8; field <= 16; field <<= 1) {  // FNAME, then FCOMMENT
        if (!(flags & field))
            continue;
        while (i < n && p[i] != 0)
            i++;
        if (i < n)
            i++;  // the zero byte
    }
    if (flags & 2) {  // FHCRC, not checked
        if (i + 2 > n)
            return -1;
        i += 2;
    }
    return i;
}

int vfs_gz_begin(VfsFile *f)
{
    f->gz_compressed_size = f->size_limit;
    f->gz_compressed_consumed = 0;
    f->size_limit = VFS_UNLIMITED;
    f->gz_stream_ended = 0;
    f->gz_inflating = 0;
    f->gz_crc = (uint32_t)crc32(0, nullptr, 0);
    f->gz_total = 0;
    memset(&f->gz_stream, 0, sizeof f->gz_stream);
    f->gz_stream.next_out = f->gz_out;
    f->gz_stream.avail_out = VFS_GZ_OUT_BYTES;
    f->gz_read_pos = f->gz_out;

    uint32_t want = (uint32_t)f->gz_compressed_size;
    if (want > VFS_GZ_IN_BYTES)
        want = VFS_GZ_IN_BYTES;
    size_t got = fread(f->gz_in, 1, want, f->file);
    f->gz_compressed_consumed = (int32_t)got;
    int header = gzip_header_length(f->gz_in, (int)got);
    if (header < 0)
        return 0;
    f->gz_stream.next_in = f->gz_in + header;
    f->gz_stream.avail_in = (uInt)(got - (size_t)header);
    if (inflateInit2(&f->gz_stream, -15) != Z_OK)
        return 0;
    f->gz_inflating = 1;
    return 1;
}

// Refills the input buffer from the container, never past the stream's
// compressed bytes. False when nothing more is there.
static bool gz_refill(VfsFile *f)
{
    uint32_t left = (uint32_t)f->gz_compressed_size - (uint32_t)f->gz_compressed_consumed;
    if (left > VFS_GZ_IN_BYTES)
        left = VFS_GZ_IN_BYTES;
    size_t got = left ? fread(f->gz_in, 1, left, f->file) : 0;
    f->gz_compressed_consumed += (int32_t)got;
    f->gz_stream.next_in = f->gz_in;
    f->gz_stream.avail_in = (uInt)got;
    return got > 0;
}

// After the end of the deflate data: true when the 8-byte trailer holds the
// CRC-32 and the length of what was inflated. The bytes delivered do not
// depend on it; a mismatch is only reported.
static bool gz_trailer_matches(VfsFile *f)
{
    unsigned char trailer[8];
    int have = 0;
    z_stream *z = &f->gz_stream;
    while (have < 8) {
        if (z->avail_in == 0 && !gz_refill(f))
            return false;
        trailer[have++] = *z->next_in++;
        z->avail_in--;
    }
    uint32_t crc = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | (uint32_t)trailer[3] << 24;
    uint32_t size = trailer[4] | trailer[5] << 8 | trailer[6] << 16 | (uint32_t)trailer[7] << 24;
    return crc == f->gz_crc && size == f->gz_total;
}

// After a member's trailer: starts the next member when the bytes that follow
// begin with a gzip header, as gzip reads concatenated files. False at the
// end of the compressed bytes, and (with one warning) when what follows is
// not a member.
static bool gz_next_member(VfsFile *f)
{
    z_stream *z = &f->gz_stream;
    size_t have = z->avail_in;
    memmove(f->gz_in, z->next_in, have);
    uint32_t left = (uint32_t)f->gz_compressed_size - (uint32_t)f->gz_compressed_consumed;
    size_t room = VFS_GZ_IN_BYTES - have;
    if (left < room)
        room = left;
    size_t got = room ? fread(f->gz_in + have, 1, room, f->file) : 0;
    f->gz_compressed_consumed += (int32_t)got;
    have += got;
    z->next_in = f->gz_in;
    z->avail_in = (uInt)have;
    if (have == 0)
        return false;
    int header = gzip_header_length(f->gz_in, (int)have);
    if (header < 0 || inflateReset(z) != Z_OK) {
        log_printf("Warning: \"%s\" ends with bytes that are no gzip data; they are ignored\n",
                   f->gz_name);
        return false;
    }
    z->next_in = f->gz_in + header;
    z->avail_in = (uInt)(have - (size_t)header);
    f->gz_crc = (uint32_t)crc32(0, nullptr, 0);
    f->gz_total = 0;
    return true;
}

size_t vfs_gz_read(VfsFile *f, void *destination, size_t n)
{
    unsigned char *out = (unsigned char *)destination;
    size_t copied = 0;
    z_stream *z = &f->gz_stream;
    for (;;) {
        size_t waiting = (size_t)(z->next_out - f->gz_read_pos);
        if (n <= waiting) {
            memcpy(out + copied, f->gz_read_pos, n);
            f->gz_read_pos += n;
            return copied + n;
        }
        memcpy(out + copied, f->gz_read_pos, waiting);
        copied += waiting;
        n -= waiting;
        f->gz_read_pos += waiting;
        if (f->gz_stream_ended || !f->gz_inflating)
            return copied;
        if (z->avail_out == 0) {
            z->next_out = f->gz_out;
            z->avail_out = VFS_GZ_OUT_BYTES;
            f->gz_read_pos = f->gz_out;
        }
        while (z->avail_out > 0 && !f->gz_stream_ended) {
            if (z->avail_in == 0)
                gz_refill(f);
            unsigned char *before = z->next_out;
            int r = inflate(z, Z_NO_FLUSH);
            uInt produced = (uInt)(z->next_out - before);
            f->gz_crc = (uint32_t)crc32(f->gz_crc, before, produced);
            f->gz_total += produced;
            bool damaged = false;
            if (r == Z_STREAM_END) {
                damaged = !gz_trailer_matches(f);
                if (damaged || !gz_next_member(f))
                    f->gz_stream_ended = 1;
            } else if (r != Z_OK) {
                // Damaged data, or the compressed bytes ran out before the
                // end of the stream: deliver what was inflated, then end.
                f->gz_stream_ended = 1;
                damaged = true;
            }
            if (damaged)
                log_printf("Warning: gzip data of \"%s\" is damaged or cut short; reading stops there\n",
                           f->gz_name);
        }
    }
}
