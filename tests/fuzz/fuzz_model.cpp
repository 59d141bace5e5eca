// Text models (".zm"), read without an OpenGL context.
#include "fuzz_support.h"
#include "gfx/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("fuzz.zm", data, size);
    if (Model *model = model_load_file("@fuzz.zm"))
        model_free_parts(model);
    return 0;
}
