// The group of the default track folder "rabbithill" (see circuit.h).
#include "rabbithill/circuit.h"

#include "datagen.h"

bool datagen_generate()
{
    Path lap = lap_path();
    Path start = start_path();
    Features features = lap_features(lap);
    Field field = build_field(lap, start, features);
    std::vector<Checkpoint> checkpoints;
    return write_terrain_files(field, features, lap.length) && write_track_images() && write_lighting() &&
           datagen_add_game_file(folder_file("desc"), "Rabbit Hill\n") && write_timing(lap, field, &checkpoints) &&
           write_scenery(lap, field, checkpoints);
}
