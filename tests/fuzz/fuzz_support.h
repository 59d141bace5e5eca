// What the harnesses share: a private home and install folder for the file
// layer, files written into the install folder, and bundles of several files
// (in the ".saf" header form) unpacked into one folder of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Points HOME, XDG_DATA_HOME and KT_HOME at new temporary folders (once) and
// forgets the file index. Returns the install folder, ending in '/'.
const std::string &fuzz_setup();

// Writes `size` bytes to `name` below the install folder (creating folders)
// and forgets the file index so the next open sees it. Returns the path.
std::string fuzz_write(const std::string &name, const uint8_t *data, size_t size);

// Removes `folder` below the install folder with everything in it.
void fuzz_remove(const std::string &folder);

// Empties `folder` below the install folder, then writes the files of the
// bundle into it: "<size> <name>\n" lines, a "-\n" line, then the bodies in
// order (names of letters, digits, '.', '-' and '_' only; others skipped).
// Returns the number of files written.
int fuzz_unpack(const uint8_t *data, size_t size, const std::string &folder);

// Reads everything the file-layer name delivers, up to `limit` bytes; the
// bytes read, or -1 when it does not open.
long fuzz_drain(const char *name, size_t limit);
