// The snapshot ring: up to eight copies of heights and shading, the newest
// at write index - 1.
#include "editor/editor_internal.h"

#include "gfx/ground.h"

#include <cstring>

// Does nothing unless modified is set. The reference heights are brought up to date along with the
// slot, so the next edit starts from the state just stored.
void editor_snapshot()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    if (!e.modified || !t || !e.reference_heights)
        return;
    const size_t n = (size_t)t->samples * (size_t)t->samples;
    std::memcpy(e.reference_heights, t->heights, n * sizeof(float));
    EditorUndoSlot &s = e.undo[e.write_index];
    if (!s.heights)
        s.heights = (float *)mem_alloc_array_or_die(n, sizeof(float));
    if (!s.shading)
        s.shading = (uint8_t *)mem_alloc_array_or_die(n, 3);
    std::memcpy(s.heights, t->heights, n * sizeof(float));
    if (t->shading)
        std::memcpy(s.shading, t->shading, n * 3);
    // When the ring is full the next snapshot overwrites the oldest slot, and valid_count stays at
    // its limit.
    e.write_index = (e.write_index + 1) % EDITOR_UNDO_SLOTS;
    if (e.valid_count < EDITOR_UNDO_SLOTS)
        e.valid_count++;
    e.modified = 0;
}

void editor_undo()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    editor_set_status("OK");
    if (!t)
        return;
    // An online track must stay as the server knows it.
    if (t->edit_lock)
        return;
    // Edits not yet in the ring are stored first, so that the step back removes just them. The
    // call also clears modified, so a second undo goes on to the next older slot.
    editor_snapshot();
    if (e.valid_count <= 1) {
        editor_set_status("No more undo levels!");
        return;
    }
    e.valid_count--;
    e.write_index = (e.write_index + EDITOR_UNDO_SLOTS - 1) % EDITOR_UNDO_SLOTS;
    // With three snapshots in slots 0 to 2, write_index goes from 3 to 2 and slot 1 is restored.
    const EditorUndoSlot &s = e.undo[(e.write_index + EDITOR_UNDO_SLOTS - 1) % EDITOR_UNDO_SLOTS];
    const size_t n = (size_t)t->samples * (size_t)t->samples;
    std::memcpy(e.reference_heights, s.heights, n * sizeof(float));
    std::memcpy(t->heights, s.heights, n * sizeof(float));
    if (t->shading)
        std::memcpy(t->shading, s.shading, n * 3);
    t->heights_modified = 1;
    e.unsaved = 1;
    t->error_pass.generation_wanted++;
    ground_invalidate_rect(t, 0, 0, t->samples, t->samples);
    editor_set_status("Undo!");
}
