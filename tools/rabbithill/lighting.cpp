// The folder's lighting: sun, sky box, a three-element sun flare and haze.
#include "rabbithill/circuit.h"

#include "datagen.h"
#include "lib/text.h"

static std::string lighting_text()
{
    std::string dir = std::string("@") + FOLDER + "/";
    auto vec = [](const float v[3]) { return format("[%f %f %f]", v[0], v[1], v[2]); };
    return "sun_vector " + vec(SUN_VECTOR) + "\n"
           "sun_color " + vec(SUN_COLOUR) + "\n"
           "ambient " + vec(AMBIENT) + "\n"
           "global_ambient [0.220000 0.230000 0.260000]\n"
           "sky_n " + dir + "sky-n.ppm\n"
           "sky_e " + dir + "sky-e.ppm\n"
           "sky_s " + dir + "sky-s.ppm\n"
           "sky_w " + dir + "sky-w.ppm\n"
           "sky_u " + dir + "sky-u.ppm\n"
           "sky_env " + dir + "sky-env.ppm\n"
           "flare_element [0.000000 0.000000] [1.000000 0.950000 0.850000] 3.000000 " + dir + "flare.z7\n"
           "flare_element [0.400000 0.000000] [0.600000 0.700000 1.000000] 0.600000 " + dir + "flare.z7\n"
           "flare_element [0.800000 0.000000] [1.000000 0.800000 0.500000] 0.350000 " + dir + "flare.z7\n"
           "flare_vector " + vec(SUN_VECTOR) + "\n"
           "fog [0.780000 0.840000 0.900000] 0.000700\n";
}

bool write_lighting()
{
    return datagen_add_game_file(folder_file("lighting"), lighting_text());
}
