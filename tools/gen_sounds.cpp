// Engine sounds: a ".braap" definition per engine class and the SOUNDTABLE it
// names, with raw 16-bit recordings synthesised here: each recording holds a
// few firings of the engine at one rpm and load, a pressure pulse ringing at
// the exhaust's resonances with some combustion noise.
#include "datagen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;
constexpr int kFiringsPerRecording = 4;

struct EngineClass {
    const char *name;      // "450f", ...
    double firings_per_rev;
    std::vector<double> rpm_keys;
    double resonance_hz;   // main exhaust ring
    double overtone;       // second ring, relative
    double decay;          // pulse decay, fraction of a firing
    double noise;          // combustion noise level
    const char *pipe;      // the definition's pipe line
    double min_rpm;
};

const EngineClass kClasses[] = {
    {"450f", 0.5, {1500, 4000, 7000, 10000, 13000}, 140.0, 2.1, 0.30, 0.10,
     "pipe 5.0 0.918 -0.85 0 15", 1400},
    {"250f", 0.5, {1800, 5000, 8500, 12000, 15000}, 190.0, 2.3, 0.26, 0.10,
     "pipe 4.2 0.8 -0.8 0 15", 1600},
    {"250", 1.0, {2000, 5000, 8000, 11000}, 320.0, 1.7, 0.45, 0.18,
     "pipe 2.2 0.4 -0.75 0 15", 1500},
    {"125", 1.0, {2500, 6000, 9500, 13000}, 420.0, 1.6, 0.42, 0.20,
     "pipe 1.75 0.3 -0.75 0 15", 1800},
    {"50", 1.0, {3000, 7000, 11000, 14500}, 560.0, 1.5, 0.40, 0.22,
     "pipe 1.2 0.2 -0.7 0 15", 2000},
};

// A small deterministic generator for the noise (the same bytes every run).
struct Noise {
    uint32_t state;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return (double)(state >> 8) / 8388608.0 - 1.0;
    }
};

// kFiringsPerRecording firings at `rpm` and `load`, as 16-bit samples.
std::vector<int16_t> recording(const EngineClass &c, double rpm, double load, uint32_t seed)
{
    double firing_s = 60.0 / (rpm * c.firings_per_rev);
    int per_firing = std::max(8, (int)std::lround(firing_s * kRate));
    Noise noise{seed};
    std::vector<int16_t> out;
    out.reserve((size_t)per_firing * kFiringsPerRecording);
    double amplitude = 0.25 + 0.6 * load;
    // Higher rpm rings a little higher; load brightens the pulse.
    double f1 = c.resonance_hz * (1.0 + rpm / 40000.0);
    double f2 = f1 * c.overtone;
    for (int k = 0; k < kFiringsPerRecording; k++) {
        double jitter = 1.0 + 0.06 * noise.next();
        double smooth = 0.0;
        for (int i = 0; i < per_firing; i++) {
            double t = (double)i / kRate;
            double x = (double)i / per_firing;
            double env = std::exp(-x / (c.decay * jitter));
            double attack = std::min(1.0, x * 40.0);
            double ring = std::sin(2 * kPi * f1 * t) + (0.35 + 0.4 * load) * std::sin(2 * kPi * f2 * t + 0.7);
            // Low-passed noise, louder under load.
            smooth += (noise.next() - smooth) * 0.35;
            double v = amplitude * attack * env * (0.75 * ring + c.noise * (0.5 + load) * smooth * 4.0);
            // The firing's own thump at its start.
            v += amplitude * 0.6 * std::exp(-x * 18.0) * attack;
            v = std::clamp(v * 0.55, -0.95, 0.95);
            out.push_back((int16_t)std::lround(v * 32767.0));
        }
    }
    return out;
}

bool write_raw(const std::string &name, const std::vector<int16_t> &samples)
{
    std::string bytes;
    bytes.reserve(samples.size() * 2);
    for (int16_t s : samples) {
        uint16_t u = (uint16_t)s;
        bytes.push_back((char)(u & 0xff));
        bytes.push_back((char)(u >> 8));
    }
    return datagen_add_member(name, bytes);
}

bool write_class(const EngineClass &c)
{
    const int rows = (int)c.rpm_keys.size();
    std::string table = "SOUNDTABLE " + std::to_string(rows) + " 2\n";
    char number[64];
    for (double r : c.rpm_keys) {
        snprintf(number, sizeof number, "%.1f ", r);
        table += number;
    }
    table += "\n0.0 1.0\n";
    bool ok = true;
    for (int r = 0; r < rows; r++) {
        for (int col = 0; col < 2; col++) {
            std::string file = std::string("sounds/") + c.name + "_r" + std::to_string(r) + "_c" +
                               std::to_string(col) + ".raw";
            uint32_t seed = 0x9e3779b9u * (uint32_t)(r * 2 + col + 1) + (uint32_t)c.rpm_keys[0];
            ok = write_raw(file, recording(c, c.rpm_keys[r], col, seed)) && ok;
            table += "-1 " + std::to_string(kFiringsPerRecording) + " @" + file + "\n";
        }
    }
    std::string table_name = std::string("sounds/table") + c.name;
    ok = datagen_add_member(table_name, table) && ok;

    char minrpm[64];
    snprintf(minrpm, sizeof minrpm, "minrpm %.0f\n", c.min_rpm);
    std::string braap = std::string("# Engine sound of the ") + c.name + " class\n" + c.pipe +
                        "\n" + minrpm + "soundtable @" + table_name + "\n";
    std::string braap_name = std::string("default") + c.name + ".braap";
    return datagen_add_member(braap_name, braap) && ok;
}

}  // namespace

bool datagen_generate()
{
    bool ok = true;
    for (const EngineClass &c : kClasses)
        ok = write_class(c) && ok;
    return ok;
}
