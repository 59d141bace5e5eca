// "edinfo" of rabbithill: two gradients the editor opens with, one along the
// start straight following its ground, one rounded mound profile beside the
// infield for the radial brushes.
#include "rabbithill/circuit.h"

#include "datagen.h"
#include "editor/editor.h"

#include <vector>

namespace {

struct GradientPlan {
    double x0, z0, x1, z1;
    std::vector<EditorProfilePoint> points;
    std::vector<uint8_t> types;
};

bool fill(EditorGradient *g, const GradientPlan &plan)
{
    g->start_x = (float)plan.x0;
    g->start_z = (float)plan.z0;
    g->end_x = (float)plan.x1;
    g->end_z = (float)plan.z1;
    if (!array_create(&g->points, (int)sizeof(EditorProfilePoint)) || !array_create(&g->segment_types, 1))
        return false;
    for (size_t i = 0; i < plan.points.size(); i++)
        if (!array_append(&g->points, &plan.points[i]) || !array_append(&g->segment_types, &plan.types[i]))
            return false;
    return true;
}

}  // namespace

bool write_edinfo(const Field &field)
{
    // The start straight, from behind the gates to the first corner.
    GradientPlan straight{START_X0 + 20.0, START_Z, START_X1 - 20.0, START_Z, {}, {}};
    const double length = straight.x1 - straight.x0;
    for (int k = 0; k <= 4; k++) {
        const double d = length * k / 4.0;
        straight.points.push_back({(float)d, (float)field_height(field, straight.x0 + d, START_Z)});
        straight.types.push_back(EDITOR_SEGMENT_LINE);
    }
    // A mound 6 ft high and 40 ft across, to add on the ground.
    GradientPlan mound{470.0, 460.0, 510.0, 460.0, {{0.0f, 6.0f}, {20.0f, 3.0f}, {40.0f, 0.0f}},
                       {EDITOR_SEGMENT_CURVE, EDITOR_SEGMENT_CURVE, EDITOR_SEGMENT_LINE}};

    EditorGradient gradients[2] = {};
    bool ok = fill(&gradients[0], straight) && fill(&gradients[1], mound);
    ok = ok && datagen_write_game_file(folder_file("edinfo").c_str(), [&](VfsFile *f) {
             return editor_write_gradients_to(f, gradients, 2) == 1;
         });
    for (EditorGradient &g : gradients) {
        array_release(&g.points);
        array_release(&g.segment_types);
    }
    return ok;
}
