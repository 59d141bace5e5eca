// Writers of the timing-gate and scenery files from records, for tools that
// make tracks without loading one; the readers are in track_gates.cpp and
// track_scenery.cpp.
#include "track/track.h"

#include "files/vfs.h"

// Sections with a zero or negative count are left out altogether, so an empty TrackTiming writes
// nothing and still returns 1. The result is 0 for a null file or when one of the writes reported
// a negative value.
int track_write_timing_to(VfsFile *f, const TrackTiming &t)
{
    if (!f)
        return 0;
    bool ok = true;
    if (t.start_gate_count > 0) {
        // The call stands before "&& ok", so it runs even after an earlier failure. A failed write
        // therefore does not stop the later ones, but ok stays false to the end.
        ok = vfs_puts(f, "startinggate:\n") >= 0 && ok;
        for (int i = 0; i < t.start_gate_count; i++)
            ok = vfs_printf(f, "[%f %f %f] %f\n", t.start_gate_pos[i][0], t.start_gate_pos[i][1],
                            t.start_gate_pos[i][2], t.start_gate_angle[i]) >= 0 && ok;
    }
    if (t.checkpoint_count > 0) {
        ok = vfs_puts(f, "checkpoints:\n") >= 0 && ok;
        for (int i = 0; i < t.checkpoint_count; i++) {
            const Checkpoint &c = t.checkpoints[i];
            // The radius leads the line here, while a starting gate has its single number after
            // the bracket.
            ok = vfs_printf(f, "%f [%f %f %f] [%f %f %f]\n", c.radius, c.x, c.y, c.z, c.dx, c.dy, c.dz) >= 0 && ok;
        }
    }
    // Both laps have the same shape: a title, the entries each followed by a space, then a
    // newline. Entries 0, 3, 5 give "0 3 5 ".
    const struct {
        const char *title;
        const int *entries;
        int count;
    } laps[2] = {{"firstlap:\n", t.first_lap, t.first_lap_count}, {"normallap:\n", t.normal_lap, t.normal_lap_count}};
    for (const auto &lap : laps) {
        if (lap.count <= 0)
            continue;
        ok = vfs_puts(f, lap.title) >= 0 && ok;
        for (int i = 0; i < lap.count; i++)
            ok = vfs_printf(f, "%d ", lap.entries[i]) >= 0 && ok;
        ok = vfs_puts(f, "\n") >= 0 && ok;
    }
    return ok ? 1 : 0;
}

int track_write_statues_to(VfsFile *f, const TrackStatueLine *statues, int count)
{
    // A null array is accepted as long as count is not positive; nothing is written then and the
    // result is 1.
    if (!f || (count > 0 && !statues))
        return 0;
    bool ok = true;
    for (int i = 0; i < count; i++) {
        const TrackStatueLine &s = statues[i];
        // A missing name becomes the word null, so each line keeps three name columns.
        ok = vfs_printf(f, "[%f %f %f] %f %s %s %s\n", s.x, s.height_offset, s.z, s.angle,
                        s.model_name ? s.model_name : "null", s.texture_name ? s.texture_name : "null",
                        s.shape_name ? s.shape_name : "null") >= 0 && ok;
    }
    return ok ? 1 : 0;
}

int track_write_billboards_to(VfsFile *f, const TrackBillboardLine *billboards, int count)
{
    if (!f || (count > 0 && !billboards))
        return 0;
    bool ok = true;
    for (int i = 0; i < count; i++) {
        const TrackBillboardLine &b = billboards[i];
        // An entry without a texture is skipped and does not count as a failure, so the file can
        // hold fewer lines than count.
        if (!b.texture_name)
            continue;
        ok = vfs_printf(f, "[%f %f %f] %f %f ", b.x, b.height_offset, b.z, b.height, b.width_factor) >= 0 && ok;
        // A white tint is left out. Any other goes before the name as hex: 255, 128, 0 with the
        // texture "sign" gives "#ff8000#sign".
        if (b.tint[0] != 255 || b.tint[1] != 255 || b.tint[2] != 255)
            ok = vfs_printf(f, "#%02x%02x%02x#%s\n", b.tint[0], b.tint[1], b.tint[2], b.texture_name) >= 0 && ok;
        else
            ok = vfs_printf(f, "%s\n", b.texture_name) >= 0 && ok;
    }
    return ok ? 1 : 0;
}
