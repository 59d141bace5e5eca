// The ".saf" archive writer; the reader is the index build in vfs.cpp.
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
