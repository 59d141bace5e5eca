// Ground height queries per second, and the load time of a generated track
// folder (inline heights, shading, tiles with images, tile map, shadows,
// decals) for n = 7 and n = 10.
#include "track/terrain.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The file layer finds "@" names in $XDG_DATA_HOME/Vantaro/; point it at a
// temporary folder before the first file is opened.
const std::string &bench_home()
{
    static std::string home = [] {
        std::string tmpl = (fs::temp_directory_path() / "vantaro-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so tmpl holds the real folder name
        // afterwards. If it fails, a fixed folder is used.
        std::string root = mkdtemp(tmpl.data()) ? tmpl : std::string("/tmp/vantaro-bench");
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("KT_HOME", (root + "/install").c_str(), 1);
        fs::create_directories(root + "/data/Vantaro");
        fs::create_directories(root + "/install");
        // The atexit handler cannot capture, so it reads a static copy. The copy is built before
        // the handler is registered and is therefore still alive when the handler runs.
        static std::string to_remove = root;
        atexit([] {
            std::error_code ec;
            fs::remove_all(to_remove, ec);
        });
        return root + "/data/Vantaro/";
    }();
    return home;
}

// Creates missing parent folders and ends the process on a failed write, so no benchmark measures
// an incomplete track.
void write_file(const std::string &path, const std::string &bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        exit(1);
    }
    fclose(f);
}

// The seed shifts a pattern of byte values from 0 to 4, so the tiles differ but are the same in
// each run.
std::string tile_image(int seed)
{
    std::string z = "Z6\n64 64\n";
    for (int i = 0; i < 64 * 64 * 3; i++)
        z.push_back((char)((i * 7 + seed * 31) % 5));
    return z;
}

// Writes a track folder of n levels and returns its "@" name.
std::string make_track(int levels)
{
    std::string name = "benchtrack" + std::to_string(levels);
    std::string dir = bench_home() + name + "/";
    // A track made earlier in this process is reused, so repeated benchmark calls do not write it
    // again.
    if (fs::exists(dir + "terrain.hf"))
        return "@" + name;
    // Two samples per tile side plus the closing edge: 257 for 7 levels and 2049 for 10.
    const int u = (2 << levels) + 1;
    std::string hf = std::to_string(levels) + " 2.000000 0.000000 120.000000 :";
    hf.reserve(hf.size() + (size_t)u * u * 2);
    std::string shading = "P6\n" + std::to_string(u) + " " + std::to_string(u) + "\n255\n";
    std::string shadows = "P5\n" + std::to_string(u) + " " + std::to_string(u) + "\n255\n";
    for (int z = 0; z < u; z++)
        for (int x = 0; x < u; x++) {
            // Heights take 16 bits, low byte first. At x = 100, z = 10 the sum is 1300 + 70 + 23 *
            // 11 = 1623, written as 87 and 6.
            int v = (x * 13 + z * 7 + ((x * z) % 977) * 11) % 65536;
            hf.push_back((char)(v & 255));
            hf.push_back((char)(v >> 8));
            shading.push_back((char)(110 + (x + z) % 36));
            shading.push_back((char)128);
            shading.push_back((char)(120 + x % 16));
            // Squares of 64 samples, darkened to 120 where the sum of their column and row divides
            // by 3.
            shadows.push_back((char)((x / 64 + z / 64) % 3 ? 255 : 120));
        }
    // One byte per tile, in blocks of 16 by 16 tiles. The values 0 to 3 match the four tiles that
    // tileinfo defines below.
    std::string tilemap;
    for (int z = 0; z < (1 << levels); z++)
        for (int x = 0; x < (1 << levels); x++)
            tilemap.push_back((char)((x / 16 + z / 16) % 4));
    std::string tileinfo, decals;
    for (int i = 0; i < 4; i++) {
        std::string image = "tile" + std::to_string(i) + ".z6";
        write_file(dir + image, tile_image(i));
        tileinfo += "texture @" + name + "/" + image + "\nfriction 1 10\nroost count=5\naddtile\n";
    }
    write_file(dir + "decal.z6", tile_image(9));
    for (int i = 0; i < 200; i++)
        decals += "[" + std::to_string(10 + i * 5) + " " + std::to_string(20 + i * 3) + "] 0.3 12 2 @" +
                  name + "/decal.z6\n";
    write_file(dir + "terrain.hf", hf);
    write_file(dir + "shadingx2.ppm", shading);
    write_file(dir + "shadows.pgm", shadows);
    write_file(dir + "tilemap", tilemap);
    write_file(dir + "tileinfo", tileinfo);
    write_file(dir + "decals", decals);
    return "@" + name;
}

// One zeroed Terrain serves both benchmarks; terrain_free empties it after use, while the struct
// itself stays for the whole process.
Terrain *bench_terrain()
{
    static Terrain *t = (Terrain *)calloc(1, sizeof(Terrain));
    return t;
}

void BM_TerrainHeightAt(benchmark::State &state)
{
    Terrain *t = bench_terrain();
    if (!terrain_load(t, make_track(10).c_str(), TERRAIN_METHOD_SOFTWARE)) {
        state.SkipWithError("track load failed");
        return;
    }
    // The fixed seed gives every run the same query points. They are drawn beforehand, so the loop
    // does not time the random generator.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> coord(0.0f, t->world_size);
    std::vector<float> xs(4096), zs(4096);
    for (size_t i = 0; i < xs.size(); i++) {
        xs[i] = coord(rng);
        zs[i] = coord(rng);
    }
    size_t i = 0;
    float sum = 0.0f;
    for (auto _ : state) {
        sum += terrain_height_at(t, xs[i], zs[i]);
        // Wraps by mask, which works because the 4096 points are a power of two.
        i = (i + 1) & 4095;
    }
    // Using the sum keeps the compiler from dropping the queries.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    terrain_free(t);
}
BENCHMARK(BM_TerrainHeightAt);

void BM_TerrainLoad(benchmark::State &state)
{
    Terrain *t = bench_terrain();
    std::string track = make_track((int)state.range(0));
    for (auto _ : state) {
        if (!terrain_load(t, track.c_str(), TERRAIN_METHOD_SOFTWARE)) {
            state.SkipWithError("track load failed");
            break;
        }
        // Freeing is left out of the measured load time, but has to happen before the next load
        // into the same struct.
        state.PauseTiming();
        terrain_free(t);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TerrainLoad)->Arg(7)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
