// The folder's lighting: sun, sky box, a four-element sun flare and haze.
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
           // A glow at the sun and three ghosts on the line from the sun
           // through the view's centre (the second number: 1 at the sun, 0
           // at the centre, negative beyond it).
           "flare_element [0.000000 1.000000] [0.800000 0.760000 0.640000] 0.450000 " + dir + "flare.z7\n"
           "flare_element [0.000000 0.350000] [0.220000 0.260000 0.400000] 0.120000 " + dir + "flare.z7\n"
           "flare_element [0.000000 -0.250000] [0.360000 0.300000 0.180000] 0.200000 " + dir + "flare.z7\n"
           "flare_element [0.000000 -0.700000] [0.180000 0.240000 0.360000] 0.080000 " + dir + "flare.z7\n"
           "flare_vector " + vec(SUN_VECTOR) + "\n"
           "fog [0.780000 0.840000 0.900000] 0.000700\n";
}

bool write_lighting()
{
    return datagen_add_game_file(folder_file("lighting"), lighting_text());
}
