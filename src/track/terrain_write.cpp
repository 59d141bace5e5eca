// The inline-heights form of "terrain.hf". terrain_load reads it; the save of
// a loaded track writes the header-only form with "terrain.png" instead.
#include "track/terrain.h"

#include "files/vfs.h"

#include <cmath>
#include <vector>

// Writes a height field as a text header (levels, spacing, lowest and highest height), a ':' and
// then the raw samples row by row, two bytes each. A field that fails the checks writes nothing; a
// failed write returns 0 and leaves the earlier output in the file.
int terrain_write_inline(VfsFile *f, const TerrainHeightField *field)
{
    if (!f || !field || !field->samples || field->levels < TERRAIN_MIN_LEVELS ||
        field->levels > TERRAIN_MAX_LEVELS || !std::isfinite(field->spacing) || !(field->spacing > 0.0f) ||
        !std::isfinite(field->min_height) || !std::isfinite(field->max_height) ||
        !std::isfinite(field->max_height - field->min_height))
        return 0;
    if (vfs_printf(f, "%d %f %f %f\n:", field->levels, field->spacing, field->min_height, field->max_height) < 0)
        return 0;
    const size_t u = (size_t)terrain_samples_for_levels(field->levels);
    std::vector<uint8_t> row(u * 2);
    for (size_t z = 0; z < u; z++) {
        const uint16_t *in = field->samples + z * u;
        for (size_t x = 0; x < u; x++) {
            // Low byte first on any machine: 0x1234 is written as 0x34, 0x12.
            row[2 * x] = (uint8_t)(in[x] & 255);
            row[2 * x + 1] = (uint8_t)(in[x] >> 8);
        }
        if (vfs_write(f, row.data(), row.size()) != row.size())
            return 0;
    }
    return 1;
}
