// The command-line scan as main runs it, for tests: "vantaro" and the words
// given, into values already holding args_defaults.
#pragma once

#include "shell/args.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Scans "vantaro" followed by `words` into *values; the status of
// args_scan, its error text in *errors. Text values point into `words`,
// which the caller keeps while it reads them.
inline int scan_words(ArgsValues *values, std::vector<std::string> &words, std::string *errors)
{
    words.insert(words.begin(), "vantaro");
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    const int status = args_scan(values, (int)words.size(), argv.data(), stream);
    fclose(stream);
    errors->assign(buffer, size);
    free(buffer);
    return status;
}
