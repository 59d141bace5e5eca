#include "files/home.h"

#include "files/vfs.h"
#include "platform/log.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

const char *g_search_folders[3];
int g_search_folder_count = -1;

static bool s_have_home;

char *home_join_path(const char *a, const char *b)
{
    if (!a || !b)
        return nullptr;
    size_t la = strlen(a), lb = strlen(b);
    char *out = (char *)malloc(la + lb + 1);
    if (!out)
        return nullptr;
    size_t n = 0;
    for (int part = 0; part < 2; part++) {
        const char *s = part ? b : a;
        for (; *s; s++) {
            char c = *s == '\\' ? '/' : *s;
            if (c == '/' && n > 0 && out[n - 1] == '/')
                continue;
            out[n++] = c;
        }
    }
    out[n] = 0;
    return out;
}

// The user's application-data folder as the XDG rules give it; an empty or
// relative XDG_DATA_HOME is ignored, as the XDG base-directory rules ask.
static std::string user_data_folder()
{
    const char *xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char *home = getenv("HOME");
    if (home && home[0])
        return std::string(home) + "/.local/share";
    return std::string();
}

static std::string executable_folder()
{
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0 || n >= (ssize_t)sizeof buffer - 1)
        return std::string();
    std::string path(buffer, (size_t)n);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash);
}

static void build_folders()
{
    int count = 0;
    s_have_home = false;
    std::string data = user_data_folder();
    if (!data.empty()) {
        char *folder = home_join_path(data.c_str(), "/Vantaro/");
        if (folder) {
            g_search_folders[count++] = folder;
            s_have_home = true;
        }
    }
    const char *kt = getenv("KT_HOME");
    // An empty KT_HOME would name the root folder and make the index scan the
    // whole file system; it counts as not set.
    std::string install = kt && kt[0] ? std::string(kt) : executable_folder();
    if (!install.empty()) {
        char *folder = home_join_path(install.c_str(), "/");
        if (folder)
            g_search_folders[count++] = folder;
    }
    g_search_folders[count] = nullptr;
    g_search_folder_count = count;
}

const char *home_search_folder(int index)
{
    if (g_search_folder_count < 0)
        build_folders();
    if (index < 0 || index >= g_search_folder_count)
        return nullptr;
    return g_search_folders[index];
}

const char *home_folder()
{
    if (g_search_folder_count < 0)
        build_folders();
    return s_have_home ? g_search_folders[0] : nullptr;
}

void home_open_folder()
{
    const char *home = home_folder();
    if (!home)
        return;
    vfs_create_folders(home);
    std::string path = home;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    char program[] = "xdg-open";
    char *argv[] = {program, path.data(), nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        log_printf("Could not start xdg-open: %s\n", strerror(rc));
        return;
    }
    // Some desktops keep xdg-open running as long as the file manager; reap it
    // on a thread of its own so the game never waits and no zombie is left.
    std::thread([pid] {
        int status;
        waitpid(pid, &status, 0);
    }).detach();
}

void home_reset_for_test()
{
    for (int i = 0; i < 3; i++) {
        free((void *)g_search_folders[i]);
        g_search_folders[i] = nullptr;
    }
    g_search_folder_count = -1;
    s_have_home = false;
}
