// The scenery of the folder: trees and banners as statues, bushes as
// billboards, and the flaggers by the start, the finish and the jumps.
#include "rabbithill/circuit.h"

#include "datagen.h"
#include "lib/noise.h"
#include "lib/text.h"

namespace {

// Upright statue angle (<= -2 pi) that turns the model's x axis along (dx, dz).
float upright_angle_along(double dx, double dz)
{
    double a = det_atan2(-dz, dx);
    return (float)(a - 4.0 * PI);
}

// Trees in loose groups, banners along the straights and tinted bushes.
bool write_statues_and_billboards(const Path &lap, const Field &field)
{
    Lcg rng{20240601u};
    std::vector<TrackStatueLine> statues;

    // Trees in loose groups on the grass, well clear of the dirt.
    int trees = 0;
    const Point groves[] = {{110, 320}, {520, 460}, {880, 300}, {900, 620}, {560, 660}, {120, 880},
                            {500, 940}, {850, 930}, {300, 60},  {700, 60}};
    for (const Point &g : groves) {
        for (int k = 0; k < 6; k++) {
            double x = g.x + (rng.uniform() - 0.5) * 90.0, z = g.z + (rng.uniform() - 0.5) * 90.0;
            if (x < 20 || z < 20 || x > WORLD - 20 || z > WORLD - 20 || distance_to_track(field, x, z) < 30.0)
                continue;
            float angle = (float)(rng.uniform() * 2.0 * PI - 4.0 * PI);
            statues.push_back({(float)x, 0.0f, (float)z, angle, "@scenery/tree.zm", "@scenery/tree.ppm",
                               "@scenery/tree.shp"});
            trees++;
        }
    }
    // Banners along the straights, beyond the shoulder: a rider that runs
    // wide ends up on the shoulder, never against a banner.
    const double banner_s[] = {0.06, 0.10, 0.22, 0.26, 0.40, 0.44, 0.58, 0.62, 0.75, 0.79, 0.93, 0.97};
    for (double f : banner_s) {
        double x, z, dx, dz;
        lap_at(lap, f * lap.length, &x, &z, &dx, &dz);
        for (int side : {1, -1}) {
            double bx = x - dz * side * (HALF_WIDTH + BANNER_SETBACK), bz = z + dx * side * (HALF_WIDTH + BANNER_SETBACK);
            if (distance_to_track(field, bx, bz) < BANNER_SETBACK - 2.0)
                continue;
            statues.push_back({(float)bx, 0.0f, (float)bz, upright_angle_along(dx, dz), "@scenery/banner.zm",
                               "@scenery/banner.ppm", "@scenery/banner.shp"});
            break;
        }
    }
    // Bushes as tinted billboards.
    const uint8_t tints[4][3] = {{0xff, 0xff, 0xff}, {0xc8, 0xe0, 0xa0}, {0xa0, 0xc8, 0x78}, {0xe0, 0xd8, 0x90}};
    const std::string bush = at_name("bush.z7");
    std::vector<TrackBillboardLine> billboards;
    for (int k = 0; k < 48; k++) {
        double x = 30 + rng.uniform() * (WORLD - 60), z = 30 + rng.uniform() * (WORLD - 60);
        if (distance_to_track(field, x, z) < 20.0) {
            rng.next();
            continue;
        }
        const uint8_t *tint = tints[rng.next() % 4];
        double size = 3.0 + rng.uniform() * 3.0;
        billboards.push_back({(float)x, (float)(size * 0.45), (float)z, (float)size, 1.2f, {tint[0], tint[1], tint[2]},
                              bush.c_str()});
    }
    return trees > 20 &&
           datagen_write_game_file(folder_file("statues").c_str(),
                                   [&](VfsFile *f) {
                                       return track_write_statues_to(f, statues.data(), (int)statues.size()) == 1;
                                   }) &&
           datagen_write_game_file(folder_file("billboards").c_str(), [&](VfsFile *f) {
               return track_write_billboards_to(f, billboards.data(), (int)billboards.size()) == 1;
           });
}

// The two lap checkpoints nearest to (x, z), nearest first.
void nearest_checkpoints(const std::vector<Checkpoint> &cps, double x, double z, int out[2])
{
    out[0] = out[1] = -1;
    double best[2] = {1e30, 1e30};
    for (int i = 0; i < (int)cps.size(); i++) {
        double d = (cps[(size_t)i].x - x) * (cps[(size_t)i].x - x) + (cps[(size_t)i].z - z) * (cps[(size_t)i].z - z);
        if (d < best[0]) {
            best[1] = best[0], out[1] = out[0];
            best[0] = d, out[0] = i;
        } else if (d < best[1]) {
            best[1] = d, out[1] = i;
        }
    }
}

std::string flaggers_text(const Path &lap, const std::vector<Checkpoint> &cps)
{
    std::string dir = std::string("@") + FOLDER + "/";
    // The start flagger walks off the straight after showing his boards.
    std::string out = format("[%f %f %f] [%f %f %f] %f %f %f\n", GATE_X + 30.0, 0.0, START_Z - START_HALF_WIDTH - 4.0,
                             GATE_X + 30.0, 0.0, START_Z - START_HALF_WIDTH - 18.0, 6.0, 0.5, 4.0);
    for (const char *name : {"flag-board.z7", "flag-sideways.z7", "flag-board.z7", "flag-green.z7", "flag-idle.z7"})
        out += dir + name + " ";
    out += "\n";
    double x, z, dx, dz;
    lap_at(lap, lap_s_near(lap, 350, 248), &x, &z, &dx, &dz);
    out += format("[%f %f %f] %f %f ", x + dz * (HALF_WIDTH + 5.0), 0.0, z - dx * (HALF_WIDTH + 5.0), 6.0, 0.5);
    for (const char *name : {"flag-idle.z7", "flag-halfway.z7", "flag-white.z7", "flag-chequer.z7"})
        out += dir + name + " ";
    out += "\n";
    // Marshals by the tabletop, the double, the whoops and the rhythm section,
    // each watching the two checkpoints nearest to it.
    const Point spots[] = {{470, 366}, {560, 552}, {520, 772}, {200, 500}};
    for (const Point &spot : spots) {
        lap_at(lap, lap_s_near(lap, spot.x, spot.z), &x, &z, &dx, &dz);
        double fx = x - dz * (HALF_WIDTH + 6.0), fz = z + dx * (HALF_WIDTH + 6.0);
        int watch[2];
        nearest_checkpoints(cps, fx, fz, watch);
        out += format("[%f %f %f] %f %f %d %d %d %d %s %s\n", fx, 0.0, fz, 6.0, 0.5, watch[0], watch[1], -1, -1,
                      (dir + "flag-idle.z7").c_str(), (dir + "flag-yellow.z7").c_str());
    }
    return out;
}

}  // namespace

bool write_scenery(const Path &lap, const Field &field, const std::vector<Checkpoint> &lap_checkpoints)
{
    return write_statues_and_billboards(lap, field) &&
           datagen_add_game_file(folder_file("flaggers"), flaggers_text(lap, lap_checkpoints));
}
