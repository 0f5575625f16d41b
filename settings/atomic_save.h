// Files written whole: to a temporary name, synced, then renamed over the
// target, so a crash leaves the old file or the new one, never a torn one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Finishes a temporary file filled through `file` and moves it over `target`.
// Always closes `file`. On failure the target is untouched, the temporary is
// removed, "couldn't save <target>" is logged, and false is returned.
bool commit_save(std::FILE* file, const std::string& temporary, const std::string& target);

// Writes `length` bytes to `target` through `target` + ".tmp". False (and the
// log line) when anything fails, including creating the temporary.
bool save_file_atomically(const std::string& target, const void* data, size_t length);

// True when the path opens for reading as a file (a folder counts as absent).
bool file_exists(const char* path);

// Writes this build's 29-byte stamp in place; a marker that can't be written
// simply isn't there.
void write_build_stamp(const char* path);
