// The widget toolkit's transforms and drawing primitives over the 3D view:
// units of one text line, positions at the current model-view origin.
#pragma once

#include "ui/ui_records.h"

// Pushes a model-view matrix whose units divide the full view height into
// `lines` text lines, origin one unit below the top-left corner (y up), with
// no 4:3 fitting. Pair with ui_end_transform in the same frame.
void ui_begin_hud(float lines);

// Pops the matrix of the last begin call.
void ui_end_transform();

// An alpha-blended untextured quad between two corners, in units.
void ui_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
