// Files of the generator's staging folders and their installation: a file is
// replaced only when its bytes change, so unchanged data rebuilds nothing.
#pragma once

#include <string>
#include <vector>

// The whole file at `path` into *out; false when it cannot be read.
bool install_read_file(const std::string &path, std::string *out);

// Writes `bytes` to `path` (creating its folders) through a temporary file
// and a rename, unless the file holds those bytes already. False (and a
// message) on failure.
bool install_if_changed(const std::string &path, const std::string &bytes);

// Moves the finished file `temp` to `path` unless `path` holds the same bytes
// already (then `temp` is removed). False (and a message) on failure.
bool install_temp_if_changed(const std::string &temp, const std::string &path);

// The regular files below `root` as '/' separated relative names in byte
// order; empty when `root` does not exist.
std::vector<std::string> install_list_files(const std::string &root);
