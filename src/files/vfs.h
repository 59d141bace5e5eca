// The file layer: every file of the game is opened here, by a plain path or
// by an "@" name (relative to the search folders of files/home.h). "@" names
// are found as loose files in the search folders, then in the file index
// (loose files and members of ".saf" archives, looked up ignoring letter
// case), each also as a gzip stream with ".gz" appended. Writes to "@" names
// go to the home folder only (vfs_write_folder) and create missing folders. A VfsFile reads loose
// files, archive members and gzip streams alike, and writes loose files.
// Main thread only; a handle is never shared between threads.
#pragma once

#include "util/util.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <zlib.h>

// ---- names ---------------------------------------------------------------------

// Longest file name accepted from outside, in bytes (the "@" included).
constexpr int VFS_NAME_MAX = 400;
// Longest path an "@" name may resolve to, and the longest path renamed.
constexpr int VFS_PATH_MAX = 511;

// The one check for every file name that comes from outside (a data file, the
// settings, a demo, a typed command, a peer): after an optional leading '!'
// (the full-detail mark of texture names), 1 when `name` is an "@" name or
// a plain relative name, not empty, at most VFS_NAME_MAX bytes, not absolute,
// with no ".." component, no backslash and no control byte; else 0, and a
// non-NULL refused name is logged with vfs_escape_name. Names that are
// devices elsewhere ("con", "aux.wav") and ':' are ordinary names here; a
// device or a pipe is refused when it is opened (vfs_open_path).
int vfs_name_is_safe(const char *name);

// Copies `name` into `out` (`size` bytes, NUL-terminated, cut to fit) with
// control bytes, DEL, '"' and the backslash written as "\xHH", so that any name can
// be shown on one log line. Returns the bytes stored.
size_t vfs_escape_name(const char *name, char *out, size_t size);

// ---- the handle ----------------------------------------------------------------

constexpr int VFS_GZ_IN_BYTES = 16384;
constexpr int VFS_GZ_OUT_BYTES = 1024;
constexpr int32_t VFS_UNLIMITED = 2147483647;  // largest member or index size
// A handle's limit when nothing bounds it (loose files, inflated streams):
// positions are 64-bit so files past 2 GiB read and seek.
constexpr int64_t VFS_NO_LIMIT = INT64_MAX;

// One open file. Owned by whoever opened it; released by vfs_close (or
// vfs_save_commit / vfs_save_abort for save handles). Fields are the layer's.
struct VfsFile {
    FILE *file;                 // the container: loose file, archive or ".gz" file
    int32_t member_offset;      // where the member starts in the container
    int64_t size_limit;         // bytes that may be delivered
    uint64_t delivered;         // bytes taken so far, a held push-back byte included
    int32_t pushback;           // byte read ahead, -1 for none
    int32_t gzip;               // 1 when the bytes are inflated
    int32_t writing;            // 1 when opened in a write mode
    int32_t write_error;        // errno of the first failed write, 0 none
    int32_t gz_compressed_size;     // compressed bytes the container holds
    int32_t gz_compressed_consumed; // compressed bytes read so far
    int32_t gz_stream_ended;        // inflation reached the end, or failed
    int32_t gz_inflating;           // inflateInit2 accepted; inflateEnd due
    uint32_t gz_crc;                // CRC-32 of the bytes inflated so far
    uint32_t gz_total;              // bytes inflated so far, modulo 2^32
    z_stream gz_stream;
    unsigned char gz_in[VFS_GZ_IN_BYTES];
    unsigned char gz_out[VFS_GZ_OUT_BYTES];
    unsigned char *gz_read_pos; // next inflated byte to deliver
    char *save_temp;            // save handles: the temporary file (owned)
    char *save_target;          // save handles: the file it replaces (owned)
    char gz_name[128];          // gzip: the container's name, for warnings
};

// ---- the index -----------------------------------------------------------------

// One file known to the index.
struct VfsEntry {
    char *container_path;   // the file to open: the loose file or the archive
    const char *name;       // '/' separated name relative to its search folder,
                            // or the member name
    int32_t offset;         // byte offset of the member in the container, 0 loose
    int32_t size;           // member size; loose: size when the index was built
    int32_t priority;       // 0 home folder, 1 install folder, then one per archive
    int32_t is_member;      // 1 for archive members (own `name`, share the path)
};

// Per program: the index (GrowArray of VfsEntry), built once on the first
// open or listing, never rebuilt; ordered by (priority, then name).
extern GrowArray g_file_index;
// Per program: 1 once the index build started (a failed build is not repeated).
extern int g_file_index_built;
// Per program: the distinct names of the index in byte order, NULL-terminated;
// NULL until built or when it could not be allocated. Texts live for good.
extern const char **g_file_names;
// Per program: the identity of the game data, 40 hex digits of the RIPEMD-160
// digest of the first MiB of "zzzz.saf". Main sets it from the value the
// build computed; NULL matches nothing.
extern const char *g_data_identity_hex;

// Builds the index once: the files below every search folder, then the
// members of every ".saf" file found (an archive whose header is damaged
// contributes nothing, is logged, and still uses up its priority number).
// 0 only when the name list cannot be allocated; later calls return 1 at once.
int vfs_build_index();

// Adds the files below `folder` (recursively; a folder that is its own
// ancestor through links is not entered again) to the index with names
// starting `root_length` bytes into each path. 0 when the folder cannot be
// opened or a path cannot be allocated.
int vfs_scan_folder(const char *folder, int root_length, int priority);

// The index's sort (util_heap_sort) and its two orders over VfsEntry.
void vfs_heap_sort(VfsEntry *entries, int count, int (*compare)(const void *, const void *));
int vfs_compare_name_priority(const void *a, const void *b);
int vfs_compare_priority_name(const void *a, const void *b);

// Every name the index knows, once each, in byte order, NULL-terminated.
// Builds the index on first use. NULL when the list could not be allocated.
const char *const *vfs_list_names();

// Start-up step, before anything else is read: creates the home folder,
// points the log at its "lastlog.txt", then looks for "zzzz.saf" in each
// search folder and compares the RIPEMD-160 digest of its first 1048576
// bytes with g_data_identity_hex. 1 when a folder matched.
int vfs_startup_find_data();

// Test hook: frees the index and the search folders so that the next call
// builds them again. Handles still open stay valid. Never called by the game.
void vfs_reset_for_test();

// ---- opening, renaming, saving ----------------------------------------------------

// Allocates a handle and opens `name` with vfs_open_handle. Modes "rb" and
// "wb" (a mode is read-only when it holds 'r' and no '+'). NULL on failure,
// with no message. Release with vfs_close.
VfsFile *vfs_open(const char *name, const char *mode);

// Opens `name` into a caller-provided handle. A name without "@" is a plain
// path (vfs_open_path). An "@" name in a write mode is opened in
// vfs_write_folder alone: when that folder cannot take the file the open
// fails (no other folder is tried); unsafe "@" names (vfs_name_is_safe) are
// refused. In read modes each search folder is tried in order (also with
// ".gz" appended), then the index is searched ignoring letter case, also with
// ".gz" appended (a gzip member). 1/0.
int vfs_open_handle(VfsFile *f, const char *name, const char *mode);

// Opens one real path. Write modes create the missing folders first. A mode
// starting with "~" first copies an existing file to the first free
// "<path>.~N~" (N 1..9999). A read-only open that fails tries "<path>.gz" as
// a gzip stream. Only regular files are opened: a folder, a pipe or a device
// is refused without waiting on it (the open never blocks). 1/0.
int vfs_open_path(VfsFile *f, const char *path, const char *mode);

// Creates every missing folder of `path` up to its last '/', ignoring errors
// (folders that exist already). Paths of 1024 bytes or more create nothing.
void vfs_create_folders(const char *path);

// Renames a file without ever replacing one: fails when `new_name` exists.
// "@" names are taken in the home folder (unsafe "@" names are refused),
// other names as they are; a path longer than VFS_PATH_MAX fails. 1/0.
int vfs_rename(const char *old_name, const char *new_name);

// The same names as vfs_rename, but replaces `new_name` atomically when it
// exists. 1/0.
int vfs_rename_replace(const char *old_name, const char *new_name);

// The folder "@" names are written in: the home folder, or the install
// folder only when no home folder could be determined at all. NULL when
// there are no search folders.
const char *vfs_write_folder();

// Starts a save that replaces `name` (an "@" name: in vfs_write_folder alone,
// so a home folder that cannot take it fails the save; unsafe "@" names
// refused; or a plain path): opens a new temporary file in the same folder (missing folders are
// created) for writing with the usual writers. NULL on failure. Finish with
// vfs_save_commit or vfs_save_abort; vfs_close on it aborts.
VfsFile *vfs_save_begin(const char *name);

// Flushes, syncs and closes the temporary file and renames it over the
// target, only when every write succeeded. On any failure the temporary file
// is removed and the old file is left as it was. Temporary files of the same
// target that killed saves of other processes left are removed. Frees the
// handle. 1/0.
int vfs_save_commit(VfsFile *f);

// Commits several saves as one: every temporary file is flushed, synced and
// closed first; only when all of them succeeded do they replace their
// targets. Saves into one folder replace it all or nothing: a complete new
// folder is built beside it (the new files moved in, every other file hard
// linked, or copied where links are refused) and the two trade places in one
// step (renameat2 RENAME_EXCHANGE), so after any failure or a kill the folder
// holds wholly the old files or wholly the new ones. Where the folders cannot
// trade places (a file system without the exchange, no room beside the
// folder) the new files are renamed in one by one with a logged warning,
// after a marker (VFS_COMMIT_MARKER) naming every rename was written into
// the folder; it goes after the last rename, and a kill in between is
// finished by the next load or save (vfs_finish_interrupted_save), so a
// load still sees wholly the old or wholly the new files. Every folder sync
// must succeed, or the save counts as failed. Saves into several folders
// are renamed one by one. What a failed or killed
// commit leaves has a leftover name (vfs_is_save_leftover), is never indexed,
// and is removed by the next save of that folder. On a failure before the
// renames every old file stays. Frees all handles (NULL entries are
// skipped). 1/0; on 0, *failed (when not NULL) is the index of the file that
// failed (0 when the folder itself failed).
int vfs_save_commit_all(VfsFile **files, int count, int *failed);

// Closes and removes the temporary file; the old file stays. Frees the handle.
void vfs_save_abort(VfsFile *f);

// 1 when the file or folder name `name` (one component) is a temporary name of
// a save, "<name>.tmp-<pid>-<n>": the index skips such names, so a load never
// sees what a killed save left.
int vfs_is_save_leftover(const char *name);

// Test seam of the folder commit of vfs_save_commit_all: step i < count fails
// while moving file i into the new folder, step count stops right after the
// two folders traded places, step count + 1 refuses the trade as a file
// system without it would (the files then go in one by one), and step
// count + 2 + k refuses it too and, with `as_kill`, stops after k of the
// one-by-one renames (k = 0..count). With `as_kill` the commit leaves
// everything as a killed process would; otherwise it cleans up as on any
// failure. -1 turns it off. Never called by the game.
void vfs_set_commit_fault_for_test(int step, int as_kill);

// Test seam: with a non-zero `folder_sync_error` every folder sync of a
// save fails with that errno; with a non-zero `finish_error` every save fails
// to finish its temporary file as a write meeting that errno would (ENOSPC:
// a full disk); with a non-zero `staging_error` the folder commit finds no
// room for a new folder beside the old one (its files then go in one by
// one). Zeros turn them off. Never called by the game.
void vfs_set_save_faults_for_test(int folder_sync_error, int finish_error, int staging_error);

// The name of the marker a one-by-one replacement keeps in its folder while
// it runs. Never indexed.
constexpr const char *VFS_COMMIT_MARKER = ".save-in-progress";

// Finishes a one-by-one replacement of `folder` that was cut short: when
// the folder holds the marker, the renames it names that are still to do
// are done, the marker is removed and that is logged. A damaged marker, or
// one naming anything but a save's own temporary files, is removed (logged)
// and nothing is moved. 0 only when renames were due and failed (the marker
// stays); else 1. Loads (the index build) and saves call it first.
int vfs_finish_interrupted_save(const char *folder);

// When `error` is a full disk (ENOSPC, EDQUOT), says so for the file `name`
// on standard error and in the log, as the log may be on that same disk.
// Saves and written files that fail call it; other errors print nothing.
void vfs_report_save_error(const char *name, int error);

// ---- reading ----------------------------------------------------------------------

// The next byte 0..255 (a held push-back byte first), or -1 at the end of data.
int vfs_getc(VfsFile *f);

// The next byte, kept as push-back so the next read returns it again; -1 at
// the end of data.
int vfs_peekc(VfsFile *f);

// Up to size - 1 bytes, stopping after a newline (kept), NUL-terminated. NULL
// at the end of data when nothing was stored, or when size < 1.
char *vfs_gets(VfsFile *f, char *buffer, int size);

// Up to n bytes (push-back byte first), never past the member. Bytes read.
size_t vfs_read(VfsFile *f, void *buffer, size_t n);

// Moves a plain (not gzip) handle to `offset` bytes into its member,
// 0 <= offset < size limit, dropping push-back. 1/0 (0 changes nothing).
int vfs_seek(VfsFile *f, int64_t offset);

// Bytes consumed so far (the read position; a held push-back byte is not
// counted).
uint64_t vfs_tell(const VfsFile *f);

// scanf-style reading with the layer's own parsers (numbers in the "C"
// locale, whatever the process locale). Returns the fields assigned, or -1
// when the input ends before the first conversion or a literal of the format
// does not match. %d %i %o %x %X store int (signed char with "hh", short with
// 'h', long with 'l', long long with "ll"), values taken modulo 2^32; %f float (double with 'l',
// long double with 'L', "ll" or 'q'); %s and %[set] must give a width when
// they store (a storing one without a width ends the call); %c width bytes;
// %n the bytes consumed so far. The format must be the program's own text.
int vfs_scanf(VfsFile *f, const char *format, ...) __attribute__((format(scanf, 2, 3)));
int vfs_vscanf(VfsFile *f, const char *format, va_list args) __attribute__((format(scanf, 2, 0)));

// The integer conversion of vfs_scanf: base 0 (prefix decides), 8, 10 or 16;
// width 0 = unlimited; flags VFS_SCAN_*. Stores through va_arg unless
// suppressed. 1 stored/converted, 0 no digit, -1 end of input before the first byte.
constexpr int VFS_SCAN_SUPPRESS = 1;
constexpr int VFS_SCAN_SHORT = 2;
constexpr int VFS_SCAN_LONG = 4;
constexpr int VFS_SCAN_LONGLONG = 8;
constexpr int VFS_SCAN_CHAR = 16;  // "hh": one byte
int vfs_scan_integer(VfsFile *f, va_list *args, int base, int width, int flags);

// The next "%d" integer, or -2147483648 when there is none.
int32_t vfs_read_int(VfsFile *f);

// Skips white space and whole lines that start with '#'. Returns 0.
int vfs_skip_comments(VfsFile *f);

// ---- writing (loose files opened in a write mode) --------------------------------

// 1 when the byte was written.
int vfs_putc(VfsFile *f, int byte);
// The runtime's fputs result (non-negative on success, EOF on failure).
int vfs_puts(VfsFile *f, const char *text);
// Bytes written.
size_t vfs_write(VfsFile *f, const void *data, size_t n);
// printf formatting; the runtime's result. The format must be the program's own.
int vfs_printf(VfsFile *f, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The runtime's fflush result (0 on success).
int vfs_flush(VfsFile *f);

// ---- closing -----------------------------------------------------------------------

// Ends inflation, closes the file and frees the handle. 1 when everything
// written reached the file (no write error, flush and close succeeded), 0
// otherwise so that savers can report it. NULL does nothing and returns 1.
int vfs_close(VfsFile *f);

// The same without freeing the handle.
int vfs_close_handle(VfsFile *f);

// ---- gzip streams --------------------------------------------------------------------

// Starts a gzip stream at the container's position: parses the RFC 1952
// header (reserved flags refused), then raw inflation. 1/0.
int vfs_gz_begin(VfsFile *f);

// Up to n inflated bytes into destination. A file of several members (gzip
// files joined end to end) delivers every member in turn; bytes after the
// last member that do not start another are ignored with one warning in the
// log. A damaged or cut stream delivers
// what was inflated and then ends; that, and a stream whose trailer (CRC-32
// and length) does not match what was inflated, is logged as a warning.
// Bytes delivered.
size_t vfs_gz_read(VfsFile *f, void *destination, size_t n);

// ---- archive writing (vfs_archive_write.cpp) ---------------------------------------

// One member for vfs_write_archive: a plain relative name ('/' separated,
// passing vfs_name_is_safe, no "@") and its bytes (not owned).
struct VfsArchiveMember {
    const char *name;
    const void *data;
    size_t size;
};

// Writes a ".saf" archive of `members`, in the given order, onto `f` (open
// for writing; stays open): one "SIZE NAME\n" line per member, the "-\n"
// line, then the members back to back. 0 with nothing written when a name
// fails the check or the archive would pass 2 GiB; 0 when a write fails;
// else 1.
int vfs_write_archive(VfsFile *f, const VfsArchiveMember *members, int count);

// Writes `n` bytes as one gzip stream onto `f` (open for writing; stays
// open): maximum compression, no file name, time 0, so the bytes depend on
// the data alone. The file layer reads it back as "<name>" from "<name>.gz".
// 1 written; 0 when compression or a write fails.
int vfs_write_gzip(VfsFile *f, const void *data, size_t n);
