// The libpng side of the image module, for its own files and tests: the file
// layer as libpng's reader and writer. libpng reports errors by longjmp.
#pragma once

#include <cstddef>

struct png_struct_def;

// The io pointer is the VfsFile. Reads exactly `length` bytes or raises a
// libpng error (a truncated file fails).
void img_png_read_cb(png_struct_def *png, unsigned char *data, size_t length);
// Writes `length` bytes or raises a libpng error.
void img_png_write_cb(png_struct_def *png, unsigned char *data, size_t length);
// Flushes the file or raises a libpng error.
void img_png_flush_cb(png_struct_def *png);
