// Finding files: the name check, the file index over the search folders and
// ".saf" archives, resolution of "@" names, opening real paths, renames,
// saves through a temporary file, and the start-up search for the game data.
#include "files/vfs.h"

#include "files/home.h"
#include "platform/log.h"
#include "util/ripemd160.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

// The entries of loose files and archive members together. A loose entry owns its container_path,
// and its name points into that same block. A member owns its name but borrows container_path from
// the loose entry of its archive. Code that frees entries has to keep to this split. After
// vfs_build_index the order is by priority, then name, and s_lookup holds positions in that order,
// so sorting or appending later would make the map point at wrong entries.
GrowArray g_file_index;
// Set as soon as building begins, so the folders are scanned once; only vfs_reset_for_test clears
// it.
int g_file_index_built;
// Distinct names in strcmp order, ended by NULL. The array is a block of its own, but the strings
// belong to the entries of g_file_index and live only as long as those do.
const char **g_file_names;
// Hex text of the RIPEMD-160 digest expected for the start of "zzzz.saf". While it is NULL,
// vfs_startup_find_data matches nothing.
const char *g_data_identity_hex;

// Per program: lower-cased name -> the first index entry with that name in
// lookup order, so "@" names are found ignoring letter case in one step.
static std::unordered_map<std::string, int> s_lookup;

static constexpr int ARCHIVE_LINE_BYTES = 1024;
static constexpr int DATA_IDENTITY_BYTES = 1048576;

// ---- names ---------------------------------------------------------------------

static char ascii_lower(char c)
{
    // Only A to Z change, whatever the locale; bytes of UTF-8 sequences pass through, so names
    // that differ in the case of an accented letter stay different.
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

static std::string lower_text(const char *s)
{
    std::string out(s);
    for (char &c : out)
        c = ascii_lower(c);
    return out;
}

// Turns control bytes, DEL, backslash and the double quote into \x and two hex digits, so byte
// 0x1b comes out as the four characters \x1b. Returns the length written without the ending zero.
// A size of 0 writes nothing at all, not even that zero.
size_t vfs_escape_name(const char *name, char *out, size_t size)
{
    static const char hex[] = "0123456789abcdef";
    size_t n = 0;
    if (size == 0)
        return 0;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
        char piece[5];
        size_t length;
        if (*p < 0x20 || *p == 0x7f || *p == '\\' || *p == '"') {
            piece[0] = '\\';
            piece[1] = 'x';
            piece[2] = hex[*p >> 4];
            piece[3] = hex[*p & 15];
            length = 4;
        } else {
            piece[0] = (char)*p;
            length = 1;
        }
        // Stopping at >= keeps one byte for the ending zero, and a piece goes in whole or not at
        // all, so a cut never leaves half an escape. With size 5 one escape fits (0 + 4 < 5); with
        // size 4 the result is empty.
        if (n + length >= size)
            break;
        memcpy(out + n, piece, length);
        n += length;
    }
    out[n] = 0;
    return n;
}

static bool name_is_safe(const char *name)
{
    // The length is taken with the '!' and '@' prefixes included, before either is skipped.
    size_t length = strlen(name);
    if (length == 0 || length > (size_t)VFS_NAME_MAX)
        return false;
    // A leading '!' asks a texture for full detail; what follows it is the
    // name that gets opened.
    if (name[0] == '!')
        name++;
    const char *rest = name[0] == '@' ? name + 1 : name;
    if (!rest[0] || rest[0] == '/')
        return false;
    for (const char *p = rest; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (c < 0x20 || c == 0x7f || c == '\\')
            return false;
    }
    // Compares whole components, so "a/../b" is refused while "a..b" and "maps/..x" pass. Empty
    // components, as in "a//b", pass too.
    const char *component = rest;
    for (;;) {
        const char *end = strchr(component, '/');
        size_t n = end ? (size_t)(end - component) : strlen(component);
        if (n == 2 && component[0] == '.' && component[1] == '.')
            return false;
        if (!end)
            return true;
        component = end + 1;
    }
}

int vfs_name_is_safe(const char *name)
{
    if (!name)
        return 0;
    if (name_is_safe(name))
        return 1;
    // The name may hold anything, a terminal escape included: it reaches the
    // log only escaped, and cut to a line.
    char shown[VFS_NAME_MAX + 1];
    vfs_escape_name(name, shown, sizeof shown);
    log_printf("Unsafe file name \"%s\" refused\n", shown);
    return 0;
}

static bool is_write_mode(const char *mode)
{
    // Only a mode with 'r' and no '+' counts as reading: "rb" is a read, while "r+b", "wb", "ab"
    // and "~wb" are writes.
    return !(strchr(mode, 'r') && !strchr(mode, '+'));
}

const char *vfs_write_folder()
{
    const char *home = home_folder();
    return home ? home : home_search_folder(0);
}

// The real path an "@" name is written at: in vfs_write_folder, for a safe
// name whose path is not too long.
static bool write_path(const char *name, std::string *out)
{
    const char *folder = vfs_write_folder();
    // The folder ends in '/', so dropping the '@' and appending the rest gives the path:
    // "@saves/a.sav" becomes the folder plus "saves/a.sav". Callers have to pass a name that
    // starts with '@', since its first character is dropped unseen.
    if (!folder || !vfs_name_is_safe(name))
        return false;
    *out = std::string(folder) + (name + 1);
    return out->size() <= (size_t)VFS_PATH_MAX;
}

// ---- folders and real paths ---------------------------------------------------------

void vfs_create_folders(const char *path)
{
    size_t length = strlen(path);
    if (length >= 1024)
        return;
    char copy[1024];
    memcpy(copy, path, length + 1);
    // Starting at 1 skips the leading '/', which would otherwise give an empty name.
    for (size_t i = 1; i < length; i++) {
        if (copy[i] != '/' || copy[i - 1] == '/')
            continue;
        copy[i] = 0;
        // The result is not looked at: a folder that exists already fails here as a matter of
        // course, and a real failure shows when the caller opens its file.
        mkdir(copy, 0777);
        copy[i] = '/';
    }
}

static bool path_exists(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

// The open(2) flags of an fopen mode; false for a mode fopen would refuse.
static bool mode_flags(const char *mode, int *flags, bool *truncate)
{
    // The '+' may stand anywhere after the first letter, so "r+b" and "rb+" give the same flags.
    bool plus = strchr(mode, '+') != nullptr;
    int access = plus ? O_RDWR : 0;
    *truncate = false;
    switch (mode[0]) {
    case 'r':
        *flags = plus ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        *flags = (plus ? access : O_WRONLY) | O_CREAT;
        *truncate = true;
        break;
    case 'a':
        *flags = (plus ? access : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        return false;
    }
    if (strchr(mode, 'x'))
        *flags |= O_EXCL;
    return true;
}

// fopen that only ever hands out a regular file. The open never blocks (a
// pipe without a writer or a terminal would wait for ever); the type is
// checked before anything is truncated; then the descriptor blocks again.
static FILE *open_file(const char *path, const char *mode)
{
    int flags;
    bool truncate;
    if (!mode_flags(mode, &flags, &truncate))
        return nullptr;
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int status = fcntl(fd, F_GETFL);
    // The order matters: the type test comes before ftruncate, and || stops at the first failure,
    // so something that is not a regular file is closed without being changed. This is also why
    // mode_flags reports truncation apart instead of adding O_TRUNC.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
        fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 || (truncate && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    // fdopen does not truncate, even for "w", so the ftruncate above is what empties the file. On
    // success the stream owns the descriptor; on failure it is still ours to close.
    FILE *fp = fdopen(fd, mode);
    if (!fp)
        close(fd);
    return fp;
}

// Copies `from` into the new file `to`; false when anything fails.
static bool copy_file(const char *from, const char *to)
{
    FILE *in = open_file(from, "rb");
    if (!in)
        return false;
    // The 'x' makes the open fail when `to` exists, so an existing file is neither overwritten nor
    // removed by the unlink below.
    FILE *out = fopen(to, "wbx");
    if (!out) {
        fclose(in);
        return false;
    }
    std::vector<char> block(65536);
    bool ok = true;
    for (;;) {
        size_t n = fread(block.data(), 1, block.size(), in);
        if (n > 0 && fwrite(block.data(), 1, n, out) != n)
            ok = false;
        // A short read means the end of the file or an error, which ferror tells apart afterwards.
        // A file of exactly 65536 bytes takes a second read that returns 0.
        if (n < block.size() || !ok)
            break;
    }
    if (ferror(in))
        ok = false;
    fclose(in);
    // Buffered bytes may reach the disk only now, so a full disk can show up here first; without
    // this test a cut copy would count as good.
    if (fclose(out) != 0)
        ok = false;
    if (!ok)
        unlink(to);
    return ok;
}

// The numbered backup of the "~" modes: "<path>.~N~" for the first free N.
static bool make_backup(const char *path)
{
    // Keeps the numbered name inside the buffer: 1000 bytes plus at most 7 for ".~9999~" is well
    // below 1100.
    if (strlen(path) > 1000)
        return false;
    // Nothing to back up is a success, so a "~" mode can create a file that is not there yet.
    if (!path_exists(path))
        return true;
    char name[1100];
    // With "a.cfg.~1~" present and "a.cfg.~2~" free, the copy goes to "a.cfg.~2~". When all 9999
    // numbers are taken the backup fails, and vfs_open_path then refuses to open the file.
    for (int n = 1; n <= 9999; n++) {
        snprintf(name, sizeof name, "%s.~%d~", path, n);
        if (!path_exists(name))
            return copy_file(path, name);
    }
    return false;
}

// Puts the fields into the state of a handle with no file. It overwrites pointers without closing
// or freeing them, so it may only be used on a handle that holds nothing. Zeroed memory is not
// enough in its place, because pushback has to start at -1.
static void reset_handle(VfsFile *f)
{
    f->file = nullptr;
    f->member_offset = 0;
    f->size_limit = VFS_NO_LIMIT;
    f->delivered = 0;
    f->pushback = -1;
    f->gzip = 0;
    f->writing = 0;
    f->gz_stream_ended = 0;
    f->gz_inflating = 0;
    f->gz_read_pos = f->gz_out;
    f->save_temp = nullptr;
    f->save_target = nullptr;
    f->write_error = 0;
    f->gz_name[0] = 0;
}

static void set_handle_name(VfsFile *f, const char *name)
{
    // A name that does not fit is cut. That does no harm to the open itself, since the callers
    // here have opened the file by its full path already.
    snprintf(f->gz_name, sizeof f->gz_name, "%s", name);
}

// Opens a real path, without the '@' rules. A write first makes the parent folders; a read that
// finds no plain file tries the same path with ".gz" added and sets the handle up for inflating.
int vfs_open_path(VfsFile *f, const char *path, const char *mode)
{
    reset_handle(f);
    bool write = is_write_mode(mode);
    if (write)
        vfs_create_folders(path);
    // The backup is made while the old content is still there, before open_file can truncate it. A
    // failed backup fails the open, so the old file is left as it was. The '~' is then skipped
    // because mode_flags knows no such mode.
    if (mode[0] == '~') {
        if (!make_backup(path))
            return 0;
        mode++;
    }
    bool gzip = false;
    FILE *fp = open_file(path, mode);
    std::string gz;
    if (!fp && !write) {
        size_t length = strlen(path);
        // Counts the three bytes of ".gz" plus the ending zero against a 1024-byte limit: a path
        // of 1020 bytes still gets the second try, one of 1021 does not.
        if (length + 3 >= 1024)
            return 0;
        gz = std::string(path) + ".gz";
        fp = open_file(gz.c_str(), mode);
        gzip = true;
    }
    if (!fp)
        return 0;
    f->file = fp;
    f->gzip = gzip ? 1 : 0;
    f->writing = write ? 1 : 0;
    set_handle_name(f, gzip ? gz.c_str() : path);
    if (gzip && !vfs_gz_begin(f)) {
        vfs_close_handle(f);
        return 0;
    }
    return 1;
}

// ---- the index -------------------------------------------------------------------

void vfs_heap_sort(VfsEntry *entries, int count, int (*compare)(const void *, const void *))
{
    util_heap_sort(entries, count, (int)sizeof(VfsEntry), compare);
}

// Puts equal names side by side, lowest priority number first, which lets vfs_build_index drop
// repeats by looking only at the name before. Letter case counts here, unlike in s_lookup.
int vfs_compare_name_priority(const void *a, const void *b)
{
    const VfsEntry *x = (const VfsEntry *)a, *y = (const VfsEntry *)b;
    int c = strcmp(x->name, y->name);
    if (c)
        return c;
    return x->priority < y->priority ? -1 : x->priority > y->priority ? 1 : 0;
}

// The lookup order: a lower priority number is found first, and names decide within one folder or
// archive.
int vfs_compare_priority_name(const void *a, const void *b)
{
    const VfsEntry *x = (const VfsEntry *)a, *y = (const VfsEntry *)b;
    if (x->priority != y->priority)
        return x->priority < y->priority ? -1 : 1;
    return strcmp(x->name, y->name);
}

static VfsEntry *index_entries()
{
    // Fetched anew after each append instead of being kept, so that an append that moves the items
    // leaves no stale pointer behind.
    return (VfsEntry *)g_file_index.items;
}

using FolderId = std::pair<dev_t, ino_t>;

// Adds the regular files below `folder` to the index, going into subfolders by calling itself.
// `root_length` is the length of the search folder's path and stays the same at each depth, so
// names are relative to that folder. `chain` holds the identities of the folders now open,
// outermost first. Returns 0 only when the folder cannot be opened.
static int scan_folder(const std::string &folder, int root_length, int priority, std::vector<FolderId> &chain)
{
    // A save that was killed while it replaced files one by one is finished
    // before anything of the folder is seen.
    vfs_finish_interrupted_save(folder.c_str());
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    struct stat st;
    if (fstat(dirfd(dir), &st) == 0) {
        FolderId id(st.st_dev, st.st_ino);
        // Looks only at folders still being scanned, not at those finished. Two links side by side
        // to one folder are therefore both scanned, and its files appear under both names.
        for (const FolderId &seen : chain) {
            if (seen == id) {
                // A link back to a folder being scanned: entering it again
                // would never end.
                closedir(dir);
                return 1;
            }
        }
        chain.push_back(id);
    } else {
        // A placeholder, pushed so that the pop_back at the end always removes this call's own
        // element and not the parent's.
        chain.push_back(FolderId(0, 0));
    }
    std::string base = folder;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    while (struct dirent *e = readdir(dir)) {
        // What a killed save left is neither old nor new: never seen.
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") || vfs_is_save_leftover(e->d_name) ||
            !strcmp(e->d_name, VFS_COMMIT_MARKER))
            continue;
        std::string path = base + "/" + e->d_name;
        // stat follows links, so a linked file or folder is indexed like a real one, and a
        // dangling link is skipped.
        if (stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            scan_folder(path, root_length, priority, chain);
            continue;
        }
        // Only plain files: opening a pipe or a device would block or worse.
        if (!S_ISREG(st.st_mode))
            continue;
        char *copy = strdup(path.c_str());
        if (!copy)
            continue;
        // With the root "/opt/game/" (10 bytes) the path "/opt/game/maps/a.txt" gives the name
        // "maps/a.txt". The limit keeps the pointer inside the string if root_length is larger
        // than the path.
        size_t skip = (size_t)root_length < path.size() ? (size_t)root_length : path.size();
        VfsEntry entry;
        entry.container_path = copy;
        entry.name = copy + skip;
        entry.offset = 0;
        // Cut to VFS_UNLIMITED before the cast, so a huge file does not turn into a wrong or
        // negative 32-bit size.
        entry.size = st.st_size > VFS_UNLIMITED ? VFS_UNLIMITED : (int32_t)st.st_size;
        entry.priority = priority;
        entry.is_member = 0;
        if (!array_append(&g_file_index, &entry))
            free(copy);
    }
    chain.pop_back();
    closedir(dir);
    return 1;
}

int vfs_scan_folder(const char *folder, int root_length, int priority)
{
    // Each top-level scan begins with an empty chain, so loops are looked for within one search
    // folder at a time.
    std::vector<FolderId> chain;
    return scan_folder(folder, root_length, priority, chain);
}

// Collapses runs of '/' in place.
static void collapse_slashes(char *s)
{
    char *out = s;
    for (char *p = s; *p; p++) {
        if (*p == '/' && out > s && out[-1] == '/')
            continue;
        *out++ = *p;
    }
    *out = 0;
}

// Removes the tail of the index from `first` on. It frees the names, so that tail may hold archive
// members only: the name of a loose entry points into the middle of its container_path and must
// not be passed to free.
static void drop_entries_from(int first)
{
    VfsEntry *entries = index_entries();
    for (int i = first; i < g_file_index.count; i++)
        free((void *)entries[i].name);
    g_file_index.count = first;
}

// One header line of at most ARCHIVE_LINE_BYTES - 1 bytes, through its "\n"
// when one came. Returns the bytes read (0 at the end of the file).
static int read_header_line(FILE *fp, char *line)
{
    int n = 0;
    // Leaves room for the ending zero. A line that is too long comes back without its "\n", which
    // is how read_archive notices it.
    while (n < ARCHIVE_LINE_BYTES - 1) {
        int c = getc(fp);
        if (c == EOF)
            break;
        line[n++] = (char)c;
        if (c == '\n')
            break;
    }
    line[n] = 0;
    return n;
}

// Adds the members of one archive to the index. A damaged archive adds
// nothing and is logged.
static void read_archive(char *container, int priority)
{
    const char *damage = nullptr;
    // Marks where this archive's entries begin, so a fault found late can take back just those.
    int first = g_file_index.count;
    struct Member {
        // Kept for skipped members too, because their bytes still lie in the file and move the
        // members after them.
        int64_t size;
        int index;  // -1 for a member that is skipped
    };
    std::vector<Member> members;
    int64_t header_bytes = 0;
    char line[ARCHIVE_LINE_BYTES];
    struct stat st;
    FILE *fp = open_file(container, "rb");
    if (!fp) {
        log_printf("Archive \"%s\" cannot be opened: %s\n", container, strerror(errno));
        return;
    }
    if (fstat(fileno(fp), &st) != 0) {
        damage = "its size is unknown";
        goto damaged;
    }
    for (;;) {
        int n = read_header_line(fp, line);
        if (n == 0) {
            damage = "the header ends without the \"-\" line";
            goto damaged;
        }
        if (line[n - 1] != '\n') {
            damage = "a header line is too long or not ended";
            goto damaged;
        }
        // strlen stops at the first zero byte, so a difference means one lies inside the line and
        // would have hidden the rest of the name.
        if ((int)strlen(line) != n) {
            damage = "a header line holds a zero byte";
            goto damaged;
        }
        // Counts the raw bytes, "\n" included and the final "-" line too, because the first member
        // begins right after the header.
        header_bytes += n;
        line[n - 1] = 0;
        char *end;
        errno = 0;
        long size = strtol(line, &end, 10);
        // No digits were read. The lone "-" that ends the header lands here as well, since strtol
        // does not take a sign without digits as a number.
        if (end == line) {
            if (!strcmp(line, "-"))
                break;
            damage = "a header line has no size";
            goto damaged;
        }
        if (errno == ERANGE || size < 0 || size > VFS_UNLIMITED) {
            damage = "a member size is negative or too large";
            goto damaged;
        }
        if (*end == 0) {
            damage = "a header line ends at its number";
            goto damaged;
        }
        // Skips exactly one character after the number, whatever it is; the rest of the line is
        // the name, spaces included.
        char *name = end + 1;
        collapse_slashes(name);
        Member member = {size, -1};
        if (name[0] == '@' || !vfs_name_is_safe(name)) {
            // Each byte takes at most four characters when escaped, so a name from one header line
            // is shown uncut.
            char shown[ARCHIVE_LINE_BYTES * 4];
            vfs_escape_name(name, shown, sizeof shown);
            log_printf("Archive \"%s\": member \"%s\" skipped, its name is not a plain relative name\n",
                       container, shown);
        } else {
            char *copy = strdup(name);
            // The name is a block of its own, but `container` is shared with the archive's loose
            // entry, which therefore has to outlive its members. The offset stays 0 until the
            // whole header has been read.
            VfsEntry entry = {container, copy, 0, (int32_t)size, priority, 1};
            if (!copy || !array_append(&g_file_index, &entry)) {
                free(copy);
                damage = "out of memory";
                goto damaged;
            }
            member.index = g_file_index.count - 1;
        }
        members.push_back(member);
    }
    {
        // Members lie back to back after the header. The lines "5 a.txt", "3 b.txt" and "-" take 8
        // + 8 + 2 = 18 bytes, so a.txt is at 18, b.txt at 23, and the file needs at least 26
        // bytes. The braces around this part keep `offset` out of scope at the label, as C++
        // forbids a goto past its initialization.
        int64_t offset = header_bytes;
        for (Member &m : members) {
            // The 0 only avoids a cast that does not fit. Sizes are not negative, so once the
            // offset is past the limit it stays there, and the test after the loop drops the whole
            // archive.
            if (m.index >= 0)
                index_entries()[m.index].offset = (int32_t)(offset > VFS_UNLIMITED ? 0 : offset);
            offset += m.size;
        }
        if (offset > VFS_UNLIMITED) {
            damage = "it is larger than 2 GiB";
            goto damaged;
        }
        if (offset > (int64_t)st.st_size) {
            damage = "its members run past the end of the file";
            goto damaged;
        }
    }
    fclose(fp);
    return;
damaged:
    fclose(fp);
    drop_entries_from(first);
    log_printf("Archive \"%s\" is damaged (%s); its files are not used\n", container, damage);
}

static bool ends_with_saf(const char *name)
{
    size_t n = strlen(name);
    // At least one character has to stand before the suffix, and the suffix has to be in lower
    // case.
    return n > 4 && !strcmp(name + n - 4, ".saf");
}

int vfs_build_index()
{
    if (g_file_index_built)
        return 1;
    // Set before the work begins. Later calls return at once, so files that appear afterwards are
    // not in the index; reads still find them through the folders that vfs_open_handle tries
    // first.
    g_file_index_built = 1;
    array_create(&g_file_index, (int)sizeof(VfsEntry));
    int priority = 0;
    for (int i = 0; const char *folder = home_search_folder(i); i++) {
        // The folder's position serves as its priority, so the home folder comes before the
        // install folder. With two folders they take 0 and 1, and the first archive gets 2.
        vfs_scan_folder(folder, (int)strlen(folder), i);
        priority = i + 1;
    }
    // readdir gives no fixed order. Sorting first numbers the archives by name, the same on each
    // run, and for equal names the one from the earlier folder comes first.
    vfs_heap_sort(index_entries(), g_file_index.count, vfs_compare_name_priority);
    // Taken before the archives add their members behind the loose entries, so the loop ends there
    // and a ".saf" that is itself a member is not opened as an archive.
    int loose = g_file_index.count;
    for (int i = 0; i < loose; i++) {
        // A copy, since read_archive appends to the array while this entry is in use.
        VfsEntry entry = index_entries()[i];
        if (entry.is_member || !ends_with_saf(entry.name))
            continue;
        read_archive(entry.container_path, priority);
        priority++;
    }
    vfs_heap_sort(index_entries(), g_file_index.count, vfs_compare_name_priority);
    int count = g_file_index.count;
    // One extra slot holds the ending NULL, which also makes the request more than zero bytes when
    // the index is empty.
    g_file_names = (const char **)malloc(((size_t)count + 1) * sizeof(char *));
    if (g_file_names) {
        int n = 0;
        for (int i = 0; i < count; i++) {
            const char *name = index_entries()[i].name;
            // The entries are sorted by name here, so a repeat is always next to its twin and
            // comparing with the last name kept is enough.
            if (n == 0 || strcmp(g_file_names[n - 1], name) != 0)
                g_file_names[n++] = name;
        }
        g_file_names[n] = nullptr;
    }
    vfs_heap_sort(index_entries(), g_file_index.count, vfs_compare_priority_name);
    s_lookup.clear();
    // Has to follow the last sort, as the positions are stored. emplace leaves an existing key
    // alone, so among names that differ only in case the first in lookup order stays.
    for (int i = 0; i < count; i++)
        s_lookup.emplace(lower_text(index_entries()[i].name), i);
    return g_file_names ? 1 : 0;
}

const char *const *vfs_list_names()
{
    vfs_build_index();
    return g_file_names;
}

// The first entry in lookup order named `rest` or `rest` + ".gz", ignoring
// letter case; *gzip tells which. NULL when none.
static const VfsEntry *find_entry(const char *rest, bool *gzip)
{
    std::string key = lower_text(rest);
    auto plain = s_lookup.find(key);
    auto packed = s_lookup.find(key + ".gz");
    int best = -1;
    *gzip = false;
    if (plain != s_lookup.end())
        best = plain->second;
    // The packed file wins only when it stands earlier: with "a.txt" at 12 and "a.txt.gz" at 5 the
    // packed one is taken. A request for "a.txt.gz" itself matches as the plain name and is
    // delivered without inflating.
    if (packed != s_lookup.end() && (best < 0 || packed->second < best)) {
        best = packed->second;
        *gzip = true;
    }
    return best >= 0 ? &index_entries()[best] : nullptr;
}

// Serves loose entries and members alike; a loose one has offset 0 and its size from the time of
// the scan. Each handle opens the container for itself, so handles on one archive do not share a
// file position.
static int open_member(VfsFile *f, const VfsEntry *entry, bool gzip)
{
    reset_handle(f);
    FILE *fp = open_file(entry->container_path, "rb");
    if (!fp)
        return 0;
    f->file = fp;
    f->member_offset = entry->offset;
    f->size_limit = entry->size;
    f->gzip = gzip ? 1 : 0;
    set_handle_name(f, entry->name);
    // The seek has to come first, so that vfs_gz_begin starts at the member's first byte and not
    // at the archive's header.
    if (fseeko(fp, (off_t)entry->offset, SEEK_SET) != 0 || (gzip && !vfs_gz_begin(f))) {
        vfs_close_handle(f);
        return 0;
    }
    return 1;
}

// Names without '@' go straight to vfs_open_path. For '@' names a write uses the one path from
// write_path, while a read tries the search folders in order and then the index.
int vfs_open_handle(VfsFile *f, const char *name, const char *mode)
{
    reset_handle(f);
    vfs_build_index();
    if (name[0] != '@')
        return vfs_open_path(f, name, mode);
    const char *rest = name + 1;
    bool write = is_write_mode(mode);
    if (write) {
        // Only the write folder: a file that the home folder cannot take must
        // fail, never land among the shipped game files.
        std::string path;
        return write_path(name, &path) && vfs_open_path(f, path.c_str(), mode) ? 1 : 0;
    }
    // The folders are asked directly before the index, with the exact letter case. This finds
    // files made after the index was built and lets a loose file, or its ".gz" form, win over an
    // archive member.
    for (int i = 0; const char *folder = home_search_folder(i); i++) {
        std::string path = std::string(folder) + rest;
        // A longer path is never cut: that would name another file.
        if (path.size() > (size_t)VFS_PATH_MAX)
            continue;
        if (vfs_open_path(f, path.c_str(), mode))
            return 1;
    }
    bool gzip;
    const VfsEntry *entry = find_entry(rest, &gzip);
    if (!entry)
        return 0;
    return open_member(f, entry, gzip);
}

// The handle comes from calloc and belongs to the caller; NULL means that memory ran out or the
// open failed.
VfsFile *vfs_open(const char *name, const char *mode)
{
    VfsFile *f = (VfsFile *)calloc(1, sizeof(VfsFile));
    if (!f)
        return nullptr;
    if (!vfs_open_handle(f, name, mode)) {
        free(f);
        return nullptr;
    }
    return f;
}

// ---- renames and saves -------------------------------------------------------------

// The real path of a rename or save argument: "@" names in the home folder.
static bool rename_path(const char *name, std::string *out)
{
    // Uses home_folder and not vfs_write_folder, so without a home folder an '@' name fails here
    // instead of falling back to the install folder.
    if (name[0] == '@') {
        const char *home = home_folder();
        if (!home || !vfs_name_is_safe(name))
            return false;
        *out = std::string(home) + (name + 1);
    } else {
        *out = name;
    }
    return !out->empty() && out->size() <= (size_t)VFS_PATH_MAX;
}

// Fails when the new name exists, so nothing is overwritten; vfs_rename_replace is the variant
// that does overwrite.
int vfs_rename(const char *old_name, const char *new_name)
{
    std::string from, to;
    if (!rename_path(old_name, &from) || !rename_path(new_name, &to))
        return 0;
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 1;
    // Only these errors mean that the flag is not supported. Others, such as EEXIST, are real
    // answers and must not lead to the second method.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return 0;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing
    // name just the same.
    if (link(from.c_str(), to.c_str()) != 0)
        return 0;
    // For a moment the file has both names. If the old one cannot be removed, the new one is taken
    // away again, so a failed rename leaves the old state.
    if (unlink(from.c_str()) != 0) {
        unlink(to.c_str());
        return 0;
    }
    return 1;
}

int vfs_rename_replace(const char *old_name, const char *new_name)
{
    std::string from, to;
    if (!rename_path(old_name, &from) || !rename_path(new_name, &to))
        return 0;
    return rename(from.c_str(), to.c_str()) == 0 ? 1 : 0;
}

// Opens a new temporary file beside `target`; -1 when none can be made.
static int open_temporary(const std::string &target, std::string *temp)
{
    // Never set back, so saves within one process get different names. The process id keeps
    // running programs apart, and the retries step over files left by an earlier process with the
    // same id.
    static unsigned counter;
    vfs_create_folders(target.c_str());
    for (int attempt = 0; attempt < 100; attempt++) {
        *temp = target + ".tmp-" + std::to_string((long)getpid()) + "-" + std::to_string(++counter);
        // O_EXCL: never write through a name someone else put there; the
        // mode 0666 goes through the umask like any new file.
        int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        // Only a taken name is worth another try; a missing folder or lacking rights would fail
        // the same way each time.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// Starts a save: the data goes to a new file beside the target, and the target itself is not
// touched here. Being in the same folder lets rename put it in place, which cannot be done across
// file systems. The handle owns both path strings.
VfsFile *vfs_save_begin(const char *name)
{
    std::string target;
    if (name[0] == '@') {
        if (!write_path(name, &target))
            return nullptr;
    } else if (name[0]) {
        target = name;
    } else {
        return nullptr;
    }
    std::string temp;
    int fd = open_temporary(target, &temp);
    if (fd < 0)
        return nullptr;
    FILE *fp = fdopen(fd, "wb");
    VfsFile *f = fp ? (VfsFile *)calloc(1, sizeof(VfsFile)) : nullptr;
    char *temp_copy = f ? strdup(temp.c_str()) : nullptr;
    char *target_copy = temp_copy ? strdup(target.c_str()) : nullptr;
    // Each step above runs only if the one before it worked, so this one test covers them all, and
    // free accepts the NULLs of steps not reached. fclose closes the descriptor too; only when
    // fdopen failed must fd be closed by itself.
    if (!target_copy) {
        if (fp)
            fclose(fp);
        else
            close(fd);
        unlink(temp.c_str());
        free(temp_copy);
        free(f);
        return nullptr;
    }
    reset_handle(f);
    f->file = fp;
    f->writing = 1;
    f->save_temp = temp_copy;
    f->save_target = target_copy;
    set_handle_name(f, target.c_str());
    return f;
}

// ---- start-up --------------------------------------------------------------------

// RIPEMD-160 of the first MiB of `fp`, read 256 bytes at a time.
static void digest_first_mib(FILE *fp, uint8_t digest[20])
{
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    unsigned char block[256];
    int total = 0;
    while (total < DATA_IDENTITY_BYTES) {
        size_t n = fread(block, 1, sizeof block, fp);
        if (n == 0)
            break;
        // The limit is exactly 4096 blocks of 256 bytes, so this cut matters only if an earlier
        // read came back short. A file below 1 MiB is digested whole.
        if ((int)n > DATA_IDENTITY_BYTES - total)
            n = (size_t)(DATA_IDENTITY_BYTES - total);
        ripemd160_update(&ctx, block, n);
        total += (int)n;
    }
    ripemd160_final(&ctx);
    memcpy(digest, ctx.digest, 20);
}

// Returns 1 when a search folder holds a "zzzz.saf" with the expected digest, else 0. It opens the
// files directly and does not build the index.
int vfs_startup_find_data()
{
    const char *home = home_folder();
    if (home) {
        // The home folder ends in '/', so it is made itself and not only its parents, before the
        // log path inside it is passed on.
        vfs_create_folders(home);
        std::string directive = std::string("TOVA_LOGFILE=") + home + "lastlog.txt";
        if (directive.size() <= 1023)
            log_directive(directive.c_str());
    }
    for (int i = 0; const char *folder = home_search_folder(i); i++) {
        std::string path = std::string(folder) + "zzzz.saf";
        if (path.size() > 1023)
            continue;
        FILE *fp = open_file(path.c_str(), "rb");
        if (!fp)
            continue;
        uint8_t digest[20];
        digest_first_mib(fp, digest);
        fclose(fp);
        if (g_data_identity_hex && ripemd160_matches_hex(g_data_identity_hex, digest)) {
            log_printf("Game data found in \"%s\"\n", folder);
            return 1;
        }
    }
    return 0;
}

// Frees the index, the name list, the lookup map and the search folders, so the next query starts
// afresh. Handles still open keep working on their own streams, but lists from vfs_list_names are
// no longer valid.
void vfs_reset_for_test()
{
    VfsEntry *entries = index_entries();
    // Member names are blocks of their own. The second loop frees container_path for loose entries
    // only, which releases their names with it and frees each archive path once, although its
    // members point to it too.
    for (int i = 0; i < g_file_index.count; i++) {
        if (entries[i].is_member)
            free((void *)entries[i].name);
    }
    for (int i = 0; i < g_file_index.count; i++) {
        if (!entries[i].is_member)
            free(entries[i].container_path);
    }
    array_release(&g_file_index);
    free(g_file_names);
    g_file_names = nullptr;
    g_file_index_built = 0;
    s_lookup.clear();
    home_reset_for_test();
}
