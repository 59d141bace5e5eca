// The archive index: the input is a ".saf" file in the install folder; every
// member it lists is opened and read.
#include "files/vfs.h"
#include "fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("fuzz.saf", data, size);
    const char *const *names = vfs_list_names();
    for (int i = 0; names && names[i] && i < 64; i++)
        fuzz_drain(("@" + std::string(names[i])).c_str(), 1 << 20);
    return 0;
}
