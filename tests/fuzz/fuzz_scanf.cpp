// The scanf-like reader: the format is the input up to its first zero byte,
// the text read is the rest. Every argument points at its own buffer, large
// enough for any field the text can fill.
#include "files/vfs.h"
#include "fuzz_support.h"

#include <cstring>
#include <string>
#include <vector>

#pragma clang diagnostic ignored "-Wformat-nonliteral"

static constexpr int ARGS = 24;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *zero = (const uint8_t *)memchr(data, 0, size < 256 ? size : 256);
    if (!zero)
        return 0;
    std::string format((const char *)data, (size_t)(zero - data));
    int directives = 0;
    for (char c : format)
        directives += c == '%';
    if (directives >= ARGS)
        return 0;
    size_t text_size = size - (size_t)(zero - data) - 1;
    std::string path = fuzz_write("scan.txt", zero + 1, text_size);
    VfsFile *f = vfs_open(path.c_str(), "rb");
    if (!f)
        return 0;
    // Fields take at most the bytes of the text plus a terminator.
    std::vector<long double> buffers[ARGS];
    void *p[ARGS];
    for (int i = 0; i < ARGS; i++) {
        buffers[i].assign(text_size / sizeof(long double) + 4, 0.0L);
        p[i] = buffers[i].data();
    }
    while (vfs_scanf(f, format.c_str(), p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10],
                     p[11], p[12], p[13], p[14], p[15], p[16], p[17], p[18], p[19], p[20], p[21], p[22],
                     p[23]) > 0 &&
           vfs_peekc(f) >= 0) {
    }
    vfs_close(f);
    return 0;
}
