/*
 * Fills two pairs of parallel C string arrays, one for track folders and one for demo files, by
 * matching the file index's names against fixed suffixes. Each scan frees its previous arrays,
 * gathers matches in vectors, then copies them to the heap and sets the count last. Entry i of a
 * path array belongs to entry i of its name array, so the track sort swaps both together.
 * discover_track_problem looks at the track list, so discover_tracks has to run before it.
 */
#include "track/discover.h"

#include "files/vfs.h"
#include "platform/log.h"
#include "track/track.h"
#include "util/util.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

char **g_demo_files;
char **g_demo_names;
int g_demo_count;

static char *copy_text(const std::string &text)
{
    char *out = (char *)mem_alloc_or_die(text.size() + 1);
    memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// `count` must still be the filled length, and a null list is skipped. Two lists share one count,
// so callers zero it only after freeing both.
static void free_list(char ***list, int count)
{
    if (*list)
        for (int i = 0; i < count; i++)
            free((*list)[i]);
    free(*list);
    *list = nullptr;
}

static bool ends_with(const char *name, const char *suffix)
{
    size_t n = strlen(name), s = strlen(suffix);
    // The length test comes first so that name + n - s cannot point before the name.
    return n >= s && memcmp(name + n - s, suffix, s) == 0;
}

// The first line of "@<folder>/desc": bytes up to the end, a CR, an LF or a
// NUL. The folder itself when there is no such file.
static std::string read_display_name(const std::string &folder)
{
    std::string name = "@" + folder + "/desc";
    VfsFile *f = vfs_open(name.c_str(), "rb");
    if (!f)
        return folder;
    std::string line;
    // An existing but empty file gives an empty name, not the folder.
    for (int c; (c = vfs_getc(f)) != EOF && c != '\r' && c != '\n' && c != 0;)
        line += (char)c;
    vfs_close(f);
    return line;
}

// Case-insensitive order; the shorter name first when one is a prefix.
static int compare_names(const char *a, const char *b)
{
    for (;; a++, b++) {
        // tolower is undefined for negative values, hence the casts.
        int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int discover_tracks(int debug)
{
    free_list(&g_track_dirs, g_track_count);
    free_list(&g_track_names, g_track_count);
    g_track_count = 0;

    std::vector<std::string> dirs, names;
    const char *const *all = vfs_list_names();
    for (int i = 0; all && all[i]; i++) {
        // The '/' in both suffixes guarantees that strrchr below finds one; a bare "terrain.hf" is
        // no track.
        if (!ends_with(all[i], "/terrain.hf") && !ends_with(all[i], "/terrain.hf.gz"))
            continue;
        std::string folder(all[i], strrchr(all[i], '/') - all[i]);
        dirs.push_back(folder);
        names.push_back(read_display_name(folder));
    }
    // After pass i, slot i holds the smallest of the names from i on.
    for (size_t i = 0; i < dirs.size(); i++)
        for (size_t j = i + 1; j < dirs.size(); j++)
            if (compare_names(names[i].c_str(), names[j].c_str()) > 0) {
                std::swap(names[i], names[j]);
                std::swap(dirs[i], dirs[j]);
            }

    int n = (int)dirs.size();
    g_track_dirs = (char **)mem_alloc_array_or_die(n, sizeof(char *));
    g_track_names = (char **)mem_alloc_array_or_die(n, sizeof(char *));
    for (int i = 0; i < n; i++) {
        g_track_dirs[i] = copy_text(dirs[i]);
        g_track_names[i] = copy_text(names[i]);
        if (debug)
            log_printf("%s -> %s\n", g_track_dirs[i], g_track_names[i]);
    }
    g_track_count = n;
    return n;
}

const char *discover_track_problem(const char *folder)
{
    if (folder && track_is_discovered(folder))
        return nullptr;
    // The trailing '/' keeps "oval" from matching files under "oval2/".
    const std::string prefix = std::string(folder ? folder : "") + "/";
    const char *const *all = vfs_list_names();
    for (int i = 0; folder && folder[0] && all && all[i]; i++)
        if (strncmp(all[i], prefix.c_str(), prefix.size()) == 0)
            return "its folder has no terrain.hf";
    return "no track folder of that name is installed";
}

int discover_demos(int debug)
{
    free_list(&g_demo_files, g_demo_count);
    free_list(&g_demo_names, g_demo_count);
    g_demo_count = 0;

    std::vector<std::string> files, names;
    const char *const *all = vfs_list_names();
    for (int i = 0; all && all[i]; i++) {
        const char *name = all[i];
        if (strncmp(name, "demos/", 6) != 0 || !ends_with(name, ".ktdemo"))
            continue;
        const char *start = strrchr(name, '/') + 1;
        const char *dot = strrchr(name, '.');
        files.push_back(name);
        // "demos/a.b.ktdemo" gives "a.b"; for "demos/.ktdemo" dot equals start and the name is
        // empty.
        names.push_back(dot > start ? std::string(start, dot - start) : std::string());
    }
    int n = (int)files.size();
    g_demo_files = (char **)mem_alloc_array_or_die(n, sizeof(char *));
    g_demo_names = (char **)mem_alloc_array_or_die(n, sizeof(char *));
    for (int i = 0; i < n; i++) {
        g_demo_files[i] = copy_text(files[i]);
        g_demo_names[i] = copy_text(names[i]);
        if (debug)
            log_printf("%s -> %s\n", g_demo_files[i], g_demo_names[i]);
    }
    g_demo_count = n;
    return n;
}

void discover_free()
{
    free_list(&g_track_dirs, g_track_count);
    free_list(&g_track_names, g_track_count);
    free_list(&g_demo_files, g_demo_count);
    free_list(&g_demo_names, g_demo_count);
    // With null lists and zero counts, a second call or a new scan starts cleanly.
    g_track_count = g_demo_count = 0;
}
