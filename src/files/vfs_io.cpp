// Reading and writing through an open VfsFile: loose files, archive members
// (a window of bytes inside a bigger file) and gzip streams inflated on the
// fly, plus closing and the end of a save.
#include "files/vfs.h"

#include "platform/log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// Bytes the handle may still deliver below the push-back byte.
static uint64_t bytes_left(const VfsFile *f)
{
    const uint64_t limit = f->size_limit < 0 ? 0 : (uint64_t)f->size_limit;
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
    const uint64_t left = bytes_left(f);
    if (n > left)
        n = (size_t)left;
    size_t r = 0;
    if (n > 0)
        r = f->gzip ? vfs_gz_read(f, out + got, n) : fread(out + got, 1, n, f->file);
    f->delivered += r;
    return got + r;
}

int vfs_seek(VfsFile *f, int64_t offset)
{
    if (f->gzip || offset < 0 || offset >= f->size_limit)
        return 0;
    if (fseeko(f->file, (off_t)f->member_offset + (off_t)offset, SEEK_SET) != 0)
        return 0;
    f->pushback = -1;
    f->delivered = (uint64_t)offset;
    return 1;
}

uint64_t vfs_tell(const VfsFile *f)
{
    return f->delivered - (f->pushback >= 0 ? 1u : 0u);
}

// ---- writing ---------------------------------------------------------------------

// Keeps the cause of the first failed write, so that a save failing later
// can still tell a full disk from other errors.
static void note_write_error(VfsFile *f, bool failed)
{
    if (failed && !f->write_error)
        f->write_error = errno ? errno : EIO;
}

int vfs_putc(VfsFile *f, int byte)
{
    const bool ok = fputc(byte, f->file) != EOF;
    note_write_error(f, !ok);
    return ok ? 1 : 0;
}

int vfs_puts(VfsFile *f, const char *text)
{
    const int r = fputs(text, f->file);
    note_write_error(f, r == EOF);
    return r;
}

size_t vfs_write(VfsFile *f, const void *data, size_t n)
{
    const size_t r = fwrite(data, 1, n, f->file);
    note_write_error(f, r != n);
    return r;
}

int vfs_printf(VfsFile *f, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int r = vfprintf(f->file, format, args);
    va_end(args);
    note_write_error(f, r < 0);
    return r;
}

int vfs_flush(VfsFile *f)
{
    const int r = fflush(f->file);
    note_write_error(f, r != 0);
    return r;
}

// ---- test seams of saves -------------------------------------------------------------

// The folder commit's test seam: the step that fails (-1 none) and whether it
// fails as a kill would, leaving everything where it is.
static int s_fault_step = -1;
static int s_fault_as_kill;
// Errors that saves meet as if the system had reported them; 0 for none.
static int s_sync_fault;
static int s_finish_fault;
static int s_staging_fault;

void vfs_set_commit_fault_for_test(int step, int as_kill)
{
    s_fault_step = step;
    s_fault_as_kill = as_kill;
}

void vfs_set_save_faults_for_test(int folder_sync_error, int finish_error, int staging_error)
{
    s_sync_fault = folder_sync_error;
    s_finish_fault = finish_error;
    s_staging_fault = staging_error;
}

static bool fault_at(int step)
{
    return step == s_fault_step;
}

// ---- messages -------------------------------------------------------------------------

void vfs_report_save_error(const char *name, int error)
{
    if (error != ENOSPC && error != EDQUOT)
        return;
    char shown[VFS_PATH_MAX * 4 + 1];
    vfs_escape_name(name, shown, sizeof shown);
    // The log may well be on the disk that is full: standard error too.
    fprintf(stderr, "Can't save \"%s\": the disk is full\n", shown);
    log_printf("Can't save \"%s\": the disk is full\n", shown);
}

// ---- closing -----------------------------------------------------------------------

// Ends inflation and closes the stream. True when nothing written was lost;
// otherwise f->write_error holds the cause.
static bool close_stream(VfsFile *f)
{
    if (f->gz_inflating) {
        inflateEnd(&f->gz_stream);
        f->gz_inflating = 0;
    }
    bool ok = true;
    if (f->file) {
        if (f->writing) {
            const bool flushed = fflush(f->file) == 0;
            note_write_error(f, !flushed);
            ok = flushed && !ferror(f->file) && !f->write_error;
            note_write_error(f, !ok);
        }
        if (fclose(f->file) != 0) {
            note_write_error(f, f->writing != 0);
            ok = false;
        }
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
    if (close_stream(f))
        return 1;
    if (f->writing)
        vfs_report_save_error(f->gz_name, f->write_error);
    return 0;
}

int vfs_close(VfsFile *f)
{
    if (!f)
        return 1;
    int ok = vfs_close_handle(f);
    free(f);
    return ok;
}

static void remove_leftovers(const std::string &folder, const std::string &prefix);
static std::string folder_of(const std::string &path);
static std::string base_of(const std::string &path);

// Flushes, syncs and closes a save's temporary file. False when any write,
// the flush, the sync or the close failed (a full disk is reported).
static bool save_finish(VfsFile *f)
{
    bool ok = fflush(f->file) == 0;
    note_write_error(f, !ok);
    ok = ok && !ferror(f->file) && !f->write_error;
    // The new bytes must be on the disk before the name points at them, or a
    // crash right after the rename could leave an empty file.
    if (ok && fsync(fileno(f->file)) != 0) {
        note_write_error(f, true);
        ok = false;
    }
    if (ok && s_finish_fault) {
        f->write_error = s_finish_fault;
        ok = false;
    }
    if (!close_stream(f))
        ok = false;
    if (!ok)
        vfs_report_save_error(f->save_target, f->write_error ? f->write_error : EIO);
    return ok;
}

// Syncs a folder so that the renames in it last; false when the sync fails.
static bool sync_folder(const std::string &folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    if (s_sync_fault) {
        errno = s_sync_fault;
        ok = false;
    }
    if (!ok)
        log_printf("Can't sync the folder \"%s\": %s\n", folder.c_str(), strerror(errno));
    return ok;
}

// Renames a finished save over its target and syncs the folder (or removes
// the temporary file when `ok` is false) and frees the handle. False when
// anything failed; a target replaced whose folder did not sync counts as
// failed too, as it may not last.
static bool save_settle(VfsFile *f, bool ok)
{
    const std::string folder = folder_of(f->save_target);
    const bool renamed = ok && rename(f->save_temp, f->save_target) == 0;
    if (!renamed)
        unlink(f->save_temp);
    forget_save(f);
    free(f);
    return renamed && sync_folder(folder);
}

int vfs_save_commit(VfsFile *f)
{
    if (!f)
        return 0;
    if (!f->save_temp) {
        vfs_close(f);
        return 0;
    }
    const std::string folder = folder_of(f->save_target);
    bool ok = vfs_finish_interrupted_save(folder.c_str()) != 0;
    remove_leftovers(folder, base_of(f->save_target));
    ok = save_finish(f) && ok;
    return save_settle(f, ok) ? 1 : 0;
}

// ---- leftovers and the group commit ---------------------------------------------------

// The parts of a leftover name "<name>.tmp-<pid>-<n>": true when `name` ends
// like that, with *pid its process.
static bool leftover_pid(const char *name, long *pid)
{
    const char *mark = nullptr;
    for (const char *p = strstr(name, ".tmp-"); p; p = strstr(p + 1, ".tmp-"))
        mark = p;
    if (!mark || mark == name)
        return false;
    const char *p = mark + 5;
    long value = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++)
        value = digits < 12 ? value * 10 + (*p - '0') : value;
    if (digits == 0 || *p != '-' || !(p[1] >= '0' && p[1] <= '9'))
        return false;
    for (p++; *p >= '0' && *p <= '9'; p++) {
    }
    if (*p)
        return false;
    *pid = value;
    return true;
}

int vfs_is_save_leftover(const char *name)
{
    long pid;
    return leftover_pid(name, &pid) ? 1 : 0;
}

// Removes `path` and, for a folder, everything below it (links are removed,
// never followed).
static void remove_tree(const std::string &path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR *dir = opendir(path.c_str())) {
            while (struct dirent *e = readdir(dir))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    remove_tree(path + "/" + e->d_name);
            closedir(dir);
        }
        rmdir(path.c_str());
        return;
    }
    unlink(path.c_str());
}

// Removes what killed saves of other processes left in `folder`: temporary
// files and folders named "<prefix>.tmp-<pid>-<n>" (any name when `prefix`
// is empty). This process's own are in use.
static void remove_leftovers(const std::string &folder, const std::string &prefix)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> doomed;
    while (struct dirent *e = readdir(dir)) {
        long pid;
        if (!leftover_pid(e->d_name, &pid) || pid == (long)getpid())
            continue;
        if (!prefix.empty() && strncmp(e->d_name, (prefix + ".tmp-").c_str(), prefix.size() + 5) != 0)
            continue;
        doomed.push_back(folder + "/" + e->d_name);
    }
    closedir(dir);
    for (const std::string &path : doomed)
        remove_tree(path);
}

static std::string folder_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

static std::string base_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Copies the regular file `from` to the new file `to` with its permissions.
static bool copy_regular(const std::string &from, const std::string &to, mode_t mode)
{
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0)
        return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    bool ok = out >= 0;
    char block[65536];
    while (ok) {
        ssize_t n = read(in, block, sizeof block);
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = write(out, block + done, (size_t)(n - done));
            if (w <= 0)
                ok = false;
            else
                done += w;
        }
    }
    if (ok && fsync(out) != 0)
        ok = false;
    if (out >= 0 && close(out) != 0)
        ok = false;
    close(in);
    return ok;
}

// Fills the new folder `to` with what `from` holds: files hard-linked (copied
// where links are refused), folders made and filled in turn, symbolic links
// made again; save leftovers and the top-level names in `skip` left out.
static bool mirror_folder(const std::string &from, const std::string &to, const std::vector<std::string> *skip)
{
    DIR *dir = opendir(from.c_str());
    if (!dir)
        return false;
    bool ok = true;
    while (struct dirent *e = readdir(dir)) {
        const char *name = e->d_name;
        if (!strcmp(name, ".") || !strcmp(name, "..") || vfs_is_save_leftover(name) ||
            !strcmp(name, VFS_COMMIT_MARKER))
            continue;
        bool skipped = false;
        if (skip)
            for (const std::string &s : *skip)
                skipped = skipped || s == name;
        if (skipped)
            continue;
        std::string source = from + "/" + name, target = to + "/" + name;
        struct stat st;
        if (lstat(source.c_str(), &st) != 0) {
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            ok = mkdir(target.c_str(), st.st_mode & 07777) == 0 && mirror_folder(source, target, nullptr);
        } else if (S_ISREG(st.st_mode)) {
            ok = link(source.c_str(), target.c_str()) == 0 || copy_regular(source, target, st.st_mode);
        } else if (S_ISLNK(st.st_mode)) {
            char link_text[4096];
            ssize_t n = readlink(source.c_str(), link_text, sizeof link_text - 1);
            ok = n >= 0;
            if (ok) {
                link_text[n] = 0;
                ok = symlink(link_text, target.c_str()) == 0;
            }
        }
        if (!ok)
            break;
    }
    closedir(dir);
    return ok;
}

// ---- one-by-one replacement and its marker ------------------------------------------

// One rename of a one-by-one replacement: full paths.
struct PendingRename {
    std::string source, target;
};

static constexpr const char *MARKER_FIRST_LINE = "vantaro folder commit";
static constexpr const char *MARKER_LAST_LINE = "end";
static constexpr size_t MARKER_MAX_BYTES = 65536;

// `path` relative to the folder that holds `folder`.
static std::string relative_to_parent(const std::string &folder, const std::string &path)
{
    const std::string parent = folder_of(folder);
    const size_t skip = parent == "/" ? 1 : parent.size() + 1;
    return path.size() > skip ? path.substr(skip) : path;
}

// Writes the marker naming `renames` into `folder` (through a temporary name,
// so it is there whole or not at all) and syncs it there.
static bool write_marker(const std::string &folder, const std::vector<PendingRename> &renames)
{
    static unsigned counter;
    std::string text = std::string(MARKER_FIRST_LINE) + "\n";
    for (const PendingRename &r : renames)
        text += relative_to_parent(folder, r.source) + "\t" + base_of(r.target) + "\n";
    text += std::string(MARKER_LAST_LINE) + "\n";
    const std::string marker = folder + "/" + VFS_COMMIT_MARKER;
    const std::string temp = marker + ".tmp-" + std::to_string((long)getpid()) + "-" + std::to_string(++counter);
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size() && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), marker.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok && sync_folder(folder);
}

// The renames a marker of `folder` names, checked: every target a plain
// file name of the folder, every source a save's own leftover (a temporary
// file in the folder, or a file of the same name in a new folder beside it),
// so that a marker found in a folder from elsewhere can move nothing else.
static bool read_marker(const std::string &folder, const std::string &text, std::vector<PendingRename> *out)
{
    const std::string parent = folder_of(folder), base = base_of(folder);
    const std::string parent_prefix = parent == "/" ? "/" : parent + "/";
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos)
            return false;
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (lines.size() < 2 || lines.front() != MARKER_FIRST_LINE || lines.back() != MARKER_LAST_LINE)
        return false;
    for (size_t i = 1; i + 1 < lines.size(); i++) {
        const std::string &line = lines[i];
        const size_t tab = line.find('\t'), slash = line.find('/');
        if (tab == std::string::npos || slash == std::string::npos || slash > tab)
            return false;
        const std::string source_folder = line.substr(0, slash), source = line.substr(slash + 1, tab - slash - 1),
                          target = line.substr(tab + 1);
        const bool plain_target = !target.empty() && target != "." && target != ".." &&
                                  target.find('/') == std::string::npos && target != VFS_COMMIT_MARKER &&
                                  !vfs_is_save_leftover(target.c_str());
        const bool temp_here = source_folder == base && source.rfind(target + ".tmp-", 0) == 0 &&
                               vfs_is_save_leftover(source.c_str());
        const bool staged_beside = source_folder.rfind(base + ".tmp-", 0) == 0 &&
                                   vfs_is_save_leftover(source_folder.c_str()) && source == target;
        if (!plain_target || !(temp_here || staged_beside))
            return false;
        out->push_back({parent_prefix + source_folder + "/" + source, folder + "/" + target});
    }
    return true;
}

int vfs_finish_interrupted_save(const char *folder_name)
{
    char *real = realpath(folder_name, nullptr);
    if (!real)
        return 1;
    const std::string folder = real;
    free(real);
    const std::string marker = folder + "/" + VFS_COMMIT_MARKER;
    struct stat st;
    if (lstat(marker.c_str(), &st) != 0)
        return 1;
    std::string text;
    if (S_ISREG(st.st_mode) && (size_t)st.st_size <= MARKER_MAX_BYTES) {
        text.resize((size_t)st.st_size);
        FILE *fp = fopen(marker.c_str(), "rb");
        if (!fp || fread(&text[0], 1, text.size(), fp) != text.size())
            text.clear();
        if (fp)
            fclose(fp);
    }
    std::vector<PendingRename> renames;
    if (!read_marker(folder, text, &renames)) {
        log_printf("Removed a damaged save marker in \"%s\"; nothing of it was finished\n", folder.c_str());
        unlink(marker.c_str());
        return 1;
    }
    // The marker was complete before the first rename, so a source that is
    // gone has been renamed already.
    for (const PendingRename &r : renames) {
        if (lstat(r.source.c_str(), &st) != 0)
            continue;
        if (rename(r.source.c_str(), r.target.c_str()) != 0) {
            log_printf("Can't finish the interrupted save of \"%s\": %s\n", folder.c_str(), strerror(errno));
            return 0;
        }
    }
    bool ok = sync_folder(folder) && unlink(marker.c_str()) == 0 && sync_folder(folder);
    for (const PendingRename &r : renames)
        if (folder_of(r.source) != folder)
            remove_tree(folder_of(r.source));
    log_printf("Finished the interrupted save of \"%s\" (%d files)\n", folder.c_str(), (int)renames.size());
    return ok ? 1 : 0;
}

// Replaces files of `folder` one by one where it cannot be replaced as a
// whole: a marker naming every rename is written first and removed after the
// last, so that a kill part-way is finished by the next load or save
// (vfs_finish_interrupted_save) and no load ever sees a mix. Under the test
// seam a kill after `kill_after` renames (-1 none) stops it as it stands.
// *marked tells whether the marker was written (the sources must then stay
// for the next load, whatever happened after).
static bool replace_one_by_one(const std::string &folder, const std::vector<PendingRename> &renames,
                               int kill_after, bool *killed, bool *marked)
{
    *killed = false;
    *marked = write_marker(folder, renames);
    if (!*marked)
        return false;
    for (size_t k = 0; k <= renames.size(); k++) {
        if ((int)k == kill_after) {
            *killed = true;
            return false;
        }
        if (k < renames.size() && rename(renames[k].source.c_str(), renames[k].target.c_str()) != 0) {
            log_printf("Can't replace \"%s\": %s; the next load finishes the save\n", renames[k].target.c_str(),
                       strerror(errno));
            return false;
        }
    }
    const std::string marker = folder + "/" + VFS_COMMIT_MARKER;
    return sync_folder(folder) && unlink(marker.c_str()) == 0 && sync_folder(folder);
}

// The commit of finished saves that all replace files of one folder: a
// complete new folder is built beside it (the new files moved in, every
// other file linked), then the two folders trade places in one step. A
// failure or a kill at any point leaves the folder as it was; what is left
// beside it has a leftover name, is never indexed, and goes at the next save
// of the folder. False with *failed the index of the file that failed.
// *keep_temps is set when the temporary files are named by a marker and must
// stay for the next load to finish the save.
static bool commit_folder(VfsFile **files, int count, int *failed, bool *keep_temps)
{
    static unsigned counter;
    std::string first_target;
    for (int i = 0; i < count; i++)
        if (files[i]) {
            first_target = files[i]->save_target;
            break;
        }
    char *real = vfs_finish_interrupted_save(folder_of(first_target).c_str())
                     ? realpath(folder_of(first_target).c_str(), nullptr)
                     : nullptr;
    if (!real) {
        *failed = 0;
        return false;
    }
    std::string folder = real;
    free(real);
    std::string parent = folder_of(folder), base = base_of(folder);
    remove_leftovers(parent, base);
    remove_leftovers(folder, "");

    std::vector<std::string> names;
    for (int i = 0; i < count; i++)
        if (files[i])
            names.push_back(base_of(files[i]->save_target));
    struct stat st;
    // A folder where a file goes stays: a rename would refuse it too.
    for (int i = 0; i < count; i++)
        if (files[i] && lstat(files[i]->save_target, &st) == 0 && S_ISDIR(st.st_mode)) {
            *failed = i;
            return false;
        }
    const int kill_after = s_fault_as_kill && s_fault_step >= count + 2 ? s_fault_step - (count + 2) : -1;
    bool killed = false;
    std::string staging = folder + ".tmp-" + std::to_string((long)getpid()) + "-" + std::to_string(++counter);
    if (stat(folder.c_str(), &st) != 0 || s_staging_fault || mkdir(staging.c_str(), st.st_mode & 07777) != 0) {
        // No room beside the folder (its parent may not be writable): the
        // new files go in one by one from their temporary names.
        log_printf("Warning: no new folder can be made beside \"%s\"; its files are replaced one by one\n",
                   folder.c_str());
        std::vector<PendingRename> renames;
        for (int i = 0; i < count; i++)
            if (files[i])
                renames.push_back({folder + "/" + base_of(files[i]->save_temp), folder + "/" + names[renames.size()]});
        *failed = 0;
        return replace_one_by_one(folder, renames, kill_after, &killed, keep_temps);
    }
    bool ok = mirror_folder(folder, staging, &names);
    *failed = ok ? -1 : 0;
    for (int i = 0; ok && i < count; i++) {
        if (!files[i])
            continue;
        if (fault_at(i)) {
            if (s_fault_as_kill)
                return false;
            ok = false;
        } else {
            ok = rename(files[i]->save_temp, (staging + "/" + base_of(files[i]->save_target)).c_str()) == 0;
        }
        if (!ok)
            *failed = i;
    }
    if (ok && !sync_folder(staging)) {
        *failed = 0;
        ok = false;
    }
    bool swapped = ok && s_fault_step < count + 1 &&
                   renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0;
    if (ok && !swapped) {
        // A file system that cannot trade two folders, or a folder that is
        // a mount point: the new files go in one by one.
        log_printf("Warning: \"%s\" cannot be replaced as a whole; its files are replaced one by one\n",
                   folder.c_str());
        std::vector<PendingRename> renames;
        for (const std::string &name : names)
            renames.push_back({staging + "/" + name, folder + "/" + name});
        bool marked = false;
        ok = replace_one_by_one(folder, renames, kill_after, &killed, &marked);
        if (killed)
            return false;
        if (!ok)
            *failed = 0;
        // The renames not done yet are finished by the next load, from the
        // new folder beside: it stays until then.
        if (!ok && marked)
            return false;
    }
    if (ok && fault_at(count) && s_fault_as_kill)
        return true;
    // After the trade the old files are what is beside: they go either way.
    if (swapped && !sync_folder(parent)) {
        *failed = 0;
        ok = false;
    }
    remove_tree(staging);
    return ok;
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
    bool one_folder = true;
    int saves = 0;
    std::string folder;
    for (int i = 0; i < count; i++) {
        if (!files[i])
            continue;
        std::string here = folder_of(files[i]->save_target);
        if (saves++ == 0)
            folder = here;
        one_folder = one_folder && here == folder;
    }
    if (first_failed < 0 && one_folder && saves > 1) {
        int folder_failed = -1;
        bool keep_temps = false;
        bool ok = commit_folder(files, count, &folder_failed, &keep_temps);
        for (int i = 0; i < count; i++)
            if (files[i]) {
                if (!ok && !keep_temps && !(s_fault_as_kill && s_fault_step >= 0))
                    unlink(files[i]->save_temp);
                forget_save(files[i]);
                free(files[i]);
            }
        if (failed)
            *failed = ok ? -1 : folder_failed;
        return ok ? 1 : 0;
    }
    // Files of several folders are renamed one by one.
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
    f->gz_compressed_size = f->size_limit > VFS_UNLIMITED ? VFS_UNLIMITED : (int32_t)f->size_limit;
    f->gz_compressed_consumed = 0;
    f->size_limit = VFS_NO_LIMIT;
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
