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

// Lowers the thresholds that keep small work on one thread, so that inputs of some tens of KiB
// reach the second threads: decoding ahead from two small streams on, and the CBC helper's split
// for every decrypted window from 8 KiB on (the least it can split).
void ReachTheThreads();

// Runs one vnarc command line; standard output and error are dropped, no terminal.
int RunTool(const std::vector<std::string>& args);

// Everything below root except the subtree skip: type, size, mode, modification time, link
// target and, for files, a hash of the contents. Without times and modes when only what an
// extraction must reproduce is compared (a time can be "now", a mode the umask's).
using Snapshot = std::map<std::string, std::string>;
enum class SnapshotDetail { Full, NoTimes, NoTimesOrModes };
Snapshot TakeSnapshot(const fs::path& root, const fs::path& skip,
                      SnapshotDetail detail = SnapshotDetail::Full);
// The differences of two snapshots, one line each ("only in first: name" and the like).
std::string CompareSnapshots(const Snapshot& first, const Snapshot& second);
// Makes every folder below root writable and searchable again, then removes root.
void RemoveTree(const fs::path& root);

} // namespace vnfuzz
