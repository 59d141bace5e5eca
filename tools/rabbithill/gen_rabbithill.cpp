// The group of the default track folder "rabbithill" (see circuit.h).
#include "rabbithill/circuit.h"

#include "datagen.h"
#include "gen_ground.h"

// Builds the two centre lines, places the jumps on the lap and works all of it into one height
// field, then passes the results to the writers. These are chained with &&, so the first failure
// ends the run.
bool write_edinfo(const Field &field);  // rabbithill/edinfo.cpp

bool datagen_generate()
{
    Path lap = lap_path();
    Path start = start_path();
    Features features = lap_features(lap);
    Field field = build_field(lap, start, features);
    std::vector<GroundLinePoint> lap_line, start_line;
    for (const PathPoint &p : lap.points)
        lap_line.push_back({p.x, p.z, p.half_width});
    for (const PathPoint &p : start.points)
        start_line.push_back({p.x, p.z, p.half_width});
    std::vector<Checkpoint> checkpoints;
    // write_timing has to run before write_scenery: it fills `checkpoints`, from which each
    // marshal gets the two he watches.
    return gen_ground_write_decals(FOLDER, lap_line, lap.closed, start_line) && write_terrain_files(field, features, lap.length) && write_track_images() && write_lighting() &&
           datagen_add_game_file(folder_file("desc"), "Rabbit Hill\n") && write_timing(lap, field, &checkpoints) &&
           write_scenery(lap, field, checkpoints) && write_edinfo(field);
}
