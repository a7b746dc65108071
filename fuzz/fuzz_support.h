// What the fuzz targets share: a private scratch folder on a fast file system, running vnarc
// in-process with its output discarded, and a snapshot of a folder tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vnfuzz {

namespace fs = std::filesystem;

// The password every seed archive is written with, and every target opens archives with.
inline constexpr const char* kPassword = "fuzz";

// A folder of this process below /dev/shm (or the temporary folder), made once, removed at exit.
const fs::path& ScratchFolder();

void WriteFile(const fs::path& path, const std::uint8_t* data, std::size_t size);

// Runs one vnarc command line; standard output and error are dropped, no terminal.
int RunTool(const std::vector<std::string>& args);

// Everything below root except the subtree skip: type, size, mode, modification time, link
// target and, for files, a hash of the contents.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const fs::path& root, const fs::path& skip);
// Makes every folder below root writable and searchable again, then removes root.
void RemoveTree(const fs::path& root);

} // namespace vnfuzz
