// What the race calls of the racing lines and the auto pilot.
#include "race/ai.h"
#include "race/race.h"
#include "sim/bike.h"

static void hook_lines_write(int file_index)
{
    if (const char *name = lines_file_name(file_index))
        lines_write_file(name);
}

static void hook_lines_read(int skill)
{
    lines_empty_all();
    if (const char *name = lines_file_name(skill))
        lines_read_file(name);
}

static void hook_prune_and_plan()
{
    lines_prune();
    lines_reset_last_picked();
    ai_forget_line_choices();
    ai_plan_routes();
}

static void hook_sample(Bike *bike)
{
    lines_note_incident(bike);
    const int slot = bike->slot;
    const bool replayed = slot >= 0 && slot < RACE_MAX_SLOTS && g_race_control[slot] == RACE_CONTROL_REMOTE;
    lines_sample(bike, replayed ? 1 : 0);
}

static void hook_invalidate(Bike *bike)
{
    bike->line_buffer_invalid |= 1 << (lines_segment_index(bike->gates_passed) & 1);
}

static void hook_segment_done(Bike *bike, int offset) { lines_gate_reached(bike, bike->gates_passed, offset); }

static int hook_practice() { return g_opt_practice; }

void ai_install_race_hooks()
{
    g_race_hooks.lines_write = hook_lines_write;
    g_race_hooks.lines_read = hook_lines_read;
    g_race_hooks.lines_prune_and_plan = hook_prune_and_plan;
    g_race_hooks.lines_sample = hook_sample;
    g_race_hooks.lines_invalidate = hook_invalidate;
    g_race_hooks.lines_segment_done = hook_segment_done;
    g_race_hooks.ai_set_personality = ai_set_personality;
    g_race_hooks.ai_drive = ai_drive;
    g_race_hooks.ai_finished = ai_finish_slowdown;
    g_race_hooks.practice = hook_practice;
}
