// Writers of the containers the file layer reads: ".saf" archives (the reader
// is the index build in vfs.cpp) and gzip streams (vfs_gz_* in vfs_io.cpp).
#include "files/vfs.h"

#include <cstdint>
#include <cstring>
#include <string>

int vfs_write_archive(VfsFile *f, const VfsArchiveMember *members, int count)
{
    if (!f || count < 0 || (count > 0 && !members))
        return 0;
    // Every member is checked before the first byte, so a refused archive
    // leaves an empty file rather than a header that lies.
    int64_t total = 2;  // the "-\n" line
    for (int i = 0; i < count; i++) {
        const VfsArchiveMember &m = members[i];
        if (!m.name || m.name[0] == '@' || !vfs_name_is_safe(m.name) ||
            strchr(m.name, '\n') || (m.size > 0 && !m.data) || (uint64_t)m.size > (uint64_t)VFS_UNLIMITED)
            return 0;
        // "SIZE NAME\n" and the member itself.
        total += (int64_t)std::to_string(m.size).size() + 1 + (int64_t)strlen(m.name) + 1 + (int64_t)m.size;
        if (total > (int64_t)VFS_UNLIMITED)
            return 0;
    }
    bool ok = true;
    for (int i = 0; i < count && ok; i++)
        ok = vfs_printf(f, "%zu ", members[i].size) >= 0 && vfs_puts(f, members[i].name) >= 0 &&
             vfs_putc(f, '\n') == 1;
    ok = ok && vfs_puts(f, "-\n") >= 0;
    for (int i = 0; i < count && ok; i++)
        ok = vfs_write(f, members[i].data, members[i].size) == members[i].size;
    return ok ? 1 : 0;
}

int vfs_write_gzip(VfsFile *f, const void *data, size_t n)
{
    if (!f || (n > 0 && !data))
        return 0;
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    const unsigned char *in = (const unsigned char *)data;
    unsigned char out[16384];
    size_t left = n;
    int rc = Z_OK;
    bool ok = true;
    while (ok && rc != Z_STREAM_END) {
        if (z.avail_in == 0 && left > 0) {
            uInt take = left > (size_t)(1u << 30) ? (1u << 30) : (uInt)left;
            z.next_in = (Bytef *)in;
            z.avail_in = take;
            in += take;
            left -= take;
        }
        z.next_out = out;
        z.avail_out = sizeof out;
        rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            ok = false;
        size_t produced = sizeof out - z.avail_out;
        ok = ok && vfs_write(f, out, produced) == produced;
    }
    deflateEnd(&z);
    return ok ? 1 : 0;
}
