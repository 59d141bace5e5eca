// Shared between the terrain source files only; not part of the module's
// interface.
#pragma once

#include "track/terrain.h"

// Loads the ground image `name` (a tile texture or a decal) for the record's
// method: the Software method gets an RGBA block with mip chain (owned by the
// record, freed by terrain_free), the hardware methods a texture id (0 while
// no texture can be created). Pixels are reduced like the texture manager's
// images: a leading "!" keeps full detail, else g_texture_detail drops top
// levels, and sides become powers of two. A name that fails the file-name
// check is not opened (console warning). 1 when pixels or a texture were
// obtained.
int terrain_load_ground_image(const Terrain *t, const char *name, uint8_t **pixels, int *width,
                              int *height, int *texture);

// The part of a texture name after its last '/' (a leading '@' skipped when
// there is none); points into `name`.
const char *terrain_tile_name_of(const char *name);
