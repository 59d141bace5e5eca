// gzip files: the input is "<name>.gz", read through its plain name.
#include "fuzz_support.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write("packed.bin.gz", data, size);
    fuzz_drain(path.substr(0, path.size() - 3).c_str(), 1 << 24);
    return 0;
}
